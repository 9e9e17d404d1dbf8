// Capture files. Each port can record what it receives into a file of its
// own, and the merged capture records the bytes of every monitored port in
// the order the main loop takes them, with a tag file holding, byte for
// byte, the digit of the port each byte came from. Files are written through
// buffered streams, one byte at a time, exactly as received.
#include "monitor/capture.h"

#include <cstring>

#include "monitor/form_editor.h"
#include "monitor/layout.h"
#include "monitor/port_rec.h"
#include "platform/process.h"

std::FILE* tag_fp = nullptr;
char tag_name[4096];

namespace {

constexpr int MERGED = 4;
constexpr int NAME_WIDTH = 40;

}  // namespace

void close_capture(int k) {
  if (k < 0 || k > MERGED) return;
  PortRec& p = ports[k];
  if (!p.capture_on) return;
  if (p.capture_fp) std::fclose(p.capture_fp);
  p.capture_fp = nullptr;
  p.capture_on = 0;
  if (k == MERGED && tag_fp) {
    std::fclose(tag_fp);
    tag_fp = nullptr;
  }
}

namespace {

// A name without any "." gets ".TXT", where the buffer has room for it.
void apply_txt_rule(char* name, size_t room) {
  if (std::strchr(name, '.') != nullptr) return;
  size_t length = std::strlen(name);
  if (length + 4 < room) std::memcpy(name + length, ".TXT", 5);
}

}  // namespace

bool make_tag_name(const char* capture, char* out, size_t room) {
  size_t length = std::strlen(capture);
  const char* suffix = length >= 3 ? "MRG" : ".MRG";
  size_t keep = length >= 3 ? length - 3 : length;
  if (room == 0 || keep + std::strlen(suffix) >= room) return false;
  std::memcpy(out, capture, keep);
  std::strcpy(out + keep, suffix);
  return std::strcmp(out, capture) != 0;
}

void toggle_capture(int k) {
  if (capture_pending != -1 || k < 0 || k > MERGED) return;
  if (ports[k].capture_on) {
    close_capture(k);
    draw_status();
    return;
  }
  char prompt[32];
  if (k == MERGED)
    std::snprintf(prompt, sizeof prompt, "Capture merge window to file: ");
  else
    std::snprintf(prompt, sizeof prompt, "Capture window %d to file: ", k + 1);
  open_form(23, "S", 23 * 80, prompt, ports[k].capture_name, NAME_WIDTH);
  // At most the field's 40 characters are stored, so ".TXT" always fits
  // behind them. (A 40-character name shown with the ".TXT" it got is cut
  // back to its 40 characters and gets ".TXT" again.)
  form_fields[0].room = NAME_WIDTH + 1;
  static_assert(sizeof ports[0].capture_name >= NAME_WIDTH + 4 + 1, "room for .TXT");
  capture_pending = static_cast<int16_t>(k);
}

void open_capture(int k) {
  if (k < 0 || k > MERGED || ports[k].capture_on) return;
  PortRec& p = ports[k];
  apply_txt_rule(p.capture_name, sizeof p.capture_name);
  open_capture_path(k, p.capture_name);
}

int open_capture_path(int k, const char* path) {
  if (k < 0 || k > MERGED || ports[k].capture_on) return 1;
  PortRec& p = ports[k];
  if (k == MERGED && !make_tag_name(path, tag_name, sizeof tag_name)) return 1;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return 1;
  if (k == MERGED) {
    tag_fp = std::fopen(tag_name, "wb");
    if (tag_fp == nullptr) {
      std::fclose(file);
      return 1;
    }
  }
  p.capture_fp = file;
  p.capture_on = 1;
  set_shutdown_handler(close_all_captures);
  return 0;
}

int capture_failed(int k) {
  if (k < 0 || k > MERGED || !ports[k].capture_on) return 0;
  return std::ferror(ports[k].capture_fp) || (k == MERGED && std::ferror(tag_fp)) ? 1 : 0;
}

void capture_byte(int i, int b) {
  if (i < 0 || i > 3) return;
  if (ports[i].capture_on) std::fputc(b, ports[i].capture_fp);
  if (ports[MERGED].capture_on) {
    std::fputc(b, ports[MERGED].capture_fp);
    std::fputc('0' + i, tag_fp);
  }
}

void close_captures_at_exit() {
  for (int i = 0; i < port_count && i < MERGED; ++i) close_capture(i);
  close_capture(MERGED);
}

void close_all_captures() {
  for (int k = 0; k <= MERGED; ++k) close_capture(k);
}

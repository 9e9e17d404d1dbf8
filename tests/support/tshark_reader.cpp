// tshark run with posix_spawn, its output read through files in a scratch
// place so that no pipe can fill while it runs.
#include "tests/support/tshark_reader.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/scratch_dir.h"

// Runs tshark as a child process and turns its field output into rows, and builds Modbus RTU
// frames to compare with them. tshark_fields does the running and splitting; tshark_packets asks
// it for three fields and converts each row to a PcapPacket, with hex_bytes decoding the payload.
// The child's output files are read only after it has been waited for, so the text is complete.
// The frame helpers need no tshark and share only the CRC's byte order.
extern char** environ;

namespace testing_support {

const char* const modbus_rtu_setting = "uat:user_dlts:\"User 0 (DLT=147)\",\"mbrtu\",\"0\",\"\",\"0\",\"\"";

namespace {

std::string text_of(const std::string& path) {
  std::vector<uint8_t> b = read_bytes(path);
  return std::string(b.begin(), b.end());
}

}  // namespace

TsharkResult tshark_fields(const std::string& file, const std::vector<std::string>& fields,
                           const std::string& setting) {
  ScratchDir scratch;
  std::vector<std::string> args = {"tshark", "-r", file, "-T", "fields", "-E", "separator=|"};
  if (!setting.empty()) {
    args.push_back("-o");
    args.push_back(setting);
  }
  for (const std::string& f : fields) {
    args.push_back("-e");
    args.push_back(f);
  }
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not change from here until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string out = scratch.file("out"), err = scratch.file("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  TsharkResult r;
  pid_t pid;
  // On a failed start status keeps its -1, which no exit code or signal value below can equal.
  if (posix_spawnp(&pid, "tshark", &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    r.errors = "tshark could not be started";
    return r;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal death is reported the way a shell does: signal 9 gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::istringstream e(text_of(err));
  for (std::string line; std::getline(e, line);)
    if (line.find("Running as user \"root\"") == std::string::npos) r.errors += line + "\n";
  std::istringstream in(text_of(out));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> row;
    size_t start = 0;
    // Empty fields keep their place: "a||b" gives "a", "" and "b", and an empty line gives one
    // empty field. A '|' inside a value would split it too.
    for (;;) {
      size_t bar = line.find('|', start);
      row.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    r.rows.push_back(row);
  }
  return r;
}

std::vector<uint8_t> hex_bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  // Digits are taken in pairs, so an odd last digit is dropped: "0a1" gives the single byte 0x0A.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return out;
}

std::vector<PcapPacket> tshark_packets(const std::string& file, std::string* errors) {
  TsharkResult r = tshark_fields(file, {"frame.interface_name", "frame.time_epoch", "data"});
  // A failed run still returns the rows written before it ended; only errors tells the caller.
  if (errors) *errors = r.status == 0 ? r.errors : "tshark ended with " + std::to_string(r.status) + ": " + r.errors;
  std::vector<PcapPacket> out;
  for (const auto& row : r.rows) {
    if (row.size() < 3) continue;
    const std::string& t = row[1];  // "1799000000.123456000"
    size_t dot = t.find('.');
    if (dot == std::string::npos) continue;
    // Six fraction digits are microseconds, the rest is cut: the example gives 1799000000123456. A
    // shorter fraction would be misscaled, so at least six digits are needed.
    uint64_t us = std::stoull(t.substr(0, dot)) * 1000000 + std::stoull(t.substr(dot + 1, 6));
    std::vector<uint8_t> b = hex_bytes(row[2]);
    out.push_back({row[0], us, std::string(b.begin(), b.end())});
  }
  return out;
}

std::ostream& operator<<(std::ostream& o, const PcapPacket& p) {
  o << p.interface << " @" << p.time_us << " [";
  for (unsigned char c : p.bytes) o << (c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
  return o << "]";
}

namespace {

uint16_t crc16(const std::string& bytes) {
  uint16_t crc = 0xFFFF;
  for (unsigned char c : bytes) {
    crc ^= c;
    // The CRC runs low bit first, hence the right shift and the reflected polynomial 0xA001.
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

}  // namespace

std::string modbus_frame(uint8_t unit, uint8_t function, const std::string& data) {
  std::string f;
  f += static_cast<char>(unit);
  f += static_cast<char>(function);
  f += data;
  uint16_t crc = crc16(f);
  f += static_cast<char>(crc & 0xFF);
  f += static_cast<char>(crc >> 8);
  return f;
}

std::string modbus_crc_text(const std::string& frame) {
  // The frame must hold at least its two CRC bytes, or n - 2 wraps round.
  size_t n = frame.size();
  unsigned lo = static_cast<unsigned char>(frame[n - 2]), hi = static_cast<unsigned char>(frame[n - 1]);
  char text[16];
  // The first CRC byte on the line becomes the high digits: a frame ending C5 CD gives "0xc5cd",
  // though crc16 returned 0xCDC5.
  std::snprintf(text, sizeof text, "0x%04x", (lo << 8) | hi);
  return text;
}

}  // namespace testing_support

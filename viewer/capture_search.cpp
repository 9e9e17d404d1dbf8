// Searching the capture in large blocks that overlap by the length of the
// search less one, so a match across two blocks is found once.
#include "viewer/capture_search.h"

#include <cstdlib>
#include <cstring>

#include "viewer/line_store.h"

namespace viewer {

namespace {

constexpr size_t SEARCH_BLOCK = size_t{1} << 20;

// The value of one hex digit in either case, or -1 for any other character, the terminating NUL
// included.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Spaces may separate pairs but not split them: "0D 0a" gives two bytes, "4 1" gives 0. `out` must
// hold LONGEST_PATTERN bytes.
size_t parse_hex(const char* text, uint8_t* out) {
  size_t n = 0;
  while (*text) {
    if (*text == ' ') {
      ++text;
      continue;
    }
    int high = hex_value(text[0]);
    // The second digit is looked at only after a valid first one; if the text ends there, the NUL
    // reads as -1 and the whole text is refused.
    int low = high < 0 ? -1 : hex_value(text[1]);
    if (low < 0 || n == LONGEST_PATTERN) return 0;
    out[n++] = static_cast<uint8_t>(high * 16 + low);
    text += 2;
  }
  return n;
}

}  // namespace

// Returns the pattern's length, or 0 when the text is empty, too long or bad hex; both searches
// below find nothing for length 0.
size_t parse_search_text(const char* text, uint8_t* out) {
  if (text[0] == '#') return parse_hex(text + 1, out);
  size_t n = 0;
  for (size_t i = 0; text[i] != '\0';) {
    if (n == LONGEST_PATTERN) return 0;
    char c = text[i];
    // "^M" becomes 0x4D - 0x40 = 0x0D. A '^' at the very end stands for itself.
    if (c == '^' && text[i + 1] != '\0') {
      out[n++] = static_cast<uint8_t>(static_cast<uint8_t>(text[i + 1]) - 0x40);
      i += 2;
    } else if (c == '%' && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // "%41" becomes 4 * 16 + 1 = 0x41; a '%' without two hex digits after it is taken literally.
      out[n++] = static_cast<uint8_t>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 3;
    } else {
      out[n++] = static_cast<uint8_t>(c);
      i += 1;
    }
  }
  return n;
}

// Finds the first match starting beyond `after`; UINT64_MAX searches from the first byte. `found`
// is written only on a hit.
bool find_forward(const LineStore* store, const uint8_t* pattern, size_t length, uint64_t after, uint64_t* found) {
  if (!store->loaded || store->data_file == nullptr || length == 0) return false;
  auto* block = static_cast<uint8_t*>(std::malloc(SEARCH_BLOCK));
  if (block == nullptr) return false;
  bool hit = false;
  uint64_t at = after == UINT64_MAX ? 0 : after + 1;
  while (at + length <= store->data_size) {
    uint64_t room = store->data_size - at;
    size_t got = read_at(store->data_file, at, block, room < SEARCH_BLOCK ? static_cast<size_t>(room) : SEARCH_BLOCK);
    // A short read that cannot hold the pattern ends the search; it also guarantees that the step
    // below moves forward.
    if (got < length) break;
    if (const void* p = memmem(block, got, pattern, length)) {
      *found = at + static_cast<uint64_t>(static_cast<const uint8_t*>(p) - block);
      hit = true;
      break;
    }
    // With length 4 a full block advances 1048573 bytes, so its last 3 are read again: enough to
    // complete a split match, too few to repeat one.
    at += got - (length - 1);
  }
  std::free(block);
  return hit;
}

// Finds the last match starting before `before`, reading blocks from there towards the start of
// the capture.
bool find_backward(const LineStore* store, const uint8_t* pattern, size_t length, uint64_t before, uint64_t* found) {
  if (!store->loaded || store->data_file == nullptr || length == 0) return false;
  auto* block = static_cast<uint8_t*>(std::malloc(SEARCH_BLOCK));
  if (block == nullptr) return false;
  bool hit = false;
  // The bytes a match may cover end before `before` + length - 1 at most.
  uint64_t end = before > store->data_size ? store->data_size : before;
  // With `before` 100 and length 4, end is 103, so the latest possible match starts at 99.
  // Clamping `before` to the data size first keeps this sum from overflowing.
  end = end + length - 1 > store->data_size ? store->data_size : end + length - 1;
  while (end >= length && !hit) {
    uint64_t start = end > SEARCH_BLOCK ? end - SEARCH_BLOCK : 0;
    size_t got = read_at(store->data_file, start, block, static_cast<size_t>(end - start));
    if (got < length) break;
    const uint8_t* p = block;
    const uint8_t* last = nullptr;
    // memmem finds the first match, so it is repeated to reach the last. Stepping one byte keeps
    // overlapping matches: "aa" in "aaa" is found at 0, then at 1.
    while (const void* q = memmem(p, got - static_cast<size_t>(p - block), pattern, length)) {
      last = static_cast<const uint8_t*>(q);
      p = last + 1;
      if (static_cast<size_t>(p - block) + length > got) break;
    }
    if (last != nullptr) {
      *found = start + static_cast<uint64_t>(last - block);
      hit = true;
    }
    if (start == 0) break;
    // The next block reaches length - 1 bytes into this one, so a match starting just before
    // `start` is whole in it.
    end = start + length - 1;
  }
  std::free(block);
  return hit;
}

}  // namespace viewer

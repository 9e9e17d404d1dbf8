// Fuzzes the RFC 2217 client's decoder with what a hostile or broken server
// might send: the first byte picks where the stream is split between two
// reads, and the decoded events must be the same as for one read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lines/rfc2217_codec.h"

namespace {

struct Trace : hosted::Rfc2217Events {
  std::string log;
  void on_data(const uint8_t* p, size_t n) override { log.append(reinterpret_cast<const char*>(p), n); }
  void on_modem_state(uint8_t s) override { log += "\x01M" + std::string(1, char(s)); }
  void on_line_state(uint8_t s) override { log += "\x01L" + std::string(1, char(s)); }
  void on_com_port(bool agreed) override { log += agreed ? "\x01+" : "\x01-"; }
  void on_ack(uint8_t code, const std::vector<uint8_t>& v) override {
    log += "\x01A" + std::string(1, char(code)) + std::string(v.begin(), v.end());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t cut = data[0] % size;
  const uint8_t* stream = data + 1;
  size_t n = size - 1;
  if (cut > n) cut = n;

  hosted::Rfc2217Codec whole, split;
  Trace a, b;
  whole.begin_session();
  split.begin_session();
  whole.receive(stream, n, a);
  split.receive(stream, cut, b);
  split.receive(stream + cut, n - cut, b);
  if (a.log != b.log || whole.output() != split.output()) std::abort();
  // Replies never exceed three bytes per three bytes of input plus the offers.
  if (whole.output().size() > 15 + n + whole.held_bytes()) std::abort();
  return 0;
}

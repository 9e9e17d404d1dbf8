// The viewer's export to pcapng, read back with the real tshark: captures
// written by hand with their tag and time files, so that each case shows
// exactly where packets must end, which times they carry, and what a bad
// input does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/tshark_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// A whole number of seconds, so a record made from it reads 1799000000.000000, the same second the
// hand-written time files below use.
constexpr uint64_t T0 = 1799000000000000;  // a calendar time in microseconds

struct Ended {
  int status = -1;
  std::string errors;
};

// taprdr with args in dir, its standard error kept.
Ended taprdr(const ScratchDir& dir, const std::string& args) {
  // The file lies in the scratch directory only while the program runs; it is read and then
  // removed, so that a later look through the directory finds just what the export left there.
  std::string err = dir.file("taprdr.err");
  // The cd lets args name files relative to the scratch directory. The shell splits args into
  // words, since they are not quoted, while the paths stand in single quotes and so must not
  // contain one.
  std::string cmd = "cd '" + dir.path() + "' && '" TAPRDR_EXE "' " + args + " </dev/null >/dev/null 2>'" + err + "'";
  Ended r;
  int status = std::system(cmd.c_str());
  // When the shell did not exit normally, or could not be started, the status is -1, which cannot
  // pass for the 0 or 2 the tests expect.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::vector<uint8_t> e = read_bytes(err);
  r.errors.assign(e.begin(), e.end());
  fs::remove(err);
  return r;
}

// Writes exactly the bytes of text, with no line end added, so a file's size is the text's length.
// The tag file has to match the capture in length and relies on this.
void write_text(const std::string& path, const std::string& text) {
  write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string time_line(uint64_t offset, uint64_t micros) {
  char line[64];
  // The fraction must be padded to six digits: offset 8 at T0 + 20000 gives "8 1799000000.020000",
  // while an unpadded 20000 would read as 0.2 s. The longest possible line takes 43 characters and
  // its terminator, so it fits.
  std::snprintf(line, sizeof line, "%llu %llu.%06llu\n", static_cast<unsigned long long>(offset),
                static_cast<unsigned long long>(micros / 1000000), static_cast<unsigned long long>(micros % 1000000));
  return line;
}

// A merged capture built one burst at a time: the port, its bytes, and the
// time the time file gives the burst's first byte (none: no record).
struct Burst {
  // Counted from 0: port 0 is tagged '0' and exported as COM1, port 1 is tagged '1' and exported
  // as COM2.
  int port;
  std::string bytes;
  int64_t at_us;  // from T0; -1 for no record
};

// Writes the capture, a tag file with one character for each captured byte, and the time file. The
// bursts "ask" on port 1 and "answer" on port 0 give the data "askanswer", the tags "111000000"
// and records at offsets 0 and 3. Without with_times no time file is written and at_us has no
// effect.
void write_merged(const ScratchDir& dir, const std::string& name, const std::vector<Burst>& bursts,
                  bool with_times = true) {
  std::string data, tags, times = "# capture " + name + ".TXT, tapline 1.1.0, started 2027-01-04T00:00:00.000000Z\n";
  for (const Burst& b : bursts) {
    // Must come before the burst is appended, because the size of the data so far is the offset of
    // the burst's first byte.
    if (b.at_us >= 0) times += time_line(data.size(), T0 + static_cast<uint64_t>(b.at_us));
    data += b.bytes;
    tags += std::string(b.bytes.size(), static_cast<char>('0' + b.port));
  }
  write_text(dir.file(name + ".TXT"), data);
  write_text(dir.file(name + ".MRG"), tags);
  if (with_times) write_text(dir.file(name + ".TIM"), times);
}

using Packet = PcapPacket;

// Anything tshark complains of is recorded as a failure, but the packets are still returned, so
// the caller's comparison shows what was read. An ASSERT cannot be used in a function that returns
// a value.
std::vector<Packet> packets_of(const std::string& file) {
  std::string errors;
  std::vector<Packet> p = tshark_packets(file, &errors);
  EXPECT_EQ(errors, "");
  return p;
}

// Requests from the application (COM2) and answers from the device (COM1)
// at 9600, with the gaps of a master that polls.
TEST(PcapngExport, AModbusExchangeDecodesAsTheFramesSentWithTheTimeFilesTimes) {
  ScratchDir dir;
  // The length is given because the data holds zero bytes; without it the string would end at the
  // first one and here be empty.
  std::string q1 = modbus_frame(1, 3, std::string("\x00\x00\x00\x02", 4));
  std::string a1 = modbus_frame(1, 3, std::string("\x04\x00\x0a\x00\x0b", 5));
  std::string q2 = modbus_frame(17, 16, std::string("\x00\x01\x00\x02\x04\x00\x0a\x01\x02", 9));
  std::string a2 = modbus_frame(17, 16, std::string("\x00\x01\x00\x02", 4));
  write_merged(dir, "ALL", {{1, q1, 0}, {0, a1, 20000}, {1, q2, 250000}, {0, a2, 268000}});
  Ended r = taprdr(dir, "--pcapng out.pcapng ALL.TXT");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");

  std::vector<Packet> want = {{"COM2", T0, q1}, {"COM1", T0 + 20000, a1}, {"COM2", T0 + 250000, q2},
                              {"COM1", T0 + 268000, a2}};
  EXPECT_EQ(packets_of(dir.file("out.pcapng")), want);

  TsharkResult m = tshark_fields(dir.file("out.pcapng"),
                                 {"mbrtu.unit_id", "modbus.func_code", "mbrtu.crc16", "_ws.col.Info"},
                                 modbus_rtu_setting);
  // One row comes back for each packet, its columns in the order the fields were asked for, all of
  // them as text.
  ASSERT_EQ(m.status, 0) << m.errors;
  ASSERT_EQ(m.rows.size(), 4u);
  const std::string frames[] = {q1, a1, q2, a2};
  const char* units[] = {"1", "1", "17", "17"};
  const char* functions[] = {"3", "3", "16", "16"};
  const char* kinds[] = {"Query", "Response", "Query", "Response"};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_GE(m.rows[i].size(), 4u);
    EXPECT_EQ(m.rows[i][0], units[i]);
    EXPECT_EQ(m.rows[i][1], functions[i]);
    EXPECT_EQ(m.rows[i][2], modbus_crc_text(frames[i]));
    EXPECT_NE(m.rows[i][3].find(kinds[i]), std::string::npos) << m.rows[i][3];
  }
}

// Where packets end, as the time file shows the ports' silences.
TEST(PcapngExport, APortsPacketEndsAtItsSilenceOrAfterAHundredMillisecondsWhateverTheOthersDo) {
  struct Case {
    const char* what;
    std::vector<Burst> bursts;
    std::vector<Packet> want;
  };
  // In the first case only offset 0 has a record, so no silence shows and each port gathers its
  // own bytes: "AB" and "CD" join across "xy". In the last, "b" at 7 ms shows COM4 silent for 7 ms
  // and COM1 for 6, so both packets end, and "long" leaves first because it began first.
  const Case cases[] = {
      {"two ports talking at once, no gap between: one packet each, in the order of their first byte",
       {{0, "AB", 0}, {1, "xy", -1}, {0, "CD", -1}, {1, "z", -1}},
       {{"COM1", T0, "ABCD"}, {"COM2", T0, "xyz"}}},
      {"a record 4 ms on is no silence; 5 ms is",
       {{0, "AB", 0}, {0, "CD", 4000}, {0, "EF", 9000}},
       {{"COM1", T0, "ABCD"}, {"COM1", T0 + 9000, "EF"}}},
      {"unbroken data is cut 100 ms after the packet's first byte",
       {{2, "0123", 0}, {2, "4567", 4000}, {2, "89", 8000}, {2, "ab", 100000}, {2, "cd", 104000}},
       {{"COM3", T0, "01234567" "89"}, {"COM3", T0 + 100000, "abcd"}}},
      {"a port silent while another talks on ends at the gap the next record shows",
       {{0, "Q", 0}, {1, "r", 1000}, {1, "s", -1}, {0, "W", 7000}},
       {{"COM1", T0, "Q"}, {"COM2", T0 + 1000, "rs"}, {"COM1", T0 + 7000, "W"}}},
      {"a packet waits for one that began before it on another port",
       {{3, "long", 0}, {0, "a", 1000}, {0, "b", 7000}, {3, "er", 8000}, {3, "!", 60000}},
       {{"COM4", T0, "long"}, {"COM1", T0 + 1000, "a"}, {"COM1", T0 + 7000, "b"}, {"COM4", T0 + 8000, "er"},
        {"COM4", T0 + 60000, "!"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so that no case can read the output of the one before.
    ScratchDir dir;
    write_merged(dir, "CAP", c.bursts);
    Ended r = taprdr(dir, "--pcapng out.pcapng CAP.TXT");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(packets_of(dir.file("out.pcapng")), c.want);
  }
}

// The 9 ms and 300 ms given to the bursts never reach the disk, so every packet carries time 0.
// The missing time file is only a note on standard error; the export still ends with 0.
TEST(PcapngExport, WithoutATimeFileTimesCountFromZeroAndAPacketEndsWhereAnotherPortsByteComes) {
  ScratchDir dir;
  write_merged(dir, "ALL", {{1, "ask", 0}, {0, "answer", 9000}, {1, "again", 300000}}, false);
  Ended r = taprdr(dir, "--pcapng out.pcapng ALL.TXT");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.errors.find("no time file"), std::string::npos) << r.errors;
  std::vector<Packet> want = {{"COM2", 0, "ask"}, {"COM1", 0, "answer"}, {"COM2", 0, "again"}};
  EXPECT_EQ(packets_of(dir.file("out.pcapng")), want);
}

TEST(PcapngExport, APortsOwnCaptureIsOneInterfaceNamedByItsFile) {
  ScratchDir dir;
  for (const char* name : {"COM3-20270104T000000Z", "CAPMON2"}) {
    SCOPED_TRACE(name);
    std::string n = name;
    write_text(dir.file(n + ".TXT"), "hello world");
    // The second record lies at offset 6, just after "hello ", and 50 ms on, so the eleven bytes
    // split there. No tag file is written: the port comes from the file's name.
    write_text(dir.file(n + ".TIM"), "# capture\n" + time_line(0, T0) + time_line(6, T0 + 50000));
    Ended r = taprdr(dir, "--pcapng " + n + ".pcapng " + n + ".TXT");
    ASSERT_EQ(r.status, 0) << r.errors;
    // The second letter tells the two names apart: "COM3-..." gives COM3, "CAPMON2" gives COM2.
    std::string port = n[0] == 'C' && n[1] == 'O' ? "COM3" : "COM2";
    std::vector<Packet> want = {{port, T0, "hello "}, {port, T0 + 50000, "world"}};
    EXPECT_EQ(packets_of(dir.file(n + ".pcapng")), want);
  }
}

TEST(PcapngExport, RtacLinkCarriesTheEventTypeAndModemLinesOfZero) {
  ScratchDir dir;
  std::string q = modbus_frame(1, 3, std::string("\x00\x00\x00\x01", 4));
  write_merged(dir, "ALL", {{1, q, 0}, {0, "reply", 30000}});
  // Uses the form with an equals sign, where the other tests give OUT as a separate word.
  Ended r = taprdr(dir, "--pcapng=out.pcapng --pcap-link rtac ALL.TXT");
  ASSERT_EQ(r.status, 0) << r.errors;
  TsharkResult t = tshark_fields(dir.file("out.pcapng"),
                                 {"frame.interface_name", "rtacser.eventtype", "rtacser.cts", "rtacser.dtr",
                                  "rtacser.timestamp", "data"});
  ASSERT_EQ(t.status, 0) << t.errors;
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[0][0], "COM2");
  EXPECT_EQ(t.rows[0][1], "0x02") << "DATA_RX_START";
  EXPECT_EQ(t.rows[0][2], "0");
  EXPECT_EQ(t.rows[0][3], "0");
  // Column 5 is "data", the last field asked for; a field added before it moves this index.
  std::vector<uint8_t> b = hex_bytes(t.rows[0][5]);
  EXPECT_EQ(std::string(b.begin(), b.end()), q);
  EXPECT_EQ(t.rows[1][0], "COM1");
  b = hex_bytes(t.rows[1][5]);
  EXPECT_EQ(std::string(b.begin(), b.end()), "reply");
}

// Bad inputs end with 2 and a message, and leave nothing under OUT's name:
// an OUT that was there before is kept as it was.
TEST(PcapngExport, BadInputsEndWithTwoAndLeaveNoHalfFile) {
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> spoil;
    std::string out;
    const char* says;
  };
  const Case cases[] = {
      {"missing tag file", [](const ScratchDir& d) { fs::remove(d.file("ALL.MRG")); }, "out.pcapng", "no tag file"},
      {"tag file shorter than the capture", [](const ScratchDir& d) { write_text(d.file("ALL.MRG"), "111"); },
       "out.pcapng", "does not match"},
      {"tag file naming no port", [](const ScratchDir& d) { write_text(d.file("ALL.MRG"), "111111119999999"); },
       "out.pcapng", "names no port"},
      {"damaged time file",
       [](const ScratchDir& d) { write_text(d.file("ALL.TIM"), "# c\n0 1799000000.000000\n8 17990x0000.5\n"); },
       "out.pcapng", "line 3 is not a record"},
      {"time file going back",
       [](const ScratchDir& d) { write_text(d.file("ALL.TIM"), "# c\n8 1799000000.000000\n2 1799000000.500000\n"); },
       "out.pcapng", "goes back"},
      {"an OUT in a directory that is not there", [](const ScratchDir&) {}, "nowhere/out.pcapng", "cannot be written"},
      {"an OUT that is a directory", [](const ScratchDir& d) { fs::create_directory(d.file("adir")); }, "adir",
       "cannot be written"},
      {"the capture as its own OUT", [](const ScratchDir&) {}, "ALL.TXT", "the capture itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_merged(dir, "ALL", {{1, "question", 0}, {0, "answer!", 20000}});
    // Stands there before every run, so each case also shows that a failed export leaves an
    // earlier file alone, even when OUT is another name.
    write_text(dir.file("out.pcapng"), "kept");
    c.spoil(dir);
    // Read after spoil and before the run, so the later comparison shows whether the program
    // itself changed the capture. This matters most where OUT is the capture.
    std::vector<uint8_t> capture = read_bytes(dir.file("ALL.TXT"));
    Ended r = taprdr(dir, "--pcapng " + c.out + " ALL.TXT");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    EXPECT_EQ(read_bytes(dir.file("out.pcapng")), std::vector<uint8_t>({'k', 'e', 'p', 't'}));
    EXPECT_EQ(read_bytes(dir.file("ALL.TXT")), capture);
    // No file with ".part" in its name may remain, in subdirectories either, such as the one a
    // case creates as its OUT.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  }
}

TEST(PcapngExport, TheCommandLineRefusesAnExportWithoutCaptureOrWithAnUnknownLink) {
  ScratchDir dir;
  // The capture is a good one, so the status 2 comes from the command line: no capture named, a
  // link type that is not known, and a link type without --pcapng.
  write_merged(dir, "ALL", {{0, "x", 0}});
  EXPECT_EQ(taprdr(dir, "--pcapng out.pcapng").status, 2);
  EXPECT_EQ(taprdr(dir, "--pcapng out.pcapng --pcap-link ethernet ALL.TXT").status, 2);
  EXPECT_EQ(taprdr(dir, "--pcap-link rtac ALL.TXT").status, 2);
  EXPECT_FALSE(fs::exists(dir.file("out.pcapng")));
}

}  // namespace

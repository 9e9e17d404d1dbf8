// tapports: the listing and the wiring file on this machine, whatever serial
// devices it has, and the wiring text for device sets it may not have.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>

#include "lines/wiring_file.h"

// The text half of the tool, built into this test to feed it device sets.
#include "../../tools/tapports/port_text.cpp"

namespace {

const std::string TAPPORTS = std::string(BUILD_DIR) + "/tools/tapports/tapports";

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs a command line through the shell (stderr joined when asked).
Outcome run(const std::string& cmd) {
  Outcome r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The UART lines of a wiring text: address, irq, wiring.
std::vector<std::array<std::string, 3>> uart_lines(const std::string& text) {
  std::vector<std::array<std::string, 3>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::array<std::string, 3> w;
    std::string extra;
    if (!(words >> w[0])) continue;
    words >> w[1] >> w[2];
    EXPECT_FALSE(words >> extra) << line;
    lines.push_back(w);
  }
  return lines;
}

TEST(Tapports, ListsThisMachineOrSaysItHasNone) {
  Outcome list = run(TAPPORTS + " 2>/dev/null");
  Outcome why = run(TAPPORTS + " 2>&1 >/dev/null");
  ASSERT_TRUE(list.status == 0 || list.status == 1) << list.status;
  if (list.status == 1) {
    EXPECT_EQ(list.out, "");
    EXPECT_EQ(why.out, "tapports: no serial devices found\n");
  } else {
    EXPECT_EQ(list.out.substr(0, 5), "/dev/");
    EXPECT_NE(list.out.find("    kind:"), std::string::npos);
  }

  Outcome wiring = run(TAPPORTS + " --wiring 2>/dev/null");
  EXPECT_EQ(wiring.status, list.status);
  const char* addresses[] = {"0x3F8", "0x2F8", "0x3E8", "0x2E8"};
  const char* irqs[] = {"4", "3", "5", "2"};
  auto lines = uart_lines(wiring.out);
  EXPECT_EQ(lines.empty(), list.status == 1);
  std::vector<hosted::WiringLine> parsed;
  std::string error;
  ASSERT_TRUE(hosted::parse_wiring(wiring.out, parsed, error)) << error << "\n" << wiring.out;
  ASSERT_EQ(parsed.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_LT(i, 4u);
    EXPECT_EQ(lines[i][0], addresses[i]);
    EXPECT_EQ(lines[i][1], irqs[i]);
    EXPECT_NE(list.out.find(lines[i][2]), std::string::npos) << lines[i][2];
  }
}

TEST(Tapports, HelpAndUsageErrors) {
  Outcome help = run(TAPPORTS + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Exit status: 0 devices were found, 1 no serial device was found,"), std::string::npos);
  Outcome version = run(TAPPORTS + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tapports " TAPLINE_TEST_VERSION "\n");
  // Read as the monitor reads its own: a value, a stray word and an unknown
  // option are errors with status 2.
  struct Case { const char* args; const char* says; };
  for (Case c : {Case{" --wirign", "tapports: unknown option '--wirign'\n"},
                 {" --wiring=yes", "tapports: option --wiring takes no value\n"},
                 {" extra", "tapports: unexpected argument \"extra\"\n"}}) {
    Outcome bad = run(TAPPORTS + c.args + " 2>&1");
    EXPECT_EQ(bad.status, 2) << c.args;
    EXPECT_EQ(bad.out.rfind(c.says, 0), 0u) << bad.out;
  }
}

// A device that only root may open, seen by a user who is not root.
TEST(Tapports, DeviceWithoutPermissionNamesWhoMayOpenIt) {
  if (geteuid() != 0 || run("command -v setpriv").status != 0) GTEST_SKIP() << "needs root and setpriv";
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  Outcome as_nobody = run(nobody + TAPPORTS);
  if (as_nobody.status != 0) GTEST_SKIP() << "no serial device on this machine";
  std::string first = as_nobody.out.substr(0, as_nobody.out.find('\n'));
  bool may_open = run(nobody + "sh -c '[ -r " + first + " ] && [ -w " + first + " ]'").status == 0;
  std::string entry = as_nobody.out.substr(0, as_nobody.out.find("\n/"));
  EXPECT_EQ(entry.find("\n    access:        no permission; ") != std::string::npos, !may_open) << entry;
}

tapports::PortInfo usb(const std::string& path, const std::string& by_id) {
  tapports::PortInfo p;
  p.path = path;
  p.by_id = by_id;
  p.kind = "USB";
  p.usb_vid = 0x0403;
  p.usb_pid = 0x6001;
  p.manufacturer = "Maker\x1b[2J";
  p.product = "Adapter";
  p.serial = "A1";
  return p;
}

TEST(TapportsText, WiringPrefersStableLinksAndSkipsWhatCannotBeWritten) {
  tapports::PortInfo native;
  native.path = "/dev/ttyS0";
  native.by_path = "/dev/serial/by-path/pnp-0:0";
  native.kind = "native";
  std::vector<tapports::PortInfo> ports = {
      usb("/dev/ttyUSB0", "/dev/serial/by-id/usb-Maker_Adapter_A1-if00-port0"),
      usb("/dev/ttyUSB1", "/dev/serial/by-id/usb-Maker Adapter#2"),  // cannot be a wiring word
      native,
      usb("/dev/ttyUSB2", ""),
      usb("/dev/ttyUSB3", ""),
      usb("/dev/ttyUSB4", ""),
  };
  std::string text = tapports::wiring_text(ports);
  auto lines = uart_lines(text);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0][2], "/dev/serial/by-id/usb-Maker_Adapter_A1-if00-port0");
  EXPECT_EQ(lines[1][2], "/dev/ttyUSB1");  // the device path when the link will not do
  EXPECT_EQ(lines[2][2], "/dev/serial/by-path/pnp-0:0");
  EXPECT_EQ(lines[3][0] + " " + lines[3][1] + " " + lines[3][2], "0x2E8 2 /dev/ttyUSB2");
  EXPECT_NE(text.find("# Not wired:\n#   /dev/ttyUSB3\n#   /dev/ttyUSB4\n"), std::string::npos) << text;
  std::vector<hosted::WiringLine> parsed;
  std::string error;
  ASSERT_TRUE(hosted::parse_wiring(text, parsed, error)) << error;
  ASSERT_EQ(parsed.size(), 4u);
  EXPECT_EQ(parsed[0].base, 0x3F8);
  EXPECT_EQ(parsed[3].irq, 2);
  EXPECT_EQ(parsed[2].wiring, "/dev/serial/by-path/pnp-0:0");

  EXPECT_EQ(tapports::wiring_text({}),
            "# Serial devices of this machine, wired to COM1 onwards.\n# address  irq  wiring\n"
            "# (no serial devices found)\n");
}

TEST(TapportsText, ListingShowsUsbDetailsWithControlCharactersEscaped) {
  std::string text = tapports::listing_text({usb("/dev/ttyUSB0", "/dev/serial/by-id/usb-Maker_Adapter_A1")});
  EXPECT_EQ(text,
            "/dev/ttyUSB0\n"
            "    link:          /dev/serial/by-id/usb-Maker_Adapter_A1\n"
            "    kind:          USB\n"
            "    USB id:        0403:6001\n"
            "    manufacturer:  Maker\\x1b[2J\n"
            "    product:       Adapter\n"
            "    serial number: A1\n");
}

// A terminal takes C1 controls (0x9B is CSI) as commands too, raw or
// encoded in UTF-8; well-formed UTF-8 text, whose continuation bytes lie in
// the same range, stays readable.
TEST(TapportsText, C1ControlsAreEscapedRawAndInUtf8) {
  const struct { std::string product, shown; } cases[] = {
      {"Adapter\x9b" "2J", "Adapter\\x9b2J"},
      {"Adapter\xc2\x9b" "2J", "Adapter\\xc2\\x9b2J"},
      {"A\xc2\x80Z\xc2\x9f", "A\\xc2\\x80Z\\xc2\\x9f"},
      {"Gro\xc3\x9f \xe2\x82\xac", "Gro\xc3\x9f \xe2\x82\xac"},  // U+00DF and U+20AC as they are
      {"\xc2\xa0non-break", "\xc2\xa0non-break"},                     // U+00A0 is no control
      {"cut \xe2\x82", "cut \\xe2\\x82"},                               // a sequence cut short
      {"long \xc0\x9b", "long \\xc0\\x9b"},                             // an overlong form of 0x1B
      {"\x85\xff", "\\x85\\xff"},
  };
  for (const auto& c : cases) {
    tapports::PortInfo p = usb("/dev/ttyUSB0", "");
    p.manufacturer = "";
    p.product = c.product;
    std::string text = tapports::listing_text({p});
    EXPECT_NE(text.find("    product:       " + c.shown + "\n"), std::string::npos) << text;
  }
  // A link name holding one cannot be a wiring either: it becomes a comment, escaped.
  std::string wiring = tapports::wiring_text({usb("/dev/ttyUSB0\xc2\x9b", "")});
  EXPECT_NE(wiring.find("#   /dev/ttyUSB0\\xc2\\x9b (its name cannot be written"), std::string::npos) << wiring;
  EXPECT_TRUE(uart_lines(wiring).empty());
}

}  // namespace

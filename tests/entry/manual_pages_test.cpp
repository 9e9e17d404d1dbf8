// The manual pages as installed: each renders without a warning, and the
// monitor's page covers every option its --help lists and every key its help
// page lists; and the package cpack makes holds the programs and the pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include "monitor/help_page.h"
#include "tests/entry/plain_run.h"
#include "tests/support/scratch_dir.h"

namespace {

struct Shell {
  int status = -1;
  std::string out;
};

Shell shell(const std::string& command) {
  Shell r;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  r.status = pclose(p);
  return r;
}

const char* const pages[] = {"man1/tapline.1", "man1/taprdr.1", "man1/tapports.1", "man5/tapline.ports.5"};

TEST(ManualPages, InstalledPagesRenderWithoutWarnings) {
  if (shell("command -v man && command -v groff").status != 0) GTEST_SKIP() << "needs man-db and groff";
  testing_support::ScratchDir dir;
  std::string prefix = dir.file("prefix");
  ASSERT_EQ(shell("cmake --install " + std::string(BUILD_DIR) + " --prefix " + prefix + " >/dev/null 2>&1").status, 0);
  for (const char* page : pages) {
    std::string path = prefix + "/share/man/" + page;
    Shell groff = shell("groff -ww -man -z " + path + " 2>&1");
    EXPECT_EQ(groff.status, 0) << page;
    EXPECT_EQ(groff.out, "") << page;
    Shell man = shell("MANWIDTH=80 man --warnings -l " + path + " 2>&1 >/dev/null");
    EXPECT_EQ(man.out, "") << page;
    Shell text = shell("MANWIDTH=80 man -l " + path + " 2>/dev/null");
    EXPECT_NE(text.out.find("SEE ALSO"), std::string::npos) << page << "\n" << text.out;
  }
}

// The Debian package made from this build, unpacked: the three programs run
// from it, and the pages and the service unit are where the system looks.
TEST(Package, TheDebianPackageInstallsTheProgramsAndTheirPages) {
  if (shell("command -v cpack && command -v dpkg-deb && command -v dpkg-shlibdeps && command -v man").status != 0)
    GTEST_SKIP() << "needs cpack, dpkg-dev and man-db";
  testing_support::ScratchDir dir;
  const std::string out = dir.file("out"), root = dir.file("root");
  Shell made = shell("cpack --config " + std::string(BUILD_DIR) + "/CPackConfig.cmake -G DEB -B " + out + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.out;
  Shell deb = shell("ls " + out + "/*.deb");
  ASSERT_EQ(deb.status, 0) << made.out;
  const std::string package = deb.out.substr(0, deb.out.find('\n'));
  EXPECT_EQ(shell("dpkg-deb -f " + package + " Package").out, "tapline\n");
  EXPECT_NE(shell("dpkg-deb -f " + package + " Depends").out.find("libncursesw"), std::string::npos);
  ASSERT_EQ(shell("dpkg-deb -x " + package + " " + root).status, 0);
  const struct { const char* program; const char* says; } programs[] = {
      {"tapline --version", "tapline "}, {"taprdr --version", "taprdr "}, {"tapports --help", "Usage: tapports"}};
  for (const auto& p : programs) {
    Shell ran = shell(root + "/usr/bin/" + p.program + " </dev/null 2>&1");
    EXPECT_EQ(ran.status, 0) << p.program << "\n" << ran.out;
    EXPECT_EQ(ran.out.rfind(p.says, 0), 0u) << p.program << "\n" << ran.out;
  }
  for (const char* page : pages) {
    Shell text = shell("MANWIDTH=80 man -l " + root + "/usr/share/man/" + page + " 2>/dev/null");
    EXPECT_NE(text.out.find("SEE ALSO"), std::string::npos) << page;
  }
  EXPECT_EQ(shell("test -f " + root + "/usr/lib/systemd/system/tapline@.service").status, 0);
  // The package's unit starts the packaged monitor, which knows it is installed.
  EXPECT_EQ(shell("grep -c '^ExecStart=/usr/bin/tapline ' " + root + "/usr/lib/systemd/system/tapline@.service").out,
            "1\n");
  EXPECT_EQ(shell("test -f " + root + "/usr/share/tapline/installed").status, 0);
  // Wireshark's global extcap folder holds a link to the monitor, which
  // answers Wireshark's first call through it.
  Shell extcap = shell("ls " + root + "/usr/lib/*/wireshark/extcap/tapline");
  ASSERT_EQ(extcap.status, 0) << extcap.out;
  std::string link = extcap.out.substr(0, extcap.out.find('\n'));
  EXPECT_EQ(shell("readlink -f " + link).out, shell("readlink -f " + root + "/usr/bin/tapline").out);
  Shell listed = shell(link + " --extcap-interfaces </dev/null 2>&1");
  EXPECT_NE(listed.out.find("interface {value=tapline}"), std::string::npos) << listed.out;
}

std::string monitor_page() {
  std::vector<uint8_t> bytes = testing_support::read_bytes(std::string(TEST_SOURCE_DIR) + "/../man/tapline.1");
  return std::string(bytes.begin(), bytes.end());
}

// A name as roff writes it, every hyphen escaped.
std::string roff_name(const std::string& name) {
  std::string roff;
  for (char c : name) roff += c == '-' ? "\\-" : std::string(1, c);
  return roff;
}

// A key as the page names it: a row of ten keys by its first (F1-F10 as F1).
std::string roff_key(std::string key) {
  if (key.size() > 4 && key.compare(key.size() - 4, 4, "-F10") == 0) key.resize(key.size() - 4);
  return roff_name(key);
}

// Every key the monitor's help page lists has an entry of its own (a bold
// line after .TP) in the KEYS section of its manual page.
TEST(ManualPages, TheMonitorsPageDescribesEveryKeyOfItsHelpPage) {
  const std::string page = monitor_page();
  size_t from = page.find("\n.SH KEYS\n");
  ASSERT_NE(from, std::string::npos);
  size_t to = page.find("\n.SH ", from + 1);
  std::vector<std::string> entries;  // the first line after each .TP
  for (size_t at = page.find("\n.TP", from); at < to; at = page.find("\n.TP", at + 1)) {
    size_t line = page.find('\n', at + 1) + 1;
    entries.push_back(page.substr(line, page.find('\n', line) - line));
  }
  ASSERT_GE(entries.size(), 20u);
  auto whole_word = [](const std::string& text, const std::string& word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      char before = at > 0 ? text[at - 1] : ' ';
      char after = at + word.size() < text.size() ? text[at + word.size()] : ' ';
      if ((before == ' ' || before == '"') && (after == ' ' || after == '"')) return true;
    }
    return false;
  };
  ASSERT_GE(help_key_count, 20);
  for (int k = 0; k < help_key_count; ++k) {
    std::string roff = roff_key(help_keys[k].key);
    bool found = false;
    for (const std::string& e : entries) found = found || (e.compare(0, 2, ".B") == 0 && whole_word(e, roff));
    EXPECT_TRUE(found) << help_keys[k].key << " (" << roff << ") has no entry under KEYS in tapline.1";
  }
}

// Every long option --help names must have its own entry in the page.
TEST(ManualPages, TheMonitorsPageHasEveryOptionOfItsHelp) {
  entry_test::PlainRun help = entry_test::run_plain(TAPLINE_EXE, {"--help"});
  ASSERT_EQ(help.status, 0);
  std::set<std::string> options;  // every "--name" that starts a word
  const std::string& h = help.out;
  for (size_t at = h.find("--"); at != std::string::npos; at = h.find("--", at + 2)) {
    if (at > 0 && !std::isspace(static_cast<unsigned char>(h[at - 1]))) continue;
    size_t end = at + 2;
    while (end < h.size() && (std::islower(static_cast<unsigned char>(h[end])) || h[end] == '-')) ++end;
    if (end > at + 2) options.insert(h.substr(at, end - at));
  }
  ASSERT_GE(options.size(), 10u) << help.out;
  const std::string page = monitor_page();
  // An entry is a bold line (.B, .BI, .BR) naming the option whole.
  auto has_entry = [&page](const std::string& roff) {
    for (size_t at = page.find(roff); at != std::string::npos; at = page.find(roff, at + 1)) {
      size_t line = page.rfind('\n', at) + 1;
      char after = at + roff.size() < page.size() ? page[at + roff.size()] : ' ';
      bool whole = !std::isalnum(static_cast<unsigned char>(after)) && after != '\\';
      if (whole && page.compare(line, 2, ".B") == 0) return true;
    }
    return false;
  };
  for (const std::string& o : options) {
    EXPECT_TRUE(has_entry(roff_name(o))) << o << " has no entry in tapline.1";
  }
}

}  // namespace

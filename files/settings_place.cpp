// The place of the settings files: where --config says, or in the user's
// settings directory for an installed program, or beside the executable.
#include "files/settings_place.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "files/own_files.h"
#include "service/command_line.h"

namespace hosted {
namespace {

// The place chosen at start-up. Built on first use: test programs start
// the hosted PC from their own static initialisers.
struct Place {
  std::string chosen_file;   // the settings file
  std::string rule_name;     // the name the program's rule gives, when it differs
  bool in_user_dir = false;  // the file is in user_settings_dir()
};

Place& place() {
  static Place p;
  return p;
}

std::string rule_result(const std::string& own) {
  return own.size() >= 3 ? own.substr(0, own.size() - 3) + "CFG" : "CFG";
}

bool ends_with(const std::string& s, const char* tail) {
  std::string t = tail;
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string user_settings_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/tapline";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/tapline";
  // No HOME (a service started without one): the account's own directory.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
    return std::string(pw->pw_dir) + "/.config/tapline";
  return {};
}

bool installed_program(const std::string& exe_path) {
  struct stat st;
  std::string marker = directory_of(exe_path) + "/" + INSTALLED_MARKER;
  return stat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// place_settings without making the file one of the program's own files.
std::string choose_settings_file(const std::string& exe_own_path) {
  place().rule_name.clear();
  place().in_user_dir = false;
  std::string own = exe_own_path;
  const std::string& named = command_line().config_file;
  if (!named.empty()) {
    place().chosen_file = named;
    if (ends_with(named, "CFG")) return named.substr(0, named.size() - 3) + "exe";
    own = named + ".exe";
    place().rule_name = rule_result(own);
    return own;
  }
  // An installed program keeps its settings in the user's directory; one
  // copied alone somewhere keeps them beside itself, unless it cannot
  // write there (a copy in a system directory), where they would be lost.
  bool elsewhere = installed_program(own) || access(directory_of(own).c_str(), W_OK) != 0;
  std::string user = elsewhere ? user_settings_dir() : std::string();
  if (!user.empty()) {
    own = user + own.substr(own.rfind('/'));
    place().in_user_dir = true;
  }
  place().chosen_file = rule_result(own);
  return own;
}

}  // namespace

std::string place_settings(const std::string& exe_own_path) {
  std::string own = choose_settings_file(exe_own_path);
  forget_own_files();  // (the wiring file is added after, when one is read)
  keep_as_own_file(place().chosen_file);
  return own;
}

const std::string& settings_file() { return place().chosen_file; }

const char* file_to_open(const char* name) {
  return !place().rule_name.empty() && place().rule_name == name ? place().chosen_file.c_str() : name;
}

void prepare_to_write(const char* name) {
  if (!place().in_user_dir || place().chosen_file != name) return;
  std::string dir = directory_of(place().chosen_file);
  // Each missing level with mode 0700; one that exists is fine.
  for (size_t slash = dir.find('/', 1); ; slash = dir.find('/', slash + 1)) {
    mkdir(dir.substr(0, slash).c_str(), 0700);
    if (slash == std::string::npos) break;
  }
}

}  // namespace hosted

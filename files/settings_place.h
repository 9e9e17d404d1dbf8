// Where the programs keep their settings files. A program finds its file by
// its own name rule (its own path with "CFG" for the last three
// characters), so the place is chosen by the own path handed to it.
#pragma once
#include <string>

namespace hosted {

// The user's settings directory: $XDG_CONFIG_HOME/tapline when that is an
// absolute path, else $HOME/.config/tapline, else the account's home
// directory from the user database with /.config/tapline; "" when none is
// known.
std::string user_settings_dir();

// What an installation lays beside its programs, relative to the directory
// of the executable: "cmake --install" and the package both put it there,
// a build tree and a program copied alone have none.
constexpr const char* INSTALLED_MARKER = "../share/tapline/installed";
// True when the executable at exe_path belongs to an installation.
bool installed_program(const std::string& exe_path);

// Chooses the settings file and returns the own path that leads the
// program's name rule to it:
//  - the file named by --config; a name that does not end in "CFG" is
//    opened by the file layer for the name the rule gives;
//  - for an installed program, in the user's settings directory (made on
//    the first save), whoever runs it, root too;
//  - else beside the executable (exe_own_path).
std::string place_settings(const std::string& exe_own_path);
// The settings file chosen by place_settings ("" before).
const std::string& settings_file();
// The file to open for a name a program asked for: the settings file for the
// name its rule gives, every other name unchanged.
const char* file_to_open(const char* name);
// Called before a file is created for writing: makes the user's settings
// directory (mode 0700) when the file is the settings file placed there.
void prepare_to_write(const char* name);

}  // namespace hosted

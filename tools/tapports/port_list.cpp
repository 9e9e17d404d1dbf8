// Gathers the serial devices through libserialport's enumeration, adds the
// stable links udev made for them and whether we may open them. Nothing is
// opened here: opening a serial device raises its DTR and RTS.
#include "port_list.h"

#include <grp.h>
#include <pwd.h>
#include <libserialport.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "port_info.h"

namespace tapports {

namespace {

// libserialport hands back null for an attribute it does not have, and a std::string must not be
// built from null.
std::string text_or_empty(const char* s) { return s ? s : ""; }

// Every link of a /dev/serial directory that leads to `device`.
std::string link_to(const std::string& dir, const std::string& device) {
  // With the error code, a directory that cannot be opened, such as when udev made no links, gives
  // an empty loop and so no link.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::error_code ec2;
    // Compares resolved paths, so `device` must already be canonical. The first match in directory
    // order wins. A dangling link resolves to an empty path and matches no device.
    if (std::filesystem::canonical(entry.path(), ec2) == device) return entry.path().string();
  }
  return "";
}

std::string access_problem(const std::string& path) {
  if (access(path.c_str(), R_OK | W_OK) == 0) return "";
  // Saved at once, because the stat below may overwrite errno.
  int err = errno;
  struct stat st;
  // Only a refusal by permissions can be explained from owner and mode; a device that has
  // vanished, for example, gets the system's own text.
  if (err != EACCES || stat(path.c_str(), &st) != 0) return std::strerror(err);
  // Both bits are needed: mode 0660 passes, 0640 does not, since its group may only read.
  bool group_may = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  group* g = getgrgid(st.st_gid);
  // Joining group 0 is not suggested; such a device is described by its owner below. A group
  // without a name is given by number.
  if (group_may && st.st_gid != 0) {
    std::string name = g ? g->gr_name : std::to_string(st.st_gid);
    return "no permission; members of group \"" + name + "\" may open it (usermod -aG " + name +
           " USER, then log in again)";
  }
  passwd* owner = getpwuid(st.st_uid);
  return "no permission; only " + (owner ? std::string(owner->pw_name) : "user " + std::to_string(st.st_uid)) +
         (group_may ? " and the root group" : "") + " may open it";
}

}  // namespace

// Devices are appended to `ports`, and the final sort covers whatever it already held.
bool list_ports(std::vector<PortInfo>& ports, std::string& error) {
  sp_port** list = nullptr;
  if (sp_list_ports(&list) != SP_OK) {
    char* msg = sp_last_error_message();
    error = std::string("cannot list serial ports: ") + (msg ? msg : "unknown error");
    sp_free_error_message(msg);
    return false;
  }
  // The array ends with a null pointer. Its strings belong to the list, so they are copied into
  // `info` before the list is freed.
  for (sp_port** p = list; *p; ++p) {
    PortInfo info;
    info.path = text_or_empty(sp_get_port_name(*p));
    info.description = text_or_empty(sp_get_port_description(*p));
    switch (sp_get_port_transport(*p)) {
      case SP_TRANSPORT_USB:
        info.kind = "USB";
        sp_get_port_usb_vid_pid(*p, &info.usb_vid, &info.usb_pid);
        info.manufacturer = text_or_empty(sp_get_port_usb_manufacturer(*p));
        info.product = text_or_empty(sp_get_port_usb_product(*p));
        info.serial = text_or_empty(sp_get_port_usb_serial(*p));
        break;
      case SP_TRANSPORT_BLUETOOTH:
        info.kind = "Bluetooth";
        break;
      default:
        info.kind = "native (a UART on the board or a card)";
        break;
    }
    std::error_code ec;
    // Resolved once for both link searches; a name that cannot be resolved is compared as
    // reported.
    std::string real = std::filesystem::canonical(info.path, ec).string();
    if (ec) real = info.path;
    info.by_id = link_to("/dev/serial/by-id", real);
    info.by_path = link_to("/dev/serial/by-path", real);
    info.access_problem = access_problem(info.path);
    ports.push_back(info);
  }
  sp_free_port_list(list);
  // wiring_text hands out COM1 onwards in this order. Paths compare as text, so ttyUSB10 comes
  // before ttyUSB2.
  std::stable_sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
    bool ua = a.kind == "USB", ub = b.kind == "USB";
    return ua != ub ? ua : a.path < b.path;
  });
  return true;
}

}  // namespace tapports

// The answers of the extcap calls, in the line format Wireshark reads:
// "extcap", "interface", "dlt", "arg" and "value" lines of {key=value}
// fields. The configuration offers the monitor's usual options; Wireshark
// passes back those the user filled in as "--call value".
#include "service/extcap.h"

#include "files/pcapng_blocks.h"

namespace hosted {
namespace {

// Prints the listings Wireshark asks for. extcap_query switches on the one call stored in
// cl.pcap.extcap and hands out to the matching printer; its result tells the caller whether an
// answer was printed. The printers share no state, and only dlts looks at another option, the link
// type.
void interfaces(std::FILE* out) {
  std::fprintf(out, "extcap {version=%s}{help=man:tapline(1)}\n", program_version());
  std::fprintf(out, "interface {value=%s}{display=tapline: serial lines COM1 to COM4}\n", EXTCAP_INTERFACE);
}

// Prints a single dlt line, for the link type chosen with --pcap-link. Without that option
// cl.pcap.link keeps its default, user, so the USER0 line is the answer.
void dlts(const CommandLine& cl, std::FILE* out) {
  if (cl.pcap.link == PcapLink::rtac)
    std::fprintf(out, "dlt {number=%u}{name=RTAC_SERIAL}{display=Serial line with RTAC header}\n",
                 LINKTYPE_RTAC_SERIAL);
  else
    std::fprintf(out, "dlt {number=%u}{name=USER0}{display=Serial line bytes (user link type 0)}\n", LINKTYPE_USER0);
}

void config(std::FILE* out) {
  // Neighbouring literals join into one string and a comma ends it, so each entry is one output
  // line; a comma lost between entries would run two lines together. A value line belongs to the
  // arg whose number it repeats: the three with arg=6 are the choices of --flow, so both must be
  // renumbered together.
  static const char* const args[] = {
      "arg {number=0}{call=--wiring}{display=Line}{type=string}"
      "{tooltip=A wiring for COM1: /dev/ttyUSB0, pty:NAME, tcp:HOST:PORT, rfc2217:HOST:PORT}{group=Lines}",
      "arg {number=1}{call=--tap}{display=Tap}{type=string}"
      "{tooltip=LINE[=LINK]: a tap between an application and LINE (two ports)}{group=Lines}",
      "arg {number=2}{call=--ports}{display=Wiring file}{type=fileselect}{mustexist=true}"
      "{tooltip=Read the wiring of every port from this file}{group=Lines}",
      "arg {number=3}{call=--config}{display=Settings file}{type=fileselect}{mustexist=true}"
      "{tooltip=The monitor's settings (rates, formats)}{group=Lines}",
      "arg {number=4}{call=--baud}{display=Rate}{type=integer}{range=50,4000000}"
      "{tooltip=Every port's rate for this run (a wiring's own rate= wins)}{group=Lines}",
      "arg {number=5}{call=--format}{display=Format}{type=string}{validation=^[5-8][NOE][12]$}"
      "{tooltip=Data bits, parity and stop bits for this run: 8N1, 7E1}{group=Lines}",
      "arg {number=6}{call=--flow}{display=Flow control}{type=selector}{group=Lines}",
      "value {arg=6}{value=N}{display=None}{default=true}",
      "value {arg=6}{value=X}{display=XON/XOFF}{default=false}",
      "value {arg=6}{value=H}{display=RTS/CTS}{default=false}",
      "arg {number=7}{call=--pcap-link}{display=Link type}{type=selector}"
      "{tooltip=How each packet is written}{group=Packets}",
      "value {arg=7}{value=user}{display=Bytes only (user link type 147)}{default=true}",
      "value {arg=7}{value=rtac}{display=RTAC serial header with modem lines (250)}{default=false}",
      "arg {number=8}{call=--frame-gap}{display=Frame gap (ms)}{type=integer}{range=1,60000}"
      "{tooltip=Silence that ends a packet; empty: 3.5 characters at the port's rate}{group=Packets}",
      "arg {number=9}{call=--log-dir}{display=Capture directory}{type=string}"
      "{tooltip=Also write the monitor's own capture files there}{group=Files}",
  };
  // Each entry is an argument of %s, not the format itself, so a percent sign in a tooltip would
  // print as it stands.
  for (const char* a : args) std::fprintf(out, "%s\n", a);
}

}  // namespace

bool extcap_query(const CommandLine& cl, std::FILE* out) {
  switch (cl.pcap.extcap) {
    case ExtcapCall::interfaces:
      interfaces(out);
      return true;
    case ExtcapCall::dlts:
      dlts(cl, out);
      return true;
    case ExtcapCall::config:
      config(out);
      return true;
    // Nothing is printed for these two, and false tells the caller so. With no default label, a
    // compiler that checks enum switches can point out a call added later.
    case ExtcapCall::none:
    case ExtcapCall::capture:
      break;
  }
  return false;
}

}  // namespace hosted

// The help page and its menu.
#include "monitor/help_page.h"

#include "common/scan_codes.h"
#include "common/screen.h"
#include "monitor/form_editor.h"
#include "monitor/key_dispatch.h"
#include "monitor/port_rec.h"
#include "monitor/screen_page.h"

// One row each, rows 1 to 23, so that the page reads whole on a terminal of
// 24 rows that shows rows 1 to 24 only.
const HelpKey help_keys[] = {
    {"Up", "Select the port window above", PC_UP.plain, 'U', 0},
    {"Down", "Select the port window below", PC_DOWN.plain, 'J', 0},
    {"Left", "Help line: first page", PC_LEFT.plain, 'G', 0},
    {"Right", "Help line: second page", PC_RIGHT.plain, 'I', 0},
    {"F1-F10", "Send the function key's command on the selected port", function_key(1).plain, 'F', 1},
    {"Alt-F1-F10", "Set a function key's label and command", function_key(1).alt, 'K', 1},
    {"Alt-P", "Settings of the selected port", alt_scan_code('p'), 'P', 0},
    {"Alt-N", "Number of ports and colours", alt_scan_code('n'), 'N', 0},
    {"Alt-S", "Size the selected window (Up, Down, then Enter)", alt_scan_code('s'), 'S', 0},
    {"Alt-C", "Clear the selected window", alt_scan_code('c'), 'C', 0},
    {"Alt-H", "Hold the selected window (capture and count go on)", alt_scan_code('h'), 'H', 0},
    {"PgDn", "Capture the selected window to a file, or stop", PC_PGDN.plain, 'L', 0},
    {"Alt-PgDn", "Capture every window to one merged file, or stop", PC_PGDN.alt, 'M', 0},
    {"Alt-W", "Wiring of the ports: lines, their state, bytes, settings", alt_scan_code('w'), 'W', 0},
    {"Alt-D", "DTR of the selected port on or off", alt_scan_code('d'), 'D', 0},
    {"Alt-R", "RTS of the selected port on or off", alt_scan_code('r'), 'R', 0},
    {"Alt-T", "Pulse DTR of the selected port low for 100 ms", alt_scan_code('t'), 'T', 0},
    {"Alt-Y", "Pulse DTR and RTS of the selected port low for 100 ms", alt_scan_code('y'), 'Y', 0},
    {"Alt-B", "Send a 250 ms break on the selected port", alt_scan_code('b'), 'B', 0},
    {"Alt-V", "View of the selected port: bytes, hex or text, in turn", alt_scan_code('v'), 'V', 0},
    {"Alt-E", "Show what the selected port sends (local echo), on or off", alt_scan_code('e'), 'E', 0},
    {"Alt-X", "Exit, saving the settings", alt_scan_code('x'), 'X', 0},
    {"F12", "This page; a key that is not one of its letters closes it", PC_F12.plain, 0, 0},
};
const int help_key_count = static_cast<int>(sizeof help_keys / sizeof help_keys[0]);

namespace {

// The title takes row 0 and the footer row 24, which leaves 23 rows for the table.
static_assert(sizeof help_keys / sizeof help_keys[0] <= 23, "one row each, rows 1 to 23");

constexpr uint16_t TITLE_ATTR = 0x70;
constexpr uint16_t LETTER_ATTR = 0x0E;
constexpr uint16_t TEXT_ATTR = 0x07;

const char footer[] = " A letter runs its command (# a digit, 0 for the tenth key); other keys close";
const char digit_prompt[] = " Now the key's digit: 1 to 9, or 0 for the tenth; any other key closes";

int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Draws the whole page between page_draw_begin and page_draw_end. Entry k goes to row k + 1, its
// letter in column 1 and a # in column 2 when a digit must follow.
void draw_page() {
  page_draw_begin();
  put_fmt(0, TITLE_ATTR, "%-80s", " Keys of the monitor and its menu     (typed characters go to the selected port)");
  for (int k = 0; k < help_key_count; ++k) {
    const HelpKey& h = help_keys[k];
    int16_t cell = static_cast<int16_t>((k + 1) * 80);
    char letter[3] = {h.letter ? h.letter : ' ', h.numbered ? '#' : ' ', '\0'};
    put_text(static_cast<int16_t>(cell + 1), LETTER_ATTR, letter);
    // The key name is padded to 11 columns and the text cut to 64, so a row ends at column 4 + 11
    // + 64 - 1 = 78 and does not run into the next one.
    put_fmt(static_cast<int16_t>(cell + 4), TEXT_ATTR, "%-11s%.64s", h.key, h.what);
  }
  // The footer fills 79 columns and leaves the last cell, 1999, to the cursor.
  put_fmt(24 * 80, TITLE_ATTR, "%-79s", footer);
  cursor_to_cell(24 * 80 + 79);
  page_draw_end();
}

void draw_prompt(const char* text) {
  page_draw_begin();
  put_fmt(24 * 80, TITLE_ATTR, "%-79s", text);
  page_draw_end();
}

// Polls until a key comes. An extended key has character 0 and is returned as -1, which matches no
// letter and no digit, so it just closes the page.
int wait_key() {
  int c = 0, ext = 0;
  while (!page_poll(&c, &ext)) {
  }
  return c == 0 ? -1 : c;  // extended keys choose nothing
}

}  // namespace

int menu_code(int letter, int digit, int* needs_digit) {
  *needs_digit = 0;
  for (int k = 0; k < help_key_count; ++k) {
    const HelpKey& h = help_keys[k];
    // Rows without a letter are skipped before the comparison, so a character of 0 cannot pick the
    // F12 row.
    if (h.letter == 0 || h.letter != upper(letter)) continue;
    if (!h.numbered) return h.ext;
    *needs_digit = 1;
    // needs_digit is already set at this point, so a caller that passes no digit yet still learns
    // that one is needed.
    if (digit < '0' || digit > '9') return 0;
    // The ten codes follow one another from h.ext: digit 3 adds 2 for the third key, digit 0 adds
    // 9 for the tenth.
    return h.ext + (digit == '0' ? 9 : digit - '1');
  }
  return 0;
}

void show_keys_page() {
  if (form_active) return;
  page_open();
  draw_page();
  int c = wait_key();
  int needs_digit = 0;
  // The first lookup passes 0 as the digit. A plain letter gives its code at once; a numbered one
  // gives 0 and sets needs_digit, which leads to the prompt and a second lookup with the digit.
  int code = menu_code(c, 0, &needs_digit);
  if (needs_digit) {
    draw_prompt(digit_prompt);
    code = menu_code(c, wait_key(), &needs_digit);
  }
  page_close();
  // Runs after page_close, so that whatever the command draws, such as a form, lands on the
  // monitor's screen and not on this page. The F12 row has no letter, so the menu cannot open
  // itself again.
  if (code != 0) dispatch_key(code);
}

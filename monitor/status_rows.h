// The status row under each port window, the selected window's highlight
// and the line notices.
#pragma once
#include <cstddef>
#include <cstdint>

// Columns of a port's status row.
constexpr int STATUS_CD_COLUMN = 2;          // the modem-line indicators
constexpr int STATUS_RI_COLUMN = 6;
constexpr int STATUS_DSR_COLUMN = 10;
constexpr int STATUS_CTS_COLUMN = 14;
constexpr int STATUS_COUNT_COLUMN = 19;      // the receive counter, or "Send Err"/"Rcv Err "
constexpr int STATUS_HOLD_COLUMN = 50;       // "<H>" while the window is held
constexpr int STATUS_HANDSHAKE_COLUMN = 54;  // "H=X I=04"

void draw_status();
void highlight_selected(int16_t window);
void draw_modem_lines(int port);

// The status row of a port, or -1 when its window lies outside rows 1 to 21.
int status_row(int port);
// A capture's problem (capture_problem_text) where it can be read whole: at
// the end of its port's status row when it fits behind the label, else
// (and always for the merged capture, whose row is the legend) on the help
// row until the next key. The status row or legend keeps its "!" marker.
void tell_capture_problem(int k);

// The port's receive counter at columns 19 to 26 of its status row.
void draw_rx_count(int port);

// Redraws the status rows' line notices when the state of a line changed
// since the last call; cheap when nothing did.
void follow_line_states();

// The notice for a line that does not work: "NAME: WHY" and the suffix,
// made to fit room - 1 characters by shortening the name from its start,
// then leaving out the suffix.
void line_notice(const char* name, const char* why, const char* suffix, char* out, size_t room);

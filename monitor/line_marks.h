// What the keys that act on a line changed, shown on its port's status row
// where the row has room: DTR or RTS held low, the window's view, local
// echo. Nothing is shown while everything is as at the port's start, so the
// row is then the plain one.
#pragma once

void draw_line_marks(int port);
// The view name and the echo mark alone, where a line's short remark (a
// tap's) drawn over the row's right part leaves them room.
void draw_view_marks(int port);

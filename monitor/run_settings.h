// The settings this run takes from outside the settings file (the ports its
// command line wires, the line settings given with a wiring or on the
// command line) put over the file's, and the file's put back before the
// save at Alt-X, so that they hold for this run only.
#pragma once

// After load_config: the run's ports and line settings go into the records.
// True when the run decides the number of ports; the windows then take the
// default geometry.
bool apply_run_settings();
// The user chose the windows' geometry (Alt-S), or with count_too the
// number of ports as well (the ports form): those are saved as they stand.
void note_layout_chosen(bool count_too);
// Before the save: every field the run set that still holds the value the
// run gave it gets back the file's value; one a committed form changed to
// another value keeps that. The number of ports and the geometry the run
// decided go back to the file's unless the user chose them.
void keep_file_settings();

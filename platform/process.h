// The program itself: its entry, standard output and ending it.
#pragma once

// The program's main function. argv[0] is the program's own full path.
int program_main(int argc, char** argv);

// Writes a text to standard output (held while the console owns the terminal).
void print_text(const char* text);

// Ends the program with an exit status.
[[noreturn]] void program_exit(int status);

// A routine run when the program is ended from outside (its terminal closed,
// a termination request) before the process goes, so that it can close files.
void set_shutdown_handler(void (*handler)());

// A routine run when the program dies of a fault it cannot survive, before
// the terminal is given back. It runs in the middle of whatever failed, so
// it may only write out and close files that are open, with the operations
// of platform/output_files.h.
void set_crash_handler(void (*handler)());

// Writes one line to standard error. While the console owns the terminal the
// line is held and written once the terminal has been given back.
void print_error_line(const char* text);

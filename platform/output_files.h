// Files the monitor writes (captures and their companions): created only as
// regular files and without following a link, written in blocks whose
// failures are reported, cut back to a length, and told apart by identity.
#pragma once
#include <cstddef>
#include <cstdint>

// Why a file could not be created or written. FILE_OK is none.
enum FileProblem : int16_t {
  FILE_OK = 0,
  FILE_EXISTS,         // a regular file of that name exists (creation asked not to replace)
  FILE_IS_LINK,        // the name is a symbolic link
  FILE_IS_FIFO,        // a named pipe or socket
  FILE_IS_DEVICE,      // a character or block device
  FILE_IS_DIRECTORY,
  FILE_NO_DIRECTORY,   // a directory of the path does not exist
  FILE_NO_PERMISSION,
  FILE_DISK_FULL,      // no room left on the file system
  FILE_QUOTA,          // the user's disk quota is used up
  FILE_TOO_LARGE,      // past the largest file the process may write
  FILE_READ_ONLY,      // a read-only file system
  FILE_IO_ERROR,       // the device failed or went away
  FILE_BAD_NAME,       // empty, too long, or not a name the system takes
  FILE_SAME_FILE,      // the file is already in use by another capture
  FILE_NO_NAME,        // no file name given (nothing, or a directory's name ending in "/")
  FILE_PROGRAMS_FILE,  // the file is the program's own settings or wiring file
  FILE_OTHER,
};

// Where a name stands before anything is created: FILE_OK when nothing of
// that name exists, FILE_EXISTS for a regular file, otherwise the kind of
// thing that is there (link, FIFO, device, directory) or why it cannot be
// looked at.
FileProblem file_check(const char* path);

// Creates or opens a regular file for writing, never following a symbolic
// link in its last component, never blocking on a FIFO or device, with the
// permissions the user's file-creation mask allows. A file of that name that
// exists is emptied when replace is true and refused (FILE_EXISTS) when it
// is false. Returns a handle (0 or above), or -1 with *problem set (and
// errno as the failed open left it).
int file_create(const char* path, bool replace, FileProblem* problem);

// Writes n bytes at the file's end. Returns how many reached the file; fewer
// than n only on failure, with *problem set (what was written before the
// failure stays).
size_t file_write(int handle, const void* data, size_t n, FileProblem* problem);

// Cuts the file to length bytes; the next write goes there. false on failure.
bool file_cut(int handle, uint64_t length);

// The file's length as the file system holds it, or -1.
int64_t file_length(int handle);

// The identity of the file behind a handle or a name (same file, same
// identity, whatever the names). false when it cannot be had.
struct FileIdentity {
  uint64_t device;
  uint64_t node;
};
bool file_identity(int handle, FileIdentity* id);
bool file_identity_of(const char* path, FileIdentity* id);

// Asks for what has been written to the file to be put on the disk itself
// (so that a power loss does not take it), in the background: never waits.
void file_sync_soon(int handle);

// Closes the handle; false when the close reported that data were lost.
// file_write, file_cut, file_length and file_close make only the system's
// own calls, so a routine run as the process dies may use them.
bool file_close(int handle);

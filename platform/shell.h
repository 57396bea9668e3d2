// Running a command line through the system's command interpreter.
#pragma once

// Runs `command_line` with /bin/sh -c in `directory` (nullptr: the current
// one), with the directory of this program first on PATH, and waits for it
// to end.  The child owns the terminal and the printer port while it runs:
// both are handed over before and taken back, and the screen redrawn, after.
// Returns the child's exit status, or -1 when it could not be run.
int shell_run(const char* command_line, const char* directory);

// In a child after fork whose exec of `path` failed: says why on standard
// error ("PROG: cannot run PATH: REASON", PROG this program's name, with
// async-signal-safe calls only) and ends with status 127 when `path` was not
// found, else 126, as shells do.  child_failed says "cannot DOING PATH" for
// a step before the exec (`doing` "enter" for a chdir).
[[noreturn]] void exec_failed(const char* path);
[[noreturn]] void child_failed(const char* doing, const char* path);

// The directory this program's executable lives in.
const char* program_directory();

// Running a command line through the system's command interpreter.
#pragma once

// Runs `command_line` with /bin/sh -c in `directory` (nullptr: the current
// one), with the directory of this program first on PATH, and waits for it
// to end.  The child owns the terminal and the printer port while it runs:
// both are handed over before and taken back, and the screen redrawn, after.
// Returns the child's exit status, or -1 when it could not be run.
int shell_run(const char* command_line, const char* directory);

// The directory this program's executable lives in.
const char* program_directory();

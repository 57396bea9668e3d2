// printf-style formatting into a string of any length, by the C library
// itself, so that "%3d", "%+02d" and the like mean exactly what they mean
// there.  Every formatted write of the program goes through here.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

std::string vformat(const char* format, va_list args);
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text for a line of output: printable ASCII as it is, CR and LF as \r and
// \n, every other byte as \xHH.
std::string escape_controls(const char* text, size_t length);
// The real time now in ISO 8601, UTC: 2026-12-22T08:30:01Z, or with
// milliseconds 2026-12-22T08:30:01.123Z.
std::string iso_time_now(bool milliseconds);
// The same for a time given in milliseconds since 1970 (UTC), with
// milliseconds.
std::string iso_time_of(int64_t unix_ms);
// The real time now in milliseconds since 1970.
int64_t unix_time_ms();

// Formatting into a string: one pass into a line-sized buffer, a second at
// the full length for the rare longer text.
#include "platform/format.h"

#include <cstdio>
#include <ctime>

// Turns printf arguments, raw bytes and clock readings into strings. The variadic format hands its
// arguments to vformat, and escape_controls and iso_time_of build on it in turn; both ISO
// functions share iso_seconds for the part down to the second. A formatting error yields an empty
// string.
std::string vformat(const char* format, va_list args) {
  char line[256];
  va_list again;
  // The first vsnprintf uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  std::string text;
  if (n >= 0 && static_cast<size_t>(n) < sizeof line) {
    text.assign(line, static_cast<size_t>(n));
  } else if (n >= 0) {
    // One byte more for the terminating NUL, cut off again below: 256 characters take 257 bytes.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return text;
}

std::string format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

std::string escape_controls(const char* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; i++) {
    // Unsigned, or a negative char would be sign-extended and 0xFF print as \xFFFFFFFF.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F)
      out += static_cast<char>(c);
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += format("\\x%02X", c);
  }
  return out;
}

namespace {

std::string iso_seconds(time_t seconds) {
  tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return std::string(text, n);
}

}  // namespace

std::string iso_time_now(bool milliseconds) {
  const int64_t now = unix_time_ms();
  if (!milliseconds) return iso_seconds(static_cast<time_t>(now / 1000)) + "Z";
  return iso_time_of(now);
}

std::string iso_time_of(int64_t unix_ms) {
  // Rounds down before 1970 too, keeping the milliseconds in 0..999: -1 gives second -1 and .999.
  const int64_t seconds = unix_ms >= 0 ? unix_ms / 1000 : (unix_ms - 999) / 1000;
  return iso_seconds(static_cast<time_t>(seconds)) + format(".%03dZ", static_cast<int>(unix_ms - seconds * 1000));
}

int64_t unix_time_ms() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

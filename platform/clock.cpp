// The clock: virtual time, and pauses that sleep a scaled part of their
// length for real.
//
// Virtual time is what the program and the printer reckon with; it always
// advances by the full length of a pause.  The real sleep is shortened by
// the pause scale so that tests (scale 0) and demonstrations run the long
// waits at once.
#include "platform/clock.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/format.h"
#include "platform/terminal.h"
#include "platform/tty.h"

namespace {

const char PAUSE_SCALE_VARIABLE[] = "SVC_PAUSE_SCALE";

uint64_t VirtualUs = 0;
double PauseScale = 1.0;
PauseObserver Observer = nullptr;
WaitHook Wait = nullptr;

// Sleeps until `deadline` on the monotonic clock; a signal that interrupts
// the sleep is acted on, then the sleep goes on to the same deadline.
void sleep_until(const timespec& deadline) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
    tty_check_signals();
}

void real_sleep_ns(double ns) {
  if (ns < 1) return;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  long long total = deadline.tv_nsec + (long long)ns;
  deadline.tv_sec += time_t(total / 1000000000);
  deadline.tv_nsec = long(total % 1000000000);
  sleep_until(deadline);
}

// A decimal number with nothing before or after it (no sign, no blanks).
bool parse_scale(const char* text, double* value) {
  if (!(text[0] >= '0' && text[0] <= '9') && text[0] != '.') return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// The value as it can be shown on one line.
std::string printable(const char* text) {
  std::string shown;
  for (const char* c = text; *c; c++) shown += (*c >= 0x20 && *c < 0x7F) ? *c : '?';
  return shown;
}

}  // namespace

void pause_ms(long ms) {
  if (Observer) Observer(ms);
  screen_present();
  if (ms <= 0) return;
  if (Wait) Wait();
  real_sleep_ns(double(ms) * PauseScale * 1e6);
  VirtualUs += uint64_t(ms) * 1000;
}

void wait_real_ms(long ms) {
  const uint64_t begin = clock_real_us();
  real_sleep_ns(double(ms) * 1e6);
  clock_charge_us(clock_real_us() - begin);
}

uint64_t clock_now_us() { return VirtualUs; }

void set_pause_observer(PauseObserver observer) { Observer = observer; }

void clock_charge_us(uint64_t us) { VirtualUs += us; }

uint64_t clock_real_us() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
}

void set_wait_hook(WaitHook hook) { Wait = hook; }

uint64_t clock_wait_begin() {
  if (Wait) Wait();
  return clock_real_us();
}

void clock_wait_end(uint64_t begin) { clock_charge_us(clock_real_us() - begin); }

bool clock_configure_from_env(std::string* error) {
  const char* text = std::getenv(PAUSE_SCALE_VARIABLE);
  if (!text) {
    PauseScale = 1.0;
    return true;
  }
  double value;
  if (!parse_scale(text, &value) || value < 0 || value > 1) {
    *error = format("%s=\"%s\" is refused: it must be a number from 0 to 1", PAUSE_SCALE_VARIABLE,
                    printable(text).c_str());
    return false;
  }
  PauseScale = value;
  return true;
}

void clock_set_pause_scale(double scale) { PauseScale = scale; }

double clock_pause_scale() { return PauseScale; }

void clock_reset() { VirtualUs = 0; }

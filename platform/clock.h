// The clock: pauses in milliseconds and the time as the system sees it.
//
// Time is virtual.  It advances by the full length of every pause, by one
// microsecond for every port register access (an ISA I/O cycle), and by the
// real time the program spends blocked on its user (waiting for a key, or for
// a child program).  The real sleep of a pause is scaled by SVC_PAUSE_SCALE
// (0 to 1), so tests and demonstrations can run a 22-second countdown at once
// while the printer on the other end still sees 22 seconds go by.
#pragma once

#include <cstdint>
#include <string>

// Waits at least `ms` milliseconds of virtual time (scaled real sleep).
// Renders the screen first, so that what the program shows is visible while
// it waits.
void pause_ms(long ms);

// Waits `ms` milliseconds of real time, whatever the pause scale: a wait
// on another program (for the printer it holds), which takes its own time
// however fast this one runs.  The time is charged to virtual time.
void wait_real_ms(long ms);

// Virtual microseconds since the clock was reset (program start).
uint64_t clock_now_us();

// Advances virtual time without sleeping: the port layer's 1 µs per register
// access, and the real time spent blocked on the user.
void clock_charge_us(uint64_t us);

// Reads SVC_PAUSE_SCALE.  Unset means 1; a number from 0 to 1 is taken; any
// other value is refused: false, with a one-line reason in *error.
bool clock_configure_from_env(std::string* error);

// The real monotonic clock in microseconds: the start and end of a wait on
// the user or on a child, whose length is then charged to virtual time.
uint64_t clock_real_us();

// The program is about to wait: every pause, every blocking wait for a key
// and for a child program begins here, so that the printer keeps what it
// has taken (the port layer installs the hook).  clock_wait_begin runs the
// hook and returns the real time; clock_wait_end charges the real time
// since then to virtual time.
using WaitHook = void (*)();
void set_wait_hook(WaitHook hook);
uint64_t clock_wait_begin();
void clock_wait_end(uint64_t begin);

// Sets the real-sleep scale directly (tests use 0: no pause ever sleeps).
void clock_set_pause_scale(double scale);
double clock_pause_scale();

// Tests: called at the start of every pause with its length, before time
// moves on (nullptr: none).
using PauseObserver = void (*)(long ms);
void set_pause_observer(PauseObserver observer);

// Virtual time back to 0 (program start, and each test scenario).
void clock_reset();

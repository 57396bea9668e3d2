// The signal-and-terminal guard.  There is one process and one terminal, so
// its state is global: the flags the handlers set, and the user's terminal
// settings with the sequences written around them, which the handlers read.
// Everything a handler reads is written outside handlers before they are
// installed or while they cannot run into it half-written (a sig_atomic_t
// flag says when the settings are valid).
#include "platform/signal_guard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Every signal whose default action ends the process and that comes from
// outside it, the real-time ones added at run time.
const int TERMINATING[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
                           SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
// The program itself went wrong: it cannot wait for the program.
const int CRASH[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGTRAP, SIGSYS};
const int JOB_CONTROL[] = {SIGTSTP, SIGCONT, SIGWINCH};

template <typename F>
void for_each_terminating(F f) {
  for (int sig : TERMINATING) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) f(sig);
}

// Signals ignored when the guard first started stay ignored.
sigset_t IgnoredAtStart;
bool IgnoredKnown = false;
bool JobControl = false;

volatile sig_atomic_t PendingEnd = 0;
volatile sig_atomic_t PendingStop = 0;
volatile sig_atomic_t PendingContinue = 0;
volatile sig_atomic_t PendingResize = 0;
volatile sig_atomic_t* AlsoNote = nullptr;

// The terminal: valid while Taken.
volatile sig_atomic_t Taken = 0;
termios UserSettings;
termios ProgramMode;
constexpr size_t SEQUENCE_MAX = 256;
char Enter[SEQUENCE_MAX];
size_t EnterLength = 0;
char Leave[SEQUENCE_MAX];
size_t LeaveLength = 0;

// Async-signal-safe.
void write_all(const char* data, size_t len) {
  while (len > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone; nothing left to show it on
    data += n;
    len -= static_cast<size_t>(n);
  }
}

// Async-signal-safe: the terminal as the user had it.
void give_back_now() {
  if (!Taken) return;
  write_all(Leave, LeaveLength);
  tcsetattr(STDIN_FILENO, TCSANOW, &UserSettings);
}

void on_terminate(int sig, siginfo_t* info, void*) {
  // A write past the file-size limit (ulimit -f) raises SIGXFSZ from the
  // process itself, and fails with EFBIG: the program reports that as the
  // write error it is, so it is no request to stop.  The same signal sent
  // from outside is one.
  if (sig == SIGXFSZ && info && info->si_code == SI_USER && info->si_pid == getpid()) return;
  if (PendingEnd != 0) {
    // Asked a second time before the program got to the first: it is not
    // listening, so end it from here.
    give_back_now();
    signal(sig, SIG_DFL);
    raise(sig);  // delivered as the handler returns
    return;
  }
  PendingEnd = sig;
  if (AlsoNote) *AlsoNote = sig;
}

void on_crash(int sig) {
  give_back_now();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered as the handler returns, or the fault recurs
}

void on_job_control(int sig) {
  if (sig == SIGTSTP) PendingStop = 1;
  if (sig == SIGCONT) PendingContinue = 1;
  if (sig == SIGWINCH) PendingResize = 1;
}

// Installs `sa` for `sig`, unless the signal was ignored at start.
void install(int sig, struct sigaction sa) {
  if (sigismember(&IgnoredAtStart, sig) == 1) return;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void handle(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  install(sig, sa);
}

// The same, for a handler that is told who sent the signal.
void handle_info(int sig, void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction sa {};
  sa.sa_sigaction = handler;
  sa.sa_flags = flags | SA_SIGINFO;
  install(sig, sa);
}

void note_ignored_signals() {
  if (IgnoredKnown) return;
  sigemptyset(&IgnoredAtStart);
  auto note = [](int sig) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) sigaddset(&IgnoredAtStart, sig);
  };
  for_each_terminating(note);
  for (int sig : CRASH) note(sig);
  IgnoredKnown = true;
}

void set_sequence(char* to, size_t* length, const std::string& from) {
  *length = from.size() < SEQUENCE_MAX ? from.size() : SEQUENCE_MAX - 1;
  std::memcpy(to, from.data(), *length);
}

void clear_pending() {
  PendingEnd = 0;
  PendingStop = 0;
  PendingContinue = 0;
  PendingResize = 0;
}

}  // namespace

void signal_guard_start(bool job_control, volatile sig_atomic_t* also_note) {
  note_ignored_signals();
  clear_pending();
  AlsoNote = also_note;
  JobControl = job_control;
  // A read or write interrupted by a noted signal carries on; the program
  // looks at the flag at its next safe point.
  for_each_terminating([](int sig) { handle_info(sig, on_terminate, SA_RESTART); });
  for (int sig : CRASH) handle(sig, on_crash, SA_RESETHAND);
  if (job_control)
    for (int sig : JOB_CONTROL) handle(sig, on_job_control, SA_RESTART);
}

void signal_guard_stop() {
  for_each_terminating([](int sig) { handle(sig, SIG_DFL, 0); });
  for (int sig : CRASH) handle(sig, SIG_DFL, 0);
  if (JobControl)
    for (int sig : JOB_CONTROL) handle(sig, SIG_DFL, 0);
  JobControl = false;
  AlsoNote = nullptr;
  clear_pending();
}

int signal_guard_end() { return PendingEnd; }

void signal_guard_forget_end() { PendingEnd = 0; }

namespace {
bool take_flag(volatile sig_atomic_t* flag) {
  if (!*flag) return false;
  *flag = 0;
  return true;
}
}  // namespace

bool signal_guard_take_stop() { return take_flag(&PendingStop); }
bool signal_guard_take_continue() { return take_flag(&PendingContinue); }
bool signal_guard_take_resize() { return take_flag(&PendingResize); }

std::string signal_name(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? std::string("SIG") + abbrev : std::to_string(sig);
}

bool terminal_take(termios (*mode)(const termios& user)) {
  if (Taken) return true;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &UserSettings) != 0) return false;
  ProgramMode = mode(UserSettings);
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &ProgramMode) != 0) return false;
  Taken = 1;
  return true;
}

void terminal_set_sequences(const std::string& enter, const std::string& leave) {
  // Not while a handler may read them half-written.
  const sig_atomic_t was = Taken;
  Taken = 0;
  set_sequence(Enter, &EnterLength, enter);
  set_sequence(Leave, &LeaveLength, leave);
  Taken = was;
}

void terminal_give_back() {
  give_back_now();
  Taken = 0;
}

bool terminal_taken() { return Taken != 0; }

void terminal_user_mode() {
  if (Taken) tcsetattr(STDIN_FILENO, TCSADRAIN, &UserSettings);
}

void terminal_program_mode() {
  if (Taken) tcsetattr(STDIN_FILENO, TCSADRAIN, &ProgramMode);
}

void terminal_suspend() {
  const bool held = Taken != 0;
  give_back_now();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);  // stops here until SIGCONT
  if (JobControl) handle(SIGTSTP, on_job_control, SA_RESTART);
  PendingContinue = 0;
  if (!held) return;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &ProgramMode);
  write_all(Enter, EnterLength);
}

termios keystroke_mode(const termios& user) {
  termios keys = user;
  keys.c_lflag &= ~(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  return keys;
}

int read_waiting_byte(int fd, char* byte) {
  pollfd in{fd, POLLIN, 0};
  if (poll(&in, 1, 0) <= 0) return 0;
  const ssize_t n = read(fd, byte, 1);
  if (n == 1) return 1;
  return n == 0 || (errno != EINTR && errno != EAGAIN) ? -1 : 0;
}

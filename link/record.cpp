// The service record's file: opened once, one write(2) per line so that
// lines of two programs appending to one record never interleave.
#include "link/record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/format.h"
#include "platform/tty.h"

namespace {

int RecordFd = -1;
std::string Program;
std::string Path;
std::string FixedTime;
bool Complained = false;
std::string Deferred;  // a complaint kept until the full-screen view is gone

void say_deferred() {
  if (!Deferred.empty()) std::fputs(Deferred.c_str(), stderr);
  Deferred.clear();
}

// Said once: later failures of the same record add nothing.
void complain(const char* what) {
  if (Complained) return;
  Complained = true;
  std::string text = Program + ": service record " + Path + ": " + what + ": " +
                     std::strerror(errno) + "; the service goes on without it\n";
  if (!tty_active()) {
    std::fputs(text.c_str(), stderr);
    return;
  }
  if (Deferred.empty()) std::atexit(say_deferred);
  Deferred = text;
}

std::string time_text() { return FixedTime.empty() ? iso_time_now(true) : FixedTime; }

}  // namespace

void record_start(const char* program) {
  record_stop();
  Program = program;
  Complained = false;
  const char* path = std::getenv("SVC_RECORD");
  if (path == nullptr || *path == '\0') return;
  Path = path;
  // A record at the file-size limit (ulimit -f) must fail its write, and be
  // said, rather than end the service with SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);
  RecordFd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (RecordFd < 0) complain("cannot open it");
}

void record_stop() {
  if (RecordFd >= 0) ::close(RecordFd);
  RecordFd = -1;
}

bool record_on() { return RecordFd >= 0; }

void record_line(const std::string& words) {
  if (RecordFd < 0) return;
  const std::string line = time_text() + " " + Program + " " + words + "\n";
  errno = 0;
  // One write for the line; a short one is finished, so that what stops it
  // (a full disk, the file-size limit) is what is said.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(RecordFd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done == line.size()) return;
  if (errno == 0) errno = ENOSPC;
  complain("cannot write it");
  record_stop();
}

void record_reply(const char* reply) {
  if (RecordFd < 0) return;
  size_t length = std::strlen(reply);
  if (length > 0 && reply[length - 1] == '\x0C') length--;
  // The answer's body follows the reply's first line ("@BDC PS\r\n").
  const char* line_end = std::strstr(reply, "\r\n");
  const size_t body_at = line_end && size_t(line_end - reply) + 2 <= length ? line_end - reply + 2 : 0;
  const char* body = reply + body_at;
  const size_t body_length = length - body_at;
  const std::string text = escape_controls(body, body_length);
  if (std::strncmp(reply, "@BDC ST", 7) == 0) return record_line("status reply: " + text);
  if (std::strstr(text.c_str(), "MDL:")) return record_line("ID: " + text);
  record_line("reply: " + text);
}

void record_set_time_text(const char* text) { FixedTime = text ? text : ""; }

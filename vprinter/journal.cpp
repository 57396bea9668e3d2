// The journal: capture.bin and printer.log in chunks, the folding of
// repeated events, the first loss.  The file rules are in journal.h.
#include "vprinter/journal.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// Now, as an ISO 8601 UTC time to the millisecond.
std::string iso_now() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm t;
  gmtime_r(&now.tv_sec, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, now.tv_nsec / 1000000);
  return text;
}

// The time is passed in because a folded line carries the time of its first event, not of the
// moment it is written.
std::string line_head(const std::string& time) {
  return time + " [" + std::to_string(::getpid()) + "] ";
}

}  // namespace

Journal::Journal() { capture_.reserve(CHUNK_BYTES); }

bool Journal::open(const HeldDir& dir, std::string* error) {
  return capture_file_.open(dir, "capture.bin", error) && log_file_.open(dir, "printer.log", error);
}

// ---- capture.bin ----------------------------------------------------------

void Journal::capture(uint8_t byte) {
  catch_up();
  capture_.push_back(static_cast<char>(byte));
}

// Bytes still held by reference count too: 65000 copied and 536 in the run make 65536, a full
// chunk.
void Journal::write_full_chunk() {
  if (capture_.size() + (run_at_ - run_from_) >= CHUNK_BYTES) write_capture();
}

void Journal::run_begin(const uint8_t* bytes, size_t at) {
  run_ = bytes;
  run_from_ = run_at_ = at;
}

// Only the end of the taken range moves; the bytes are copied later, by catch_up().
void Journal::run_to(size_t at) { run_at_ = at; }

void Journal::run_end() {
  catch_up();
  run_ = nullptr;
  run_from_ = run_at_ = 0;
}

// The cap keeps the subtraction from reaching zero: with 65536 or more bytes kept the answer is 1,
// with 65000 it is 536.
size_t Journal::chunk_room() const {
  const size_t kept = capture_.size() + (run_at_ - run_from_);
  return CHUNK_BYTES - std::min(kept, CHUNK_BYTES - 1);
}

uint64_t Journal::capture_offset() const {
  return capture_file_.size() + capture_.size() + (run_at_ - run_from_);
}

// Moving run_from_ up to run_at_ makes a repeated call append nothing, and the run stays open for
// further run_to() calls.
void Journal::catch_up() {
  if (run_ == nullptr) return;
  capture_.append(reinterpret_cast<const char*>(run_) + run_from_, run_at_ - run_from_);
  run_from_ = run_at_;
}

// ---- printer.log ----------------------------------------------------------

// GCC 12 at -O2 takes the copy inside std::string's operator+, inlined
// here, for an overlapping one (a false -Wrestrict of libstdc++ 12).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

// Folding is tried before the flood limit, so a folded event uses up none of its kind's lines.
// Without a kind, only identical text folds.
bool Journal::note(const std::string& line, const std::string& kind, long count) {
  if (pending_count_ > 0 && (line == pending_ || (!kind.empty() && kind == pending_kind_))) {
    pending_count_ += count;
    if (line != pending_) pending_mixed_ = true;
    return false;
  }
  if (!kind.empty()) {
    Flood& flood = floods_[kind];
    // The pending line stays open here, so the next event like it can still fold although an
    // unlisted one came between.
    if (flood.lines >= FLOOD_LINES) {
      flood.unlisted += count;
      return false;
    }
    flood.lines++;
  }
  end_fold();
  pending_ = line;
  pending_kind_ = kind;
  pending_time_ = iso_now();
  pending_count_ = count;
  pending_mixed_ = false;
  pending_unknown_.clear();
  return true;
}

// The last space splits kind from value: "control byte 0x07" gives "control byte". Without a space
// the whole text is the kind, and only the same text folds.
void Journal::note_unknown(const std::string& what, long count) {
  const size_t kind_end = what.rfind(' ');
  if (pending_count_ > 0 && !pending_unknown_.empty()) {
    // The same kind again ("control byte 0x.."): a flood costs no lines.
    if (kind_end == pending_unknown_.rfind(' ') &&
        what.compare(0, kind_end, pending_unknown_, 0, kind_end) == 0) {
      pending_count_ += count;
      if (what != pending_unknown_) pending_mixed_ = true;
      return;
    }
  }
  if (note("unknown " + what + " skipped", "unknown " + what.substr(0, kind_end), count))
    pending_unknown_ = what;
}

// Three control bytes that differ, the first 0x07, end as "unknown control byte 0x07 skipped (3
// times, with other values)". A count of zero means nothing is pending.
void Journal::end_fold() {
  if (pending_count_ == 0) return;
  log_ += line_head(pending_time_) + pending_;
  if (pending_count_ > 1)
    log_ += " (" + std::to_string(pending_count_) +
            (pending_mixed_ ? " times, with other values)" : " times)");
  log_ += "\n";
  pending_count_ = 0;
  pending_unknown_.clear();
  if (log_.size() >= CHUNK_BYTES) write_log();
}

void Journal::end_floods() {
  end_fold();
  for (auto& [kind, flood] : floods_) {
    if (flood.unlisted == 0) continue;
    log_ += line_head(iso_now()) + kind + ": " + std::to_string(flood.unlisted) +
            " more not listed\n";
    // Only the unlisted count restarts; the kind's line count stays at its limit, so its later
    // events that don't fold go on being counted only.
    flood.unlisted = 0;
  }
}

// ---- failures and writes --------------------------------------------------

void Journal::lost(const std::string& what) {
  if (failure_.empty()) failure_ = what;
}

// The chunks on their way out.  A chunk that cannot be written is lost, and
// said so.
bool Journal::write_capture() {
  // The run must join before the size is taken, or its bytes would be missing from the write and
  // from the loss message.
  catch_up();
  std::string reason;
  const size_t n = capture_.size();
  const bool ok = capture_file_.append(capture_.data(), n, &reason);
  // Cleared even after a failed append: the chunk is not tried again.
  capture_.clear();
  if (!ok) lost(reason + ": " + std::to_string(n) + " bytes the printer took are lost");
  return ok;
}

bool Journal::write_log() {
  std::string reason;
  const bool ok = log_file_.append(log_.data(), log_.size(), &reason);
  log_.clear();
  if (!ok) lost(reason + ": log lines are lost");
  return ok;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// A failed capture write doesn't stop the log write, and an earlier loss not yet cleared also
// gives false. The pending event stays in memory; end_floods() has to come first to include it.
bool Journal::flush(std::string* error) {
  catch_up();
  if (!capture_.empty()) write_capture();
  if (!log_.empty()) write_log();
  return !failed(error);
}

bool Journal::failed(std::string* error) const {
  if (failure_.empty()) return false;
  if (error) *error = failure_;
  return true;
}

// Chunks still in memory are not covered, so flush() comes first.
bool Journal::sync(std::string* error) {
  return capture_file_.sync(error) && log_file_.sync(error);
}

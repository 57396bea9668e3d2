// The virtual printer's journal: capture.bin and printer.log, as the
// printer writes them while it works.
//
// capture.bin holds every byte taken on the forward channel, in arrival
// order.  printer.log has one line per event, "TIME [PID] TEXT" with an
// ISO 8601 UTC time; a run of the same event is one line, "TEXT (N times)",
// and a run of events of one kind whose values differ is "TEXT (N times,
// with other values)".  Events of one kind that come between others cannot
// fold: after FLOOD_LINES lines of a kind its further events are counted
// and told in one line at the next save ("KIND: N more not listed").
//
// Both files reach the disk in chunks of at most CHUNK_BYTES as they
// arrive, and whole at every flush (every service frame, every wait of the
// program and its end): a process killed at any moment loses at most the
// last chunk.  A chunk that cannot be written is lost and the first such
// loss is kept, with what was lost, until the owner asks (flush, failed);
// the program ends on it.
//
// The fast path of the port hands over bytes in runs that the journal keeps
// by reference (run_begin .. run_end) instead of copying them one by one:
// they join the capture before anything is written and before the next
// single byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "vprinter/state.h"

class Journal {
 public:
  static constexpr size_t CHUNK_BYTES = 64 * 1024;
  static constexpr long FLOOD_LINES = 100;

  Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Opens (creating 0600) capture.bin and printer.log in `dir` for
  // appending; false with the reason in *error.
  bool open(const HeldDir& dir, std::string* error);

  // ---- capture.bin
  // A byte taken: kept for the next chunk.  write_full_chunk() after the
  // byte has been carried out, so that a frame on disk has always been.
  void capture(uint8_t byte);
  // The chunk out once it is full.
  void write_full_chunk();
  // A run of the fast path: bytes[at ..] as run_to() says they are taken,
  // kept by reference until run_end().  `bytes` outlives the run.
  void run_begin(const uint8_t* bytes, size_t at);
  void run_to(size_t at);
  void run_end();
  // How many more bytes make the chunk full (at least 1).
  size_t chunk_room() const;
  // The capture.bin offset of the next byte taken.
  uint64_t capture_offset() const;

  // ---- printer.log
  // An event.  With a `kind`, events of that kind fold into one line even
  // when their texts differ, and count towards its flood.  true when the
  // event starts a line of its own (not folded, not unlisted).
  bool note(const std::string& line, const std::string& kind = "", long count = 1);
  // `count` of one unknown command ("control byte 0x07"): unknown commands
  // of one kind ("control byte") in a row fold into one line.
  void note_unknown(const std::string& what, long count);
  // The folded line and the floods' counts written out (the program waits).
  void end_floods();

  // ---- failures
  // What could not be kept; the first since the last clear_failure() is
  // what flush() and failed() report.
  void lost(const std::string& what);
  // Both chunks written out.  false with the first loss in *error.
  bool flush(std::string* error);
  bool failed(std::string* error) const;
  bool has_failed() const { return !failure_.empty(); }
  void clear_failure() { failure_.clear(); }
  // fsync of both files.
  bool sync(std::string* error);

 private:
  struct Flood {
    long lines = 0;
    long unlisted = 0;
  };

  void catch_up();
  void end_fold();
  bool write_capture();
  bool write_log();

  AppendFile capture_file_;
  AppendFile log_file_;

  // Kept for capture.bin and printer.log until the next write (at most
  // CHUNK_BYTES each).
  std::string capture_;
  std::string log_;
  // The fast path's run: run_[run_from_, run_at_) are taken and not yet in
  // capture_.
  const uint8_t* run_ = nullptr;
  size_t run_from_ = 0;
  size_t run_at_ = 0;

  // The last event, counted, not yet a line; one like it folds into it.
  std::string pending_;
  std::string pending_kind_;  // events of one kind fold even when their values differ
  std::string pending_time_;
  long pending_count_ = 0;
  bool pending_mixed_ = false;   // folded events of its kind with other values
  std::string pending_unknown_;  // the unknown command pending_ is about
  std::map<std::string, Flood> floods_;  // by kind

  std::string failure_;  // the first loss since the last clear_failure()
};

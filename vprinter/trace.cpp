// The trace decoder: a LanguageSink and a PrintEngine that turn the parser's
// events into lines and pass the print events on to a counting page
// renderer, whose sheets are told where they go out; printer.log's sessions
// crossed as the bytes reach them; and the follow loop.
#include "vprinter/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vprinter/engine.h"
#include "vprinter/language.h"
#include "vprinter/printer.h"
#include "vprinter/render.h"
#include "vprinter/service_unit.h"
#include "wire/frame_words.h"

namespace {

// The printer's colour numbers (0x80 + c in a raster block).
struct ColourName {
  uint8_t colour;
  const char* name;
};
constexpr ColourName COLOURS[] = {{0, "black"}, {1, "magenta"}, {2, "cyan"}, {4, "yellow"}};

std::string colour_name(uint8_t c) {
  for (const ColourName& n : COLOURS)
    if (n.colour == c) return n.name;
  return "colour " + std::to_string(c);
}

// Setup commands by their letters after ESC (and after ESC '(').
struct SetupName {
  uint8_t first;
  uint8_t second;  // after '(' only
  const char* name;
};
constexpr SetupName SETUPS[] = {
    {'+', 0, "line spacing n/360"}, {'U', 0, "unidirectional"}, {'3', 0, "line spacing n/180"},
    {'(', 'G', "graphics mode"},    {'(', 'U', "unit"},         {'(', 'e', "dot size"},
    {'(', 's', "print speed"},
};

std::string hex(const uint8_t* bytes, size_t n) {
  std::string text;
  char one[8];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(one, sizeof one, "%s%02X", i ? " " : "", bytes[i]);
    text += one;
  }
  return text;
}

}  // namespace

struct TraceDecoder::Impl : LanguageSink, PrintEngine {
  TraceSetup setup;
  Out out;
  LanguageParser parser{this};
  uint64_t at = 0;  // offset of the byte being fed
  uint8_t eeprom[EEPROM_BYTES] = {};
  std::unique_ptr<PageRenderer> sheets;  // the printer's renderer, counting
  long sheets_out = 0;
  // Text not yet handed to the renderer: it takes a run at once, as from
  // the printer's fast path, before any other event.
  std::string text_run;

  std::string text_line;
  uint64_t text_at = 0;
  int feeds = 0;
  uint64_t feeds_at = 0;

  // The raster block being gathered.
  bool block_open = false;
  uint64_t block_at = 0;
  uint8_t block_mode = 0;
  std::vector<uint8_t> block_colours;
  int block_rows = 0;
  bool row_open = false;  // data since the last advance
  int block_width = 0;    // dots
  int x = 0;              // dots from the block's left edge, as data go
  // Sheets the block put out, told after it.
  std::vector<std::pair<uint64_t, std::string>> after_block;

  // What puts out the sheet the renderer puts out now.
  enum class Cause { PAPER, FORM_FEED, EJECT, SESSION_END, INPUT_END };
  Cause cause = Cause::PAPER;

  // The sessions of printer.log: the one the bytes belong to (-1 none yet),
  // as of the log's generation; the sheets it has put out.
  long session = -1;
  long generation = 0;
  bool session_ended = false;  // its end crossed
  size_t session_sheets = 0;
  uint64_t next_boundary = UINT64_MAX;  // where the next session begins or this one ends

  Impl(const TraceSetup& s, Out o) : setup(s), out(std::move(o)) {
    parser.set_engine(this);
    start_over();
  }

  // The input's start: the EEPROM as given, a blank sheet, no session.
  void start_over() {
    if (setup.eeprom)
      std::copy(setup.eeprom, setup.eeprom + EEPROM_BYTES, eeprom);
    else
      std::fill(eeprom, eeprom + EEPROM_BYTES, 0);
    RenderSetup render;
    render.count_only = true;
    render.paper = setup.paper;
    render.offsets = setup.offsets;
    render.eeprom = eeprom;
    render.on_sheet = [this] { sheet_out(); };
    sheets = std::make_unique<PageRenderer>(render);
    text_run.clear();
    sheets_out = 0;
    session = -1;
    generation = setup.log ? setup.log->generation() : 0;
    session_ended = false;
    session_sheets = 0;
    find_boundary();
  }

  // The last event, not yet put out: a run of one event (10 MiB of 0x00)
  // is one line with its count, as printer.log has it.
  std::string last_words;
  uint64_t last_at = 0;
  uint64_t repeats = 0;  // 0: none held

  void line(uint64_t offset, const std::string& words) {
    if (repeats > 0 && words == last_words) {
      repeats++;
      return;
    }
    put_out_last();
    last_words = words;
    last_at = offset;
    repeats = 1;
  }
  void put_out_last() {
    if (repeats == 0) return;
    char head[24];
    std::snprintf(head, sizeof head, "%8llu  ", static_cast<unsigned long long>(last_at));
    out(head + last_words + (repeats > 1 ? " (" + std::to_string(repeats) + " times)" : ""));
    repeats = 0;
  }
  void flush_text() {
    if (text_line.empty()) return;
    line(text_at, "text \"" + text_line + "\"");
    text_line.clear();
  }
  void flush_feeds() {
    if (feeds == 0) return;
    line(feeds_at, feeds == 1 ? "line feed" : "line feed x" + std::to_string(feeds));
    feeds = 0;
  }
  // Before any other event.
  void flush_all() {
    flush_text();
    flush_feeds();
  }
  // Everything gathered, out.
  void put_out_all() {
    flush_all();
    put_out_last();
  }

  // ---- sessions and sheets ----

  const std::vector<LogSession>* sessions() {
    if (!setup.log) return nullptr;
    if (setup.log->generation() != generation) {  // the log started afresh: our place in it is gone
      generation = setup.log->generation();
      session = -1;
      session_ended = false;
      session_sheets = 0;
    }
    return &setup.log->capture_sessions();
  }

  void find_boundary() {
    next_boundary = UINT64_MAX;
    const std::vector<LogSession>* all = sessions();
    if (!all) return;
    const size_t next = static_cast<size_t>(session + 1);
    if (next < all->size()) next_boundary = (*all)[next].begin;
    if (session >= 0 && !session_ended && (*all)[session].ended)
      next_boundary = std::min(next_boundary, (*all)[session].end);
  }

  // Sessions that end or begin at or before the byte about to be fed, in
  // the log's order (one found late, while following, is crossed late).
  void cross_boundaries() {
    for (const std::vector<LogSession>* all; (all = sessions()) != nullptr;) {
      if (session >= 0 && !session_ended && (*all)[session].ended && (*all)[session].end <= at) {
        end_session((*all)[session]);
        continue;
      }
      const size_t next = static_cast<size_t>(session + 1);
      if (next >= all->size() || (*all)[next].begin > at) break;
      begin_session(next, (*all)[next]);
    }
    find_boundary();
  }

  void begin_session(size_t index, const LogSession& s) {
    end_block();
    flush_all();
    line(s.begin, "session of " + s.program);
    session = static_cast<long>(index);
    session_ended = false;
    session_sheets = 0;
    // A new process: its parser starts afresh; the sheet carries on.
    parser.reset();
    if (s.ejected) put_out_by(Cause::EJECT, "form feed from vprinter eject: nothing on the sheet, no page");
  }

  void end_session(const LogSession& s) {
    end_block();
    flush_all();
    session_ended = true;
    const uint64_t here = at;
    at = s.end;
    put_out_by(Cause::SESSION_END, "session end");
    at = here;
  }

  // The renderer puts out its sheet, for `cause`; `otherwise` (when given)
  // is said when there was nothing on it.
  void put_out_by(Cause why, const char* otherwise) {
    render_text();
    const long before = sheets_out;
    cause = why;
    if (why == Cause::FORM_FEED || why == Cause::EJECT)
      sheets->form_feed();
    else
      sheets->finish(nullptr);
    cause = Cause::PAPER;
    if (sheets_out == before && otherwise) line(at, otherwise);
  }

  // What became of the sheet just put out, the session's sheet number
  // `session_sheets`, as the log tells it.  Each sheet keeps its place, so
  // one the log tells of late (while following) leaves the next theirs.
  std::string fate() {
    if (!setup.log) return "";
    const size_t index = session_sheets++;
    const std::vector<LogSession>* all = sessions();
    if (session >= 0 && index >= (*all)[session].sheets.size() && setup.refresh) {
      setup.refresh();  // following: the log may not have caught up yet
      all = sessions();
    }
    if (session < 0) return " (printer.log tells no session for it)";
    const std::vector<SheetFate>& fates = (*all)[session].sheets;
    // The bound is logged once, after the last page written.
    if (!fates.empty() && fates.back().kind == SheetFate::PAST_BOUND && index + 1 >= fates.size())
      return ", not written: past the session's page bound (max_pages)";
    if (index >= fates.size()) return " (printer.log names no page for it)";
    const SheetFate& f = fates[index];
    if (f.kind == SheetFate::LOST) return ", not written: page lost: " + f.text;
    return " as " + setup.pages_dir + "/" + f.text.substr(f.text.rfind('/') + 1);
  }

  // The renderer's: a sheet is out.
  void sheet_out() {
    sheets_out++;
    const std::string words = "sheet " + std::to_string(sheets_out) + " put out" + fate();
    switch (cause) {
      case Cause::FORM_FEED: return line(at, "form feed: " + words);
      case Cause::EJECT: return line(at, "form feed from vprinter eject: " + words);
      case Cause::SESSION_END: return line(at, "session end: " + words);
      case Cause::INPUT_END: return line(at, "end of the input: " + words);
      case Cause::PAPER: break;
    }
    if (block_open) return after_block.emplace_back(at, "paper past the end of the sheet: " + words), void();
    flush_all();
    line(at, "paper past the end of the sheet: " + words);
  }

  // The block's line, then the sheets it put out.
  void end_block() {
    if (!block_open) return;
    block_open = false;
    std::string colours;
    for (uint8_t c : block_colours) colours += (colours.empty() ? "" : "+") + colour_name(c);
    if (colours.empty()) colours = "black";
    line(block_at, "raster block: " + colours + ", " + std::to_string(block_width) + " x " +
                       std::to_string(block_rows + (row_open ? 1 : 0)) + " dots, mode " + std::to_string(block_mode));
    for (const auto& [offset, words] : after_block) line(offset, words);
    after_block.clear();
  }

  void render_text() {
    if (text_run.empty()) return;
    sheets->text_run(reinterpret_cast<const uint8_t*>(text_run.data()), text_run.size());
    text_run.clear();
  }

  void finish_input() {
    if (at >= next_boundary) cross_boundaries();
    render_text();
    end_block();
    flush_all();
    if (!setup.log) {
      put_out_by(Cause::INPUT_END, nullptr);
    } else if (sessions()->empty() && at > 0) {
      line(at, "-- printer.log tells no session of these bytes: the sheets put out as programs ended are not known");
    } else if (sheets->sheet_in_progress()) {
      line(at, "end of the capture: sheet " + std::to_string(sheets_out + 1) +
                   " still in the printer, not put out (vprinter eject puts it out)");
    }
    put_out_last();
  }

  // ---- LanguageSink ----
  void service_frame(const uint8_t* frame, size_t length) override {
    flush_all();
    const char* refusal = frame_refusal(frame, length, setup.model);
    std::string words = "frame " + frame_words(frame, length) + ": ";
    words += refusal ? std::string("ignored (") + refusal + ")" : "taken";
    line(at + 1 - length, words);
    apply_adjustment_frame(frame, length, setup.model, eeprom);
  }
  void id_request() override {
    flush_all();
    line(at + 1 - 11, "ID request: taken");
  }
  void unknown_command(const std::string& what) override {
    flush_all();
    line(at, "unknown " + what + ", skipped");
  }

  // ---- PrintEngine: told, and passed on to the renderer ----
  void initialize() override {
    flush_all();
    line(at - 1, "initialize (ESC @)");
    render_text();
    sheets->initialize();
  }
  void command(const uint8_t* s, size_t n) override {
    flush_all();
    const char* name = nullptr;
    for (const SetupName& setup_name : SETUPS)
      if (n >= 2 && s[1] == setup_name.first && (setup_name.first != '(' || (n >= 3 && s[2] == setup_name.second)))
        name = setup_name.name;
    const size_t shown = n > 16 ? 16 : n;
    line(at + 1 - n, std::string(name ? name : "command") + " (" + hex(s, shown) + (n > shown ? " ..." : "") + ")");
    render_text();
    sheets->command(s, n);
  }
  void text(uint8_t ch) override {
    flush_feeds();
    if (text_line.empty()) text_at = at;
    text_line += static_cast<char>(ch);
    text_run += static_cast<char>(ch);
  }
  void carriage_return() override {
    render_text();
    sheets->carriage_return();
  }
  void line_feed() override {
    flush_text();
    if (feeds == 0) feeds_at = at;
    feeds++;
    render_text();
    sheets->line_feed();
  }
  void form_feed() override {
    flush_all();
    put_out_by(Cause::FORM_FEED, "form feed: nothing on the sheet, no page");
  }
  void raster_begin(uint8_t mode, const uint8_t* params) override {
    flush_all();
    end_block();
    block_open = true;
    block_at = at + 1 - 8;
    block_mode = mode;
    block_colours.clear();
    block_rows = 0;
    row_open = false;
    block_width = 0;
    x = 0;
    render_text();
    sheets->raster_begin(mode, params);
  }
  void raster_colour(uint8_t colour) override {
    sheets->raster_colour(colour);
    for (uint8_t c : block_colours)
      if (c == colour) return;
    block_colours.push_back(colour);
  }
  void raster_move_x(uint16_t to) override {
    x = 0;
    sheets->raster_move_x(to);
  }
  void raster_advance(int rows) override {
    block_rows += rows;  // rows moved; the row the head is on counts once it has data
    row_open = false;
    x = 0;
    sheets->raster_advance(rows);
  }
  void raster_data(const uint8_t* packbits, size_t n) override {
    std::vector<uint8_t> dots;
    packbits_decode(packbits, n, &dots);
    row_open = true;
    x += static_cast<int>(dots.size()) * 8;
    if (x > block_width) block_width = x;
    sheets->raster_data(packbits, n);
  }
  void raster_end() override {
    sheets->raster_end();
    end_block();
  }
  bool finish(std::string*) override { return true; }
  bool save(const std::string&, std::string*) override { return true; }
  void load(const std::string&) override {}
};

namespace {
TraceSetup setup_for(char model) {
  TraceSetup setup;
  setup.model = model;
  return setup;
}
}  // namespace

TraceDecoder::TraceDecoder(const TraceSetup& setup, Out out) : impl_(std::make_unique<Impl>(setup, std::move(out))) {}
TraceDecoder::TraceDecoder(char model, Out out) : TraceDecoder(setup_for(model), std::move(out)) {}
TraceDecoder::~TraceDecoder() = default;

void TraceDecoder::feed(const uint8_t* bytes, size_t n) {
  Impl& d = *impl_;
  // The log as it is now, after these bytes were read: a session that ends
  // within them has said so.
  if (d.setup.refresh) d.setup.refresh();
  d.find_boundary();
  for (size_t i = 0; i < n; i++) {
    if (d.at >= d.next_boundary) d.cross_boundaries();
    d.parser.feed(bytes[i]);
    d.at++;
  }
}

void TraceDecoder::flush() {
  Impl& d = *impl_;
  if (d.setup.refresh) d.setup.refresh();
  d.find_boundary();
  if (d.at >= d.next_boundary) d.cross_boundaries();
  d.put_out_all();
}

void TraceDecoder::finish() { impl_->finish_input(); }
uint64_t TraceDecoder::offset() const { return impl_->at; }

void TraceDecoder::restart(const std::string& why) {
  Impl& d = *impl_;
  d.end_block();
  d.put_out_all();
  d.out("-- " + why);
  d.parser.reset();
  d.at = 0;
  const long generation = d.generation;
  if (d.setup.refresh) d.setup.refresh();
  d.start_over();
  // A log that did not start afresh tells of the old bytes: only sessions
  // it tells from now on are of these.
  if (d.setup.log && d.setup.log->generation() == generation && !d.setup.log->capture_sessions().empty()) {
    d.session = static_cast<long>(d.setup.log->capture_sessions().size()) - 1;
    d.session_ended = true;
    d.find_boundary();
  }
}

bool trace_follow(const std::string& path, TraceDecoder* decoder, const std::function<bool()>& go_on,
                  const std::function<void()>& wait, std::string* error) {
  int fd = -1;
  ino_t inode = 0;
  off_t read_to = 0;
  uint8_t buffer[65536];
  for (;;) {
    if (fd < 0) {
      // Not blocking: a FIFO in the file's place must not hold the open.
      fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      struct stat st {};
      if (fd >= 0 && fstat(fd, &st) == 0) inode = st.st_ino;
      if (fd < 0 && errno != ENOENT) {
        *error = path + ": " + std::strerror(errno);
        return false;
      }
      if (fd >= 0 && !S_ISREG(st.st_mode)) {
        *error = path + ": not a regular file: only a file can be followed";
        ::close(fd);
        return false;
      }
    }
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) break;  // a signal: let go_on decide
      if (n < 0) {
        *error = path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
      }
      decoder->feed(buffer, static_cast<size_t>(n));
      read_to += n;
    }
    decoder->flush();
    if (!go_on()) break;
    wait();
    // Replaced or cut short (a reset): start again from its beginning.
    struct stat st {};
    const bool gone = ::stat(path.c_str(), &st) != 0;
    if (fd >= 0 && (gone || st.st_ino != inode || st.st_size < read_to)) {
      ::close(fd);
      fd = -1;
      read_to = 0;
      decoder->restart(path + " started again");
    }
  }
  if (fd >= 0) ::close(fd);
  return true;
}

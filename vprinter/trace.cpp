// The trace decoder: a LanguageSink and a PrintEngine that turn the parser's
// events into lines, and the follow loop.
#include "vprinter/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vprinter/engine.h"
#include "vprinter/language.h"
#include "vprinter/printer.h"
#include "vprinter/render.h"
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
  char model;
  Out out;
  LanguageParser parser{this};
  uint64_t at = 0;  // offset of the byte being fed

  std::string text_line;
  uint64_t text_at = 0;
  int feeds = 0;
  uint64_t feeds_at = 0;
  bool marked = false;  // something printed on the sheet since the last page
  int pages = 0;

  // The raster block being gathered.
  uint64_t block_at = 0;
  uint8_t block_mode = 0;
  std::vector<uint8_t> block_colours;
  int block_rows = 0;
  bool row_open = false;  // data since the last advance
  int block_width = 0;    // dots
  int x = 0;              // dots from the block's left edge, as data go
  uint16_t move_x = 0;

  Impl(char m, Out o) : model(m), out(std::move(o)) { parser.set_engine(this); }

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

  // ---- LanguageSink ----
  void service_frame(const uint8_t* frame, size_t length) override {
    flush_all();
    const char* refusal = frame_refusal(frame, length, model);
    std::string words = "frame " + frame_words(frame, length) + ": ";
    words += refusal ? std::string("ignored (") + refusal + ")" : "taken";
    line(at + 1 - length, words);
  }
  void id_request() override {
    flush_all();
    line(at + 1 - 11, "ID request: taken");
  }
  void unknown_command(const std::string& what) override {
    flush_all();
    line(at, "unknown " + what + ", skipped");
  }

  // ---- PrintEngine ----
  void initialize() override {
    flush_all();
    line(at - 1, "initialize (ESC @)");
  }
  void command(const uint8_t* s, size_t n) override {
    flush_all();
    const char* name = nullptr;
    for (const SetupName& setup : SETUPS)
      if (n >= 2 && s[1] == setup.first && (setup.first != '(' || (n >= 3 && s[2] == setup.second)))
        name = setup.name;
    const size_t shown = n > 16 ? 16 : n;
    line(at + 1 - n, std::string(name ? name : "command") + " (" + hex(s, shown) + (n > shown ? " ..." : "") + ")");
  }
  void text(uint8_t ch) override {
    flush_feeds();
    if (text_line.empty()) text_at = at;
    text_line += static_cast<char>(ch);
    if (ch != ' ') marked = true;
  }
  void carriage_return() override {}
  void line_feed() override {
    flush_text();
    if (feeds == 0) feeds_at = at;
    feeds++;
  }
  void form_feed() override {
    flush_all();
    if (marked) {
      pages++;
      line(at, "form feed: page " + std::to_string(pages) + " put out");
    } else {
      line(at, "form feed: nothing on the sheet, no page");
    }
    marked = false;
  }
  void raster_begin(uint8_t mode, const uint8_t*) override {
    flush_all();
    block_at = at + 1 - 8;
    block_mode = mode;
    block_colours.clear();
    block_rows = 0;
    row_open = false;
    block_width = 0;
    x = 0;
  }
  void raster_colour(uint8_t colour) override {
    for (uint8_t c : block_colours)
      if (c == colour) return;
    block_colours.push_back(colour);
  }
  void raster_move_x(uint16_t to) override {
    move_x = to;
    x = 0;
  }
  void raster_advance(int rows) override {
    block_rows += rows;  // rows moved; the row the head is on counts once it has data
    row_open = false;
    x = 0;
  }
  void raster_data(const uint8_t* packbits, size_t n) override {
    std::vector<uint8_t> dots;
    packbits_decode(packbits, n, &dots);
    row_open = true;
    x += static_cast<int>(dots.size()) * 8;
    if (x > block_width) block_width = x;
    if (!dots.empty()) marked = true;
  }
  void raster_end() override {
    std::string colours;
    for (uint8_t c : block_colours) colours += (colours.empty() ? "" : "+") + colour_name(c);
    if (colours.empty()) colours = "black";
    line(block_at, "raster block: " + colours + ", " + std::to_string(block_width) + " x " +
                       std::to_string(block_rows + (row_open ? 1 : 0)) + " dots, mode " + std::to_string(block_mode));
  }
  bool finish(std::string*) override { return true; }
  bool save(const std::string&, std::string*) override { return true; }
  void load(const std::string&) override {}
};

TraceDecoder::TraceDecoder(char model, Out out) : impl_(std::make_unique<Impl>(model, std::move(out))) {}
TraceDecoder::~TraceDecoder() = default;

void TraceDecoder::feed(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; i++) {
    impl_->parser.feed(bytes[i]);
    impl_->at++;
  }
}

void TraceDecoder::flush() { impl_->put_out_all(); }
uint64_t TraceDecoder::offset() const { return impl_->at; }

void TraceDecoder::restart(const std::string& why) {
  Impl& d = *impl_;
  d.put_out_all();
  d.out("-- " + why);
  d.parser.reset();
  d.at = 0;
  d.pages = 0;
  d.marked = false;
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

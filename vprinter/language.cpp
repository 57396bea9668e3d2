// The control-language parser: a small state machine fed one byte at a time.
//
// Text mode takes CR, LF, FF, printable bytes and ESC.  After ESC the next
// byte decides the sequence; a sequence is collected until its length is
// reached (fixed, or read from its own length field) and then handed on.
// Inside a raster block (ESC . up to 0xE3) the bytes are raster commands.
#include "vprinter/language.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t FF = 0x0C;
constexpr uint8_t RASTER_END = 0xE3;

// The one remote request the printer answers: ESC 0x01 "@KVL ID" CR LF.
constexpr char ID_REQUEST_BODY[] = "@KVL ID\r\n";
constexpr size_t MAX_REMOTE = 64;

// A byte of text mode that goes to the engine as a character.
bool printable(uint8_t byte) { return byte >= 0x20 && byte != 0x7F; }

// The printable bytes `bytes` begins with, at most `count`: eight at a time
// while a word holds no byte below 0x20 and no 0x7F (the word tests are
// exact for "some byte is"), then one at a time.
size_t printable_run(const uint8_t* bytes, size_t count) {
  constexpr uint64_t ONES = 0x0101010101010101u, HIGHS = 0x8080808080808080u;
  size_t n = 0;
  for (; n + 8 <= count; n += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + n, 8);
    const uint64_t del = word ^ (ONES * 0x7F);  // a zero byte where a 0x7F was
    if (((word - ONES * 0x20) & ~word & HIGHS) | ((del - ONES) & ~del & HIGHS)) break;
  }
  while (n < count && printable(bytes[n])) n++;
  return n;
}

}  // namespace

void LanguageParser::reset() {
  mode_ = Mode::TEXT;
  in_raster_ = false;
  sequence_.clear();
  received_ = 0;
  need_ = 0;
}

void LanguageParser::feed(uint8_t byte) {
  switch (mode_) {
    case Mode::TEXT: text_byte(byte); break;
    case Mode::ESCAPE: escape_byte(byte); break;
    case Mode::SEQUENCE: sequence_byte(byte); break;
    case Mode::RASTER: raster_byte(byte); break;
  }
}

void LanguageParser::feed_all(const uint8_t* bytes, size_t count) {
  for (size_t at = 0; at < count;) {
    const size_t taken = feed_text(bytes + at, count - at);
    if (taken == 0) feed(bytes[at++]);
    at += taken;
  }
}

size_t LanguageParser::feed_text(const uint8_t* bytes, size_t count) {
  if (mode_ != Mode::TEXT) return 0;
  size_t i = 0;
  for (; i < count; i++) {
    const uint8_t byte = bytes[i];
    if (printable(byte)) {
      const size_t run = printable_run(bytes + i, count - i);
      if (engine_) engine_->text_run(bytes + i, run);
      i += run - 1;
    } else if (byte == ESC) {
      break;
    } else if (!paper_control(byte)) {
      size_t run = 1;
      while (i + run < count && bytes[i + run] == byte) run++;
      unknown("control byte", byte, run);
      i += run - 1;
    }
  }
  return i;
}

bool LanguageParser::paper_control(uint8_t byte) {
  if (byte != CR && byte != LF && byte != FF) return false;
  if (!engine_) return true;
  if (byte == CR)
    engine_->carriage_return();
  else if (byte == LF)
    engine_->line_feed();
  else
    engine_->form_feed();
  return true;
}

void LanguageParser::unknown(const char* what, uint8_t byte, size_t count) {
  // A flood of one unknown byte is told without building its text again.
  if (what != last_unknown_what_ || byte != last_unknown_byte_) {
    char text[64];
    std::snprintf(text, sizeof text, "%s 0x%02X", what, byte);
    last_unknown_ = text;
    last_unknown_what_ = what;
    last_unknown_byte_ = byte;
  }
  if (count == 1)
    sink_->unknown_command(last_unknown_);
  else
    sink_->unknown_command_run(last_unknown_, count);
}

void LanguageParser::text_byte(uint8_t byte) {
  if (byte == ESC) {
    mode_ = Mode::ESCAPE;
  } else if (printable(byte)) {
    if (engine_) engine_->text(byte);
  } else if (!paper_control(byte)) {
    unknown("control byte", byte);
  }
}

void LanguageParser::escape_byte(uint8_t byte) {
  const uint8_t head[2] = {ESC, byte};
  mode_ = Mode::TEXT;
  switch (byte) {
    case '|': begin_sequence(Kind::FRAME, 0, head, 2); break;
    case 0x01: begin_sequence(Kind::REMOTE, 0, head, 2); break;
    case '(': begin_sequence(Kind::PAREN, 0, head, 2); break;
    case '+':
    case 'U':
    case '3': begin_sequence(Kind::SETUP, 3, head, 2); break;
    case '.': begin_sequence(Kind::RASTER_BEGIN, 8, head, 2); break;
    case '@':
      if (engine_) engine_->initialize();
      break;
    default: unknown("command ESC", byte); break;
  }
}

void LanguageParser::raster_byte(uint8_t byte) {
  const uint8_t head[1] = {byte};
  if (byte >= 0x20 && byte <= 0x3F) {
    begin_sequence(Kind::RASTER_DATA, 1 + (byte - 0x20u), head, 1);
  } else if (byte == 0x52) {
    begin_sequence(Kind::RASTER_MOVE, 3, head, 1);
  } else if (byte >= 0x60 && byte <= 0x7F) {
    if (engine_) engine_->raster_advance(byte - 0x60);
  } else if (byte >= 0x80 && byte <= 0x8F) {
    if (engine_) engine_->raster_colour(byte - 0x80);
  } else if (byte == RASTER_END) {
    in_raster_ = false;
    mode_ = Mode::TEXT;
    if (engine_) engine_->raster_end();
  } else if (byte == ESC) {
    // A block cut short: the ESC starts a new sequence, so that a service
    // frame after an interrupted pattern is never swallowed as raster data.
    unknown("raster block ended by", byte);
    in_raster_ = false;
    mode_ = Mode::ESCAPE;
    if (engine_) engine_->raster_end();
  } else {
    unknown("raster command", byte);
  }
}

void LanguageParser::begin_sequence(Kind kind, size_t need, const uint8_t* head,
                                    size_t head_length) {
  kind_ = kind;
  need_ = need;
  sequence_.assign(head, head + head_length);
  received_ = head_length;
  mode_ = Mode::SEQUENCE;
  if (need_ != 0 && received_ >= need_) finish_sequence();
}

void LanguageParser::sequence_byte(uint8_t byte) {
  if (sequence_.size() < MAX_SEQUENCE) sequence_.push_back(byte);
  received_++;
  // Lengths carried in the sequence itself.
  if (kind_ == Kind::FRAME && received_ == 4) {
    need_ = 5 + (sequence_[2] * 256u + sequence_[3]);  // counts what follows byte 4
  } else if (kind_ == Kind::PAREN && received_ == 5) {
    need_ = 5 + (sequence_[3] + sequence_[4] * 256u);  // little-endian
  } else if (kind_ == Kind::REMOTE) {
    if (byte == LF || received_ >= MAX_REMOTE) need_ = received_;
  }
  if (need_ != 0 && received_ >= need_) finish_sequence();
}

void LanguageParser::finish_sequence() {
  mode_ = in_raster_ ? Mode::RASTER : Mode::TEXT;
  const uint8_t* s = sequence_.data();
  const size_t n = sequence_.size();
  if (received_ > n) {
    unknown(kind_ == Kind::FRAME ? "oversized service frame, code" : "oversized command ESC",
            kind_ == Kind::FRAME ? s[7] : s[1]);
    return;
  }
  switch (kind_) {
    case Kind::FRAME: sink_->service_frame(s, n); break;
    case Kind::REMOTE:
      if (std::string(reinterpret_cast<const char*>(s + 2), n - 2) == ID_REQUEST_BODY)
        sink_->id_request();
      else
        unknown("remote request starting", n > 2 ? s[2] : 0);
      break;
    case Kind::SETUP:
    case Kind::PAREN:
      if (engine_) engine_->command(s, n);
      break;
    case Kind::RASTER_BEGIN:
      in_raster_ = true;
      mode_ = Mode::RASTER;
      if (engine_) engine_->raster_begin(s[2], s + 3);
      break;
    case Kind::RASTER_MOVE:
      if (engine_) engine_->raster_move_x(static_cast<uint16_t>(s[1] | s[2] << 8));
      break;
    case Kind::RASTER_DATA:
      if (engine_) engine_->raster_data(s + 1, n - 1);
      break;
  }
}

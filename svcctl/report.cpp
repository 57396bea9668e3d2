// The visit report: the records read into sessions of lines, one pass over
// them in time order that follows the EEPROM as the visit saw it, and the
// two ways of telling the result.  The report trusts nothing in a record:
// a line it does not know is left out, a number it cannot read counts as
// not seen, and every text from a record is escaped before it reaches HTML.
#include "svcctl/report.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "link/record.h"
#include "model/eeprom_fields.h"
#include "model/eeprom_settings.h"
#include "platform/format.h"
#include "vprinter/page_crop.h"

namespace {

// Record files are read whole and cut into sessions, which are sorted by the time of their first
// line; follow then hands them one by one to follow_session, which adds what the lines tell to a
// single Visit. That Visit carries the EEPROM bytes seen from one session into the next, so the
// sort has to come before the pass. Afterwards it is only read: text_report and html_report decode
// its first and last images through changes and value_in and give the same sections. newest_record
// stands apart and finds a path that visit_report can be given.
constexpr size_t RECORD_LIMIT = 64u << 20;  // a record larger than this is no record
// The crops: enlarged at least twice, so that a dot's offset of one page
// pixel shows on a screen (a wide crop scrolls), and up to eight times
// while it stays this wide; a box of at most this many page pixels (an A4
// page at 720 dpi has 50 million).
constexpr int CROP_WIDTH = 960;
constexpr int CROP_MIN_ZOOM = 2;
constexpr int CROP_ZOOM = 8;
// This comes to 62,914,560 pixels, which leaves room above the 50 million of a whole A4 page.
constexpr long CROP_PIXELS = 60L << 20;

// The time is kept twice: the text is cut up for display, while ms serves sorting and durations.
// The text is what follows the time and the program's name.
struct Line {
  std::string time;  // ISO 8601 as written
  int64_t ms = 0;
  std::string text;
};

// A session is created only when there is a line to put in it, so `lines` is never empty after
// reading. The sort, the date and the list of ends rely on that when they take its first or last
// line.
struct Session {
  std::string program, version, user, host, command, port;
  char printer = 0;  // what the printer is, when known
  std::vector<Line> lines;
  bool ended = false;
  int status = 0;
  std::string how;
};

// ---- reading ----

bool starts(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Gives milliseconds since 1970 in UTC, or -1 when the text does not have the form, which callers
// use as the test for a time stamp. The form is 24 characters long: "1970-01-01T00:00:01.500Z"
// gives 1500. timegm is used since mktime would apply the local time zone.
int64_t parse_time(const std::string& t) {
  tm parts{};
  int ms = 0;
  if (t.size() != 24 || std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &parts.tm_year, &parts.tm_mon,
                                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &ms) != 7)
    return -1;
  // struct tm counts years from 1900 and months from 0.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return static_cast<int64_t>(timegm(&parts)) * 1000 + ms;
}

// A record file: a regular file only (a FIFO is not waited on), of a sane
// size.
bool read_record(const std::string& path, std::string* text, std::string* error) {
  // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer. The kind
  // and size are then asked of the open descriptor, not of the path, so they belong to the very
  // file that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    *error = path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > RECORD_LIMIT) {
    *error = path + (S_ISREG(st.st_mode) ? ": too large for a record" : ": not a regular file");
    ::close(fd);
    return false;
  }
  char buffer[1 << 16];
  // The size is tested again while reading because a file can grow after fstat. The text can pass
  // the limit by at most one buffer, 64 KiB, before the loop stops.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text->size() <= RECORD_LIMIT;) text->append(buffer, n);
  ::close(fd);
  return true;
}

// "svcprog 3.1.0; user jo; host bench; command ...; virtual printer /p (model B)"
void parse_start(const std::string& text, Session* s) {
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    const size_t end = text.find("; ", at);
    parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  // The first part is the program and, after a blank, its version: "svcprog 3.1.0" gives "svcprog"
  // and "3.1.0". Without a blank the version stays empty.
  const size_t blank = parts[0].find(' ');
  s->program = parts[0].substr(0, blank);
  if (blank != std::string::npos) s->version = parts[0].substr(blank + 1);
  // Parts are told by their first word, not by their place. One with no known word goes to the
  // port, joined with "; " again, so a port description that contains this separator comes out
  // whole.
  for (size_t i = 1; i < parts.size(); i++) {
    const std::string& p = parts[i];
    if (starts(p, "user ")) s->user = p.substr(5);
    else if (starts(p, "host ")) s->host = p.substr(5);
    else if (starts(p, "command ")) s->command = p.substr(8);
    else s->port += (s->port.empty() ? "" : "; ") + p;
  }
  const size_t model = s->port.rfind(" (model ");
  // " (model " has 8 characters, and the letter and the closing bracket make 10, so this matches
  // only at the very end. In "virtual printer /p (model B)" it is found at 18 of 28 characters:
  // the printer becomes 'B' and the port "virtual printer /p".
  if (model != std::string::npos && model + 10 == s->port.size()) {
    s->printer = s->port[model + 8];
    s->port.erase(model);
  }
}

// Lines of every record, as sessions.  Lines before a record's first
// session start (a record cut at its head) make a session of their own.
bool read_sessions(const std::vector<std::string>& paths, std::vector<Session>* sessions, std::string* error) {
  for (const std::string& path : paths) {
    std::string text;
    if (!read_record(path, &text, error)) return false;
    // Reset for each record, so that lines at the head of one file never join the last session of
    // the file before.
    Session* current = nullptr;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      // A last line without a newline, as when a program was stopped while writing, is still read.
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      const size_t first = line.find(' ');
      // A line is a time, a program name and the text, parted by single blanks. One with fewer
      // than two blanks is skipped, and so is one whose time cannot be read.
      const size_t second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
      if (second == std::string::npos) continue;
      Line l{line.substr(0, first), parse_time(line.substr(0, first)), line.substr(second + 1)};
      if (l.ms < 0) continue;
      if (starts(l.text, "session start: ") || !current) {
        sessions->push_back({});
        // push_back may move the sessions, so the pointer is taken anew after it and not kept from
        // before.
        current = &sessions->back();
        current->program = line.substr(first + 1, second - first - 1);
        if (starts(l.text, "session start: ")) parse_start(l.text.substr(15), current);
      }
      if (starts(l.text, "session end: exit status ")) {
        current->ended = true;
        // The status starts after the 25 characters of the prefix, and atoi stops at the
        // semicolon. "session end: exit status 1; stopped" gives 1 and "stopped".
        current->status = std::atoi(l.text.c_str() + 25);
        const size_t semi = l.text.find("; ");
        current->how = semi == std::string::npos ? "" : l.text.substr(semi + 2);
      }
      current->lines.push_back(l);
    }
  }
  if (sessions->empty()) {
    *error = "no session in " + (paths.size() == 1 ? paths[0] : std::to_string(paths.size()) + " records");
    return false;
  }
  // Records can be given in any order, but first and last values make sense only in time order.
  // Sessions that start in the same millisecond keep the order in which they were read.
  std::stable_sort(sessions->begin(), sessions->end(),
                   [](const Session& a, const Session& b) { return a.lines[0].ms < b.lines[0].ms; });
  return true;
}

// ---- the visit ----

struct Printed {
  std::string time, what, value;  // value "" for a pattern without one
  bool test_page = false;
  std::string result;             // a test page's: "exit status 0"
  std::vector<std::string> pages;
};

// One thing done during the visit, in the words of the record. `taken` is false when the printer
// did not accept it, which the reports add to the line.
struct Step {
  std::string time, words;
  bool taken = true;
};

// Everything the sessions add up to. `model` is what the frames were built for and `printer` what
// the device turned out to be; they can differ, and visit_model prefers the printer's own.
struct Visit {
  std::vector<Session> sessions;
  char model = 0;    // the frames'
  char printer = 0;  // the printer's own
  std::string id_reply;
  int first[256], last[256];  // -1 not seen; first -2: written before it was read
  std::vector<Step> destinations, maintenance, counter_steps, not_taken;
  std::map<std::string, std::vector<Step>> stored;  // by setting name
  std::vector<Printed> printed;
  long frames_not_taken = 0;
};

// The length is tested first, so a line cut short is turned down before compare or sscanf looks
// past its end.
bool hex_byte_at(const std::string& text, size_t at, int* value) {
  unsigned v = 0;
  if (at + 4 > text.size() || text.compare(at, 2, "0x") != 0 || std::sscanf(text.c_str() + at + 2, "%2x", &v) != 1)
    return false;
  *value = static_cast<int>(v);
  return true;
}

// Keeps the first and the latest value of a byte. Read as 247 and then written as 251, it ends as
// first 247 and last 251. Written before any read, its first stays -2 even if it is read later,
// because the value from before the visit is lost; reports show that as "?".
void see(Visit* v, int address, int value, bool write) {
  if (address < 0 || address > 255) return;
  if (v->first[address] == -1) v->first[address] = write ? -2 : value;
  v->last[address] = value;
}

// The adjustment setting a "set ..." line or a pattern names.
const EepromField* adjustment_named(const std::string& words, char model) {
  for (size_t i = 0; i < EEPROM_FIELD_COUNT; i++) {
    const EepromField& f = EEPROM_FIELDS[i];
    // The words alone are not enough: the table lookup for this model must give back this very
    // row, which leaves out rows that belong to another model.
    if (f.kind == FieldKind::ADJUSTMENT && words == f.words && eeprom_field_at(f.address, model) == &f) return &f;
  }
  return nullptr;
}

// Tells whether a byte of the protect counter has been seen so far. follow_session asks this at
// each cleaning or ink charge, so the answer depends on how far the pass has come.
bool counter_seen(const Visit& v, char model) {
  for (size_t i = 0; i < EEPROM_FIELD_COUNT; i++) {
    const EepromField& f = EEPROM_FIELDS[i];
    if (f.kind == FieldKind::COUNTER && eeprom_field_at(f.address, model) == &f && v.last[f.address] >= 0) return true;
  }
  return false;
}

// Takes the lines in order and picks the branch by how the text starts, so the order of the
// branches matters only where one prefix could begin another. Lines that match none are passed
// over. The model is carried in from earlier sessions through the Visit, since a session need not
// name it again.
void follow_session(const Session& s, Visit* v) {
  // Frames sent before the printer was known, which its ID reply later
  // showed to be of the other model, were not taken either.
  size_t retro = 0;
  // The last such line wins. Zero means there was none, and then `i < retro` is never true.
  for (size_t i = 0; i < s.lines.size(); i++)
    if (starts(s.lines[i].text, "printer model: ") && s.lines[i].text.find(" sent before were not taken") != std::string::npos)
      retro = i;
  // What has been printed on the sheet still in the printer. These are pointers into v->printed,
  // so that vector must not grow beyond its capacity during this call; follow reserves for it.
  std::vector<Printed*> on_sheet;
  char model = v->model;
  for (size_t i = 0; i < s.lines.size(); i++) {
    const Line& l = s.lines[i];
    const std::string& t = l.text;
    // A frame counts as not taken if its own line says so, or if it came before the line that
    // showed the printer to be the other model.
    const bool ignored = t.find(", not taken") != std::string::npos || i < retro;
    if (starts(t, "model: ") && t.size() > 7) {
      model = v->model = t[7];
    } else if (starts(t, "printer model: ") && t.size() > 15) {
      v->printer = t[15];
    } else if (starts(t, "ID reply: ")) {
      v->id_reply = t.substr(10);
    } else if (starts(t, "destination")) {
      v->destinations.push_back({l.time, t, true});
    } else if (starts(t, "EEPROM write ")) {
      int address = 0, value = 0;
      // The address follows the 13 characters of the prefix and the value stands 8 further on,
      // after the 4 of the address and 4 between them. A read line has 3 between, hence 12 and 19
      // below.
      if (!hex_byte_at(t, 13, &address) || !hex_byte_at(t, 21, &value)) continue;
      if (ignored) {
        v->frames_not_taken++;
        // A refused write also marks the latest destination, so the report does not show as chosen
        // what the printer never stored.
        if (!v->destinations.empty()) v->destinations.back().taken = false;
        continue;
      }
      see(v, address, value, true);
      // Without a model the address cannot be given a name, but the byte has already been noted
      // above. Counter and model number writes are kept out of `stored`, which is looked up by
      // setting name.
      const EepromField* field = model ? eeprom_field_at(address, model) : nullptr;
      if (field && field->kind != FieldKind::COUNTER && field->kind != FieldKind::MODEL_NUMBER)
        v->stored[field->name].push_back({l.time, t, true});
    } else if (starts(t, "EEPROM read ")) {
      int address = 0, value = 0;
      if (hex_byte_at(t, 12, &address) && hex_byte_at(t, 19, &value)) see(v, address, value, false);
    } else if (starts(t, "set ")) {
      const size_t to = t.find(" to ");
      if (to == std::string::npos) continue;
      const EepromField* field = adjustment_named(t.substr(4, to - 4), model);
      // atoi reads the sign and stops at the first character that is no digit, so words after the
      // number do no harm.
      const int value = std::atoi(t.c_str() + to + 4);
      if (!field) continue;
      if (ignored) {
        v->frames_not_taken++;
        v->not_taken.push_back({l.time, t, false});
        continue;
      }
      // An adjustment is kept as the byte the EEPROM holds: -9 becomes 247. The value is noted
      // even when the line does not say it was stored; only `stored` depends on that.
      see(v, field->address, value & 0xFF, true);
      if (t.find(" stored") != std::string::npos) v->stored[field->name].push_back({l.time, t, true});
    } else if (starts(t, "clean ") || starts(t, "ink charge")) {
      if (ignored) v->frames_not_taken++;
      // The remark is cut off here because the reports add it again from `taken`. When it is
      // absent, find gives npos and substr keeps the whole text.
      v->maintenance.push_back({l.time, t.substr(0, t.find(", not taken")), !ignored});
      // Waste ink: a step of the counter's once the visit has seen it.
      if (counter_seen(*v, model)) v->counter_steps.push_back(v->maintenance.back());
    } else if (starts(t, "protect counter := ")) {
      v->counter_steps.push_back({l.time, t.substr(0, t.find(" stored")), !ignored});
    } else if (starts(t, "reset") || starts(t, "sensor ")) {
      if (ignored) v->frames_not_taken++;
    } else if (starts(t, "check pattern: ")) {
      Printed p{l.time, t.substr(15), "", false, "", {}};
      // Only a last word with a sign is a value. "bi-d 400 CPS +3" splits into "bi-d 400 CPS" and
      // "+3", while "bi-d 400 CPS" stays whole because its last word starts with a letter.
      const size_t blank = p.what.rfind(' ');
      if (blank != std::string::npos && (p.what[blank + 1] == '+' || p.what[blank + 1] == '-')) {
        p.value = p.what.substr(blank + 1);
        p.what.erase(blank);
      }
      v->printed.push_back(p);
      on_sheet.push_back(&v->printed.back());
    } else if (starts(t, "test page: ")) {
      v->printed.push_back({l.time, t.substr(11), "", true, "", {}});
      on_sheet.push_back(&v->printed.back());
    } else if (starts(t, "test page sent: ") || starts(t, "test page not sent: ")) {
      // The result belongs to the latest test page, so the search runs backwards. It covers the
      // whole visit and may reach a page of an earlier session.
      for (auto it = v->printed.rbegin(); it != v->printed.rend(); ++it)
        if (it->test_page) {
          it->result = t.substr(t.find(": ") + 2);
          break;
        }
    } else if (starts(t, "page put out: ")) {
      // A sheet put out carries everything printed since the one before, so its path goes to all
      // of those entries, and the next sheet starts empty.
      for (Printed* p : on_sheet) p->pages.push_back(t.substr(14));
      on_sheet.clear();
    }
  }
}

bool follow(const std::vector<std::string>& paths, Visit* v, std::string* error) {
  if (!read_sessions(paths, &v->sessions, error)) return false;
  // Zero is a valid byte, so both images are set to -1 before the first session is followed.
  std::fill(v->first, v->first + 256, -1);
  std::fill(v->last, v->last + 256, -1);
  // A line adds at most one entry, so room for a session's number of lines is enough to keep the
  // entries in place while it is followed.
  v->printed.reserve(4096);
  for (const Session& s : v->sessions) {
    // What the session's start line says about the printer is set first; a "printer model: " line
    // within the session can still replace it.
    if (s.printer) v->printer = s.printer;
    // Pointers into `printed` are kept while a session is followed.
    if (v->printed.size() + s.lines.size() > v->printed.capacity()) v->printed.reserve(v->printed.size() + s.lines.size());
    follow_session(s, v);
  }
  return true;
}

// ---- values ----

char visit_model(const Visit& v) { return v.printer ? v.printer : v.model ? v.model : 'B'; }

// A setting's value in `image`, "?" when a byte of it was not seen.
std::string value_in(const EepromSetting& s, const int* image) {
  // Only the setting's own bytes are filled in; the others stay 0. Any negative mark, -1 or -2,
  // makes the whole value unknown, since half of a value of several bytes would decode to a wrong
  // one.
  uint8_t bytes[256] = {};
  for (const EepromField* f : s.fields) {
    if (image[f->address] < 0) return "?";
    bytes[f->address] = static_cast<uint8_t>(image[f->address]);
  }
  return setting_words(s, bytes);
}

// One byte is enough for a setting to be listed. If others are missing, value_in still shows "?"
// for it.
bool seen(const EepromSetting& s, const Visit& v) {
  for (const EepromField* f : s.fields)
    if (v.last[f->address] >= 0) return true;
  return false;
}

// `setting` points into the vector given to changes, so the reports keep that vector for as long
// as they use the result.
struct Change {
  const EepromSetting* setting;
  std::string before, after;
};

// Despite the name, settings that were seen but did not change are included; the callers decide
// whether to leave them out.
std::vector<Change> changes(const Visit& v, const std::vector<EepromSetting>& settings, FieldGroup group) {
  std::vector<Change> out;
  for (const EepromSetting& s : settings)
    if (s.group == group && seen(s, v)) out.push_back({&s, value_in(s, v.first), value_in(s, v.last)});
  return out;
}

// Takes hours, minutes and seconds: "2026-12-22T08:30:01.250Z" gives "08:30:01". A shorter text is
// returned as it is.
std::string clock_of(const std::string& iso) { return iso.size() >= 19 ? iso.substr(11, 8) : iso; }

// The smaller unit is cut, not rounded: 3,725,000 ms are 3725 s and give "1 h 2 min", and 59,999
// ms give "59 s".
std::string duration_words(int64_t ms) {
  const int64_t s = ms / 1000;
  if (s < 60) return format("%lld s", static_cast<long long>(s));
  if (s < 3600) return format("%lld min %lld s", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return format("%lld h %lld min", static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60));
}

std::string session_words(const Session& s) {
  std::string words = s.program + (s.command.empty() ? "" : " " + s.command);
  if (!s.ended) return words + ": no end line (killed, or the record could not be written)";
  return words + ": " + (s.how.empty() ? "" : s.how + ", ") + format("exit status %d", s.status);
}

// Names each user and host pair once, in the order of first appearance; a part that was not
// recorded becomes "?".
std::string people(const Visit& v) {
  std::vector<std::string> seen_people;
  for (const Session& s : v.sessions) {
    const std::string who = (s.user.empty() ? "?" : s.user) + " on " + (s.host.empty() ? "?" : s.host);
    if (std::find(seen_people.begin(), seen_people.end(), who) == seen_people.end()) seen_people.push_back(who);
  }
  std::string out;
  for (const std::string& p : seen_people) out += (out.empty() ? "" : ", ") + p;
  return out;
}

std::string ports(const Visit& v) {
  std::vector<std::string> seen_ports;
  for (const Session& s : v.sessions)
    if (!s.port.empty() && std::find(seen_ports.begin(), seen_ports.end(), s.port) == seen_ports.end())
      seen_ports.push_back(s.port);
  std::string out;
  for (const std::string& p : seen_ports) out += (out.empty() ? "" : ", ") + p;
  return out.empty() ? "not recorded" : out;
}

std::string printer_words(const Visit& v) {
  const char model = visit_model(v);
  return std::string(model_full_name(model)) + " (model " + std::string(1, model) + ")";
}

std::string date_words(const Visit& v) {
  // The sessions are sorted by their first line, so the front one gives the start. The end has to
  // be searched for, because a session that began earlier may have ended later than the last one.
  const Line& first = v.sessions.front().lines.front();
  int64_t end = first.ms;
  std::string end_time = first.time;
  for (const Session& s : v.sessions)
    if (s.lines.back().ms >= end) {
      end = s.lines.back().ms;
      end_time = s.lines.back().time;
    }
  return first.time.substr(0, 10) + " " + clock_of(first.time) + " to " +
         (end_time.substr(0, 10) == first.time.substr(0, 10) ? "" : end_time.substr(0, 10) + " ") +
         clock_of(end_time) + " UTC (" + duration_words(end - first.ms) + ")";
}

// The values of the patterns printed for a setting: "+1 +3 +5".
std::string pattern_values(const Visit& v, const std::string& words) {
  // Values are kept in printing order with repeats, over all sessions, so the trials that led to a
  // setting can be followed.
  std::string out;
  for (const Printed& p : v.printed)
    if (!p.test_page && p.what == words && !p.value.empty()) out += (out.empty() ? "" : " ") + p.value;
  return out;
}

std::string page_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string destination_chosen(const Visit& v) {
  std::string out;
  for (const Step& d : v.destinations) {
    // A line that starts with "destination" but not with "destination: " is told as "left
    // unchanged".
    std::string words = starts(d.words, "destination: ") ? d.words.substr(13) : "left unchanged";
    out += (out.empty() ? "" : "; ") + words + " at " + clock_of(d.time) + (d.taken ? "" : ", not taken");
  }
  return out.empty() ? "not changed" : out;
}

std::string errors_words(const Visit& v) {
  if (!v.frames_not_taken) return "";
  // There are two models, so frames the printer refused were built for the other one. If the
  // printer is unknown, both letters are shown as '?'.
  const char other = v.printer == 'A' ? 'B' : 'A';
  return format("%ld frames were not taken: the printer is model %c, the frames were built for model %c",
                v.frames_not_taken, v.printer ? v.printer : '?', v.printer ? other : '?');
}

// ---- text ----

void row(std::string* out, const std::string& name, const std::string& value) {
  *out += format("  %-25s %s\n", name.c_str(), value.c_str());
}

std::string title_of(const Visit& v) {
  return "Service visit report: " + printer_words(v) + ", " + v.sessions.front().lines.front().time.substr(0, 10);
}

std::string text_report(const Visit& v) {
  // The settings follow the printer's model, not that of the frames. html_report has the same
  // sections and the same conditions, so a change to one belongs in the other too.
  const std::vector<EepromSetting> settings = eeprom_settings(visit_model(v));
  std::string out = title_of(v) + "\n\n";
  row(&out, "Printer", printer_words(v));
  row(&out, "ID reply", v.id_reply.empty() ? "not asked" : v.id_reply);
  row(&out, "Port", ports(v));
  row(&out, "Date", date_words(v));
  row(&out, "Technician", people(v));

  out += "\nDestination\n";
  row(&out, "chosen", destination_chosen(v));
  for (const Change& c : changes(v, settings, FieldGroup::DESTINATION))
    if (c.before != c.after) row(&out, c.setting->words, c.before + " -> " + c.after);

  out += "\nAdjustments\n";
  bool any = false;
  for (const Change& c : changes(v, settings, FieldGroup::ADJUSTMENTS)) {
    const std::string patterns = pattern_values(v, c.setting->words);
    const bool stored = v.stored.count(c.setting->name) > 0;
    // An adjustment is listed if its value changed, if a pattern was printed for it or if it was
    // stored. Merely reading it does not list it, and storing the old value again does.
    if (c.before == c.after && patterns.empty() && !stored) continue;
    std::string value = c.before + " -> " + c.after;
    if (!patterns.empty()) value += "  (patterns " + patterns + ")";
    row(&out, c.setting->words, value);
    any = true;
  }
  if (!any) out += "  none\n";

  out += "\nHead IDs\n";
  any = false;
  // Unlike adjustments, head IDs are listed even when unchanged, so "not read" means that no byte
  // of any was seen.
  for (const Change& c : changes(v, settings, FieldGroup::HEAD_IDS)) {
    row(&out, c.setting->words, c.before + " -> " + c.after);
    any = true;
  }
  if (!any) out += "  not read\n";

  out += "\nProtect counter\n";
  for (const Change& c : changes(v, settings, FieldGroup::COUNTER)) row(&out, "before -> after", c.before + " -> " + c.after);
  for (const Step& s : v.counter_steps)
    out += "  " + clock_of(s.time) + "  " + s.words + (s.taken ? "" : ", not taken") + "\n";

  out += "\nCleanings and ink charges\n";
  for (const Step& s : v.maintenance) out += "  " + clock_of(s.time) + "  " + s.words + (s.taken ? "" : ", not taken") + "\n";
  if (v.maintenance.empty()) out += "  none\n";

  out += "\nPatterns and test pages\n";
  for (const Printed& p : v.printed) {
    std::string words = (p.test_page ? "test page " : "") + p.what + (p.value.empty() ? "" : " " + p.value);
    if (!p.result.empty()) words += ": " + p.result;
    for (const std::string& page : p.pages) words += "  " + page_name(page);
    out += "  " + clock_of(p.time) + "  " + words + "\n";
  }
  if (v.printed.empty()) out += "  none\n";

  out += "\nErrors and ends\n";
  const std::string errors = errors_words(v);
  if (!errors.empty()) out += "  " + errors + "\n";
  for (const Session& s : v.sessions) out += "  " + clock_of(s.lines.front().time) + "  " + session_words(s) + "\n";
  return out;
}

// ---- HTML ----

std::string html(const std::string& text) {
  // Each input character is replaced once, so an ampersand made here is not escaped again. Quotes
  // are included because the result is also placed inside an attribute.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string base64(const std::string& bytes) {
  static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of 3 bytes makes 4 characters, so 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The casts to uint8_t keep bytes from 0x80 up from spreading their sign over the other bits.
    // Bytes missing at the end count as 0 and their characters become '='. The single byte 0x4D
    // gives n = 0x4D0000, the indexes 19 and 16, and so "TQ==".
    const uint32_t n = static_cast<uint8_t>(bytes[i]) << 16 |
                       (i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? static_cast<uint8_t>(bytes[i + 2]) : 0);
    out += ALPHABET[n >> 18 & 63];
    out += ALPHABET[n >> 12 & 63];
    out += i + 1 < bytes.size() ? ALPHABET[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? ALPHABET[n & 63] : '=';
  }
  return out;
}

// On the screen a wide crop scrolls within its frame; in print nothing can scroll, so the limits
// are lifted and the picture is scaled down. "pixelated" keeps the enlarged dots sharp.
const char STYLE[] =
    "body{font:14px/1.4 sans-serif;margin:2em auto;max-width:60em;color:#111}"
    "h1{font-size:1.5em}h2{font-size:1.15em;border-bottom:1px solid #999;margin-top:1.5em}"
    "table{border-collapse:collapse}td,th{padding:2px 12px 2px 0;text-align:left;vertical-align:top}"
    "figure{display:flex;gap:1.5em;align-items:flex-start;margin:1em 0;break-inside:avoid}"
    ".crop{max-width:40em;max-height:40em;overflow:auto;border:1px solid #999}"
    ".crop img{display:block;image-rendering:pixelated}"
    "figcaption{min-width:14em}.not{color:#a00}"
    "@media print{@page{size:A4;margin:15mm}body{margin:0;max-width:none;font-size:10pt}"
    ".crop{max-width:none;max-height:none;overflow:visible}.crop img{max-width:120mm;height:auto}"
    "h2{break-after:avoid}}";

// Escapes both cells itself, so callers pass plain text; markup given to it would show as text.
void html_row(std::string* out, const std::string& name, const std::string& value) {
  *out += "<tr><th>" + html(name) + "</th><td>" + html(value) + "</td></tr>\n";
}

// The pictures: one figure a page that check patterns went to, its crop
// beside the settings they were printed for and the value each ended with.
void html_pages(const Visit& v, const std::vector<EepromSetting>& settings, std::string* out) {
  // Pages are gathered once each, in the order they came out. A page that holds nothing but test
  // pages gets no figure.
  std::vector<std::string> pages;
  for (const Printed& p : v.printed)
    for (const std::string& page : p.pages)
      if (!p.test_page && std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(page);
  if (pages.empty()) return;
  *out += "<h2>Check patterns</h2>\n";
  for (const std::string& page : pages) {
    std::string caption = "<b>" + html(page_name(page)) + "</b><table>\n";
    std::vector<std::string> whats;
    // A pattern printed several times on one page gets one row in the caption.
    for (const Printed& p : v.printed)
      if (!p.test_page && std::find(p.pages.begin(), p.pages.end(), page) != p.pages.end() &&
          std::find(whats.begin(), whats.end(), p.what) == whats.end())
        whats.push_back(p.what);
    for (const std::string& what : whats) {
      // The values are those of the whole visit, not of this page alone. When the words also name
      // a setting, the value last seen is added, as in "printed +1 +3; chosen +3".
      std::string value = pattern_values(v, what);
      for (const EepromSetting& s : settings)
        if (s.words == what) value = "printed " + value + "; chosen " + value_in(s, v.last);
      html_row(&caption, what, value.empty() ? "printed" : value);
    }
    caption += "</table>";
    // A page that cannot be cropped puts its error in the figure and the report goes on. The
    // picture is embedded as base64, so the HTML needs no other file beside it; the page's own
    // file is read only now, so it must still exist.
    PageCrop crop;
    std::string error;
    std::string picture;
    if (!page_crop(page, CROP_WIDTH, CROP_MIN_ZOOM, CROP_ZOOM, CROP_PIXELS, &crop, &error))
      picture = "<p class=\"not\">" + html(error) + "</p>";
    else if (crop.png.empty())
      picture = "<p>a blank page</p>";
    else
      picture = format("<img alt=\"%s\" width=\"%d\" height=\"%d\" src=\"data:image/png;base64,", html(page_name(page)).c_str(),
                       crop.width * crop.zoom, crop.height * crop.zoom) +
                base64(crop.png) + "\">";
    *out += "<figure><div class=\"crop\">" + picture + "</div><figcaption>" + caption +
            format("<p>the inked part, %d x %d pixels from (%d, %d), enlarged %d times</p>", crop.width, crop.height,
                   crop.x, crop.y, crop.zoom) +
            "</figcaption></figure>\n";
  }
}

std::string html_report(const Visit& v) {
  const std::vector<EepromSetting> settings = eeprom_settings(visit_model(v));
  const std::string title = title_of(v);
  // Texts from the record pass through html here or in html_row; STYLE is a constant and goes in
  // as it is.
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + html(title) +
                    "</title><style>" + STYLE + "</style></head><body>\n<h1>" + html(title) + "</h1>\n<table>\n";
  html_row(&out, "Printer", printer_words(v));
  html_row(&out, "ID reply", v.id_reply.empty() ? "not asked" : v.id_reply);
  html_row(&out, "Port", ports(v));
  html_row(&out, "Date", date_words(v));
  html_row(&out, "Technician", people(v));
  out += "</table>\n<h2>Destination</h2>\n<table>\n";
  html_row(&out, "chosen", destination_chosen(v));
  for (const Change& c : changes(v, settings, FieldGroup::DESTINATION))
    if (c.before != c.after) html_row(&out, c.setting->words, c.before + " -> " + c.after);
  out += "</table>\n<h2>Adjustments</h2>\n<table>\n";
  for (const Change& c : changes(v, settings, FieldGroup::ADJUSTMENTS)) {
    const std::string patterns = pattern_values(v, c.setting->words);
    // The same condition as in text_report, so both forms list the same adjustments.
    if (c.before == c.after && patterns.empty() && !v.stored.count(c.setting->name)) continue;
    html_row(&out, c.setting->words, c.before + " -> " + c.after + (patterns.empty() ? "" : "  (patterns " + patterns + ")"));
  }
  out += "</table>\n<h2>Head IDs</h2>\n<table>\n";
  for (const Change& c : changes(v, settings, FieldGroup::HEAD_IDS)) html_row(&out, c.setting->words, c.before + " -> " + c.after);
  out += "</table>\n<h2>Protect counter</h2>\n<table>\n";
  for (const Change& c : changes(v, settings, FieldGroup::COUNTER)) html_row(&out, "before -> after", c.before + " -> " + c.after);
  for (const Step& s : v.counter_steps) html_row(&out, clock_of(s.time), s.words + (s.taken ? "" : ", not taken"));
  out += "</table>\n<h2>Cleanings and ink charges</h2>\n<table>\n";
  for (const Step& s : v.maintenance) html_row(&out, clock_of(s.time), s.words + (s.taken ? "" : ", not taken"));
  out += "</table>\n<h2>Patterns and test pages</h2>\n<table>\n";
  for (const Printed& p : v.printed) {
    std::string words = (p.test_page ? "test page " : "") + p.what + (p.value.empty() ? "" : " " + p.value);
    if (!p.result.empty()) words += ": " + p.result;
    for (const std::string& page : p.pages) words += "  " + page_name(page);
    html_row(&out, clock_of(p.time), words);
  }
  out += "</table>\n";
  html_pages(v, settings, &out);
  out += "<h2>Errors and ends</h2>\n<table>\n";
  const std::string errors = errors_words(v);
  // Written by hand because the message spans both columns, so it has to call html itself.
  if (!errors.empty()) out += "<tr><td colspan=\"2\" class=\"not\">" + html(errors) + "</td></tr>\n";
  for (const Session& s : v.sessions) html_row(&out, clock_of(s.lines.front().time), session_words(s));
  return out + "</table>\n</body></html>\n";
}

}  // namespace

// Gives the path of the latest record, or an empty string with the reason in *error. It goes by
// the names alone and opens none of the files.
std::string newest_record(std::string* error) {
  const std::string dir = record_directory();
  DIR* d = dir.empty() ? nullptr : opendir(dir.c_str());
  if (!d) {
    *error = "no records in " + (dir.empty() ? std::string("$XDG_STATE_HOME/svcprog/records") : dir) +
             (dir.empty() ? "" : std::string(": ") + std::strerror(errno));
    return "";
  }
  // Named by their start times, which sort as text.
  std::string newest;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // A record's name is a 24-character stamp, something more, and ".txt", so it is longer than
    // 28. The stamp must not read as a time yet, since in a file name other characters stand where
    // the colons belong.
    if (name.size() > 28 && name.compare(name.size() - 4, 4, ".txt") == 0 && parse_time(name.substr(0, 24)) < 0) {
      std::string stamp = name.substr(0, 24);
      // Positions 13 and 16 are those of the two colons in "2026-12-22T08:30:01.250Z". They are
      // put back in a copy so that parse_time can judge the stamp; the name itself stays as it is
      // for the path.
      for (size_t i : {13, 16}) stamp[i] = ':';
      if (parse_time(stamp) >= 0 && name > newest) newest = name;
    }
  }
  closedir(d);
  if (newest.empty()) {
    *error = "no records in " + dir;
    return "";
  }
  return dir + "/" + newest;
}

// On failure *out is left untouched and *error says why. One unreadable record fails the whole
// report, since read_sessions stops at the first.
bool visit_report(const std::vector<std::string>& paths, bool html_form, std::string* out, std::string* error) {
  Visit v;
  if (!follow(paths, &v, error)) return false;
  *out = html_form ? html_report(v) : text_report(v);
  return true;
}

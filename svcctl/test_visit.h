// A technician's visit on the scenario harness, for the tests of the
// service record and of the visit report: a virtual printer, a record from
// a fixed start, and the keys of a visit that touches every kind of step.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "adjust/head_gap.h"
#include "adjust/head_voltage_id.h"
#include "console/keys.h"
#include "flow/destination.h"
#include "link/forward.h"
#include "link/record.h"
#include "maintenance/head_cleaning.h"
#include "maintenance/protect_counter.h"
#include "model/model_table.h"
#include "testing/scenario.h"
#include "testing/test_printer.h"
#include "testprint/test_pattern.h"

namespace visit {

constexpr int64_t START = 1798272000000;  // 2026-12-26T08:00:00.000Z

inline void replace_all(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text->find(from, at)) != std::string::npos; at += to.size()) text->replace(at, from.size(), to);
}

// The record's lines without their time and program.
inline std::vector<std::string> words_of(const std::string& record) {
  std::vector<std::string> words;
  std::istringstream in(record);
  for (std::string line; std::getline(in, line);) words.push_back(line.size() > 33 ? line.substr(33) : line);
  return words;
}

// `expected` appears in `lines` in this order (other lines between).
inline void expect_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const std::string& e : expected) {
    while (at < lines.size() && lines[at] != e) at++;
    ASSERT_LT(at, lines.size()) << "missing, or out of order: " << e;
    at++;
  }
}

// One svcprog session on a virtual printer of `printer_model`, recorded to
// `path` from START, the body run on the scenario harness with `keys`.
struct RecordedVisit {
  ScratchDir dir;
  std::string path = dir.path + "/record";
  explicit RecordedVisit(char printer_model, const std::string& conf = "") : printer(printer_model, conf) {
    setenv("SVC_RECORD", path.c_str(), 1);
    record_set_start_time(START);
    ModelCode = MODEL_NONE;
  }
  ~RecordedVisit() {
    record_stop();
    record_set_start_time(0);
    unsetenv("SVC_RECORD");
    testprint_use_runner(nullptr);
  }
  // The record's text with the printer's directory, the user and the host
  // put as DIR, USER and HOST.
  std::string record() {
    std::string text = read_file_text(path);
    replace_all(&text, printer.dir(), "DIR");
    const size_t user = text.find("; user ");
    if (user != std::string::npos) {
      const std::string name = text.substr(user + 7, text.find(';', user + 7) - user - 7);
      replace_all(&text, "user " + name + ";", "user USER;");
      replace_all(&text, name + " on ", "USER on ");
    }
    const size_t host = text.find("; host ");
    if (host != std::string::npos) {
      const std::string name = text.substr(host + 7, text.find(';', host + 7) - host - 7);
      replace_all(&text, "host " + name + ";", "host HOST;");
      replace_all(&text, " on " + name, " on HOST");
    }
    return text;
  }
  TestPrinter printer;
};

// Model B, the destination "Japan"; a head gap series and +4 chosen for
// 200 CPS; the black head ID 05207; a black head cleaning; the counter
// checked, cleared and checked; a test page.
inline void technician_visit() {
  read_lpt_base();
  record_start("svcprog");
  select_model(build_model_table());
  head_gap_adjustment();
  head_voltage_id_menu();
  head_cleaning_menu();
  protect_counter_menu();
  print_test_pattern(PAPER_PLAIN);
  record_end(0, nullptr);
}

inline void script_visit(Scenario* s) {
  s->keys({KEY_DOWN, KEY_ENTER, KEY_ENTER});                      // model B, Japan
  s->keys({KEY_ENTER, KEY_ENTER});                                // the gap series
  s->keys({KEY_DOWN, KEY_ENTER, KEY_ENTER, KEY_UP, KEY_ENTER});   // 200 CPS: one up
  s->keys({KEY_ESC, KEY_ESC, KEY_ESC});
  s->keys({KEY_DOWN, KEY_ENTER, KEY_ENTER}).type("05207");        // the black head's ID
  s->keys({KEY_ESC, KEY_ESC, KEY_ESC});
  s->keys({KEY_ENTER, KEY_ESC, KEY_ESC});                         // black head cleaning
  s->keys({KEY_ENTER, KEY_ESC, KEY_DOWN, KEY_ENTER, KEY_ENTER,    // check, clear: YES
           KEY_ESC, KEY_ESC, KEY_ENTER, KEY_ESC, KEY_ESC});       // check again, out
  s->key(KEY_ENTER);                                              // the test page
}

}  // namespace visit

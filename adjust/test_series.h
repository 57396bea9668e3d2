// For the tests of this folder: a scratch virtual printer with chosen EEPROM
// values for a model, the capture read back as the events of a series (the
// service frames and the pattern labels in the order the printer received
// them), screen texts with their colours, and a printed page looked at as a
// technician looks at the paper.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "link/forward.h"
#include "model/model_table.h"
#include "platform/port.h"
#include "platform/terminal.h"
#include "testing/scenario.h"
#include "testing/test_printer.h"
#include "vprinter/page_fixture.h"
#include "vprinter/port_virtual.h"

struct EepromValue {
  uint8_t address;
  int8_t value;
};

// Stores `values` in the EEPROM file of a printer's state directory.
inline void store_eeprom(const std::string& dir, const std::vector<EepromValue>& values) {
  std::vector<uint8_t> eeprom = read_file_bytes(dir + "/eeprom.bin");
  ASSERT_EQ(eeprom.size(), 256u);
  for (const EepromValue& v : values) eeprom[v.address] = static_cast<uint8_t>(v.value);
  std::ofstream(dir + "/eeprom.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(eeprom.data()), static_cast<std::streamsize>(eeprom.size()));
}

// A scratch virtual printer of the model that ModelCode names, holding
// `values`, opened as the port with the command heads personalised for it.
inline std::unique_ptr<TestPrinter> printer_holding(int16_t model,
                                                    const std::vector<EepromValue>& values,
                                                    const std::string& conf_lines = "") {
  ModelCode = model;
  personalize_commands();
  auto printer = std::make_unique<TestPrinter>(model == MODEL_A ? 'A' : 'B', conf_lines);
  printer->close();  // the factory EEPROM is on disk now
  store_eeprom(printer->dir(), values);
  printer->reopen();
  read_lpt_base();  // the port the reverse channel addresses
  return printer;
}

// The capture as events, in the order received:
//   "prepare", "read 29"               prepare_printer, eeprom_read (29)
//   "gap 1 -3", "bid 0 2", "unid 0 5"  set_*_adjust (selector, value), the value
//                                      decoded from its low byte and sign byte
//   "   LQ Mode GAP Pattern : Data = 1"  a pattern label
//   "form feed"                        0x0C outside frames and labels
// Pattern bytes other than labels are passed over; the patterns' own bytes
// are tested where the patterns are built.
inline std::vector<std::string> series_events(const std::vector<uint8_t>& b) {
  std::vector<std::string> events;
  size_t i = 0;
  while (i < b.size()) {
    if (b[i] == 0x1B && i + 10 <= b.size() && b[i + 1] == '|') {
      const size_t end = i + 5 + (b[i + 2] * 256u + b[i + 3]);
      const uint8_t code = b[i + 7];
      const uint8_t* p = &b[i + 10];
      const size_t n = end > i + 10 ? end - (i + 10) : 0;
      auto value = [&] { return std::to_string(static_cast<int16_t>(p[1] | p[2] << 8)); };
      if (code == CMD_PREPARE && n == 0) events.push_back("prepare");
      else if (code == CMD_EEPROM_READ && n == 1) events.push_back("read " + std::to_string(p[0]));
      else if (code == CMD_GAP_ADJUST && n == 3) events.push_back("gap " + std::to_string(p[0]) + " " + value());
      else if (code == CMD_BID_ADJUST && n == 3) events.push_back("bid " + std::to_string(p[0]) + " " + value());
      else if (code == CMD_UNID_ADJUST && n == 3) events.push_back("unid " + std::to_string(p[0]) + " " + value());
      else events.push_back("frame " + std::to_string(code));
      i = end;
      continue;
    }
    if (b[i] == ' ') {  // a label: spaces, text, " : Data = <n>", line feed
      size_t end = i;
      while (end < b.size() && b[end] >= 0x20 && b[end] < 0x7F) end++;
      const std::string text(b.begin() + i, b.begin() + end);
      if (end < b.size() && b[end] == '\n' && text.find(" : Data = ") != std::string::npos) {
        events.push_back(text);
        i = end + 1;
        continue;
      }
    }
    if (b[i] == 0x0C) events.push_back("form feed");
    i++;
  }
  return events;
}

// A port device that notes what row 10 of the screen says whenever the
// program writes a port register: the progress texts that stand there while a
// pattern goes out.
class RowWatch : public PortDevice {
 public:
  RowWatch(std::unique_ptr<PortDevice> inner, std::set<std::string>* seen)
      : inner_(std::move(inner)), seen_(seen) {}
  uint8_t read(int reg) override { return inner_->read(reg); }
  void write(int reg, uint8_t value) override {
    seen_->insert(screen_model().line(10));
    inner_->write(reg, value);
  }
  uint16_t base() const override { return inner_->base(); }
  void release() override { inner_->release(); }
  bool reclaim(std::string* error) override { return inner_->reclaim(error); }

 private:
  std::unique_ptr<PortDevice> inner_;
  std::set<std::string>* seen_;
};

// The virtual printer of `printer` opened again behind a RowWatch; the test
// closes it with port_close().
inline void watch_rows(TestPrinter& printer, std::set<std::string>* seen) {
  printer.close();
  std::string error;
  std::unique_ptr<PortDevice> port = open_virtual_port(&error);
  ASSERT_TRUE(port) << error;
  port_use(std::make_unique<RowWatch>(std::move(port), seen));
}

// `text` centred on a row, as the row reads.
inline std::string centred_row(const std::string& text) {
  return std::string(39 - text.size() / 2, ' ') + text;
}

// A screen text and its colour: column 0 means centred on the row; fg -1
// means any colour.
struct ScreenText {
  int col;
  int row;
  std::string text;
  int fg = -1;
};

inline void expect_texts(const ScreenModel& m, const std::vector<ScreenText>& texts) {
  for (const ScreenText& t : texts) {
    const int col = t.col ? t.col : 40 - static_cast<int>(t.text.size() / 2);
    EXPECT_EQ(m.text(col, t.row, static_cast<int>(t.text.size())), t.text)
        << "row " << t.row << ":\n" << m.line(t.row);
    if (t.fg >= 0) {
      EXPECT_EQ(m.at(col, t.row).ansi_fg, t.fg) << t.text;
      EXPECT_TRUE(m.at(col, t.row).bright) << t.text;
    }
  }
}

// A screen of `procedure` run against a virtual printer of `model`: the
// screen as it stood when key `shot` of `keys` was read.
struct ScreenShot {
  const char* name;
  std::vector<uint16_t> keys;
  size_t shot;
  std::vector<ScreenText> texts;
  int highlighted_col = 0;  // a menu: its first item (row 10) shown highlighted
};

inline void expect_screens(void (*procedure)(), int16_t model, const std::vector<ScreenShot>& shots) {
  for (const ScreenShot& c : shots) {
    SCOPED_TRACE(c.name);
    auto printer = printer_holding(model, {});
    Scenario s;
    for (uint16_t k : c.keys) s.key(k);
    s.run(procedure);
    ASSERT_GT(s.delivered(), c.shot);
    expect_texts(s.screen(c.shot), c.texts);
    if (c.highlighted_col) {
      EXPECT_TRUE(s.screen(c.shot).at(c.highlighted_col, 10).reverse);
      EXPECT_FALSE(s.screen(c.shot).at(c.highlighted_col, 11).reverse);
    }
  }
}

inline const std::string HELP_SELECT_TEXT = "Esc:Previous  Up/Down arrows:Select  Enter:OK";
inline const std::string HELP_CONFIRM_TEXT = "Esc:Previous                  Enter:OK";

// ---- a printed page ----

// Of a series page, for each pattern (a label band, then a drawing band):
// whether its drawing lines up.
inline std::vector<bool> drawings_lined_up(const std::string& png) {
  RgbImage page;
  std::string error;
  EXPECT_TRUE(png_read_rgb(png, &page, &error)) << error;
  const auto found = bands(page);
  EXPECT_EQ(found.size() % 2, 0u) << "a label and a drawing per pattern";
  std::vector<bool> out;
  for (size_t i = 1; i < found.size(); i += 2) out.push_back(lines_up(page, found[i]));
  return out;
}

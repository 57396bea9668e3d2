// The link's reply handling against a printer that says anything, and
// against the virtual printer in any of its faults.
//
// First input byte: bit 7 clear, a scripted printer (link/test_peripheral.h)
// whose replies are the rest of the input split at 0xFF and whose handshake
// faults are bits 0-6; bit 7 set, the virtual printer with the fault, the
// count of status replies and the model name that the rest of the input
// sets in its printer.conf.
//
// Either way the run ends (a reply or status 1), the reply buffer ends
// within its size, and the model name lies inside the reply.  Without
// faults the reply is the printer's reply up to its end byte, nothing of it
// lost and nothing read beyond it, and the name is the configured one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "link/forward.h"
#include "link/nibble.h"
#include "link/reply.h"
#include "link/test_peripheral.h"
#include "platform/port.h"
#include "testing/scenario.h"
#include "vprinter/config.h"
#include "vprinter/port_virtual.h"

namespace {

// The reply buffer ends within its size, and what was read from it (the
// reply, or the model name in it) lies inside it.
void check_reply_buffer(const char* text, bool is_name) {
  const void* end = memchr(ReplyBuffer, '\0', REPLY_CAPACITY);
  FUZZ_CHECK(end != nullptr);
  if (text) {
    FUZZ_CHECK(text >= ReplyBuffer && text < ReplyBuffer + REPLY_CAPACITY);
    FUZZ_CHECK(memchr(text, '\0', ReplyBuffer + REPLY_CAPACITY - text) != nullptr);
    if (is_name) FUZZ_CHECK(strchr(text, ';') == nullptr);
  }
}

bool is_status(const std::string& reply) { return reply.rfind(STATUS_REPLY_PREFIX, 0) == 0; }

// The reply as the printer hands it over: up to its end byte, or with the
// end byte added when it has none.
std::string as_handed_over(const std::string& reply) {
  const size_t end = reply.find(static_cast<char>(REPLY_END));
  return end == std::string::npos ? reply + static_cast<char>(REPLY_END) : reply.substr(0, end + 1);
}

void scripted_printer(uint8_t faults, const uint8_t* data, size_t size) {
  std::vector<std::string> replies(1);
  for (size_t i = 0; i < size && replies.size() <= 13; ++i) {
    if (data[i] == 0xFF) replies.emplace_back();
    else replies.back() += static_cast<char>(data[i]);
  }
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  printer->replies.assign(replies.begin(), replies.end());
  printer->silent_request = faults & 1;
  printer->no_reply_data = faults & 2;
  printer->ack_stays_low = faults & 4;
  printer->ack_stays_high_first = faults & 8;
  printer->ack_stays_high_second = faults & 16;
  printer->ack_stays_low_first = faults & 32;
  printer->endless_reply = faults & 64;
  const char* answer = nullptr;
  const int status = s.run([&answer] { answer = query_printer(); });
  FUZZ_CHECK(status == Scenario::RETURNED || status == 1);
  // No reply data is the one answer left to the caller, and only a printer
  // that has none gives it.
  if (status == Scenario::RETURNED && answer == nullptr) {
    FUZZ_CHECK(printer->no_reply_data);
    return;
  }
  check_reply_buffer(status == Scenario::RETURNED ? answer : nullptr, false);
  if (faults != 0) return;
  // The answer is the first reply that is not a status reply (the C string
  // of it: a NUL byte in a reply ends it for the link; once the script runs
  // out the printer hands over its end byte alone), each reply read took
  // one negotiation, and the twelfth status reply ends the run.
  for (size_t attempt = 0; attempt < 12; ++attempt) {
    const std::string reply = as_handed_over(attempt < replies.size() ? replies[attempt] : "");
    if (reply.size() > REPLY_CAPACITY - 1) {
      FUZZ_CHECK(status == 1);
      return;
    }
    const std::string text = reply.c_str();
    if (!is_status(text)) {
      FUZZ_CHECK(status == Scenario::RETURNED);
      FUZZ_CHECK(text == answer);
      FUZZ_CHECK(printer->negotiations == static_cast<int>(attempt + 1));
      return;
    }
  }
  FUZZ_CHECK(status == 1);
}

const char* const FAULTS[] = {"none",         "no-reply-data", "ack-stays-high-first",
                              "ack-stays-high-second", "ack-stays-low", "offline",
                              "busy",         "endless-reply"};

void virtual_printer(uint8_t choice, const uint8_t* data, size_t size) {
  const std::string dir = fuzz_scratch_dir() + "/printer";
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::filesystem::create_directories(dir);
  const int fault = choice & 7;
  const int status_replies = size ? data[0] % 16 : 0;
  std::string name;
  for (size_t i = 1; i < size && name.size() < 64; ++i) name += static_cast<char>(data[i]);
  std::string conf = "model = B\nfault = " + std::string(FAULTS[fault]) +
                     "\nstatus_replies = " + std::to_string(status_replies) + "\n";
  PrinterConfig parsed;
  std::string error;
  const bool name_taken = !name.empty() && config_parse("name = " + name + "\n", "c", &parsed, &error);
  if (name_taken) conf += "name = " + name + "\n";
  const std::string expected_name = name_taken ? parsed.name : default_model_name('B');
  const uint8_t* text = reinterpret_cast<const uint8_t*>(conf.data());
  fuzz_write_file(dir + "/printer.conf", text, conf.size());

  setenv("SVC_PRINTER_DIR", dir.c_str(), 1);
  unsetenv("SVC_PORT");
  Scenario s;
  port_set_virtual_backend(open_virtual_port);
  FUZZ_CHECK(port_open_from_env(0, &error));
  const char* name_read = nullptr;
  const int status = s.run([&name_read] {
    read_lpt_base();
    name_read = read_model_name();
  });
  port_close();
  FUZZ_CHECK(status == Scenario::RETURNED || status == 1);
  if (status == Scenario::RETURNED && name_read == nullptr) {
    FUZZ_CHECK(std::string(FAULTS[fault]) == "no-reply-data");
    return;
  }
  check_reply_buffer(status == Scenario::RETURNED ? name_read : nullptr, true);
  if (fault != 0) {
    FUZZ_CHECK(status == 1);
  } else if (status_replies >= 12) {
    FUZZ_CHECK(status == 1);
  } else {
    FUZZ_CHECK(status == Scenario::RETURNED);
    FUZZ_CHECK(expected_name == name_read);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 0x80) virtual_printer(data[0], data + 1, size - 1);
  else scripted_printer(data[0], data + 1, size - 1);
  return 0;
}

// The scenario harness: a scripted key source that records the screen as
// each key is delivered, and an end_program that unwinds back to run().
//
// Test code only; the exceptions here never cross into a running program.
#include "testing/scenario.h"

#include <stdexcept>
#include <string>

#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/keyboard.h"

namespace {

// Thrown by the end_program hook and by a wait on a spent script.
struct ProgramEnded {
  int status;
  std::string message;
};
struct ScriptExhausted {};

void end_program_throws(int status, const char* message) {
  throw ProgramEnded{status, message ? message : ""};
}

}  // namespace

struct Scenario::Impl final : KeySource {
  struct Scripted {
    uint16_t code;
    bool ahead;
  };
  std::vector<Scripted> script;
  size_t next = 0;  // the first key of the script not yet consumed

  // One entry per key delivered at a wait, in order.
  std::vector<ScreenModel> screens;
  std::vector<uint64_t> times_ms;
  ScreenModel final_screen;
  uint64_t end_ms = 0;
  std::string end_message;

  std::vector<Scenario::Pause> pauses;

  KeySource* previous_source = nullptr;
  double previous_scale = 1.0;

  // Typed-ahead keys at the head of the script reach the buffer at the first
  // look at the keyboard; a wait with nothing in it gets the next key, and
  // the screen and the time are recorded as they stand then.
  void poll(bool block) override {
    bool pushed = false;
    while (next < script.size() && script[next].ahead) {
      keyboard_push(script[next++].code);
      pushed = true;
    }
    if (!block || pushed) return;
    if (next == script.size()) throw ScriptExhausted{};
    screens.push_back(screen_model());
    times_ms.push_back(clock_now_us() / 1000);
    keyboard_push(script[next++].code);
  }
};

namespace {

// The scenario whose pauses are recorded (one runs at a time).
Scenario* Recording = nullptr;

}  // namespace

void Scenario::record_pause(long ms) {
  Recording->impl_->pauses.push_back({clock_now_us() / 1000, ms, screen_model()});
}

Scenario::Scenario() : impl_(new Impl) {
  impl_->previous_source = keyboard_source();
  impl_->previous_scale = clock_pause_scale();
  screen_reset();
  clock_reset();
  clock_set_pause_scale(0);
  keyboard_reset();
  keyboard_use(impl_);
  set_end_program_hook(end_program_throws);
  impl_->final_screen = screen_model();
}

Scenario::~Scenario() {
  if (Recording == this) {
    set_pause_observer(nullptr);
    Recording = nullptr;
  }
  set_end_program_hook(nullptr);
  keyboard_use(impl_->previous_source);
  keyboard_reset();
  clock_set_pause_scale(impl_->previous_scale);
  delete impl_;
}

Scenario& Scenario::record_pauses() {
  Recording = this;
  set_pause_observer(record_pause);
  return *this;
}

const std::vector<Scenario::Pause>& Scenario::pauses() const { return impl_->pauses; }

Scenario& Scenario::key(uint16_t code) {
  impl_->script.push_back({code, false});
  return *this;
}

Scenario& Scenario::keys(std::initializer_list<uint16_t> codes) {
  for (uint16_t code : codes) key(code);
  return *this;
}

Scenario& Scenario::type(std::string_view chars, bool enter) {
  for (char c : chars) key(key_for_char(c));
  if (enter) key(key_for_char('\r'));
  return *this;
}

Scenario& Scenario::ahead(uint16_t code) {
  impl_->script.push_back({code, true});
  return *this;
}

int Scenario::run(const std::function<void()>& body) {
  int status = RETURNED;
  try {
    body();
  } catch (const ScriptExhausted&) {
    status = SCRIPT_EXHAUSTED;
  } catch (const ProgramEnded& ended) {
    status = ended.status;
    impl_->end_message = ended.message;
  }
  impl_->final_screen = screen_model();
  impl_->end_ms = clock_now_us() / 1000;
  return status;
}

const ScreenModel& Scenario::screen(size_t i) const { return impl_->screens.at(i); }
const ScreenModel& Scenario::final_screen() const { return impl_->final_screen; }
uint64_t Scenario::time_ms(size_t i) const { return impl_->times_ms.at(i); }
uint64_t Scenario::end_time_ms() const { return impl_->end_ms; }
size_t Scenario::delivered() const { return impl_->screens.size(); }
size_t Scenario::remaining() const { return impl_->script.size() - impl_->next; }
const std::string& Scenario::end_message() const { return impl_->end_message; }

// The CommandTable: one ready-made 10-byte head per service command, built
// from the commands' codes and parameter counts, and personalised in place
// for the chosen model.
#include "commands/command_table.h"

#include <cstdio>
#include <cstdlib>

#include "commands/operations.h"
#include "model/model_table.h"
#include "wire/guard.h"

namespace {

constexpr uint8_t ESC = 0x1B;

// Bytes of a frame after byte 4 that are not parameters: the model
// identifier, the code and the guard.
constexpr uint8_t HEAD_TAIL = 5;

constexpr ServiceCommand head_for(const ServiceCommandInfo& command) {
  const GuardPair guard = guard_for_code(command.code);
  // The ink charge's length stays 0 until a model is chosen.
  const uint8_t length = command.code == CMD_CHARGE_INK ? 0 : HEAD_TAIL + command.params;
  return {{ESC, '|', 0x00, length, 0x00, 0x00, 0x00, command.code, guard.first, guard.second}};
}

// The model identifier each model's printer checks in every frame.
struct ModelIdentifier {
  int16_t model_code;
  uint8_t first;
  uint8_t second;
};

constexpr ModelIdentifier MODEL_IDENTIFIERS[] = {
    {MODEL_A, 0x45, 0x63},
    {MODEL_B, 0x45, 0x3B},
};

}  // namespace

ServiceCommand CommandTable[COMMAND_COUNT] = {
    head_for(SERVICE_COMMANDS[0]),  head_for(SERVICE_COMMANDS[1]),  head_for(SERVICE_COMMANDS[2]),
    head_for(SERVICE_COMMANDS[3]),  head_for(SERVICE_COMMANDS[4]),  head_for(SERVICE_COMMANDS[5]),
    head_for(SERVICE_COMMANDS[6]),  head_for(SERVICE_COMMANDS[7]),  head_for(SERVICE_COMMANDS[8]),
    head_for(SERVICE_COMMANDS[9]),  head_for(SERVICE_COMMANDS[10]), head_for(SERVICE_COMMANDS[11]),
    head_for(SERVICE_COMMANDS[12]),
};

ServiceCommand& command_head(uint8_t code) {
  for (ServiceCommand& head : CommandTable)
    if (head.bytes[7] == code) return head;
  // Every caller names a code of the table; anything else is a defect here.
  std::fprintf(stderr, "svcprog: no service command 0x%02X\n", code);
  std::abort();
}

void command_guard(uint8_t code, uint8_t* first, uint8_t* second) {
  const GuardPair guard = guard_for_code(code);
  *first = guard.first;
  *second = guard.second;
}

void model_identifier(int16_t model_code, uint8_t* first, uint8_t* second) {
  *first = *second = 0x00;  // no model chosen yet
  for (const ModelIdentifier& id : MODEL_IDENTIFIERS) {
    if (id.model_code != model_code) continue;
    *first = id.first;
    *second = id.second;
  }
}

void personalize_commands() {
  uint8_t first = 0, second = 0;
  model_identifier(ModelCode, &first, &second);
  size_t charge_bytes = 0;
  charge_list(&charge_bytes);
  command_head(CMD_CHARGE_INK).bytes[3] = static_cast<uint8_t>(HEAD_TAIL + charge_bytes);
  for (ServiceCommand& head : CommandTable) {
    if (head.bytes[7] == CMD_PREPARE) continue;  // always sent unpersonalised
    head.bytes[5] = first;
    head.bytes[6] = second;
  }
}

// Where each model keeps its protect counter, taken from the field table,
// and the limits shown beside it.  The limits are text only: nothing
// compares the counter with them.
#include "model/protect_counter.h"

#include "model/eeprom_fields.h"
#include "model/model_table.h"

namespace {

// The counter bytes of `model` in the field table: from the first, how many.
consteval int counter_width(char model) {
  int width = 0;
  for (const EepromField& field : EEPROM_FIELDS)
    if (field.kind == FieldKind::COUNTER && (field.models & (model == 'A' ? FIELD_MODEL_A : FIELD_MODEL_B)))
      width++;
  return width;
}

constexpr ProtectCounter MODEL_A_COUNTER = {eeprom_address("counter1", 'A'), counter_width('A'),
                                            "Maximun is 65,000 points.",
                                            "If it is over 55,000 points, replace the waste ink pad.", 65000, 55000};
constexpr ProtectCounter MODEL_B_COUNTER = {eeprom_address("counter1", 'B'), counter_width('B'),
                                            "Maximun is 76,000 points.",
                                            "If it is over 66,000 points, replace the waste ink pad.", 76000, 66000};

}  // namespace

const ProtectCounter& protect_counter() { return ModelCode == MODEL_A ? MODEL_A_COUNTER : MODEL_B_COUNTER; }

uint32_t read_counter_value(const ProtectCounter& counter, int16_t (*read_byte)(int16_t address)) {
  uint32_t value = 0;
  for (int i = 0; i < counter.width; i++)
    value = value << 8 | static_cast<uint8_t>(read_byte(static_cast<int16_t>(counter.address + i)));
  return value;
}

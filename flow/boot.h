// The boot dialogue: start the service program, choose the model again, or
// ask the printer for its model name.
#pragma once

#include <cstdint>

#include "model/model_table.h"

// 0 when the technician chose "Perform (Boot this PROGRAM)", KEY_ESC when
// the program is to end.
int16_t boot_dialog(DestinationRecord* table);
// "Get": resets the printer, waits out its restart and shows the model name
// it reports.
void check_model_name();

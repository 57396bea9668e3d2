// The service title line, in the model's own words.
#include "console/service_title.h"

#include "console/screen.h"
#include "model/model_table.h"

void show_service_title() {
  bright(6);
  if (ModelCode == MODEL_A)
    put_centered("***********  Vireon TINTA 7410 SERVICE PROGRAM  Version 3.1  **********", 3);
  else if (ModelCode == MODEL_B)
    put_centered("***********  Vireon TINTA 9600 SERVICE PROGRAM  Version 3.1  **********", 3);
  reset_colours();
}

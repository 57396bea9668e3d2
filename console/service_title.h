// The title line at the top of every service screen, naming the selected
// model (ModelCode).  The menus of flow/ and the screens below them draw it.
#pragma once

void show_service_title();

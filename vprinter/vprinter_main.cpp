// vprinter: the virtual printer's command-line tool (tool.h).
#include "platform/exit.h"
#include "vprinter/tool.h"

int main(int argc, char** argv) { return close_stdout(vprinter_tool_main(argc, argv)); }

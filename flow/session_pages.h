// The pages a session of svcprog put out on the virtual printer, for the
// line it says after its end: its own pages and those of the senders it ran,
// as the port tells them (port_add_page_observer), so the line names what
// this session printed and nothing an earlier one left in pages/.
#pragma once

#include <string>

// Only the first and the last page and the count are kept: a long session
// costs no growing list.
struct SessionPages {
  std::string first;  // the paths, DIR/pages/page-NNNN.png
  std::string last;
  long count = 0;
};

void session_pages_add(SessionPages* pages, const std::string& path);

// The line said after a session on the virtual printer in `dir`: that it
// was the simulator, what it put out, and `in_progress`, the picture of a
// sheet still in the printer ("" for none), which vprinter eject puts out.
std::string virtual_printer_line(const std::string& dir, const SessionPages& pages,
                                 const std::string& in_progress);

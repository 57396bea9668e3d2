// The line after a session on the virtual printer: where the simulator
// lives and the pages this session put out (session_pages.h).
#include "flow/session_pages.h"

namespace {

// The file's name alone when it lies in the directory of `beside`, so that
// a range reads "DIR/pages/page-0007.png to page-0009.png".
std::string name_beside(const std::string& path, const std::string& beside) {
  const size_t slash = path.rfind('/');
  const size_t other = beside.rfind('/');
  if (slash == std::string::npos || slash != other || path.compare(0, slash, beside, 0, other) != 0) return path;
  return path.substr(slash + 1);
}

}  // namespace

void session_pages_add(SessionPages* pages, const std::string& path) {
  if (pages->count++ == 0) pages->first = path;
  pages->last = path;
}

std::string virtual_printer_line(const std::string& dir, const SessionPages& pages,
                                 const std::string& in_progress) {
  std::string line = "svcprog: this session used the virtual printer in " + dir;
  const std::string last = name_beside(pages.last, pages.first);
  if (pages.count == 0)
    line += " and put out no page";
  else if (pages.count == 1)
    line += "; page written: " + pages.first;
  else if (pages.count == 2)
    line += "; pages written: " + pages.first + " and " + last;
  else
    line += "; " + std::to_string(pages.count) + " pages written: " + pages.first + " to " + last;
  if (!in_progress.empty()) line += "; a sheet is still in the printer (" + in_progress + "): vprinter eject puts it out";
  return line + "; --port /dev/parport0 uses a real printer";
}

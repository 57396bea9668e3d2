// The line after a session on the virtual printer names what the session
// put out: none, one, two, or the first and the last with the count, and a
// sheet still in the printer.
#include "flow/session_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(VirtualPrinterLine, NamesThePagesOfTheSession) {
  struct Case {
    std::vector<std::string> pages;
    std::string in_progress;
    std::string said;  // between the directory and "; --port ..."
  };
  const std::string P = "/s/pages/";
  const Case cases[] = {
      {{}, "", " and put out no page"},
      {{P + "page-0007.png"}, "", "; page written: /s/pages/page-0007.png"},
      {{P + "page-0007.png", P + "page-0008.png"}, "", "; pages written: /s/pages/page-0007.png and page-0008.png"},
      {{P + "page-0007.png", P + "page-0008.png", P + "page-0010.png"},
       "",
       "; 3 pages written: /s/pages/page-0007.png to page-0010.png"},
      // A page from elsewhere keeps its whole path.
      {{P + "page-0001.png", "/t/pages/page-0002.png"}, "", "; pages written: /s/pages/page-0001.png and /t/pages/page-0002.png"},
      {{}, P + "sheet-in-progress.png",
       " and put out no page; a sheet is still in the printer (/s/pages/sheet-in-progress.png): vprinter eject "
       "puts it out"},
  };
  for (const Case& c : cases) {
    SessionPages pages;
    for (const std::string& page : c.pages) session_pages_add(&pages, page);
    EXPECT_EQ(virtual_printer_line("/s", pages, c.in_progress),
              "svcprog: this session used the virtual printer in /s" + c.said + "; --port /dev/parport0 uses a real printer");
  }
}

}  // namespace

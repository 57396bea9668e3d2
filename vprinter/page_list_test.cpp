// Tests of the page listing: origins read from printer.log lines as the
// printer writes them, and the pages directory listed in order with the
// sheet in progress last.
#include "vprinter/page_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "testing/test_printer.h"
#include "vprinter/state.h"

namespace {

// A log of two sessions and a third that gets the first one's pid again;
// the renderer's lines and a bare one, a line cut at the end.
const char LOG[] =
    "2026-12-26T08:00:00.000Z [100] session of svcprog: its bytes begin at capture.bin offset 0\n"
    "2026-12-26T08:00:01.000Z [100] service frame: head gap 200\n"
    "2026-12-26T08:00:02.000Z [200] session of pxsend: its bytes begin at capture.bin offset 40\n"
    "2026-12-26T08:00:03.000Z [200] render: page written: /old/place/pages/page-0001.png\n"
    "2026-12-26T08:00:04.000Z [200] session end: capture.bin offset 90\n"
    "2026-12-26T08:00:05.000Z [100] render: page written: /x/pages/page-0002.png\n"
    "not a line of the printer's\n"
    "2026-12-26T08:00:06.000Z [x] page written: /x/pages/page-0009.png\n"
    "2026-12-26T09:00:00.000Z [200] session of svcctl: its bytes begin at capture.bin offset 99\n"
    "2026-12-26T09:00:01.000Z [200] page written: /x/pages/page-0003.png";

PageLog read(const std::string& text, size_t piece) {
  PageLog log;
  for (size_t at = 0; at < text.size(); at += piece)
    log.feed(text.data() + at, std::min(piece, text.size() - at));
  log.finish();
  return log;
}

TEST(PageLog, NamesTheProgramOfTheSessionThePidLastOpened) {
  for (size_t piece : {size_t{1}, size_t{7}, sizeof LOG}) {
    SCOPED_TRACE(piece);
    const PageLog log = read(LOG, piece);
    struct Case {
      const char* page;
      const char* time;
      const char* program;
      long pid;
    };
    const Case cases[] = {
        {"page-0001.png", "2026-12-26T08:00:03.000Z", "pxsend", 200},  // the file name counts, not the directory
        {"page-0002.png", "2026-12-26T08:00:05.000Z", "svcprog", 100},
        {"page-0003.png", "2026-12-26T09:00:01.000Z", "svcctl", 200},  // pid 200 again, another program
    };
    for (const Case& c : cases) {
      PageOrigin o;
      ASSERT_TRUE(log.page(c.page, &o)) << c.page;
      EXPECT_EQ(o.time, c.time) << c.page;
      EXPECT_EQ(o.program, c.program) << c.page;
      EXPECT_EQ(o.pid, c.pid) << c.page;
    }
    PageOrigin o;
    EXPECT_FALSE(log.page("page-0009.png", &o)) << "a line without a pid is no line of the printer's";
    EXPECT_FALSE(log.page("page-0004.png", &o));
  }
}

TEST(PageLog, SessionAtATimeIsTheLastBegunByThen) {
  const PageLog log = read(LOG, sizeof LOG);
  EXPECT_EQ(log.session_at("2026-12-26T07:59:59.999Z").program, "");
  EXPECT_EQ(log.session_at("2026-12-26T08:00:00.000Z").program, "svcprog");
  EXPECT_EQ(log.session_at("2026-12-26T08:30:00.000Z").program, "pxsend");
  EXPECT_EQ(log.session_at("2026-12-27T00:00:00.000Z").program, "svcctl");
}

// Where each session's bytes lie in capture.bin and the pages it wrote, by
// pid; a session that begins before the last one ended belongs to a new
// capture.bin, and those before it are forgotten.
TEST(PageLog, CaptureSessionsAreThoseOfTheCaptureNowThere) {
  PageLog log = read(LOG, sizeof LOG);
  const std::vector<LogSession>& sessions = log.capture_sessions();
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0].program, "svcprog");
  EXPECT_EQ(sessions[0].begin, 0u);
  EXPECT_FALSE(sessions[0].ended);
  ASSERT_EQ(sessions[0].sheets.size(), 1u);  // pid 100's, in its session still open
  EXPECT_EQ(sessions[0].sheets[0].text, "/x/pages/page-0002.png");
  EXPECT_EQ(sessions[1].begin, 40u);
  EXPECT_TRUE(sessions[1].ended);
  EXPECT_EQ(sessions[1].end, 90u);
  ASSERT_EQ(sessions[1].sheets.size(), 1u);
  EXPECT_EQ(sessions[1].sheets[0].text, "/old/place/pages/page-0001.png");
  ASSERT_EQ(sessions[2].sheets.size(), 1u);
  EXPECT_EQ(sessions[2].begin, 99u);
  EXPECT_EQ(log.generation(), 0);

  const std::string fresh = "\nT [300] session of pxsend: its bytes begin at capture.bin offset 0\n";
  log.feed(fresh.data(), fresh.size());
  ASSERT_EQ(log.capture_sessions().size(), 1u);
  EXPECT_EQ(log.capture_sessions()[0].pid, 300);
  EXPECT_EQ(log.generation(), 1);
}

TEST(PageLog, AnOverlongLineIsSkippedAndTheNextRead) {
  std::string text = "2026-12-26T08:00:00.000Z [1] session of pxsend: x\n";
  text += "2026-12-26T08:00:01.000Z [1] page written: /p/page-0001.png" + std::string(PageLog::MAX_LINE, 'y') + "\n";
  text += "2026-12-26T08:00:02.000Z [1] page written: /p/page-0002.png\n";
  const PageLog log = read(text, 4096);
  PageOrigin o;
  EXPECT_FALSE(log.page("page-0001.png" + std::string(PageLog::MAX_LINE, 'y'), &o));
  ASSERT_TRUE(log.page("page-0002.png", &o));
  EXPECT_EQ(o.program, "pxsend");
}

// Pages by number (10 after 9, not after 1), the sheet in progress last;
// only regular files of the page names; a page the log does not name has
// its file's time.
TEST(ListPages, InOrderWithTheSheetInProgressLast) {
  ScratchDir scratch;
  const std::string pages = scratch.path + "/pages";
  ASSERT_EQ(mkdir(pages.c_str(), 0700), 0);
  for (const char* name : {"page-0010.png", "sheet-in-progress.png", "page-0009.png", "notes.txt", "page-9.png"})
    std::ofstream(pages + "/" + name) << name;
  ASSERT_EQ(symlink("page-0009.png", (pages + "/page-0011.png").c_str()), 0);
  ASSERT_EQ(mkdir((pages + "/page-0012.png").c_str(), 0700), 0);
  const timespec times[2] = {{0, UTIME_OMIT}, {1798272000, 250000000}};  // 2026-12-26T08:00:00.250Z
  ASSERT_EQ(utimensat(AT_FDCWD, (pages + "/page-0010.png").c_str(), times, 0), 0);
  std::ofstream(scratch.path + "/printer.log")
      << "2026-12-26T08:00:00.000Z [7] session of svcprog: its bytes begin at capture.bin offset 0\n"
         "2026-12-26T08:00:01.000Z [7] render: page written: "
      << pages << "/page-0009.png\n";

  HeldDir dir;
  std::string error;
  ASSERT_TRUE(state_open_dir(scratch.path, &dir, &error)) << error;
  std::vector<PageEntry> list;
  ASSERT_TRUE(list_pages(dir, &list, &error)) << error;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].number, 9);
  EXPECT_EQ(list[0].path, pages + "/page-0009.png");
  EXPECT_EQ(list[0].bytes, 13u);
  EXPECT_EQ(list[0].origin.program, "svcprog");
  EXPECT_EQ(list[0].origin.time, "2026-12-26T08:00:01.000Z");
  EXPECT_EQ(list[1].number, 10);
  EXPECT_EQ(list[1].origin.program, "");
  EXPECT_EQ(list[1].origin.time, "2026-12-26T08:00:00.250Z");
  EXPECT_EQ(list[2].number, 0);
  EXPECT_EQ(list[2].path, pages + "/sheet-in-progress.png");
  EXPECT_EQ(list[2].origin.program, "svcprog") << "written now, after the session began";

  ASSERT_EQ(unlink((scratch.path + "/printer.log").c_str()), 0);
  ASSERT_TRUE(list_pages(dir, &list, &error)) << error;
  EXPECT_EQ(list.size(), 3u) << "no log: the pages all the same";
}

TEST(ListPages, NoPagesDirectoryIsNoPages) {
  ScratchDir scratch;
  HeldDir dir;
  std::string error;
  ASSERT_TRUE(state_open_dir(scratch.path, &dir, &error)) << error;
  std::vector<PageEntry> list = {PageEntry{}};
  ASSERT_TRUE(list_pages(dir, &list, &error)) << error;
  EXPECT_TRUE(list.empty());
}

}  // namespace

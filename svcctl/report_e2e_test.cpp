// The visit report as the built svcctl writes it, read the way people will
// read it: the text with every value of the visit, and the HTML in a real
// browser (headless Chromium), which must show the report's title and a
// picture, decoded and inked, where each picture stands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "svcctl/test_visit.h"
#include "testing/run_program.h"
#include "vprinter/png.h"

namespace {

using namespace visit;

// A command run to its end, its standard error in its out.
ProgramRun run(const std::string& command) { return run_program(command + " 2>&1"); }

std::string shell_word(const std::string& s) { return "'" + s + "'"; }

// Chromium alone, headless, asking nothing of the network, on a profile of
// its own; without its sandbox only as root, where it refuses to start
// with it.
std::string chromium(const std::string& profile) {
  std::string command = "chromium --headless --disable-gpu --disable-quic --no-first-run "
                        "--disable-background-networking --disable-component-update --disable-sync "
                        "--hide-scrollbars --force-device-scale-factor=1 --user-data-dir=" + shell_word(profile);
  if (geteuid() == 0) command += " --no-sandbox";
  return command;
}

// The report with a script at its end that writes, for each picture,
// whether it decoded, its size and where it stands on the page.
std::string with_picture_check(std::string html) {
  const std::string script =
      "<pre id=\"check\"></pre><script>document.getElementById('check').textContent = "
      "Array.from(document.images).map(function (i) { var b = i.getBoundingClientRect(); "
      "return 'picture ' + i.complete + ' ' + i.naturalWidth + ' ' + i.naturalHeight + ' ' + "
      "Math.round(b.left) + ' ' + Math.round(b.top + window.scrollY) + ' ' + Math.round(b.width) + ' ' + "
      "Math.round(b.height); }).join('\\n');</script>";
  html.insert(html.rfind("</body>"), script);
  return html;
}

TEST(VisitReportProgram, TheHtmlShowsItsTitleAndAPictureWhereEachPictureIsAndTheTextEveryValue) {
  RecordedVisit visit('B', "true_gap_200 = 4\n");
  testprint_use_runner([](const char*, const char*) { return 0; });
  Scenario s;
  script_visit(&s);
  ASSERT_EQ(s.run(technician_visit), Scenario::RETURNED);
  const std::string svcctl = shell_word(SVC_BIN_DIR "/svcctl");

  // The text: every value the visit set or saw.
  const ProgramRun text = run(svcctl + " report " + shell_word(visit.path));
  ASSERT_EQ(text.status, 0) << text.out;
  for (const char* value : {"Vireon TINTA 9600 (model B)", "Japan (group 0) at 08:00:00", "\"5500C\"", "head gap 200 CPS",
                            "-2 -> -1", "(patterns -4 -2 +0)", "black head ID", "-> 05207", "12180 -> 0",
                            "clean black head", "page-0001.png", "test page A4 Plain Paper", "exit status 0"})
    EXPECT_NE(text.out.find(value), std::string::npos) << value << "\n" << text.out;

  const std::string html = visit.dir.path + "/report.html";
  const ProgramRun written = run(svcctl + " report --html -o " + shell_word(html) + " " + shell_word(visit.path));
  ASSERT_EQ(written.status, 0) << written.out;
  const std::string page = read_file_text(html);
  ASSERT_NE(page.find("src=\"data:image/png;base64,"), std::string::npos);
  EXPECT_EQ(page.find("src=\"file:"), std::string::npos);  // nothing outside the file
  EXPECT_NE(page.find("@media print{@page{size:A4"), std::string::npos);

  if (run("command -v chromium").status != 0) GTEST_SKIP() << "no chromium (make test installs it)";
  const std::string checked = visit.dir.path + "/checked.html";
  std::ofstream(checked) << with_picture_check(page);
  const std::string profile = visit.dir.path + "/profile";
  const ProgramRun dom = run(chromium(profile) + " --dump-dom " + shell_word("file://" + checked));
  ASSERT_EQ(dom.status, 0) << dom.out;
  EXPECT_NE(dom.out.find("<title>Service visit report: Vireon TINTA 9600 (model B), 2026-12-26</title>"),
            std::string::npos) << dom.out.substr(0, 2000);
  struct Box {
    int left, top, width, height;
  };
  std::vector<Box> boxes;
  for (size_t at = 0; (at = dom.out.find("picture ", at)) != std::string::npos; at++) {
    char complete[8] = {};
    int natural_width = 0, natural_height = 0;
    Box b{};
    if (std::sscanf(dom.out.c_str() + at, "picture %7s %d %d %d %d %d %d", complete, &natural_width,
                    &natural_height, &b.left, &b.top, &b.width, &b.height) != 7)
      continue;
    EXPECT_STREQ(complete, "true");
    EXPECT_GT(natural_width, 0);
    EXPECT_GT(natural_height, 0);
    boxes.push_back(b);
  }
  ASSERT_EQ(boxes.size(), 1u) << "one page of check patterns, one picture";

  // The screenshot: ink inside the picture's box.
  const std::string shot = visit.dir.path + "/shot.png";
  const Box& b = boxes[0];
  const ProgramRun taken = run(chromium(profile) + " --window-size=1280," + std::to_string(b.top + b.height + 200) +
                        " --screenshot=" + shell_word(shot) + " " + shell_word("file://" + checked));
  ASSERT_EQ(taken.status, 0) << taken.out;
  RgbImage image;
  std::string error;
  ASSERT_TRUE(png_read_rgb(shot, &image, &error)) << error;
  long dark = 0, outside_dark = 0;
  for (int y = 0; y < image.height; y++)
    for (int x = 0; x < image.width; x++) {
      const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
      if (p[0] + p[1] + p[2] > 200) continue;
      const bool inside = x > b.left && x < b.left + b.width - 1 && y > b.top && y < b.top + b.height - 1;
      (inside ? dark : outside_dark)++;
    }
  EXPECT_GT(dark, 100) << "the picture's box shows no ink";
  if (getenv("KEEP_REPORT")) run("cp " + shell_word(shot) + " " + shell_word(html) + " " + getenv("KEEP_REPORT"));
}

}  // namespace

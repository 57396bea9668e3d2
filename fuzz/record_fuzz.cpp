// A service record as anyone may have left it (svcctl report reads it):
// the report is made or refused, never more than one of each part, and
// nothing of the record reaches the HTML as markup.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "svcctl/report.h"

namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) n++;
  return n;
}

// Whether an onerror attribute stands in a tag of `html` (outside quoted
// values): the record's text may say "onerror=" anywhere, escaped.
bool has_onerror_attribute(const std::string& html) {
  bool in_tag = false;
  char quote = 0;
  for (size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (!in_tag) {
      in_tag = c == '<';
    } else if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      in_tag = false;
    } else if (html.compare(i, 8, "onerror=") == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch_dir() + "/record.txt";
  fuzz_write_file(path, data, size);
  std::string text, html, error;
  const bool told = visit_report({path}, false, &text, &error);
  FUZZ_CHECK(visit_report({path}, true, &html, &error) == told);
  if (!told) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  FUZZ_CHECK(text.rfind("Service visit report: ", 0) == 0);
  FUZZ_CHECK(count(text, "\nErrors and ends\n") == 1);
  FUZZ_CHECK(html.rfind("<!DOCTYPE html>\n", 0) == 0);
  FUZZ_CHECK(html.size() > 15 && html.compare(html.size() - 15, 15, "</body></html>\n") == 0);
  FUZZ_CHECK(count(html, "<title>") == 1 && count(html, "<h1>") == 1);
  FUZZ_CHECK(count(html, "<script") == 0 && count(html, "<iframe") == 0 && !has_onerror_attribute(html));
  return 0;
}

// Replies: the query loop that skips the printer's status replies, the
// search for a keyed field, and the identification query.
#include "link/reply.h"

#include <cstring>

#include "link/forward.h"
#include "link/nibble.h"
#include "link/poll.h"
#include "link/record.h"

namespace {

// Status replies skipped in a row; the next one (the twelfth) ends the query.
constexpr int STATUS_REPLIES_TOLERATED = 11;

bool is_status_reply(const char* reply) {
  return std::strncmp(reply, STATUS_REPLY_PREFIX, std::strlen(STATUS_REPLY_PREFIX)) == 0;
}

}  // namespace

char* query_printer() {
  for (int attempt = 0;; attempt++) {
    if (!negotiate_nibble_mode()) return nullptr;
    char* reply = read_reply();
    terminate_nibble_mode();
    record_reply(reply);
    if (!is_status_reply(reply)) {
      link_answered();
      return reply;
    }
    if (attempt == STATUS_REPLIES_TOLERATED)
      link_fail("comunication ERROR\n\n", "comunication ERROR");
  }
}

int16_t find_key(const char* text, const char* key) {
  const size_t key_length = std::strlen(key);
  const size_t text_length = std::strlen(text);
  if (key_length < 2 || text_length < key_length) return 0;
  for (size_t p = 0; p + key_length <= text_length; p++)
    if (std::memcmp(text + p, key, key_length) == 0) return static_cast<int16_t>(p);
  return 0;
}

char* query_id_reply() {
  record_line("ID request");
  lpt_put_command(ID_REQUEST, sizeof ID_REQUEST);
  return query_printer();
}

const char* read_model_name() {
  // Every model answers the ID request, so its reply says nothing of whether
  // the printer takes the chosen model's frames: a hint still awaited stays.
  const LinkHint awaited = link_awaited_hint();
  char* reply = query_id_reply();
  if (reply == nullptr) return nullptr;
  link_expect_answer(awaited);
  char* const empty = reply + std::strlen(reply);  // the reply's own NUL
  const int16_t key = find_key(reply, "MDL:");
  if (key == 0) return empty;
  char* name = reply + key + 4;
  char* end = std::strchr(name, ';');
  if (end == nullptr) return empty;  // a name without its end is no name
  *end = '\0';
  return name;
}

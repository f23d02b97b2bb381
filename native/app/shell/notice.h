#pragma once
// Notices: short messages to the operator, posted into the application state's notice list and
// shown as desktop notifications or in-app toasts. An id does two jobs: a second notice with the
// same non-empty id replaces the first in place (so its display time starts again), and it names the
// action the program performs when the notice's button is pressed.
#include <cstdint>
#include <string>
#include <vector>

namespace tavonel {

struct Notice {
  std::string id;       // empty: never replaced, never matched
  int32_t level = 0;    // 0 info, 1 success, 2 warning, 3 error
  std::string title;
  std::string body;
  float seconds = 0;    // how long it stays once shown; 0 or less: until closed
  double shownAt = -1;  // interface clock when first drawn; posters leave -1
  std::string button;   // action button label; empty for none
};

using Notices = std::vector<Notice>;

void postNotice(Notices& notices, Notice notice);
// The same from its parts, for the many posters that fill a notice in one statement.
void postNotice(Notices& notices, std::string id, int32_t level, std::string title, std::string body, float seconds,
                std::string button = {});
// Removes every notice with the id and records the id, so its desktop notification is withdrawn too.
void dismissNotice(Notices& notices, std::vector<std::string>& dismissed, const std::string& id);

}  // namespace tavonel

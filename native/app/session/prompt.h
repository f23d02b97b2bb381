#pragma once
// The one pending confirm prompt of the application state, drawn by the confirm dialog.
// No prompt is pending while it has no buttons; `answer` is -1 until a button is chosen; prompts of
// parts other than the project host carry a non-empty `id` (such as "recordGfx").
#include <string>
#include <vector>

namespace tavonel {

struct Prompt {
  std::string title;
  std::string text;
  std::string detail;
  std::vector<std::string> buttons;
  int answer = -1;
  std::string id;

  // Empties the record; a requester resets it before filling it.
  void reset() { *this = Prompt{}; }
};

}  // namespace tavonel

#pragma once
// The plug-in host thread's top-level windows for plug-in editors, on X11. The connection is made on
// the first window and kept; the host thread pumps it between commands. A window's close box (the
// window manager's WM_DELETE_WINDOW message) only hides the window; the host notices and tears the
// editor down at its next tick.
#include <cstdint>
#include <set>
#include <string>

#include "sys/result.h"

namespace engine::plugins {

class EditorWindows {
 public:
  EditorWindows() = default;
  ~EditorWindows();
  EditorWindows(const EditorWindows&) = delete;
  EditorWindows& operator=(const EditorWindows&) = delete;

  // The connection's descriptor for the host thread's wait, or -1 while there is none.
  int fd() const;
  // A fixed-size window of that client size with the title; not yet shown. The error is the display's.
  sys::Result<unsigned long> create(const std::string& title, uint32_t width, uint32_t height);
  void show(unsigned long window);
  // Brings it to the front (and back from the hidden state's cousin, minimised).
  void raise(unsigned long window);
  void destroy(unsigned long window);
  // Handles waiting window events; windows whose close box was used are hidden and added to `hidden`.
  void pump(std::set<unsigned long>& hidden);

 private:
  struct Conn;
  Conn* conn_ = nullptr;
};

}  // namespace engine::plugins

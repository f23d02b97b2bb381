#pragma once
// One display window: a borderless, always-on-top window of exactly the asked rectangle that never
// takes the focus and shows no cursor, owned by a thread of its own named "display-out". The thread
// pumps the window's events and shows the newest picture the switcher left in its mailbox; Escape on
// the window sends "display_closed" {id} (every press, the window stays).
//
// Opening is a handshake: the thread replies with its window or an error text, and the opener waits at
// most the given time. A thread whose window comes after the opener has given up destroys it at once,
// so no window is left covering a screen that nothing can close.
//
// Test aid: TAVONEL_DISPLAY_OPEN_DELAY_MS holds the window thread that long before it makes its window.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/events.h"

namespace engine::display {

// The newest picture for a window: RGBA rows of the window's size.
struct Mailbox {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<uint8_t> frame;
  uint64_t seq = 0;
};

// What a window and its thread share; the thread keeps it even after an opener that gave up has gone.
struct WindowShared {
  std::atomic<bool> closing{false};
  Mailbox mailbox;
  std::mutex reply_mu;
  std::condition_variable reply_cv;
  bool replied = false, abandoned = false;
  uint32_t handle = 0;
  std::string error;
};

class Window {
 public:
  ~Window();  // closes the window and waits for its thread
  // Asks the window to close and waits for its thread to end.
  void close();
  // Hands over a picture of the window's size (swapped in; the caller gets an old buffer back).
  void show(std::vector<uint8_t>& rgba);
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t handle() const { return handle_; }  // the window's number

 private:
  friend std::shared_ptr<Window> open_window(const std::string&, int32_t, int32_t, uint32_t, uint32_t, EventSender,
                                             std::chrono::milliseconds, std::string*);
  uint32_t width_ = 0, height_ = 0;
  uint32_t handle_ = 0;
  std::shared_ptr<WindowShared> shared_ = std::make_shared<WindowShared>();
  std::thread thread_;
};

// The error when the machine has no screen to put a window on.
inline constexpr const char* kNoScreen = "no screen to open it on";

// Starts the window thread and waits up to `wait` for its window. The window, or none with the reason in
// `error`: "display window: " and the system's text, or "display window did not open".
std::shared_ptr<Window> open_window(const std::string& id, int32_t x, int32_t y, uint32_t width, uint32_t height,
                                    EventSender events, std::chrono::milliseconds wait, std::string* error);

}  // namespace engine::display

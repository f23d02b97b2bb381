#pragma once
// File drop: files dragged from the desktop onto the main window are queued, one list per drop, for the
// frame loop, which turns them into inputs. At most 50 paths are taken from one drop; text drops are
// ignored. The window's pump feeds the drop events in; the frame loop calls isDragOver and takeDrops
// once per frame. Interface thread only.
#include <string>
#include <vector>

namespace tavonel {
class MainWindow;
}

namespace tavonel::platform {

constexpr size_t kMaxDroppedFiles = 50;

struct FileDrop {
  FileDrop() = default;
  ~FileDrop();
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

  // Registers on the window; false (with a warning in the log) when there is no window.
  bool attach(MainWindow& window);
  std::vector<std::vector<std::string>> takeDrops();
  bool isDragOver() const { return dragOver; }
  // Queues one drop as if it had come from the desktop (the frame loop's drop test).
  void pushDrop(const std::vector<std::string>& paths);

  // Drop events, in the order the desktop sends them.
  void dropBegin();
  void dropFile(const std::string& path, int x, int y);
  void dropText();
  void dropComplete();

  MainWindow* window = nullptr;
  bool dragOver = false;
  int cursorX = 0, cursorY = 0;  // last drop position, window coordinates
  std::vector<std::vector<std::string>> drops;

 private:
  bool inDrop_ = false;
  std::vector<std::string> current_;
};

}  // namespace tavonel::platform

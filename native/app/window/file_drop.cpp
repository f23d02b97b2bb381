/*
 * Gathers the paths of one drop in current_, then moves the finished list to drops, where it waits
 * until takeDrops empties the queue. The window is given a raw pointer to this object, so
 * attaching again or destruction unregisters it first.
 */
#include "app/window/file_drop.h"

#include "app/shell/log.h"
#include "app/window/main_window.h"

namespace tavonel::platform {

FileDrop::~FileDrop() {
  if (window) window->setDropTarget(nullptr);
}

bool FileDrop::attach(MainWindow& w) {
  if (window) window->setDropTarget(nullptr);
  window = nullptr;
  if (!w.exists()) {
    logWarn("drag and drop could not start (no main window)");
    return false;
  }
  window = &w;
  w.setDropTarget(this);
  return true;
}

std::vector<std::vector<std::string>> FileDrop::takeDrops() {
  std::vector<std::vector<std::string>> out;
  out.swap(drops);
  return out;
}

void FileDrop::pushDrop(const std::vector<std::string>& paths) {
  dropBegin();
  for (const auto& p : paths) dropFile(p, cursorX, cursorY);
  dropComplete();
}

void FileDrop::dropBegin() {
  inDrop_ = true;
  current_.clear();
}

void FileDrop::dropFile(const std::string& path, int x, int y) {
  cursorX = x;
  cursorY = y;
  if (!inDrop_) {
    // A desktop that announces no drop start still gets one drop per file.
    dropBegin();
    // inDrop_ is set by now, so this second call stores the path instead of recursing again.
    dropFile(path, x, y);
    dropComplete();
    return;
  }
  dragOver = true;
  if (current_.size() < kMaxDroppedFiles) current_.push_back(path);
}

void FileDrop::dropText() {}

void FileDrop::dropComplete() {
  dragOver = false;
  inDrop_ = false;
  // A drop that brought no file paths, such as text alone, queues no empty list.
  if (current_.empty()) return;
  logInfo("files dropped: " + std::to_string(current_.size()));
  drops.push_back(std::move(current_));
  current_.clear();
}

}  // namespace tavonel::platform

#pragma once
// The six native dialog slots over the main window (NativeDialogs), apart from the splash's host so
// the parts that only write a dialog's text need nothing of the splash's drawing. See native_host.h.
#include <array>
#include <cstddef>
#include <string>

namespace tavonel::platform {

struct NativeDialogs;

struct NativeDialogSlot {
  NativeDialogs* holder = nullptr;
  int kind = 0;
  void* window = nullptr;  // null: closed
  int inputIndex = -1;
  std::string lastLog, portraitStatus;
};

struct NativeDialogs {
  NativeDialogs();
  ~NativeDialogs();
  NativeDialogs(const NativeDialogs&) = delete;
  NativeDialogs& operator=(const NativeDialogs&) = delete;

  void closeSlot(NativeDialogSlot& slot);
  void closeAll();
  // Once per frame with the input count: drops a clip dialog whose input is gone.
  void refreshInputDialogs(size_t inputCount);
  bool portraitOpen() const { return slots[5].window != nullptr; }
  bool systemCheckOpen() const { return slots[4].window != nullptr; }
  void setPortraitStatus(const std::string& text);
  // The window that shows the portrait status (null: it closed); a new window starts without a text.
  void showPortraitWindow(void* window);
  const std::string& portraitStatus() const { return slots[5].portraitStatus; }

  std::array<NativeDialogSlot, 6> slots;
};

}  // namespace tavonel::platform

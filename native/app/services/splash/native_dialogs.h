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
  std::string status;  // the system-check window's status text
  // Its six buttons, in their order: run, upload, apply, power fix, GPU scheduling fix, copy.
  std::array<bool, 6> enabled{};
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
  // What the system-check window shows while it is open: the status line, the report (put into its
  // log box when it changed), and whether a check runs, a result is ready and each fix applies. With
  // the window closed (always, as nothing opens it) it does nothing; the check is the "syscheck" page.
  void setSystemCheck(const std::string& status, const std::string& report, bool running, bool done, bool powerFix,
                      bool gpuFix);

  std::array<NativeDialogSlot, 6> slots;
};

}  // namespace tavonel::platform

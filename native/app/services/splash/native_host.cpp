/*
 * Keeps the records of the dialog slots and named windows and builds the texts for level and
 * marks. A slot counts as open while its window pointer is set; closing only resets the record,
 * and the setters ignore closed slots.
 */
#include "app/services/splash/splash.h"

#include <cmath>
#include <cstdio>

#include "app/shell/helpers.h"

namespace tavonel::platform {

NativeDialogs::NativeDialogs() {
  for (auto& s : slots) s.holder = this;
}

NativeDialogs::~NativeDialogs() { closeAll(); }

void NativeDialogs::closeSlot(NativeDialogSlot& slot) {
  NativeDialogs* holder = slot.holder;
  // Resets every field, texts and buttons included; only the link to the holder survives.
  slot = NativeDialogSlot{};
  slot.holder = holder;
}

void NativeDialogs::closeAll() {
  for (int i : {0, 1, 2, 3, 5, 4})
    if (slots[static_cast<size_t>(i)].window) closeSlot(slots[static_cast<size_t>(i)]);
}

void NativeDialogs::refreshInputDialogs(size_t inputCount) {
  // Slot 0 is closed on every refresh, whatever the inputs; slot 1 only when its index no longer
  // fits.
  if (slots[0].window) closeSlot(slots[0]);
  NativeDialogSlot& clip = slots[1];
  if (clip.window && (clip.inputIndex < 0 || static_cast<size_t>(clip.inputIndex) >= inputCount)) closeSlot(clip);
}

void NativeDialogs::setPortraitStatus(const std::string& text) {
  if (slots[5].window && text != slots[5].portraitStatus) slots[5].portraitStatus = text;
}

void NativeDialogs::showPortraitWindow(void* window) {
  NativeDialogSlot& slot = slots[5];
  // The same window again keeps its status text; a different one starts empty through closeSlot.
  if (slot.window == window) return;
  if (slot.window) closeSlot(slot);
  slot.window = window;
}

void NativeDialogs::setSystemCheck(const std::string& status, const std::string& report, bool running, bool done,
                                   bool powerFix, bool gpuFix) {
  NativeDialogSlot& w = slots[4];
  if (!w.window) return;
  w.status = status;
  if (report != w.lastLog) w.lastLog = report;
  // A running check disables all six buttons.
  w.enabled = {!running, !running, !running && done, !running && powerFix, !running && gpuFix,
               !running && !report.empty()};
}

NativeHost::~NativeHost() {
  destroyWindows();
  splash.close();
}

void NativeHost::start(const std::string& version, bool light) { splash.start(version, isTestCopy(), light); }

void NativeHost::destroyWindows() {
  for (auto& [name, window] : namedWindows) window = nullptr;
}

std::string levelText(double gain) {
  // Catches zero and negative gains, which have no logarithm; the limit is -120 dB.
  if (gain <= 0.000001) return "Level -inf dB";
  char buf[32];
  std::snprintf(buf, sizeof buf, "Level %.1f dB", 20 * std::log10(gain));
  return buf;
}

std::string markText(double markIn, double markOut) {
  if (markIn <= 0 && markOut <= 0) return "No Mark In / Out (right-click the timeline to set them)";
  auto time = [](double t) {
    if (t < 0) t = 0;
    const int minutes = static_cast<int>(t / 60);
    char buf[32];
    // Two digits before the point are padded: 65.5 s gives "1:05.50".
    std::snprintf(buf, sizeof buf, "%d:%05.2f", minutes, t - minutes * 60.0);
    return std::string(buf);
  };
  return "Mark In " + time(markIn) + "  \u00b7  Mark Out " + (markOut > 0 ? time(markOut) : std::string("end"));
}

}  // namespace tavonel::platform

/*
 * Turns the camera and microphone names a user picked into ffmpeg input arguments, and supplies
 * the name and format helpers around that step. A settings object goes through findDeviceId to get
 * device ids and through parseCaptureMode to get a size and rate, and cameraInputArgs joins them
 * into an argument list. Names travel as display text, so the numbering that uniqueDeviceNames
 * adds must stay in step with the functions that read it back. Apart from constant tables and
 * patterns there is no shared state.
 */
#include "app/platform/capture/camera_args.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>

#include <nlohmann/json.hpp>

#include "app/platform/capture/input_args.h"
#include "app/shell/json_read.h"
#include "app/shell/text.h"

namespace tavonel::platform {

namespace {


// Gives -1 for anything but one or two digits. The length cap also means stoi can't overflow or
// throw.
int smallNumber(const std::string& s) {
  if (s.empty() || s.size() > 2) return -1;
  for (char c : s)
    if (!isAsciiDigit(c)) return -1;
  return std::stoi(s);
}

}  // namespace

// The result keeps the input's length and order, which findDeviceId relies on to index back into
// its devices. Cam, Mic, Cam becomes Cam, Mic, Cam #2.
std::vector<std::string> uniqueDeviceNames(const std::vector<std::string>& names) {
  std::map<std::string, int> counts;
  std::vector<std::string> out;
  for (auto& n : names) {
    int c = ++counts[n];
    out.push_back(c == 1 ? n : n + " #" + std::to_string(c));
  }
  return out;
}

int deviceSuffixNumber(const std::string& name, size_t* pos) {
  if (name.size() < 2) return 0;
  size_t p = name.rfind(" #");
  // A name that is nothing but a suffix is refused, so baseDeviceName never cuts a name down to
  // nothing.
  if (p == std::string::npos || p == 0) return 0;
  int v = smallNumber(name.substr(p + 2));
  if (v < 0 || isAsciiSpace(name[p - 1])) return 0;
  if (pos) *pos = p;
  return v;
}

std::string baseDeviceName(const std::string& name) {
  std::string t = trimSpace(name);
  size_t pos = 0;
  if (deviceSuffixNumber(t, &pos) != 0) return t.substr(0, pos);
  return t;
}

// Turns the shown number into a zero-based one: "Cam #2" gives 1, while "Cam" and "Cam #1" both
// give 0.
int deviceNumber(const std::string& name) {
  int v = deviceSuffixNumber(trimSpace(name));
  return v > 0 ? v - 1 : 0;
}

// Also zero-based, but accepts a closing "(n)" when there is no "#n": "DeckLink Video Capture (3)"
// gives 2. This is the inverse of deckLinkCaptureName.
int deviceOrdinal(const std::string& name) {
  std::string t = trimSpace(name);
  int v = deviceSuffixNumber(t);
  if (v != 0) return v >= 2 ? v - 1 : 0;
  if (!t.empty() && t.back() == ')') {
    size_t open = t.rfind('(');
    if (open != std::string::npos) {
      int n = smallNumber(t.substr(open + 1, t.size() - open - 2));
      if (n >= 0) return n >= 2 ? n - 1 : 0;
    }
  }
  return 0;
}

std::string deviceNameKey(const std::string& name) {
  static const char* dropped[] = {"video", "audio", "microphone", "mic", "camera", "webcam"};
  // The added space ends the last word, since a word is only handled when a separator follows it.
  std::string low = lowerAscii(name) + " ";
  std::string out, word;
  for (char c : low) {
    if (isAsciiAlnum(c)) {
      word += c;
      continue;
    }
    if (word.empty()) continue;
    bool drop = false;
    for (auto* d : dropped) drop |= word == d;
    if (!drop) out += (out.empty() ? "" : " ") + word;
    word.clear();
  }
  return out;
}

// Tries three passes from strict to loose, and the first name in list order wins within each.
// "Microphone (Cam Link 4K)" isn't contained in "Cam Link 4K Video", but both reduce to the key
// "cam link 4k", so the second pass pairs them.
std::string matchDeviceName(const std::string& wanted, const std::vector<std::string>& names) {
  std::string w = lowerAscii(wanted);
  for (auto& n : names)
    if (lowerAscii(n).find(w) != std::string::npos) return n;
  std::string key = deviceNameKey(wanted);
  // A name made only of dropped words, such as "Webcam", has no key. An empty key is found inside
  // every string, so the last pass would accept an unrelated device.
  if (key.empty()) return {};
  for (auto& n : names)
    if (deviceNameKey(n) == key) return n;
  for (auto& n : names) {
    std::string k = deviceNameKey(n);
    if (!k.empty() && (k.find(key) != std::string::npos || key.find(k) != std::string::npos)) return n;
  }
  return {};
}

bool isVirtualCamera(const std::string& name) {
  static const std::regex exception("\\bobs\\b", std::regex::icase | std::regex::ECMAScript);
  static const std::regex list(
      "\\b(tavonel|ndi|newtek|vmix|manycam|xsplit|snap\\s*cam|iriun|droidcam|epoccam|mmhmm|capcut|streamfx)\\b",
      std::regex::icase | std::regex::ECMAScript);
  // The exception is tested first, so it wins even when the name also holds a listed word.
  if (std::regex_search(name, exception)) return false;
  return std::regex_search(name, list);
}

bool startsWithWord(const std::string& name, const std::string& lowerPrefix) {
  std::string low = lowerAscii(name);
  if (low.compare(0, lowerPrefix.size(), lowerPrefix) != 0) return false;
  // The index is in range here, because a name shorter than the prefix has already failed the
  // comparison. A following letter or digit means a longer word, so "decklink video captures" is
  // refused.
  return low.size() == lowerPrefix.size() || !isAsciiAlnum(low[lowerPrefix.size()]);
}

bool isBlackmagicWdmName(const std::string& name) {
  return startsWithWord(baseDeviceName(name), "blackmagic wdm capture");
}

bool isDeckLinkCaptureName(const std::string& name) {
  return isBlackmagicWdmName(name) || startsWithWord(baseDeviceName(name), "decklink video capture");
}

std::string deckLinkCaptureName(int ordinal) {
  const std::string name = "DeckLink Video Capture";
  return ordinal <= 0 ? name : name + " (" + std::to_string(ordinal + 1) + ")";
}

CaptureMode parseCaptureMode(const std::string& text) {
  CaptureMode m;
  int w = 0, h = 0;
  double r = 0;
  char extra = 0;
  // The trailing %c catches leftovers: "1280x720@30fps" fills four fields and is rejected, while
  // "1280x720@30" fills exactly three.
  if (std::sscanf(text.c_str(), "%dx%d@%lf%c", &w, &h, &r, &extra) != 3) return m;
  // Written as !(r > 0) so that a NaN rate is refused too.
  if (w <= 0 || h <= 0 || !(r > 0)) return m;
  m.width = w;
  m.height = h;
  m.rate = r;
  m.ok = true;
  return m;
}

// Rounds to three decimals and trims: 30 goes from "30.000" to "30", and 30000/1001 becomes
// "29.97". The point stops the zero trimming, so whole-number zeros survive.
std::string formatFrameRate(double rate) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", rate);
  std::string s(buf);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string captureModeValue(const CaptureMode& m) {
  return std::to_string(m.width) + "x" + std::to_string(m.height) + "@" + formatFrameRate(m.rate);
}

std::string captureModeLabel(const CaptureMode& m) {
  return std::to_string(m.width) + " \u00d7 " + std::to_string(m.height) + " \u00b7 " + formatFrameRate(m.rate) +
         " fps";
}

// The automatic entry must stay first with an empty value: captureFormatChoices takes it from the
// front, and an empty value parses to a mode that isn't ok, so no size or rate is requested.
const std::vector<std::pair<std::string, std::string>>& fallbackCaptureModes() {
  static const std::vector<std::pair<std::string, std::string>> modes{
      {"", "Automatic (recommended)"},
      {"1280x720@25", "720p 25"},
      {"1280x720@30", "720p 30"},
      {"1280x720@50", "720p 50"},
      {"1280x720@60", "720p 60"},
      {"1920x1080@25", "1080p 25 / 1080i 50"},
      {"1920x1080@30", "1080p 30 / 1080i 60"},
      {"1920x1080@50", "1080p 50"},
      {"1920x1080@60", "1080p 60"},
      {"3840x2160@25", "4K 25"},
      {"3840x2160@30", "4K 30"},
  };
  return modes;
}

std::vector<std::pair<std::string, std::string>> captureModeChoices(const std::vector<CaptureMode>& modes) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const CaptureMode& m : modes) {
    if (!m.ok) continue;
    const std::string key = captureModeValue(m);
    // Duplicates are judged on the formatted text, so rates that differ only beyond three decimals
    // collapse into one choice.
    if (std::none_of(out.begin(), out.end(), [&](const auto& e) { return e.first == key; }))
      out.emplace_back(key, captureModeLabel(m));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> captureFormatChoices(
    bool known, const std::vector<std::pair<std::string, std::string>>& offered, const std::string& current) {
  const auto& common = fallbackCaptureModes();
  std::vector<std::pair<std::string, std::string>> out = {common.front()};
  // Falls back to the common list when the device's modes are unknown or empty, skipping its first
  // entry because the automatic choice is already in place.
  if (known && !offered.empty()) out.insert(out.end(), offered.begin(), offered.end());
  else out.insert(out.end(), common.begin() + 1, common.end());
  // A current value that isn't listed is appended with itself as label, so it can still be shown
  // as selected.
  if (!current.empty() && std::none_of(out.begin(), out.end(), [&](const auto& e) { return e.first == current; }))
    out.emplace_back(current, current);
  return out;
}

// An unknown value gives index 0, the automatic entry in lists from captureFormatChoices.
int captureFormatIndex(const std::vector<std::pair<std::string, std::string>>& choices, const std::string& current) {
  int at = 0;
  for (size_t i = 0; i < choices.size(); ++i)
    if (choices[i].first == current) at = static_cast<int>(i);
  return at;
}

std::vector<std::string> cameraInputArgs(const std::string& videoNode, const CaptureMode& mode,
                                         const std::string& soundSource) {
  std::vector<std::string> a;
  const bool sized = mode.ok && mode.width > 0 && mode.height >= 1;
  if (videoNode.rfind("fake:", 0) == 0) {
    const std::string size = sized ? std::to_string(mode.width) + "x" + std::to_string(mode.height) : "1280x720";
    const std::string rate = sized && mode.rate > 0 ? formatFrameRate(mode.rate) : "30";
    // Generated frames have no device to pace them, so -re holds the test picture to its frame
    // rate.
    a = {"-re", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate};
  } else {
    a = {"-f", "v4l2", "-thread_queue_size", "64"};
    // ffmpeg applies options to the next -i, so size and rate have to be added before the node.
    if (sized) {
      a.insert(a.end(), {"-video_size", std::to_string(mode.width) + "x" + std::to_string(mode.height)});
      if (mode.rate > 0) a.insert(a.end(), {"-framerate", formatFrameRate(mode.rate)});
    }
    a.insert(a.end(), {"-i", videoNode});
  }
  std::string sound = trimSpace(soundSource);
  // Sound becomes a second ffmpeg input after the picture; with no source the list has a video
  // input only.
  if (!sound.empty()) a.insert(a.end(), {"-f", "pulse", "-thread_queue_size", "64", "-i", sound});
  return a;
}

std::string findDeviceId(const std::string& displayName, const std::vector<DeviceEntry>& devices) {
  std::string wanted = trimSpace(displayName);
  if (wanted.empty()) return {};
  // A device path is used as given, without checking that it is in the list.
  if (wanted.rfind("/dev/", 0) == 0) return wanted;
  std::vector<std::string> names;
  for (auto& d : devices) names.push_back(d.name);
  // Numbers the names again to compare them with the chosen text, so "Cam #2" means the second Cam
  // in the current device order.
  auto shown = uniqueDeviceNames(names);
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i] == wanted) return devices[i].id;
  return {};
}

std::vector<std::string> cameraInputArgs(const nlohmann::json& settings, const std::vector<DeviceEntry>& cameras,
                                         const std::vector<DeviceEntry>& microphones) {
  std::string node = findDeviceId(tavonel::jsonStr(settings, "device"), cameras);
  // Without a camera the whole list is empty, even if a microphone was found. A microphone that
  // isn't found only leaves out the sound input.
  if (node.empty()) return {};
  std::string sound = findDeviceId(tavonel::jsonStr(settings, "audio"), microphones);
  return cameraInputArgs(node, parseCaptureMode(tavonel::jsonStr(settings, "camFormat")), sound);
}

}  // namespace tavonel::platform

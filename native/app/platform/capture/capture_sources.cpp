#include "app/platform/capture/capture_sources.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/platform/capture/camera_list.h"
#include "app/platform/capture/child_output.h"

namespace tavonel::platform {
namespace {

using nlohmann::json;

// One output picture from source boxes, at most about 5 by 5 samples per box.
RgbaImage sampleInto(const uint8_t* px, int32_t width, int32_t height, int32_t stride, int32_t W, int32_t H) {
  RgbaImage out;
  out.width = W;
  out.height = H;
  out.rgba.resize(static_cast<size_t>(W) * static_cast<size_t>(H) * 4);
  uint8_t* dst = out.rgba.data();
  for (int32_t r = 0; r < H; ++r) {
    // The products are taken in 64 bits so that large sizes cannot overflow.
    const int64_t y0 = static_cast<int64_t>(height) * r / H;
    // A box holds at least one row, also when the picture is enlarged: 100 rows into 200 give
    // output row 1 the source rows from 0 up to 1. Without the y0 + 1 some boxes would be empty
    // and n would stay 0 in the division below.
    const int64_t y1 = std::max(y0 + 1, static_cast<int64_t>(height) * (r + 1) / H);
    // Sampling with a step bounds the work for large boxes: 10 rows give step 2 and 5 samples, 100
    // rows give step 25 and 4 samples.
    const int64_t sy = std::max<int64_t>(1, (y1 - y0) / 4);
    for (int32_t c = 0; c < W; ++c) {
      const int64_t x0 = static_cast<int64_t>(width) * c / W;
      const int64_t x1 = std::max(x0 + 1, static_cast<int64_t>(width) * (c + 1) / W);
      const int64_t sx = std::max<int64_t>(1, (x1 - x0) / 4);
      uint64_t sr = 0, sg = 0, sb = 0, n = 0;
      for (int64_t y = y0; y < y1; y += sy) {
        const uint8_t* row = px + y * stride;
        for (int64_t x = x0; x < x1; x += sx) {
          const uint8_t* p = row + x * 4;
          // The source is B, G, R, x and the output R, G, B, A. The fourth source byte is ignored
          // and the output is made opaque.
          sb += p[0];
          sg += p[1];
          sr += p[2];
          ++n;
        }
      }
      *dst++ = static_cast<uint8_t>(sr / n);
      *dst++ = static_cast<uint8_t>(sg / n);
      *dst++ = static_cast<uint8_t>(sb / n);
      *dst++ = 255;
    }
  }
  return out;
}

// Null means the variable is unset or empty and the real devices count. Once it is set the result
// is an object, an empty one if the file is missing or does not parse, so a broken file lists no
// devices rather than the real ones.
json readFakeDevices() {
  const char* path = std::getenv("TAVONEL_FAKE_DEVICES");
  if (!path || !*path) return nullptr;
  std::ifstream f(path);
  json doc = json::parse(f, nullptr, false);
  return doc.is_object() ? doc : json::object();
}

std::vector<std::string> namesOf(const json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const json& e : list) {
    // An entry is either a plain string or an object with a string "name"; other entries are
    // passed over.
    if (e.is_string()) out.push_back(e.get<std::string>());
    else if (e.is_object() && e.contains("name") && e["name"].is_string()) out.push_back(e["name"].get<std::string>());
  }
  return out;
}

// ---- X ------------------------------------------------------------------------------------------

// A window may close while it is read; its errors are counted here, not fatal. The handler is the
// process's one X error handler while a list is made, then the previous one is put back.
int gErrors = 0;
// Stands in for Xlib's default handler, which ends the program on a protocol error. Xlib ignores
// the returned value.
int countError(Display*, XErrorEvent*) {
  ++gErrors;
  return 0;
}

struct XSession {
  Display* d = nullptr;
  XErrorHandler previous = nullptr;
  explicit XSession(const std::string& name) {
    // An empty name lets Xlib take the display from the DISPLAY variable. d stays null when no
    // server answers, which the callers test before using it.
    d = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (d) previous = XSetErrorHandler(countError);
  }
  ~XSession() {
    if (!d) return;
    // Requests are buffered and their errors arrive later, so the sync collects the outstanding
    // ones while countError is still in place.
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
  }
};

// The image as B,G,R,x rows; pictures in another layout go through XGetPixel.
std::vector<uint8_t> bgrxOf(XImage* img) {
  const int32_t w = img->width, h = img->height;
  std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  // With these masks and the low byte first, a pixel already lies in memory as B, G, R, x and
  // whole rows can be copied.
  const bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xff0000 &&
                      img->green_mask == 0xff00 && img->blue_mask == 0xff;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* dst = out.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
    if (direct) {
      // Copied row by row because bytes_per_line may include padding, while the result has none.
      std::copy_n(reinterpret_cast<const uint8_t*>(img->data) + static_cast<size_t>(y) * img->bytes_per_line,
                  static_cast<size_t>(w) * 4, dst);
      continue;
    }
    for (int32_t x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      auto channel = [p](unsigned long mask) -> uint8_t {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        // Shifted down, the mask is also the channel's largest value, which scales it to 0..255.
        // For a 5-bit red with mask 0xf800 the shift is 11 and max 31, so 31 becomes 255 and 16
        // becomes 131.
        const unsigned long max = mask >> shift;
        return static_cast<uint8_t>(((p & mask) >> shift) * 255 / max);
      };
      dst[x * 4 + 0] = channel(img->blue_mask);
      dst[x * 4 + 1] = channel(img->green_mask);
      dst[x * 4 + 2] = channel(img->red_mask);
      dst[x * 4 + 3] = 255;
    }
  }
  return out;
}

void grabInto(Display* d, Window w, int x, int y, int width, int height, int32_t maxW, int32_t maxH,
              CaptureSource& s) {
  // On an empty rectangle or a failed grab the source keeps an empty thumbnail, and the caller may
  // still list it.
  if (width <= 0 || height <= 0) return;
  XImage* img = XGetImage(d, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  // XGetImage fails, for one, on a window that reaches past the edge of the screen; countError
  // takes the error and the result is null.
  if (!img) return;
  const std::vector<uint8_t> px = bgrxOf(img);
  XDestroyImage(img);
  // bgrxOf leaves no gap between rows, so the stride is exactly width * 4.
  RgbaImage t = fitToBox(px.data(), width, height, width * 4, maxW, maxH);
  s.thumbWidth = t.width;
  s.thumbHeight = t.height;
  s.thumb = std::move(t.rgba);
}

// A property as a list of 32-bit items (Xlib hands them over as longs).
std::vector<unsigned long> cardinals(Display* d, Window w, Atom prop, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  // The length is in units of 32 bits, so 1 << 22 allows 16 MiB, room for large icon sets. A
  // property that is absent, of another type or of another format gives an empty list.
  if (XGetWindowProperty(d, w, prop, 0, 1 << 22, False, type, &actual, &format, &n, &after, &data) == Success &&
      data && format == 32)
    out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + n);
  if (data) XFree(data);
  return out;
}

std::string textProperty(Display* d, Window w, Atom prop, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  // 4096 units of 32 bits are 16,384 bytes. A longer text is cut there, perhaps within a
  // character, which cleanTitle then replaces.
  if (XGetWindowProperty(d, w, prop, 0, 4096, False, type, &actual, &format, &n, &after, &data) == Success && data &&
      format == 8)
    out.assign(reinterpret_cast<char*>(data), n);
  if (data) XFree(data);
  return out;
}

std::string windowTitle(Display* d, Window w) {
  // The UTF-8 title comes first. The older WM_NAME may be in another encoding, and cleanTitle
  // replaces whatever in it is not valid UTF-8.
  std::string t = textProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False));
  if (t.empty()) t = textProperty(d, w, XA_WM_NAME, AnyPropertyType);
  return cleanTitle(t);
}

// The window's own icon (_NET_WM_ICON), the size nearest above 32 (or the largest), drawn at 32 by 32.
void iconInto(Display* d, Window w, CaptureSource& s) {
  const std::vector<unsigned long> v = cardinals(d, w, XInternAtom(d, "_NET_WM_ICON", False), XA_CARDINAL);
  // best holds the offset of the chosen icon's width; v.size() means none has been chosen yet.
  size_t best = v.size();
  unsigned long bw = 0, bh = 0;
  for (size_t i = 0; i + 2 <= v.size();) {
    const unsigned long iw = v[i], ih = v[i + 1];
    // Each icon is its width, its height and then width * height pixels. The limit of 4096 keeps
    // the product small, and a size that does not fit the remaining data ends the walk with the
    // best icon so far.
    if (iw == 0 || ih == 0 || iw > 4096 || ih > 4096 || i + 2 + iw * ih > v.size()) break;
    // For widths 16, 48, 32 and 64 the choice goes from 16 to 48 to 32 and stays there. With 16
    // and 24 alone it ends at 24, the largest.
    const bool better = best == v.size() || (iw >= 32 && (bw < 32 || iw < bw)) || (bw < 32 && iw > bw);
    if (better) {
      best = i;
      bw = iw;
      bh = ih;
    }
    i += 2 + iw * ih;
  }
  if (best == v.size()) return;
  const unsigned long* argb = v.data() + best + 2;
  bool anyAlpha = false;
  // Some icons leave the alpha byte at 0 throughout. Taken literally they would be invisible, so
  // such an icon is drawn opaque.
  for (unsigned long k = 0; k < bw * bh; ++k) anyAlpha = anyAlpha || ((argb[k] >> 24) & 0xff) != 0;
  s.iconWidth = s.iconHeight = 32;
  s.icon.resize(32 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Picks the nearest source pixel in each direction: with a width of 48, column 2 reads
      // source column 3. An icon that is not square is stretched to 32 by 32.
      const unsigned long p = argb[(static_cast<unsigned long>(y) * bh / 32) * bw + static_cast<unsigned long>(x) * bw / 32];
      uint8_t* o = &s.icon[static_cast<size_t>(y * 32 + x) * 4];
      o[0] = static_cast<uint8_t>(p >> 16);
      o[1] = static_cast<uint8_t>(p >> 8);
      o[2] = static_cast<uint8_t>(p);
      o[3] = anyAlpha ? static_cast<uint8_t>(p >> 24) : 255;
    }
}

bool hasAtom(const std::vector<unsigned long>& list, Atom a) {
  return std::find(list.begin(), list.end(), static_cast<unsigned long>(a)) != list.end();
}

// Windows an operator would capture: shown, not minimised, not owned by another, not a tool, menu,
// dock or desktop, titled, at least 40 by 40.
bool capturable(Display* d, Window w, XWindowAttributes& a) {
  // The attributes stay in a for the caller, which takes the size of the grab from them.
  // Override-redirect windows are those that bypass the window manager, such as menus and
  // tooltips.
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.override_redirect) return false;
  Window owner = None;
  if (XGetTransientForHint(d, w, &owner) && owner != None) return false;
  // A window without a state or type property gives empty lists and passes both tests, so windows
  // that set no hints are still offered.
  const auto state = cardinals(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM);
  if (hasAtom(state, XInternAtom(d, "_NET_WM_STATE_HIDDEN", False))) return false;
  const auto types = cardinals(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM);
  for (const char* t : {"_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_TOOLBAR",
                        "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_SPLASH",
                        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                        "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION"})
    if (hasAtom(types, XInternAtom(d, t, False))) return false;
  return a.width >= 40 && a.height >= 40;
}

// Top-level client windows, topmost first: the window manager's stacking list where one runs, else
// the root's children (a window manager's frame stands for the client inside it).
std::vector<Window> topLevels(Display* d) {
  const Window root = DefaultRootWindow(d);
  std::vector<unsigned long> list =
      cardinals(d, root, XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW);
  std::vector<Window> out;
  if (!list.empty()) {
    // The stacking list runs from bottom to top, so it is walked backwards.
    for (auto it = list.rbegin(); it != list.rend(); ++it) out.push_back(static_cast<Window>(*it));
    return out;
  }
  Window r = None, parent = None, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, root, &r, &parent, &kids, &n)) return out;
  const Atom wmState = XInternAtom(d, "WM_STATE", False);
  // XQueryTree also returns children from bottom to top. Testing before the decrement makes the
  // unsigned loop end properly and skips it when n is 0.
  for (unsigned i = n; i-- > 0;) {
    Window w = kids[i];
    // Window managers put WM_STATE on the client and not on their frame. A child without it is
    // therefore searched one level down for the client; if none is found, the child itself stays
    // in the list.
    if (cardinals(d, w, wmState, wmState).empty()) {
      Window r2 = None, p2 = None, *inner = nullptr;
      unsigned m = 0;
      if (XQueryTree(d, w, &r2, &p2, &inner, &m))
        for (unsigned j = 0; j < m; ++j)
          if (!cardinals(d, inner[j], wmState, wmState).empty()) w = inner[j];
      if (inner) XFree(inner);
    }
    out.push_back(w);
  }
  if (kids) XFree(kids);
  return out;
}

}  // namespace

// Gives the order in which heads are listed: head 0 first wherever it stands, the rest from left
// to right. Left edges of 1920, 0 and -1280 give 0, 2, 1.
std::vector<size_t> screenOrder(const std::vector<int32_t>& lefts) {
  std::vector<size_t> order(lefts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stable, so heads with the same left edge, such as two stacked ones, keep the order they came
  // in.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if ((a == 0) != (b == 0)) return a == 0;
    return lefts[a] < lefts[b];
  });
  return order;
}

RgbaImage scaleToThumbnail(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t maxWidth,
                           int32_t maxHeight) {
  if (!pixels || width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0) return {};
  // The 1.0 keeps small pictures from being enlarged. 1920x1080 in a box of 320x200 takes the
  // scale 1/6 and becomes 320x180.
  const double scale = std::min({1.0, static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height});
  const int32_t W = std::max(1, static_cast<int32_t>(width * scale + 0.5));
  const int32_t H = std::max(1, static_cast<int32_t>(height * scale + 0.5));
  return sampleInto(pixels, width, height, stride, W, H);
}

RgbaImage fitToBox(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t maxWidth,
                   int32_t maxHeight) {
  if (!pixels || width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0) return {};
  // Without an upper limit of 1 a small picture grows to the box: 200x50 in 320x180 takes the
  // scale 1.6 and becomes 320x80, where scaleToThumbnail would leave it as it is.
  const double scale = std::min(static_cast<double>(maxHeight) / std::max(height, 1),
                                static_cast<double>(maxWidth) / std::max(width, 1));
  const int32_t W = std::max(1, static_cast<int32_t>(width * scale));
  // A very flat picture would round to no rows: 4000x1 in 320x180 has the scale 0.08, and this
  // keeps one row.
  const int32_t H = std::max(1, static_cast<int32_t>(height * scale));
  return sampleInto(pixels, width, height, stride, W, H);
}

// The result is valid UTF-8 whatever bytes come in. Control characters become spaces, so a title
// stays on one line, and good sequences are copied unchanged.
std::string cleanTitle(const std::string& raw) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
  const size_t n = raw.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
      ++i;
      continue;
    }
    // The lead byte gives the length of the sequence. Stray continuation bytes and leads that
    // cannot occur in UTF-8, such as 0xc0 or 0xf5, give 0 and are replaced.
    size_t len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xc0) == 0x80;
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
    if (ok && len == 3) ok = !(c == 0xe0 && s[i + 1] < 0xa0) && !(c == 0xed && s[i + 1] >= 0xa0);
    if (ok && len == 4) ok = !(c == 0xf0 && s[i + 1] < 0x90) && !(c == 0xf4 && s[i + 1] >= 0x90);
    // Only one byte is skipped, so the text after it is kept: "a", 0xe9, "b" becomes "a", U+FFFD,
    // "b" and does not lose the b.
    if (!ok) {
      out += "\xef\xbf\xbd";
      ++i;
      continue;
    }
    out.append(raw, i, len);
    i += len;
  }
  return out;
}

std::vector<CaptureSource> listScreens(int32_t maxWidth, int32_t maxHeight, const std::string& display) {
  XSession x(display);
  std::vector<CaptureSource> out;
  if (!x.d) return out;
  struct Head {
    int x, y, w, h;
  };
  std::vector<Head> heads;
  int n = 0;
  int eventBase = 0, errorBase = 0;
  XineramaScreenInfo* info = nullptr;
  // Xinerama describes the heads of one large root window, which is why each grab below reads the
  // root at the head's own origin.
  if (XineramaQueryExtension(x.d, &eventBase, &errorBase) && XineramaIsActive(x.d))
    info = XineramaQueryScreens(x.d, &n);
  for (int i = 0; info && i < n; ++i)
    heads.push_back({info[i].x_org, info[i].y_org, info[i].width, info[i].height});
  if (info) XFree(info);
  // Without Xinerama, or when it names no heads, the whole default screen counts as one.
  if (heads.empty()) {
    const int s = DefaultScreen(x.d);
    heads.push_back({0, 0, DisplayWidth(x.d, s), DisplayHeight(x.d, s)});
  }
  std::vector<int32_t> lefts;
  for (const Head& h : heads) lefts.push_back(h.x);
  for (size_t i : screenOrder(lefts)) {
    const Head& h = heads[i];
    CaptureSource s;
    // Ids and names follow the sorted position and not Xinerama's index, so they change when the
    // heads are arranged otherwise. The id counts from 0 and the name from 1.
    s.id = "screen:" + std::to_string(out.size());
    s.name = "Screen " + std::to_string(out.size() + 1);
    grabInto(x.d, DefaultRootWindow(x.d), h.x, h.y, h.w, h.h, maxWidth, maxHeight, s);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<CaptureSource> listWindows(int32_t maxWidth, int32_t maxHeight, const std::string& display) {
  XSession x(display);
  std::vector<CaptureSource> out;
  if (!x.d) return out;
  for (Window w : topLevels(x.d)) {
    XWindowAttributes a{};
    if (!capturable(x.d, w, a)) continue;
    CaptureSource s;
    s.name = windowTitle(x.d, w);
    if (s.name.empty()) continue;
    s.id = "window:" + std::to_string(static_cast<unsigned long>(w));
    // Taken before the grab, so that only errors raised by this window's own reads are compared
    // below.
    const int before = gErrors;
    grabInto(x.d, w, 0, 0, a.width, a.height, maxWidth, maxHeight, s);
    iconInto(x.d, w, s);
    // Without this round trip an error for this window could arrive only after the comparison.
    XSync(x.d, False);
    // Closed while it was read: it is no longer there to capture.
    if (gErrors != before && !XGetWindowAttributes(x.d, w, &a)) continue;
    out.push_back(std::move(s));
  }
  return out;
}

// Brings both entry forms to the same shape: a plain string gets an empty "formats" list, and each
// result has a string "name", which listCameras relies on.
json fakeVideoDevices() {
  const json doc = readFakeDevices();
  json out = json::array();
  if (!doc.is_object() || !doc.contains("video") || !doc["video"].is_array()) return out;
  for (const json& e : doc["video"]) {
    if (e.is_string()) out.push_back({{"name", e}, {"formats", json::array()}});
    else if (e.is_object() && e.contains("name") && e["name"].is_string())
      out.push_back({{"name", e["name"]}, {"formats", e.contains("formats") ? e["formats"] : json::array()}});
  }
  return out;
}

std::vector<std::string> listVideoDevices() {
  const json doc = readFakeDevices();
  // An object without a "video" member gives no names; the real cameras are asked only when the
  // document is null.
  if (!doc.is_null()) return namesOf(doc.is_object() && doc.contains("video") ? doc["video"] : json());
  std::vector<std::string> out;
  // These are the drivers' names as they come, so two cameras of one model appear twice under the
  // same name.
  for (const DeviceEntry& e : listCameras()) out.push_back(e.name);
  return out;
}

// With descriptions, "* alsa_input.usb-Mic [USB Mic]" gives "USB Mic", otherwise
// "alsa_input.usb-Mic". An entry without a description falls back to its name.
std::vector<std::string> parseSourceListing(const std::string& text, bool descriptions) {
  std::vector<std::string> out;
  for (std::string line : outputLines(text)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Entries are indented by two, the default one marked "* ".
    if (line.rfind("* ", 0) != 0 && line.rfind("  ", 0) != 0) continue;
    line = line.substr(2);
    std::string description;
    const size_t desc = line.find(" [");
    if (desc != std::string::npos) {
      // The last bracket closes the description, so one with brackets of its own, as in "Mic
      // [front]", stays whole. Nothing between the brackets counts as no description.
      const size_t close = line.rfind(']');
      if (close != std::string::npos && close > desc + 2) description = line.substr(desc + 2, close - desc - 2);
      line.resize(desc);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    const size_t lead = line.find_first_not_of(' ');
    if (lead == std::string::npos) continue;
    line = line.substr(lead);
    // PulseAudio gives each output a ".monitor" source that carries what is being played. The test
    // looks at the source's name, so it works even when the description is what gets listed.
    if (line.size() >= 8 && line.compare(line.size() - 8, 8, ".monitor") == 0) continue;
    if (line == "null") continue;  // ALSA's sink of nothing is no input
    out.push_back(descriptions && !description.empty() ? description : line);
  }
  return out;
}

// Keeps the names that point at a card. Plain aliases such as "default" are dropped, while
// "default:CARD=PCH" stays because of its "CARD=".
std::vector<std::string> alsaCaptureDevices(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names)
    if (n.rfind("hw:", 0) == 0 || n.rfind("plughw:", 0) == 0 || n.find("CARD=") != std::string::npos) out.push_back(n);
  return out;
}

std::vector<std::string> listAudioInputs(const std::string& ffmpeg) {
  const json doc = readFakeDevices();
  if (!doc.is_null()) return namesOf(doc.is_object() && doc.contains("audio") ? doc["audio"] : json());
  // ALSA is asked only when PulseAudio gives no names, so the two are never mixed in one list.
  // Each child has 8 seconds, which bounds the whole call at roughly 16 when both hang.
  for (const char* system : {"pulse", "alsa"}) {
    const ChildOutput r = runChildCollect({ffmpeg, "-hide_banner", "-sources", system}, std::chrono::seconds(8));
    if (!r.started || r.timedOut) continue;
    // The mixer captures a microphone through the sound layer, which names a PulseAudio source by its
    // description ("USB Mic"), never by the source's name ("alsa_input.usb-Mic"): the list offers what
    // the capture finds, which is also what the operator recognises.
    const bool pulse = std::string(system) == "pulse";
    std::vector<std::string> names = parseSourceListing(r.text, pulse);
    if (!pulse) names = alsaCaptureDevices(names);
    if (!names.empty()) return names;
  }
  return {};
}

}  // namespace tavonel::platform

/*
 * Reads the argument list in one pass from left to right, splitting each switch into a name and a
 * value and storing the value under that name. A repeated switch replaces its earlier value,
 * unknown switches are ignored, and the first unreadable one ends the pass with a failure.
 */
#include "gfx/options.h"

#include <algorithm>
#include <charconv>

#include "sys/split.h"

namespace gfx {

namespace {

// The number must fill the whole text, so "", "30fps" and values too large for an int fail, and
// out then keeps its old value.
bool readInt(const std::string& s, int& out) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  out = v;
  return true;
}

}  // namespace

sys::Result<Options> parseOptions(const std::vector<std::string>& args) {
  using R = sys::Result<Options>;
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (a.rfind("--", 0) != 0) continue;  // stray words are left alone, as a browser's own switches are
    std::string name = a.substr(2), value;
    auto eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else if (name == "page" || name == "width" || name == "height" || name == "fps" || name == "cache" ||
               name == "log" || name == "logos" || name == "titles") {
      // Only the names listed above take the next argument; after an unknown switch without "=",
      // the next word is looked at by itself.
      if (i + 1 >= args.size()) return R::fail("The switch --" + name + " needs a value.");
      value = args[++i];
    }
    if (name == "page") o.page = value;
    else if (name == "cache") o.cache = value;
    else if (name == "log") o.log = value;
    else if (name == "logos") o.logos = sys::splitNonEmpty(value, '|');
    else if (name == "titles") o.titles = sys::splitNonEmpty(value, '|');
    else if (name == "width" || name == "height" || name == "fps") {
      int v = 0;
      if (!readInt(value, v)) return R::fail("The switch --" + name + " needs a whole number, not \"" + value + "\".");
      // Out-of-range numbers are pulled to the nearest limit, not refused: --width=100 gives 320
      // and --fps=0 gives 1.
      if (name == "width") o.width = std::clamp(v, kMinWidth, kMaxWidth);
      else if (name == "height") o.height = std::clamp(v, kMinHeight, kMaxHeight);
      else o.fps = std::clamp(v, 1, 60);
    }
  }
  if (o.page.empty()) return R::fail("The switch --page is missing: the renderer needs its host page.");
  return R::ok(std::move(o));
}

}  // namespace gfx

/*
 * Turns a stored input description into an Input record and checks the text of test graphs before
 * it is used as FFmpeg input. readInput fills the members common to all kinds, lets the row of the
 * kind fill the rest, and then looks for the media file, since only the row's reader sets its
 * path. testGraphText takes a graph apart, holds each part against the two constant tables through
 * valueFits, and joins the accepted parts again; testGraphIsSound goes through it, so a refused
 * graph is never reported as sound.
 */
#include "app/session/input.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/session/files.h"
#include "app/session/kinds.h"
#include "app/session/session_doc.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"

namespace tavonel {
namespace {

using nlohmann::json;

// A local file that cannot be found or read. Addresses ("scheme://") are not files: a web media
// file is reached over the network, so its absence cannot be told from here.
bool localFileMissing(const std::string& path) {
  if (path.find("://") != std::string::npos) return false;
  try {
    std::error_code ec;
    // An error while asking counts as missing too; the error_code form reports it without
    // throwing.
    return !std::filesystem::exists(pathFromUtf8(path), ec) || ec;
  } catch (const std::exception&) {
    return true;  // not valid UTF-8: no file can have that name
  }
}

// --- test graphs -------------------------------------------------------------------------------

enum class Value { Number, Size, Rate, Colour, Layout };

struct Generator {
  const char* name;
  bool audio;
  Value positional;  // what a bare first value (no key) means, when the generator takes one
  bool hasPositional;
};

// Where the last member is false, the positional kind is only a filler and is not consulted. With
// true, a bare first value is allowed, as in "color=red" or "sine=440".
const Generator kGenerators[] = {
    {"testsrc", false, Value::Number, false},     {"testsrc2", false, Value::Number, false},
    {"smptebars", false, Value::Number, false},   {"smptehdbars", false, Value::Number, false},
    {"rgbtestsrc", false, Value::Number, false},  {"yuvtestsrc", false, Value::Number, false},
    {"pal75bars", false, Value::Number, false},   {"pal100bars", false, Value::Number, false},
    {"color", false, Value::Colour, true},        {"sine", true, Value::Number, true},
    {"anullsrc", true, Value::Number, false},     {"anoisesrc", true, Value::Number, false},
};

struct Option {
  const char* key;
  bool audio;  // for audio generators (else video)
  Value value;
};

// The key alone does not identify a row: "r" is a frame rate for video and a sample rate for
// audio, and "color" is a picture colour or a noise colour. Lookups must match the audio flag as
// well.
const Option kOptions[] = {
    {"size", false, Value::Size},          {"s", false, Value::Size},
    {"rate", false, Value::Rate},          {"r", false, Value::Rate},
    {"duration", false, Value::Number},    {"d", false, Value::Number},
    {"sar", false, Value::Rate},           {"decimals", false, Value::Number},
    {"n", false, Value::Number},           {"alpha", false, Value::Number},
    {"color", false, Value::Colour},       {"c", false, Value::Colour},
    {"frequency", true, Value::Number},    {"f", true, Value::Number},
    {"beep_factor", true, Value::Number},  {"b", true, Value::Number},
    {"sample_rate", true, Value::Number},  {"r", true, Value::Number},
    {"duration", true, Value::Number},     {"d", true, Value::Number},
    {"samples_per_frame", true, Value::Number},
    {"nb_samples", true, Value::Number},   {"n", true, Value::Number},
    {"amplitude", true, Value::Number},    {"a", true, Value::Number},
    {"seed", true, Value::Number},
    {"channel_layout", true, Value::Layout}, {"cl", true, Value::Layout},
    {"color", true, Value::Layout},        {"colour", true, Value::Layout},
};

// Accepts a sign, digits and one dot: "-.5" and "10." pass, while ".", "1e3" and text over 24
// characters fail.
bool isNumber(const std::string& t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  size_t digits = 0, dots = 0;
  for (; i < t.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(t[i]))) ++digits;
    else if (t[i] == '.' && dots == 0) ++dots;
    else return false;
  }
  return digits > 0 && t.size() <= 24;
}

// Nine digits at most, so the value stays below 1000000000 and fits a 32-bit integer.
bool isUnsigned(const std::string& t) {
  return !t.empty() && t.size() <= 9 &&
         std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Splits at the first "x", so "1920x1080" passes and "1920x1080x2" fails on its second half.
bool isSize(const std::string& t) {
  const size_t x = t.find('x');
  return x != std::string::npos && isUnsigned(t.substr(0, x)) && isUnsigned(t.substr(x + 1));
}

// Takes a plain number such as "29.97" or a fraction such as "30000/1001". Reading t[0] is fine
// because isNumber has already refused empty text.
bool isRate(const std::string& t) {
  const size_t slash = t.find('/');
  if (slash == std::string::npos) return isNumber(t) && t[0] != '-';
  return isUnsigned(t.substr(0, slash)) && isUnsigned(t.substr(slash + 1));
}

bool isColour(const std::string& t) {
  std::string c = t;
  if (const size_t at = c.find('@'); at != std::string::npos) {
    if (!isNumber(c.substr(at + 1)) || c[at + 1] == '-') return false;
    c = c.substr(0, at);
  }
  if (c.empty() || c.size() > 32) return false;
  size_t start = 0;
  if (c[0] == '#') start = 1;
  else if (c.size() > 2 && c[0] == '0' && (c[1] == 'x' || c[1] == 'X')) start = 2;
  // With a "#" or "0x" prefix exactly 6 or 8 hex digits must follow. Without one only letters
  // pass, and the name is not looked up in a list.
  if (start > 0) {
    const size_t n = c.size() - start;
    return (n == 6 || n == 8) &&
           std::all_of(c.begin() + static_cast<long>(start), c.end(), [](unsigned char ch) { return std::isxdigit(ch); });
  }
  return std::all_of(c.begin(), c.end(), [](unsigned char ch) { return std::isalpha(ch); });
}

// One list serves both channel layouts and noise colours, because the audio options for both carry
// Value::Layout.
bool isLayout(const std::string& t) {
  static const char* kLayouts[] = {"mono", "stereo", "white", "pink", "brown", "blue", "violet", "velvet"};
  return std::any_of(std::begin(kLayouts), std::end(kLayouts), [&](const char* l) { return t == l; });
}

bool valueFits(Value kind, const std::string& v) {
  switch (kind) {
    case Value::Number: return isNumber(v);
    case Value::Size: return isSize(v);
    case Value::Rate: return isRate(v);
    case Value::Colour: return isColour(v);
    case Value::Layout: return isLayout(v);
  }
  return false;
}

// Empty parts are kept: "a::b" gives three parts and empty text gives one. That is how
// testGraphText notices a stray or trailing colon, as an empty value fits no kind.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

// For " color=red:s=640x360 " the name is "color", "red" fits its positional colour, "s" is a
// video size, and "color=red:s=640x360" comes back. One bad parameter refuses the whole graph.
// Commas, semicolons and brackets fit neither a listed name nor any value check, so no further
// filter can be chained on.
std::string testGraphText(const std::string& graph) {
  const std::string g = trimSpace(graph);
  if (g.empty() || g.size() > 512) return {};
  const size_t eq = g.find('=');
  const std::string name = g.substr(0, eq);
  const Generator* gen = nullptr;
  for (const Generator& candidate : kGenerators) {
    if (name == candidate.name) gen = &candidate;
  }
  if (!gen) return {};
  if (eq == std::string::npos) return name;

  std::string out = name;
  // The first parameter is joined to the name with "=", the later ones with ":".
  char sep = '=';
  const std::vector<std::string> params = split(g.substr(eq + 1), ':');
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string& p = params[i];
    const size_t keyEnd = p.find('=');
    if (keyEnd == std::string::npos) {
      // Only the first parameter may be a bare value, and only where the generator takes one.
      if (i != 0 || !gen->hasPositional || !valueFits(gen->positional, p)) return {};
      out += sep + p;
    } else {
      // Cut at the first "="; a second one stays in the value, where every check refuses it.
      const std::string key = p.substr(0, keyEnd), value = p.substr(keyEnd + 1);
      bool ok = false;
      for (const Option& o : kOptions) {
        if (o.audio == gen->audio && key == o.key && valueFits(o.value, value)) ok = true;
      }
      if (!ok) return {};
      out += sep + key + "=" + value;
    }
    sep = ':';
  }
  return out;
}

// False means either a picture generator or a refused graph; only testGraphText tells these apart.
bool testGraphIsSound(const std::string& graph) {
  const std::string g = testGraphText(graph);
  if (g.empty()) return false;
  const std::string name = g.substr(0, g.find('='));
  for (const Generator& candidate : kGenerators)
    if (name == candidate.name) return candidate.audio;
  return false;
}

std::string refusedTestGraph(const std::string& graph) {
  // The document's own text, shown: printable characters only, and not more than a line of it.
  constexpr size_t kShown = 60;
  std::string shown;
  for (const char c : trimSpace(graph)) {
    // Tested before adding, so a text of exactly 60 characters is shown whole and the 61st brings
    // the ellipsis.
    if (shown.size() >= kShown) {
      shown += "\xE2\x80\xA6";
      break;
    }
    shown += c >= 0x20 && c < 0x7f ? c : '?';
  }
  return "its test picture \"" + shown + "\" is not one this program makes";
}

uint32_t pictureDelayMs(const nlohmann::json& settings) {
  const double ms = jsonNum(settings, "videoDelayMs", 0);
  // Written as a negation so that NaN also gives 0. The cap is applied before rounding, which
  // keeps the cast in range: 12000 gives 10000, 249.6 gives 250.
  if (!(ms > 0)) return 0;
  return static_cast<uint32_t>(std::lround(std::min(ms, double(kMaxPictureDelayMs))));
}

Input readInput(const json& value, int position, const InputBuilders& b) {
  Input in;
  in.settings = value.is_object() ? value : json::object();
  // Refers to the record's own copy, so it stays valid while the row's reader fills in the other
  // members.
  const json& s = in.settings;
  in.num = position + 1;
  in.id = jsonStr(s, "id");
  in.kind = jsonStr(s, "kind");
  in.name = jsonStr(s, "name");
  in.loop = jsonBool(s, "loop", true);
  in.sourceId = newSourceId();

  // The row is chosen by the stored kind before its reader may change in.kind. A kind without a
  // reader leaves the input without a source.
  if (const auto read = kindOf(in.kind).read) read(in, s, b);
  else in.hasSource = false;

  // hasSource stays true for a missing file; opensSource() combines both flags, so the two cases
  // can still be told apart.
  if (in.hasSource && !in.mediaPath.empty() && localFileMissing(in.mediaPath)) {
    in.mediaMissing = true;
    in.playing = false;
  }
  // Done after the row's reader, so an unnamed input takes the kind it became, not the stored one.
  if (in.name.empty()) in.name = in.kind.empty() ? "Input" : in.kind;
  return in;
}

}  // namespace tavonel

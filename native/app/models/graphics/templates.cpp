/*
 * Supplies the built-in library entries, turns a library entry into a new graphic item, ranks
 * categories and fills field values into template text. An item is built in layers: common keys,
 * then the defaults of its kind or the contents of its template definition, then the entry's
 * preset, each overriding the one before. Text filling copies plain stretches with "{id}" replaced
 * and hands each "[[...]]" to a small recursive parser, whose result is written back as a short
 * number. The functions share no state.
 */
#include "app/models/graphics/templates.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/models/graphics/document.h"
#include "app/shell/json_read.h"

namespace tavonel::graphics {

using nlohmann::json;

namespace {

// The preset need hold only what should override kindDefaults("shape"): the rectangle gives no
// opacity and so gets 100 from there.
json shape(const char* shortName, const char* name, const char* description, json preset) {
  return {{"id", std::string("builtin:") + shortName}, {"builtin", "shape"}, {"name", name},
          {"category", "Shapes"}, {"description", description}, {"preset", std::move(preset)}};
}

// Has no preset, so the item takes its kind's defaults unchanged unless the caller adds one, as
// the countdown does.
json kind(const char* shortName, const char* kindName, const char* name, const char* category,
          const char* description) {
  return {{"id", std::string("builtin:") + shortName}, {"builtin", kindName}, {"name", name},
          {"category", category}, {"description", description}};
}

}  // namespace

json builtinShapes() {
  json list = json::array();
  list.push_back(shape("shape-rect", "Rectangle", "A plain box in one colour.",
                       {{"shape", "rect"}, {"width", 40}, {"height", 20}, {"color", "#14b8a6"}}));
  list.push_back(shape("shape-rounded", "Rounded bar", "A bar with soft corners, for behind a title.",
                       {{"shape", "rounded"}, {"width", 60}, {"height", 10}, {"radius", 24}, {"color", "#0c0f14"},
                        {"opacity", 85}}));
  list.push_back(shape("shape-ellipse", "Ellipse", "A circle or an oval.",
                       {{"shape", "ellipse"}, {"width", 20}, {"height", 36}, {"color", "#f0a43a"}}));
  list.push_back(shape("shape-triangle", "Triangle", "A triangle pointing up.",
                       {{"shape", "triangle"}, {"width", 20}, {"height", 30}, {"color", "#4c9aff"}}));
  list.push_back(shape("shape-diamond", "Diamond", "A square standing on its corner.",
                       {{"shape", "diamond"}, {"width", 18}, {"height", 32}, {"color", "#e5484d"}}));
  list.push_back(shape("shape-gradient", "Gradient bar", "A bar that fades from one colour to another.",
                       {{"shape", "rounded"}, {"fillMode", "gradient"}, {"color", "#14b8a6"},
                        {"color2", "#4c9aff"}, {"angle", 90}, {"width", 70}, {"height", 10}, {"radius", 8}}));
  list.push_back(kind("time", "time", "Live time", "Design", "The current time, updated every second."));
  // A second entry of kind "time": the preset changes the mode and enlarges the font from 48 to
  // 96, while colour, alignment and shadow still come from the kind's defaults.
  json countdown = kind("time-countdown", "time", "Countdown", "Design", "Counts down to zero from a set length.");
  countdown["preset"] = {{"mode", "countdown"}, {"minutes", 5}, {"fontSize", 96}, {"weight", "800"}, {"font", "mono"}};
  list.push_back(std::move(countdown));
  list.push_back(kind("text", "text", "Text", "Design", "A line or block of text."));
  list.push_back(kind("scroll", "scroll", "Scrolling text", "Design", "Text that crawls across the screen."));
  list.push_back(kind("logo", "logo", "Logo / bug", "Logos", "Your logo in a corner of the picture."));
  list.push_back(kind("pip", "pip", "Picture-in-picture", "Picture-in-picture", "Another input in a box over Program."));
  list.push_back(kind("comments", "comments", "Live comments", "Live comments", "Chat from your live streams on screen."));
  list.push_back(kind("bible", "bible", "Bible verse", "Bible", "The verse being read, with its reference."));
  return list;
}

// Also covers kinds that builtinShapes does not offer, such as "lower" and "ticker". An unknown
// kind gives an empty object, so the item gains nothing but its type.
json kindDefaults(std::string_view k) {
  if (k == "shape")
    return {{"shape", "rounded"}, {"fillMode", "solid"}, {"color", "#14b8a6"}, {"color2", "#0f766e"},
            {"angle", 90},        {"width", 40},         {"height", 12},        {"radius", 16},
            {"opacity", 100},     {"stroke", false},     {"strokeColor", "#ffffff"}, {"strokeWidth", 3}};
  if (k == "time")
    return {{"mode", "time"}, {"hours", ""},      {"minutes", 5},       {"font", "sans"}, {"weight", "700"},
            {"fontSize", 48}, {"color", "#ffffff"}, {"align", "center"}, {"shadow", true}};
  if (k == "scroll")
    return {{"text", "Add your headlines here \u2022 They crawl across the screen"},
            {"direction", "left"}, {"speed", 120}, {"width", 70}, {"font", "sans"}, {"weight", "600"},
            {"fontSize", 36}, {"color", "#ffffff"}, {"sepColor", "#14b8a6"}, {"shadow", true}};
  if (k == "text")
    return {{"text", "Your text"}, {"font", "sans"},     {"weight", "700"},  {"fontSize", 64},
            {"color", "#ffffff"},  {"align", "center"},  {"valign", "middle"}, {"lineHeight", 1.2},
            {"uppercase", false},  {"shadow", true},     {"bg", false},     {"bgColor", "#0c0f14"},
            {"bgOpacity", 75},     {"padding", 24},      {"radius", 12}};
  if (k == "lower")
    return {{"line1", "Name Surname"}, {"line2", "Title or role"}, {"style", "bar"}, {"align", "left"},
            {"accent", "#14b8a6"}};
  if (k == "title")
    return {{"line1", "Title"}, {"line2", ""}, {"bg", "gradient"}, {"accent", "#14b8a6"}};
  if (k == "ticker")
    return {{"label", "LIVE"}, {"text", "Add your headlines here"}, {"speed", 120}, {"accent", "#e5484d"}};
  if (k == "clock")
    return {{"mode", "time"}, {"hours", ""}, {"minutes", 5}, {"label", ""}, {"corner", "tr"}, {"accent", "#14b8a6"}};
  if (k == "vset")
    return {{"layout", "double"}, {"bg", "news"}, {"bgColor", "#0c0f14"}, {"frameWidth", 4},
            {"frame", "#ffffff"}, {"labels", true}, {"accent", "#14b8a6"}, {"sources", json::array()},
            {"names", json::array()}};
  if (k == "comments")
    return {{"mode", "lower"}, {"side", "right"}, {"width", 28}, {"bg", "translucent"}, {"header", "Live chat"},
            {"rotateSecs", 6}, {"maxShown", 5}, {"textScale", 1}, {"accent", "#14b8a6"}, {"showBadges", true},
            {"platforms", "all"}, {"filterMode", "all"}, {"hideLinks", true}, {"minLen", 0}, {"blockWords", ""}};
  if (k == "bible")
    return {{"name", "Bible"},   {"layout", "lower"}, {"theme", "midnight"},   {"font", "serif"},
            {"textScale", 1},    {"lines", 3},        {"align", "left"},       {"showVersion", true},
            {"bg", "theme"},     {"anim", "slide"},   {"animMs", 550},         {"duration", 0}};
  if (k == "logo") return {{"size", 10}, {"corner", "tr"}, {"opacity", 100}, {"src", ""}};
  if (k == "pip") return {{"size", 30}, {"corner", "br"}, {"border", false}, {"accent", "#ffffff"}, {"inputId", ""}};
  return json::object();
}

json builtinTemplates(const json& entry, const std::function<std::string()>& newId) {
  // An entry that is not an object still yields this base with a fresh id, but without a "type".
  json item = {{"id", newId()}, {"dx", 0}, {"dy", 0}, {"scale", 1}, {"animMs", 450}, {"slot", nullptr}};
  if (!entry.is_object()) return item;
  const auto builtin = entry.find("builtin");
  const auto def = entry.find("def");
  if (builtin != entry.end() && builtin->is_string()) {
    const std::string k = builtin->get<std::string>();
    item["type"] = k;
    const json defaults = kindDefaults(k);
    // Overrides the base where names meet: a Bible item ends with animMs 550, not 450.
    for (const auto& [key, value] : defaults.items()) item[key] = value;
  } else if (def != entry.end() && def->is_object()) {
    item["type"] = "template";
    item["name"] = jsonStringOr(*def, "name", "Template");
    item["tplId"] = jsonStringOr(*def, "id", jsonStr(entry, "id"));
    // A full copy, so the item keeps its layers and fields even if the library is scanned again or
    // the file disappears.
    item["tpl"] = *def;
    json fields = json::object();
    const auto list = def->find("fields");
    if (list != def->end() && list->is_array())
      for (const json& f : *list) {
        if (!f.is_object()) continue;
        const auto d = f.find("default");
        // The default keeps its JSON type, so a numeric default stays a number; a field without
        // one starts as empty text.
        fields[jsonStr(f, "id")] = d != f.end() ? *d : json("");
      }
    item["fields"] = std::move(fields);
    item["anim"] = jsonStringOr(*def, "anim", "slide");
    item["animMs"] = gfxNum(*def, "animMs", 500);
    const double hold = gfxNum(*def, "holdMs", 0);
    // Milliseconds become seconds with one decimal: 4250 / 100 = 42.5, rounded to 43, gives 4.3.
    // Zero or a negative hold gives 0.
    item["duration"] = hold > 0 ? std::round(hold / 100) / 10 : 0.0;
  }
  const auto preset = entry.find("preset");
  // Runs last so the preset wins: the rectangle's height is 12 by default and 20 after this. It
  // applies to template entries as well.
  if (preset != entry.end() && preset->is_object())
    for (const auto& [key, value] : preset->items()) item[key] = value;
  return item;
}

// Lower ranks come first. An unlisted category gets 50, after the listed ones (0 to 11) but ahead
// of entries that could not load. The match is exact, including case.
int categoryRank(std::string_view category) {
  static constexpr std::string_view kOrder[] = {"Shapes",       "Design",   "Virtual sets", "Live comments",
                                                "Bible",        "Lower thirds", "Crawlers", "Timers",
                                                "Titles",       "Sports",   "Logos",        "Picture-in-picture"};
  if (category == "Could not load") return 999;
  // The bound must follow the length of kOrder when a category is added or removed.
  for (int i = 0; i < 12; ++i)
    if (kOrder[i] == category) return i;
  return 50;
}

namespace {

// The cast matters because isalnum is undefined for negative values, which bytes of UTF-8 text can
// be where char is signed.
bool idChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

// The length of "{id}" at `at` (id non-empty, of idChar), or 0 when there is none.
size_t placeholderAt(std::string_view text, size_t at, std::string_view& id) {
  // For "{name}!" at 0, id becomes "name" and the result is 6, the characters to skip. "{}" and
  // "{a b}" give 0 and leave id alone. The id is a view into text, so it lasts only as long as
  // that does.
  if (at >= text.size() || text[at] != '{') return 0;
  size_t end = at + 1;
  while (end < text.size() && idChar(text[end])) ++end;
  if (end == at + 1 || end >= text.size() || text[end] != '}') return 0;
  id = text.substr(at + 1, end - at - 1);
  return end - at + 1;
}

// An id without a value gives empty text, so its placeholder vanishes from the output.
std::string valueOf(const std::map<std::string, std::string>& values, std::string_view id) {
  const auto it = values.find(std::string(id));
  return it == values.end() ? std::string() : it->second;
}

// One pass: inserted values are not scanned again, so a value that itself contains "{x}" is shown
// literally. A brace that opens no placeholder is copied alone and the scan resumes right after
// it, so "{{a}" gives "{" and then the value of a.
void fillPlain(std::string_view text, const std::map<std::string, std::string>& values, std::string& out) {
  for (size_t i = 0; i < text.size();) {
    std::string_view id;
    if (const size_t n = placeholderAt(text, i, id)) {
      out += valueOf(values, id);
      i += n;
    } else {
      out += text[i++];
    }
  }
}

// Arithmetic over the template's own expression text; placeholders stand for numbers.
class Expression {
 public:
  // Keeps a view and a reference, so the text and the map must outlive the object. The position is
  // not reset, so each object serves one evaluation. The methods descend by precedence: sum,
  // product, unary, primary; each leaves at_ just past what it consumed, and a false from any of
  // them ends the whole evaluation.
  Expression(std::string_view text, const std::map<std::string, std::string>& values) : s_(text), values_(values) {}

  bool evaluate(double& result) {
    if (s_.size() > kMaxExpression) return false;
    if (!sum(result)) return false;
    skipBlanks();
    // Text left over is a failure: "2 3" reads 2 and stops at the 3. An overflow to infinity is
    // refused too.
    return at_ == s_.size() && std::isfinite(result);
  }

 private:
  void skipBlanks() {
    while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
  }
  // Folds from left to right, so 10-4-3 is 3. Operands come from product, which is why 2+3*4 gives
  // 14.
  bool sum(double& v) {
    if (!product(v)) return false;
    for (;;) {
      skipBlanks();
      if (at_ >= s_.size() || (s_[at_] != '+' && s_[at_] != '-')) return true;
      const char op = s_[at_++];
      double r = 0;
      if (!product(r)) return false;
      v = op == '+' ? v + r : v - r;
    }
  }
  bool product(double& v) {
    if (!unary(v)) return false;
    for (;;) {
      skipBlanks();
      if (at_ >= s_.size() || (s_[at_] != '*' && s_[at_] != '/' && s_[at_] != '%')) return true;
      const char op = s_[at_++];
      double r = 0;
      if (!unary(r)) return false;
      if (op == '*') {
        v *= r;
      } else {
        // Covers the remainder as well as division. An empty field counts as 0, so dividing by one
        // makes the expression fail rather than show infinity.
        if (r == 0) return false;
        // fmod takes the sign of the left operand: -7 % 3 is -1.
        v = op == '/' ? v / r : std::fmod(v, r);
      }
    }
  }
  bool unary(double& v) {
    skipBlanks();
    if (at_ < s_.size() && (s_[at_] == '-' || s_[at_] == '+')) {
      const bool negative = s_[at_++] == '-';
      // Signs and parentheses share one depth count, which bounds the recursion for input such as
      // a long run of "-" or "(". Failing returns leave depth_ raised, which does not matter
      // because evaluation ends there.
      if (++depth_ > kMaxExpressionDepth) return false;
      const bool ok = unary(v);
      --depth_;
      if (negative) v = -v;
      return ok;
    }
    return primary(v);
  }
  bool primary(double& v) {
    skipBlanks();
    if (at_ >= s_.size()) return false;
    if (s_[at_] == '(') {
      ++at_;
      if (++depth_ > kMaxExpressionDepth) return false;
      if (!sum(v)) return false;
      --depth_;
      skipBlanks();
      if (at_ >= s_.size() || s_[at_] != ')') return false;
      ++at_;
      return true;
    }
    std::string_view id;
    if (const size_t n = placeholderAt(s_, at_, id)) {
      at_ += n;
      const std::string text = valueOf(values_, id);
      char* end = nullptr;
      v = std::strtod(text.c_str(), &end);
      // strtod takes the leading number, so "12 pts" counts as 12; text without one, or one that
      // reads as infinite or not a number, counts as 0 instead of failing the expression.
      if (end == text.c_str() || !std::isfinite(v)) v = 0;
      return true;
    }
    const size_t start = at_;
    bool dot = false;
    // Takes one dot at most and no exponent: "1.2.3" stops after 1.2, and the remaining ".3" makes
    // evaluate fail.
    while (at_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[at_])) || (s_[at_] == '.' && !dot))) {
      dot = dot || s_[at_] == '.';
      ++at_;
    }
    // Rejects an empty run and a lone dot; ".5" and "5." are accepted.
    if (at_ == start || (at_ == start + 1 && dot)) return false;
    // Copied into a string because strtod needs a terminating null, which a view does not promise.
    v = std::strtod(std::string(s_.substr(start, at_ - start)).c_str(), nullptr);
    return true;
  }

  std::string_view s_;
  const std::map<std::string, std::string>& values_;
  size_t at_ = 0;
  int depth_ = 0;
};

std::string numberText(double n) {
  char buf[64];
  // Whole numbers below 1e15 are printed without decimals, and a negative zero is turned into
  // plain 0 first.
  if (std::floor(n) == n && std::fabs(n) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", n == 0 ? 0.0 : n);
    return buf;
  }
  // At most three decimals, with trailing zeros and a bare point then removed: 2.5 goes from
  // "2.500" to "2.5", and 0.9996 from "1.000" to "1".
  std::snprintf(buf, sizeof buf, "%.3f", std::round(n * 1000) / 1000);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative such as -0.0002 rounds to "-0.000" and is trimmed to "-0".
  if (s == "-0") s = "0";
  return s;
}

}  // namespace

// With a = 4, "Score {a}: [[{a}+1]] pts" becomes "Score 4: 5 pts". done marks the end of the text
// already handled and is where the next search starts.
std::string fillFieldPlaceholders(std::string_view text, const std::map<std::string, std::string>& values) {
  std::string out;
  size_t done = 0;
  for (size_t open = text.find("[["); open != std::string_view::npos; open = text.find("[[", done)) {
    // The first "]]" closes the expression, so expressions do not nest. Without one the loop
    // stops, and the rest, "[[" included, is filled as plain text below.
    const size_t close = text.find("]]", open + 2);
    if (close == std::string_view::npos) break;
    fillPlain(text.substr(done, open - done), values, out);
    const std::string_view expr = text.substr(open + 2, close - open - 2);
    double n = 0;
    if (Expression(expr, values).evaluate(n)) {
      out += numberText(n);
    } else {
      // A failed expression stays visible in its brackets with the placeholders filled: "[[{a}x]]"
      // with a = 4 gives "[[4x]]".
      out += "[[";
      fillPlain(expr, values, out);
      out += "]]";
    }
    done = close + 2;
  }
  fillPlain(text.substr(done), values, out);
  return out;
}

}  // namespace tavonel::graphics

/*
 * Describes, as data, which fields can be edited for each built-in item kind. Small builders make
 * FieldSpec records, one function per kind lists them in display order, and builtinFields keeps
 * the finished tables in a map built on first use. A field may carry a rule, a function that is
 * run against the item's current JSON each time fieldOffered is asked, so changing one member can
 * show or hide others. Template items have no table here; templateFieldValues gathers their texts
 * from the template's defaults and the item's own values instead.
 */
#include "app/models/graphics/item_kinds.h"

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "app/shell/json_read.h"

namespace tavonel::graphics {

using nlohmann::json;

namespace {

using Rule = std::function<bool(const json&)>;

// Makes a rule that holds when the member equals one of the values. A missing member reads as "",
// so it fails unless "" is listed.
Rule textIs(const char* key, std::initializer_list<const char*> values) {
  // The values are copied into strings because the array behind an initializer_list is gone once
  // the calling expression ends, while the rule lives as long as its table. The key stays a bare
  // pointer and so has to be a string literal or live equally long.
  std::vector<std::string> wanted(values.begin(), values.end());
  return [key, wanted](const json& item) {
    const std::string v = jsonStr(item, key);
    for (const std::string& w : wanted)
      if (v == w) return true;
    return false;
  };
}

// A missing member counts as different, so this rule holds for an item that has not stored the key
// yet, the opposite of textIs.
Rule textIsNot(const char* key, const char* value) {
  return [key, value](const json& item) { return jsonStr(item, key) != value; };
}

// Without a stored boolean the switch counts as off, and the fields that hang on it stay hidden.
Rule switchOn(const char* key) {
  return [key](const json& item) { return jsonBool(item, key, false); };
}

// Base of the other builders. Leaving out the rule stores an empty function, which fieldOffered
// takes as always offered.
FieldSpec field(const char* key, const char* label, const char* kind, Rule rule = {}) {
  FieldSpec f;
  f.key = key;
  f.label = label;
  f.kind = kind;
  f.visible = std::move(rule);
  return f;
}

// The options are taken by value, so each field owns its choices even where several tables name
// the same shared list.
FieldSpec select(const char* key, const char* label, std::vector<Option> options, Rule rule = {}) {
  FieldSpec f = field(key, label, "select", std::move(rule));
  f.options = std::move(options);
  return f;
}

// Common part of range and number, which differ only in the kind text. The limits are just
// recorded for whoever shows the field; nothing here clamps a stored value to them.
FieldSpec ranged(const char* kind, const char* key, const char* label, float min, float max, float step,
                 const char* unit, Rule rule) {
  FieldSpec f = field(key, label, kind, std::move(rule));
  f.min = min;
  f.max = max;
  f.step = step;
  f.unit = unit;
  return f;
}

FieldSpec range(const char* key, const char* label, float min, float max, float step, const char* unit = "",
                Rule rule = {}) {
  return ranged("range", key, label, min, max, step, unit, std::move(rule));
}

FieldSpec number(const char* key, const char* label, float min, float max, float step, const char* unit = "",
                 Rule rule = {}) {
  return ranged("number", key, label, min, max, step, unit, std::move(rule));
}

// The second colour and the angle follow "fillMode", the outline's colour and width follow the
// "stroke" switch. With no "fillMode" stored the gradient fields stay hidden, as for a solid fill.
std::vector<FieldSpec> shapeFields() {
  const Rule gradient = textIs("fillMode", {"gradient"});
  const Rule outline = switchOn("stroke");
  return {
      select("shape", "Shape",
             {{"rect", "Rectangle"}, {"rounded", "Rounded rectangle"}, {"ellipse", "Ellipse / circle"},
              {"triangle", "Triangle"}, {"diamond", "Diamond"}}),
      select("fillMode", "Fill", {{"solid", "Solid colour"}, {"gradient", "Gradient"}}),
      field("color", "Colour", "color"),
      field("color2", "Second colour", "color", gradient),
      range("angle", "Gradient angle", 0, 360, 5, "\u00b0", gradient),
      range("width", "Width", 2, 100, 1, "%"),
      range("height", "Height", 1, 100, 1, "%"),
      // The painter draws a shape without "shape" rounded, so its roundness is offered too.
      range("radius", "Corner roundness", 0, 200, 2, " px",
            [](const json& item) { return jsonStringOr(item, "shape", "rounded") == "rounded"; }),
      range("opacity", "Opacity", 5, 100, 1, "%"),
      field("stroke", "Outline", "check"),
      field("strokeColor", "Outline colour", "color", outline),
      range("strokeWidth", "Outline width", 1, 24, 1, " px", outline),
  };
}

// "mode" decides two fields: "time" and "time12" offer the time format, "countdown" offers the
// length, "date" and "elapsed" offer neither. The length is in minutes and moves by 0.5, so its
// smallest value is 30 seconds.
std::vector<FieldSpec> timeFields() {
  return {
      select("mode", "Shows",
             {{"time", "Current time (with seconds)"}, {"time12", "Current time (hours and minutes)"},
              {"date", "Date"}, {"countdown", "Countdown"}, {"elapsed", "Stopwatch (time since shown)"}}),
      select("hours", "Time format", clockFormatOptions, isTimeOfDayMode),
      number("minutes", "Countdown length (minutes)", 0.5f, 600, 0.5f, "", textIs("mode", {"countdown"})),
      select("font", "Font", fontFamilyOptions),
      select("weight", "Weight", fontWeightOptions),
      range("fontSize", "Size", 18, 160, 2, " px"),
      field("color", "Colour", "color"),
      select("align", "Default position", textAlignOptions),
      field("shadow", "Drop shadow", "check"),
  };
}

// No field here has a rule. The stored direction names the side the text moves towards, so "left"
// is labelled as running from right to left.
std::vector<FieldSpec> scrollFields() {
  return {
      field("text", "Text", "textarea"),
      select("direction", "Scroll direction", {{"left", "Right \u2192 left"}, {"right", "Left \u2192 right"}}),
      range("speed", "Speed", 20, 400, 10, " px/s"),
      range("width", "Crawl width", 15, 100, 1, "%"),
      select("font", "Font", fontFamilyOptions),
      select("weight", "Weight", fontWeightOptions),
      range("fontSize", "Size", 14, 96, 2, " px"),
      field("color", "Text colour", "color"),
      field("sepColor", "Separator colour", "color"),
      field("shadow", "Drop shadow", "check"),
  };
}

// Two switches govern the dependent fields: "outline" its colour and width, "bg" the plate's
// colour, opacity, padding and roundness. Turning a switch off only hides those fields; the values
// stored in the item are not touched by the rules. Letter spacing may go below zero, which draws
// the letters closer together.
std::vector<FieldSpec> textFields() {
  const Rule outline = switchOn("outline");
  const Rule plate = switchOn("bg");
  return {
      field("text", "Text", "textarea"),
      select("font", "Font", fontFamilyOptions),
      select("weight", "Weight", fontWeightOptions),
      field("italic", "Italic", "check"),
      range("fontSize", "Size", 12, 240, 2, " px"),
      field("color", "Colour", "color"),
      select("align", "Alignment", textAlignOptions),
      select("valign", "Vertical position", {{"top", "Top"}, {"middle", "Middle"}, {"bottom", "Bottom"}}),
      range("width", "Text box width (wraps)", 10, 100, 1, "%"),
      range("lineHeight", "Line spacing", 0.8f, 2.5f, 0.05f, "\u00d7"),
      range("letterSpacing", "Letter spacing", -5, 40, 1, " px"),
      field("uppercase", "All capitals", "check"),
      field("shadow", "Drop shadow", "check"),
      field("outline", "Outline", "check"),
      field("outlineColor", "Outline colour", "color", outline),
      range("outlineWidth", "Outline width", 1, 20, 1, " px", outline),
      field("bg", "Plate behind the text", "check"),
      field("bgColor", "Plate colour", "color", plate),
      range("bgOpacity", "Plate opacity", 5, 100, 1, "%", plate),
      range("padding", "Plate padding", 0, 120, 2, " px", plate),
      range("radius", "Plate corner roundness", 0, 120, 2, " px", plate),
  };
}

// All five fields are always offered; the subtitle is optional in its label only, not through a
// rule.
std::vector<FieldSpec> lowerFields() {
  return {
      field("line1", "Name / headline", "text"),
      field("line2", "Subtitle (optional)", "text"),
      select("style", "Style", {{"bar", "Bar"}, {"split", "Split"}, {"minimal", "Minimal"}}),
      select("align", "Position", textAlignOptions),
      field("accent", "Accent colour", "color"),
  };
}

// The accent stays offered for each background choice, the transparent one included.
std::vector<FieldSpec> titleFields() {
  return {
      field("line1", "Title", "text"),
      field("line2", "Subtitle (optional)", "text"),
      select("bg", "Background",
             {{"gradient", "Colour gradient (covers video)"}, {"dim", "Darken video"}, {"none", "Transparent"}}),
      field("accent", "Accent colour", "color"),
  };
}

// Shares the keys "text" and "speed" with the scroll kind, but the speed starts at 40 here and at
// 20 there.
std::vector<FieldSpec> tickerFields() {
  return {
      field("label", "Label (optional)", "text"),
      field("text", "Scrolling text", "textarea"),
      range("speed", "Speed", 40, 400, 10, " px/s"),
      field("accent", "Accent colour", "color"),
  };
}

// Uses the same rules as the time kind with fewer modes to choose from. An item that holds
// "time12" all the same still gets the time format, because isTimeOfDayMode accepts it.
std::vector<FieldSpec> clockFields() {
  return {
      select("mode", "Shows",
             {{"time", "Current time"}, {"countdown", "Countdown"}, {"elapsed", "Stopwatch (time since shown)"}}),
      select("hours", "Time format", clockFormatOptions, isTimeOfDayMode),
      number("minutes", "Countdown length (minutes)", 0.5f, 600, 0.5f, "", textIs("mode", {"countdown"})),
      field("label", "Label (optional)", "text"),
      select("corner", "Corner", cornerOptions),
      field("accent", "Accent colour", "color"),
  };
}

// "bg" brings in at most one extra field: the colour for "solid", the picture for "image", and
// neither for the named patterns or "blur".
std::vector<FieldSpec> vsetFields() {
  FieldSpec image = field("bgImage", "Background image (fills the frame)", "image", textIs("bg", {"image"}));
  // Set by hand because the builders have no parameter for it; this is why the field is made ahead
  // of the list.
  image.nameKey = "bgImageName";
  return {
      select("layout", "Layout",
             {{"single", "One box"}, {"double", "Two boxes"}, {"triple", "Three boxes (1 + 2)"},
              {"quad", "Four boxes (2 \u00d7 2)"}, {"six", "Six boxes (3 \u00d7 2)"}}),
      select("bg", "Background",
             {{"green-triangles", "Green triangles"}, {"multi-diamond", "Multi diamond"},
              {"multi-triangle", "Multi triangle"}, {"news", "News"}, {"blue-diamond", "Blue diamond"},
              {"blur", "Blur"}, {"solid", "Solid colour"}, {"image", "Your image"}}),
      field("bgColor", "Background colour", "color", textIs("bg", {"solid"})),
      std::move(image),
      range("frameWidth", "Frame around boxes", 0, 20, 1, " px"),
      field("frame", "Frame colour", "color"),
      field("labels", "Name tags on the boxes", "check"),
      field("accent", "Name tag colour", "color", switchOn("labels")),
  };
}

// "mode" shapes most of this table. For "crawl" the header is offered, but not side, width, panel
// background, seconds per comment or comments shown; for "lower" the seconds and the count are
// offered, but no header. With no mode stored the textIsNot rules hold and the textIs rules fail,
// so header and count appear without the others.
std::vector<FieldSpec> commentsFields() {
  const Rule column = textIs("mode", {"column"});
  return {
      select("mode", "Show as",
             {{"lower", "Lower third (one at a time)"}, {"crawl", "Crawler (scrolling ticker)"},
              {"column", "Column (side panel)"}, {"display", "Display (full screen)"}}),
      select("side", "Side", {{"right", "Right"}, {"left", "Left"}}, column),
      range("width", "Column width", 16, 45, 1, "%", column),
      select("bg", "Panel background",
             {{"translucent", "Translucent"}, {"solid", "Solid"}, {"transparent", "None (for keying)"}},
             textIs("mode", {"column", "display"})),
      field("header", "Header", "text", textIsNot("mode", "lower")),
      range("rotateSecs", "Seconds per comment", 2, 20, 1, " s", textIs("mode", {"lower"})),
      range("maxShown", "Comments shown", 1, 20, 1, "", textIsNot("mode", "crawl")),
      range("textScale", "Text size", 0.6f, 2, 0.1f, "\u00d7"),
      field("accent", "Accent colour", "color"),
      field("showBadges", "Colour names by role (host / mod / member)", "check"),
      select("platforms", "Chat from", {{"all", "YouTube and Twitch"}, {"youtube", "YouTube only"}, {"twitch", "Twitch only"}}),
      select("filterMode", "Who to show", {{"all", "Everyone"}, {"modsMembers", "Host, mods & members only"}}),
      field("hideLinks", "Hide comments containing links", "check"),
      number("minLen", "Skip comments shorter than", 0, 100, 1, " chars"),
      field("blockWords", "Blocked words (comma-separated)", "text"),
  };
}

// The two rules on "layout" are exact opposites: "full" offers the background, anything else, a
// missing layout included, offers lines per page and alignment.
std::vector<FieldSpec> bibleFields() {
  // "layout" is set by the Bible section of the properties, not by a field of this table.
  return {
      select("theme", "Theme",
             {{"midnight", "Midnight & gold"}, {"royal", "Royal purple"}, {"emerald", "Emerald"},
              {"crimson", "Crimson"}, {"light", "Parchment light"}, {"glass", "Glass (translucent)"}}),
      select("bg", "Background",
             {{"theme", "Theme colours (covers video)"}, {"dim", "Darken video"}, {"none", "Transparent"}},
             textIs("layout", {"full"})),
      select("font", "Verse font", {{"serif", "Serif (classic)"}, {"sans", "Sans-serif (modern)"}}),
      range("textScale", "Text size", 0.6f, 1.8f, 0.05f, "\u00d7"),
      range("lines", "Lines per page", 1, 4, 1, "", textIsNot("layout", "full")),
      select("align", "Text alignment", {{"left", "Left"}, {"center", "Center"}}, textIsNot("layout", "full")),
      field("showVersion", "Show translation (KJV, ASV\u2026)", "check"),
  };
}

// A value as the field editors show it: strings as they are, null as nothing, the rest as compact JSON.
std::string fieldText(const json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  // The replace handler puts a substitute character where the text is not valid UTF-8; the default
  // handler would throw. A number 2 becomes "2" and true becomes "true".
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// An item without "mode" counts as showing the time of day, so the time format is offered before a
// mode has been stored.
bool isTimeOfDayMode(const json& item) {
  const std::string mode = jsonStr(item, "mode");
  return mode.empty() || mode == "time" || mode == "time12";
}

// The emptiness test has to come first, since calling an empty std::function throws.
bool fieldOffered(const FieldSpec& field, const json& item) { return !field.visible || field.visible(item); }

// Pointers handed out stay good because the map is const once built. A new kind needs its own
// entry here; the lookup matches the type exactly, case included.
const std::vector<FieldSpec>* builtinFields(const std::string& type) {
  static const std::map<std::string, std::vector<FieldSpec>> tables = {
      {"shape", shapeFields()}, {"time", timeFields()},   {"scroll", scrollFields()},
      {"text", textFields()},   {"lower", lowerFields()}, {"title", titleFields()},
      {"ticker", tickerFields()}, {"clock", clockFields()}, {"vset", vsetFields()},
      {"comments", commentsFields()}, {"bible", bibleFields()},
  };
  const auto it = tables.find(type);
  return it == tables.end() ? nullptr : &it->second;
}

// Example: defaults name "Guest" and count 3, with own fields count 5, give name "Guest" and count
// "5".
std::map<std::string, std::string> templateFieldValues(const json& item) {
  std::map<std::string, std::string> values;
  if (!item.is_object()) return values;
  const auto tpl = item.find("tpl");
  if (tpl != item.end() && tpl->is_object()) {
    const auto fields = tpl->find("fields");
    if (fields != tpl->end() && fields->is_array())
      for (const json& f : *fields) {
        // For an entry that is not an object end() stands in, and the next line tests is_object
        // again before looking at the iterator.
        const auto def = f.is_object() ? f.find("default") : f.end();
        // A field without a default still gets an entry, with empty text, so its id is known to
        // the caller. When an id occurs twice the later entry wins.
        values[jsonStr(f, "id")] = f.is_object() && def != f.end() ? fieldText(*def) : std::string();
      }
  }
  // The item's own values come last so that they override. A null counts as a value and blanks the
  // default, and ids the template does not list are added as well.
  const auto own = item.find("fields");
  if (own != item.end() && own->is_object())
    for (const auto& [id, v] : own->items()) values[id] = fieldText(v);
  return values;
}

}  // namespace tavonel::graphics

// The show's voice follow: the recogniser's texts are cleaned for the operator's heard line, the last
// reference said is accepted unless it was just heard or is already up, and after the delay it goes on
// air or onto Preview.
#include <algorithm>
#include <cmath>

#include "app/bible/show.h"
#include "app/bible/spoken_words.h"
#include "app/session/app_state.h"

namespace tavonel {

using nlohmann::json;

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026
// Limits are in bytes, not characters. tailOf puts the three-byte ellipsis in front, so a
// shortened line can reach 113 bytes.
constexpr size_t kHeardBytes = 110;
constexpr double kHeardSeconds = 12;
constexpr double kRepeatSeconds = 20;

// Trailing blanks are ignored, so "[unk] [unk]" gives one ellipsis and not two. The length test
// comes first because the start position would wrap below zero on a shorter text.
bool endsWithEllipsis(const std::string& s) {
  size_t end = s.find_last_not_of(' ');
  if (end == std::string::npos) return false;
  return end + 1 >= 3 && s.compare(end + 1 - 3, 3, kEllipsis) == 0;
}

// The recogniser's "[unk]" markers become one ellipsis per run; blanks at both ends go.
std::string cleanHeard(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 5, "[unk]") == 0) {
      if (!endsWithEllipsis(out)) out += kEllipsis;
      i += 5;
      continue;
    }
    out.push_back(text[i++]);
  }
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// The last bytes of a long line, starting on a character, so the line never begins with half a letter.
std::string tailOf(const std::string& s, size_t bytes) {
  // The text must be at least `bytes` long, or the subtraction wraps; onHeard calls this only for
  // longer lines. Bytes of the form 10xxxxxx continue a UTF-8 character and are stepped over.
  size_t from = s.size() - bytes;
  while (from < s.size() && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80) ++from;
  return std::string(kEllipsis) + s.substr(from);
}

}  // namespace

// Fields are read one by one, so a missing or wrongly typed one keeps its default without spoiling
// the others.
VoiceSettings BibleShow::voiceSettings() const {
  const json s = bibleSettings();
  VoiceSettings out;
  const auto found = s.find("voice");
  if (found == s.end() || !found->is_object()) return out;
  const json& v = *found;
  if (auto it = v.find("on"); it != v.end() && it->is_boolean()) out.on = it->get<bool>();
  if (auto it = v.find("source"); it != v.end() && it->is_string()) out.source = it->get<std::string>();
  if (auto it = v.find("delay"); it != v.end() && it->is_number()) {
    const double d = it->get<double>();
    // The delay is held to whole seconds from 0 to 5: 2.5 becomes 3 and 9 becomes 5.
    out.delay = std::isfinite(d) ? static_cast<int32_t>(std::llround(std::clamp(d, 0.0, 5.0))) : 2;
  }
  if (auto it = v.find("mode"); it != v.end() && it->is_string() && it->get<std::string>() == "preview")
    out.mode = "preview";
  if (auto it = v.find("vocab"); it != v.end() && it->is_string() && it->get<std::string>() == "open")
    out.vocab = "open";
  return out;
}

void BibleShow::setVoiceSettings(const VoiceSettings& v) {
  updateBibleSettings({{"voice",
                        {{"on", v.on}, {"source", v.source}, {"delay", v.delay}, {"mode", v.mode}, {"vocab", v.vocab}}}});
  // Switching off also drops a reference still waiting out its delay, so it can't go up
  // afterwards.
  if (!v.on) {
    dismissHeard();
    heardText.clear();
    heardUntil = -1;
  }
}

void BibleShow::onHeard(const std::string& text, bool final, double t) {
  now = t;
  const std::string cleaned = cleanHeard(text);
  // A text of nothing but unrecognised sound leaves the previous heard line in place.
  if (cleaned.empty() || cleaned == kEllipsis) return;
  heardText = cleaned.size() <= kHeardBytes ? cleaned : tailOf(cleaned, kHeardBytes);
  heardPartial = !final;
  // A partial text gets no end time, since a later one is expected to replace it; a final text
  // gets 12 seconds.
  heardUntil = final ? now + kHeardSeconds : -1;

  const std::vector<bible::Reference> refs = bible::findSpokenReferences(cleaned, !final);
  // The heard line is already updated here, so the operator sees the words even when no reference
  // is found or no Bible is loaded.
  if (refs.empty() || !bible) return;
  const bible::Reference& r = refs.back();
  const std::string name = bookNameOf(r.book);
  const std::string refText = bible::formatReference(r, name);
  // Partial and final texts of one sentence name the same reference again and again. Without this
  // test each repeat would start the delay afresh.
  if (heardPending && heardPending->text == refText) return;
  if (refText == lastHeardRef && now - lastHeardAt < kRepeatSeconds) return;
  if (shown && shown->ref == refText && isOnAir()) return;
  const std::vector<bible::Verse>* verses = bible::findChapter(bible->books, r.book, r.chapter);
  if (!verses || verses->empty()) return;
  // Verse 0 means that only a chapter was said. A spoken verse has to exist in the loaded chapter,
  // or the reference is dropped.
  if (r.verse != 0) {
    bool has = false;
    for (const bible::Verse& v : *verses) has = has || v.number == r.verse;
    if (!has) return;
  }
  // Noted on acceptance, not on showing, so rejected references don't start the 20-second repeat
  // window.
  lastHeardRef = refText;
  lastHeardAt = now;
  const int32_t d = voiceSettings().delay;
  bible::Reference taken{r.book, r.chapter, r.verse == 0 ? 1 : r.verse, r.verseEnd, false, 0};
  // A newer reference replaces one still waiting, and the delay counts from the newer one.
  heardPending = HeardReference{taken, refText, now + d, static_cast<double>(d)};
  if (d == 0) applyHeard();
}

void BibleShow::applyHeard() {
  if (!heardPending) return;
  const HeardReference h = std::move(*heardPending);
  // Cleared before showing, so a reference that showReference refuses is dropped and not tried
  // again.
  heardPending.reset();
  if (!showReference(h.ref, 0, true)) return;
  const std::string mode = voiceSettings().mode;
  const std::string id = ensureBibleGraphic(json::object());
  // When the graphic is already on air, neither branch acts: the switch to the new reference was
  // made by showReference above.
  if (mode == "preview") {
    if (!id.empty() && !isOnAir() && app) app->previewGfx = id;
  } else if (!id.empty() && !isOnAir()) {
    setOnAir(true);
  }
  logQueue.push_back("Bible: heard " + h.text);
}

// lastHeardRef stays set, so a dismissed reference is not taken again within the repeat window.
void BibleShow::dismissHeard() { heardPending.reset(); }

}  // namespace tavonel

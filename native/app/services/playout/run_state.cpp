// The run's items: reading a playlist document, and choosing what plays next (goto target, repeat
// one, shuffle cycles, sequence).
#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "app/services/playout/playout.h"
#include "app/shell/json_read.h"
#include "app/shell/text.h"
#include "protocol/media_length.h"

namespace tavonel::playout {

using nlohmann::json;

namespace {

// One C-style "%d": optional white space, an optional sign and at least one digit. Long digit runs
// saturate, which any range check below then refuses.
bool scanInt(const std::string& t, size_t& i, long long& out) {
  // Scans on a copy of the position, so a failed read leaves both `i` and `out` untouched.
  size_t k = i;
  while (k < t.size() && isSpaceByte(t[k])) ++k;
  bool negative = false;
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) negative = t[k++] == '-';
  if (k >= t.size() || t[k] < '0' || t[k] > '9') return false;
  long long v = 0;
  // Capping after each digit keeps the next multiplication near ten thousand million at most, far
  // from overflow.
  for (; k < t.size() && t[k] >= '0' && t[k] <= '9'; ++k) v = std::min<long long>(v * 10 + (t[k] - '0'), 1000000000LL);
  out = negative ? -v : v;
  i = k;
  return true;
}

// White space, then one word of at most seven characters (a C-style " %7s").
bool scanWord(const std::string& t, size_t i, std::string& out) {
  while (i < t.size() && isSpaceByte(t[i])) ++i;
  out.clear();
  while (i < t.size() && !isSpaceByte(t[i]) && out.size() < 7) out += t[i++];
  return !out.empty();
}

}  // namespace

std::vector<Item> parseItems(const json& document) {
  std::vector<Item> out;
  if (!document.is_object()) return out;
  auto list = document.find("items");
  if (list == document.end() || !list->is_array()) return out;
  // Document order is kept because sequence play follows it. Disabled items and items without a
  // path are kept too; playable() sorts them out later.
  for (const json& e : *list) {
    if (!e.is_object()) continue;
    Item it;
    it.id = jsonStr(e, "id");
    it.name = jsonStr(e, "name");
    it.path = jsonStr(e, "path");
    it.duration = mediaLength(jsonNum(e, "duration", 0));
    it.trimIn = mediaLength(jsonNum(e, "trimIn", 0));
    it.trimOut = mediaLength(jsonNum(e, "trimOut", 0));
    it.enabled = jsonBool(e, "enabled", true);
    it.at = jsonStr(e, "at");
    it.atMode = jsonStringOr(e, "atMode", "now");
    it.after = jsonStringOr(e, "after", "next");
    it.wait = jsonNum(e, "wait", 0);
    it.until = jsonStr(e, "until");
    it.gotoId = jsonStr(e, "goto");
    if (it.name.empty()) {
      // Both separators count, so a path ending in "clips\intro.mp4" gives "intro.mp4"; without a
      // separator the whole path is the name.
      const size_t cut = it.path.find_last_of("/\\");
      it.name = cut == std::string::npos ? it.path : it.path.substr(cut + 1);
    }
    out.push_back(std::move(it));
  }
  return out;
}

// "9:30 pm" reads 9 and 30, finds no seconds, and the suffix makes the hour 21: 21 * 3600 + 30 *
// 60 = 77400. White space may precede a number but not the first colon, so "9 :30" gives -1.
int parseItemTime(const std::string& text) {
  long long h = 0, m = 0, s = 0;
  size_t i = 0;
  if (!scanInt(text, i, h) || i >= text.size() || text[i] != ':') return -1;
  ++i;
  if (!scanInt(text, i, m)) return -1;
  // Seconds are optional; the suffix word follows whatever was read last.
  size_t afterSeconds = i + 1;
  // If no number follows the second colon, the suffix scan starts at that colon, so "9:30:" is
  // refused by the letter check below.
  const bool haveSeconds = i < text.size() && text[i] == ':' && scanInt(text, afterSeconds, s);
  if (!haveSeconds) s = 0;
  std::string suffix;
  const bool haveSuffix = scanWord(text, haveSeconds ? afterSeconds : i, suffix);
  if (haveSuffix) {
    // Only the first letter decides, in either case.
    const char first = lowerAscii(suffix[0]);
    if (first != 'a' && first != 'p') return -1;
    if (h < 1 || h > 12) return -1;
    // The remainder turns 12 into 0, so 12 am is hour 0 and 12 pm is hour 12.
    h = h % 12 + (first == 'p' ? 12 : 0);
  }
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return -1;
  return static_cast<int>(h * 3600 + m * 60 + s);
}

// Takes over an edited document without touching the decks. The items must be replaced first,
// because the checks after that look ids up in them.
void RunState::load(const json& document) {
  const std::string oldOrder = order;
  items = parseItems(document);
  const std::string o = document.is_object() ? jsonStringOr(document, "order", "sequence") : "sequence";
  order = o == "shuffle" ? "shuffle" : "sequence";
  const std::string r = document.is_object() ? jsonStringOr(document, "repeat", "all") : "all";
  repeat = r == "one" || r == "off" ? r : "all";
  // Picks up edited end rules and trims for the item on the deck. If it was removed, the old copy
  // stays current and goes on.
  if (!current.id.empty())
    if (const Item* it = findItem(current.id)) current = *it;
  auto isPlayableId = [&](const std::string& id) {
    return std::any_of(items.begin(), items.end(), [&](const Item& it) { return it.id == id && it.playable(); });
  };
  // Drops ids that can no longer play but keeps the rest of the cycle in its order; newly added
  // items join at the next refill.
  std::erase_if(shuffleQueue, [&](const std::string& id) { return !isPlayableId(id); });
  if (order != oldOrder || order == "sequence") shuffleQueue.clear();
  if (!gotoTarget.empty() && !isPlayableId(gotoTarget)) gotoTarget.clear();
}

// The pointer leads into `items` and ends with the next load. An item without an id matches an
// empty id, hence the callers' own test for an empty one.
const Item* RunState::findItem(const std::string& id) const {
  for (const Item& it : items)
    if (it.id == id) return &it;
  return nullptr;
}

std::vector<Item> RunState::playableItems() const {
  std::vector<Item> out;
  for (const Item& it : items)
    if (it.playable()) out.push_back(it);
  return out;
}

std::string RunState::firstItemId() {
  const std::vector<Item> p = playableItems();
  if (p.empty()) return {};
  if (order == "shuffle") {
    // Forces a new draw. Callers reset cycleDone beforehand, or with repeat "off" a finished cycle
    // would give no item.
    shuffleQueue.clear();
    return peekNextId();
  }
  return p.front().id;
}

// A goto target outranks repeat "one", which outranks the order. Nothing is consumed, so preload,
// status and takeNextId get the same answer; it is not const because it may fill the shuffle
// queue.
std::string RunState::peekNextId() {
  const std::vector<Item> p = playableItems();
  if (p.empty()) return {};
  if (!gotoTarget.empty()) return gotoTarget;
  if (repeat == "one" && !current.id.empty() && findItem(current.id)) return current.id;
  if (order == "shuffle") {
    // With repeat "off" a used-up cycle is not refilled, and the empty answer ends the run.
    if (shuffleQueue.empty() && !(repeat == "off" && cycleDone)) {
      for (const Item& it : p) shuffleQueue.push_back(it.id);
      // Swapping each entry with a random one at or before it gives every order the same chance.
      for (size_t i = 1; i < shuffleQueue.size(); ++i) {
        std::uniform_int_distribution<size_t> pick(0, i);
        std::swap(shuffleQueue[i], shuffleQueue[pick(rng)]);
      }
      // Avoids a repeat across two cycles: with A current, a draw of A, C, B becomes C, B, A.
      if (shuffleQueue.size() >= 2 && shuffleQueue.front() == current.id)
        std::rotate(shuffleQueue.begin(), shuffleQueue.begin() + 1, shuffleQueue.end());
    }
    return shuffleQueue.empty() ? std::string() : shuffleQueue.front();
  }
  // Sequence.
  std::ptrdiff_t k = -1;
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i].id == current.id) k = static_cast<std::ptrdiff_t>(i);
  if (k < 0 && !current.id.empty()) {
    // The current item is no longer playable: go on with the first playable item after it.
    bool passed = false;
    for (const Item& it : items) {
      // Tested before `passed` is set, so the current item itself is never the answer.
      if (passed && it.playable()) return it.id;
      if (!passed && it.id == current.id) passed = true;
    }
  } else if (static_cast<size_t>(k + 1) < p.size()) {
    // With no current item k is -1, so this picks index 0.
    return p[static_cast<size_t>(k + 1)].id;
  }
  if (repeat == "off" && !current.id.empty()) return {};
  return p.front().id;
}

// Uses up what peekNextId chose. A goto target leaves the shuffle queue alone, so the cycle
// resumes after the detour.
std::string RunState::takeNextId() {
  const std::string n = peekNextId();
  if (n.empty()) return n;
  if (n == gotoTarget) {
    gotoTarget.clear();
  } else if (order == "shuffle" && !shuffleQueue.empty() && shuffleQueue.front() == n) {
    shuffleQueue.erase(shuffleQueue.begin());
    // Set as the last id is handed out, so that item still plays before repeat "off" ends the run.
    if (shuffleQueue.empty()) cycleDone = true;
  }
  return n;
}

}  // namespace tavonel::playout

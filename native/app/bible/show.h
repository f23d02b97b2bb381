#pragma once
// The operator's Bible state for the whole run: the translations found, the one loaded (read on a
// background thread, two kept), the browse position, the passage on the Bible graphic with the
// renderer's pages, a verse search, the Bible graphic in the session, and the notices and log lines
// the frame takes every frame. Everything but the file reading runs on the main thread.
//
//   attach (app, settings, changed)   once at start; `folders` is set by the entry
//   ensureStarted ()                  first call: scan, choose, load
//   tick (now)                        first thing every frame: load results, the position save, timers
//   showReference / stepPage / setPosition / stepChapter / searchVerses   the passage and browsing
//   pagesRequest / setPages / displayState                               what the renderer is told
//   ensureBibleGraphic / applyLook / setOnAir / toggleOnAir ...          the graphic in the session
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/bible/references.h"
#include "app/bible/translations.h"
#include "sys/fnv1a.h"

namespace tavonel {

struct AppState;

struct ShownPassage {
  std::string translationId;
  std::string version;
  std::string bookName;
  int32_t book = 0, chapter = 0, verse = 0, verseEnd = 0;
  std::string ref;
  std::string text;
  int32_t page = 0;
};

struct SearchState {
  std::string query;
  int32_t total = 0;
  std::vector<bible::SearchHit> hits;
};

// How the show follows a speaker ("voice" of the "bible" settings).
struct VoiceSettings {
  bool on = false;
  std::string source = "program";  // "program", or an input's or a mixer channel's id
  int32_t delay = 2;               // seconds, 0..5
  std::string mode = "air";        // "air" or "preview"
  std::string vocab = "focus";     // "focus" (Bible words only) or "open"
  bool operator==(const VoiceSettings&) const = default;
};

// A spoken reference waiting for its delay.
struct HeardReference {
  bible::Reference ref;
  std::string text;
  double dueAt = 0;
  double delay = 0;
};

struct BibleTheme {
  const char* id;
  const char* label;
};

class BibleShow {
 public:
  BibleShow() = default;
  ~BibleShow();
  BibleShow(const BibleShow&) = delete;
  BibleShow& operator=(const BibleShow&) = delete;

  // ---- model
  void attach(AppState* app, nlohmann::json* settingsRoot, std::function<void()> onSettingsChanged);
  void ensureStarted();
  // Lists the translations again (the dock asks each time it opens), so a file put in a bibles folder
  // shows without a restart; the first one found is loaded when none was.
  void rescanTranslations();
  nlohmann::json bibleSettings() const;
  void updateBibleSettings(const nlohmann::json& patch);
  const bible::TranslationInfo* currentTranslation() const;
  void selectTranslation(const std::string& id);
  void tick(double now);
  int32_t chapterCount(int32_t book) const;
  std::string bookNameOf(int32_t book) const;
  std::vector<std::string> takeNotices() { return std::exchange(noticeQueue, {}); }
  std::vector<std::string> takeLogLines() { return std::exchange(logQueue, {}); }
  // The user's own translations folder (the second of `folders`), or empty.
  std::filesystem::path userFolder() const { return folders.size() >= 2 ? folders[1] : std::filesystem::path(); }
  bool loadRunning() const { return !loadingId.empty(); }

  // ---- passage, paging and search
  void setPosition(int32_t book, int32_t chapter, int32_t verse);
  void stepChapter(int32_t delta);
  bool showReference(const bible::Reference& ref, int32_t page, bool quiet);
  void stepPage(int32_t direction);
  int32_t pageCount() const;
  std::string pageText() const;
  nlohmann::json displayState() const;
  nlohmann::json pagesRequest() const;
  void setPages(const std::string& key, std::vector<std::string> pages);
  void searchVerses(const std::string& query);
  void clearSearch();

  // ---- the Bible graphic
  nlohmann::json layer() const;
  nlohmann::json* findBibleGraphic() const;
  static nlohmann::json* findBibleLayer(nlohmann::json& graphic);
  std::string bibleGraphicId() const;
  std::string ensureBibleGraphic(const nlohmann::json& patch);
  void patchBibleLayer(const nlohmann::json& patch);
  std::string lookKey() const;
  void applyLook(const std::string& key);
  static const std::vector<BibleTheme>& bibleThemes();
  std::vector<std::pair<std::string, std::string>> bibleTemplates() const;
  int32_t slotIndex() const;
  bool isOnAir() const;
  void setOnAir(bool on);
  void toggleOnAir(int32_t verse);
  void showReferenceOnAir(const bible::Reference& ref);
  void setupFromAddInput(const nlohmann::json& doc);
  // "g", the clock in base 36, "b" and this show's own count, so two in one millisecond differ.
  std::string makeGraphicId();

  // ---- voice follow: what the speaker says is matched against references, and the last one heard is
  // shown after the delay, on air or on Preview
  VoiceSettings voiceSettings() const;
  void setVoiceSettings(const VoiceSettings& v);
  void onHeard(const std::string& text, bool final, double now);
  void applyHeard();
  void dismissHeard();

  // ---- state (read by the dock)
  AppState* app = nullptr;
  nlohmann::json* settingsRoot = nullptr;
  std::function<void()> onSettingsChanged;
  std::vector<std::filesystem::path> folders;
  bool isStarted = false;
  std::vector<bible::TranslationInfo> translations;
  std::shared_ptr<const bible::Bible> bible;
  std::map<std::string, std::shared_ptr<const bible::Bible>> cache;
  std::vector<std::string> cacheOrder;
  std::string loadingId;
  double loadStartedAt = 0;
  int32_t browseBook = 0, browseChapter = 0, browseVerse = 0;
  std::optional<ShownPassage> shown;
  std::optional<bible::Reference> pendingRef;
  bool pendingQuiet = true;
  std::optional<SearchState> searchState;
  std::string pagesKey;
  std::vector<std::string> pageTexts;
  bool wantLastPage = false;
  double shownAt = 0;
  double saveAt = -1;
  double now = 0;
  std::vector<std::string> noticeQueue;
  std::vector<std::string> logQueue;
  std::optional<HeardReference> heardPending;
  std::string lastHeardRef;
  double lastHeardAt = -1e9;
  std::string heardText;
  bool heardPartial = false;
  double heardUntil = -1;

 private:
  // The translations in the folders; false (and said in the log) when they could not be listed.
  bool scanTranslations();
  // One background read: the thread fills `result` and sets `done`; the main thread polls it.
  struct LoadTask {
    std::mutex lock;
    bool done = false;
    std::shared_ptr<const bible::Bible> result;
  };
  void startLoad(const std::string& id);
  void afterLoad();
  std::shared_ptr<LoadTask> loadTask_;
  uint64_t graphicIds_ = 0;  // the graphic ids given out so far
  std::vector<std::pair<std::thread, std::shared_ptr<LoadTask>>> loadThreads_;  // joined once their read ended
};

using sys::fnv1a64;
// The verse number in superscript digits.
std::string superscriptNumber(int32_t n);

}  // namespace tavonel

#pragma once
// Described pages: pages whose content comes from a JSON description in "assets/pages/<id>.json"
// instead of code. One page class draws any description: a sidebar of navigation items, the panes the
// items select (sections made of blocks), field rows and field lists bound either to the settings
// document or to the page's own form state.
//
//   loadPageSpec (page, id, folder)   reads "<folder>/<id>.json"; false when missing or not JSON
//   pageTabs (page)                   the sidebar items' "tab" names, group by group
//   drawPageBody (page, ctx)          sidebar, content and footer of the open page
//   drawSection / drawBlocks          a pane's header and its blocks
//   drawRuns (...)                    a paragraph of runs, drawn or only measured
//   drawField / drawFieldRow          a line of fields; a labelled row of fields
//   settingsFieldFor / readSetting    the fields bound to settings.json
//   registerDescribedPages (host, folder)   gives every page with a description its described body
// What the program adds to a description comes from the page host's extensions of that page
// (PageExtension, page_host.h).
//
// A block or field of the wrong JSON type shows an error marker in its place; the page goes on.
// Interface thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"

struct ImFont;

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

struct HtmlPage;

struct HtmlPage {
  std::string id;
  // What the program's features add to this page (the page host's, looked up at every body call).
  const std::vector<PageExtension>* extensions = nullptr;
  nlohmann::json description;              // null until loaded
  nlohmann::json* settings = nullptr;      // the context's, copied at every body call
  std::string updateStatus;
  int lastDrawnFrame = -10;
  nlohmann::json form = nlohmann::json::object();  // values of fields without a settings binding
  std::string pendingDialog;
  std::string capturingShortcut;  // the shortcut action waiting for keys; empty when none
  std::string shortcutNotice;     // the refusal shown while it waits
  std::string selectedDest;       // "id" of the destination the editor shows
  std::string midiStatusText;
  std::string editingField, editingText;  // a field applied on leaving it, and what is typed so far
  bool showSecrets = false;               // revealable masked fields show their text
  int blockErrors = 0;  // blocks that could not be drawn in the last body call
  std::string lastBlockError;
};

// Asks the page's extensions in order; true at the first whose answer is true.
template <class Ask>
bool askExtensions(const HtmlPage& page, Ask&& ask) {
  if (page.extensions)
    for (const PageExtension& e : *page.extensions)
      if (ask(e)) return true;
  return false;
}

bool loadPageSpec(HtmlPage& page, const std::string& pageId, const std::string& folder);
std::vector<std::string> pageTabs(const HtmlPage& page);

void drawPageBody(HtmlPage& page, PageContext& ctx);
void drawPageSidebar(HtmlPage& page, PageContext& ctx, float height);
void drawSection(HtmlPage& page, PageContext& ctx, const nlohmann::json& section);
void drawBlocks(HtmlPage& page, PageContext& ctx, const nlohmann::json& block, bool nested, bool* firstRow);
void drawField(HtmlPage& page, PageContext& ctx, const nlohmann::json& fields, float width, bool alignRight);
void drawFieldRow(HtmlPage& page, PageContext& ctx, const nlohmann::json& row, bool* firstRow);

// A paragraph of runs [{"t", "b", "a", "code"}], wrapped at spaces within `width` pixels; `draw`
// false only measures. Returns the height in pixels.
float drawRuns(const nlohmann::json& runs, ImFont* regular, ImFont* bold, uint32_t rgb, float width, bool draw,
               float lineFactor);
float measureRuns(const nlohmann::json& runs, ImFont* regular, ImFont* bold, float width);

// The web remote's status line of the settings page, from what the frame loop copied into the
// application state: why it could not start, where it runs and how many devices follow it.
std::string webRemoteStatusLine(const AppState& app);

// The add-input page's SRT address from its form: "srt://<this PC's IP>:port" while it listens, the
// server it calls otherwise.
std::string srtAddress(const HtmlPage& page);

struct SettingsField {
  const char* id;
  const char* pointer;
  nlohmann::json fallback;
  // What is typed is written when the field is left (Enter, Tab or a click elsewhere), not at each
  // keystroke: a change of it restarts a service.
  bool applyOnLeave = false;
  // A masked value the program may make itself, which the operator has to be able to read out.
  bool revealable = false;
};
const SettingsField* settingsFieldFor(const std::string& fieldId);
nlohmann::json readSetting(const nlohmann::json* settings, const SettingsField& entry);

// The elements of a description list: an array's elements, an object's values in key order, any other
// single non-null value as one element, nothing for null.
std::vector<const nlohmann::json*> listOf(const nlohmann::json& value);
// An object's member, or a null value that lives for the whole run when it is missing.
const nlohmann::json& member(const nlohmann::json& object, const char* key);

// Extension points of the settings page that other features fill (FeatureHost::extend):
// a section drawn in place of an RTMP destination's server and key (the first whose `applies` holds for
// the record; `draw` gives true when it changed the record), and a card drawn in place of a card block
// with its "id".
struct DestinationSection {
  std::function<bool(const nlohmann::json& record)> applies;
  std::function<bool(PageContext& ctx, nlohmann::json& record, float width)> draw;
};
struct SettingsCard {
  std::string id;
  std::function<void(HtmlPage&, PageContext&, float width)> draw;
};

// The folder the descriptions ship in: "assets/pages" beside the running program.
std::string describedPagesFolder();
// Every page of the host that has a description in `folder` gets the described body and the
// description's tabs. Returns the ids that did.
std::vector<std::string> registerDescribedPages(PageHost& host, const std::string& folder);

}  // namespace tavonel::ui

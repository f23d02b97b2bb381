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

// Program-side drawing the described pages hand over to: `block` is asked first for blocks of kind
// "dynamic" and "summary" and for the group of class "dest-layout"; `field` for every "select", "seg"
// and "colour" field of the settings page while it has a settings document; `action` for every button
// pressed. Each returns true when it drew the item or did the action.
struct DescribedHooks {
  std::function<bool(HtmlPage&, PageContext&, const nlohmann::json& block, float width)> block;
  std::function<bool(HtmlPage&, PageContext&, const std::string& id, const nlohmann::json& field, float width)> field;
  std::function<bool(HtmlPage&, PageContext&, const std::string& id)> action;
};

struct HtmlPage {
  std::string id;
  DescribedHooks hooks;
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

// What a page's own code adds to its description, by page id: sections drawn by code ("dynamic" blocks
// with their "id"), fields the code draws itself (`field` answers true when it drew the field at the
// cursor in `width` pixels), a step before the body, the strip reserved by the description's "foot" and
// the press of a pane's head button.
// Registered before the pages are drawn; every member may be empty.
struct PageExtension {
  std::function<bool(HtmlPage&, PageContext&, const std::string& sectionId, float width)> section;
  std::function<bool(HtmlPage&, PageContext&, const nlohmann::json& field, float width)> field;
  std::function<void(HtmlPage&, PageContext&)> beforeBody;
  std::function<void(HtmlPage&, PageContext&, float x, float y, float width, float height)> foot;
  std::function<void(HtmlPage&, PageContext&, const std::string& buttonId)> headButton;
  // The primary button of an "action-foot" group: the picked squeezeback design goes into GFX.
  std::function<void(HtmlPage&, PageContext&)> addSqueezebackGraphic;
};
void setPageExtension(const std::string& pageId, PageExtension extension);
const PageExtension* pageExtension(const std::string& pageId);

// The folder the descriptions ship in: "assets/pages" beside the running program.
std::string describedPagesFolder();
// Every page of the host that has a description in `folder` gets the described body and the
// description's tabs. Returns the ids that did.
std::vector<std::string> registerDescribedPages(PageHost& host, const std::string& folder,
                                                const DescribedHooks& hooks = {});

}  // namespace tavonel::ui

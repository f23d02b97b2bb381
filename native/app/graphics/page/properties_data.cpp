// The Data tab: a template item's binding to a spreadsheet, web table or file, a look at the source on
// a worker thread, row stepping, field-to-column mapping and the row's values on the editor's stage.
#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/models/graphics/on_air_data.h"
#include "app/graphics/page/properties.h"
#include "app/services/gfxui/gfxui.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/notice.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"
#include "app/window/pickers.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

using gfxdata::Config;

namespace {

using props::gap;

// Intervals in seconds. drawControls passes them through the combo as text and turns the choice
// back with stoi; 0 is the entry that refreshLabel shows as "Never".
const int kRefreshChoices[] = {0, 5, 10, 30, 60, 300};

// Strips spaces and tabs from both ends and keeps those inside: two spaces, "a b" and a tab give a
// = 2, b = 4 and so substr(2, 3), "a b". Text that is blank throughout gives an empty string
// before the length is worked out. Line breaks are not stripped.
std::string trimBlanks(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Runs on the worker thread. It takes its strings by value and shares ownership of pending, so it
// depends on neither the Config nor the PeekState that started it, and both may change or go while
// it reads. The result must be complete before done is set: the release store pairs with the
// acquire load in finishPeek, which then may read result without a lock.
void runPeek(std::shared_ptr<DataPeekPending> pending, std::string kind, std::string url, std::string path) {
  pending->result = gfxdata::readSourceTable(gfxdata::fetchSourceText(kind, url, path), pending->format);
  pending->done.store(true, std::memory_order_release);
}

// The section's state for one frame: the binding as it stands and how to store a change of it.
struct Binding {
  // References into the page and the item, so a Binding must not outlive the frame's call that
  // built it.
  GraphicsPage& page;
  json& item;
  Config config;
  // The whole "data" member is rewritten from the config, so callers start from a copy of
  // b.config, alter it and pass it in. Because config is updated too, controls drawn later in the
  // same frame already see the change.
  void apply(const Config& changed) {
    config = changed;
    item["data"] = gfxdata::writeDataSourceConfig(config);
    markChanged(page.editor);
  }
};

// Cuts after the last slash of either kind, so "C:\data\scores.csv" gives "scores.csv". A path
// without a slash comes back whole.
std::string fileName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Minutes come from integer division, so 300 reads "Every 5 min". A choice of a minute or more has
// to be a multiple of 60, or the label would drop the rest.
std::string refreshLabel(int s) {
  if (s == 0) return "Never";
  if (s < 60) return "Every " + std::to_string(s) + " s";
  return "Every " + std::to_string(s / 60) + " min";
}

void caption(const char* text) { fieldCaption(text); }

// The web address of a "url" source, its placeholder while empty, and a reload once it is left changed.
void drawAddress(Binding& b, PageContext& ctx, PeekState& peek, float width) {
  PropertiesState& ps = b.page.props;
  const std::string itemId = b.item.value("id", "");
  Config c = b.config;
  caption("Address");
  const bool otherItem = ps.urlItemId != itemId;
  // The text being typed lives in urlBuffer, apart from the stored address. It is refilled for
  // another item, or when the stored address differs and the field was idle in the last frame.
  // urlWasActive still holds last frame's value here, so on the frame where the field loses focus
  // the typed text survives long enough to be stored below.
  if (otherItem || (!ps.urlWasActive && ps.urlBuffer != b.config.url)) ps.urlBuffer = b.config.url;
  ps.urlItemId = itemId;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  propTextField("##dsurl", &ps.urlBuffer, width, false);
  const bool active = ImGui::IsItemActive();
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    c = b.config;
    c.url = trimBlanks(ps.urlBuffer);
    b.apply(c);
    ps.urlBuffer = b.config.url;
    // Drops the columns and rows of the old address before the new read. If the address was
    // emptied, startPeek returns with a notice and the section then stands as not loaded. A worker
    // still running keeps its own share of the pending job, and its result is discarded.
    peek = PeekState{};
    startPeek(b.config, ctx.app, peek);
  }
  ps.urlWasActive = active;
  if (ps.urlBuffer.empty() && !active) {
    ImFont* f = kit::units::font(kit::fonts().interRegular11);
    kit::textAt(f, ImVec2(at.x + u(10), at.y + (u(32) - f->FontSize) / 2), tokens.textFaint,
                ellipsize(f, tr("https://docs.google.com/spreadsheets/d/\xe2\x80\xa6 or https://example.com/scores.json"),
                          width - u(20)));
  }
  drawHint("A Google Sheet link works as is when the sheet is shared \xe2\x80\x9c" "Anyone with the link\xe2\x80\x9d.");
}

// The chosen file of a "file" source and the button that asks for another.
void drawFile(Binding& b, float width) {
  const std::string itemId = b.item.value("id", "");
  caption("File");
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const std::string button = b.config.path.empty() ? "Choose\xe2\x80\xa6" : "Change\xe2\x80\xa6";
  const float bw = textWidth(kit::fonts().interMedium12, tr(button)) + 2 * u(10) + u(22);
  ImFont* f = kit::units::font(kit::fonts().interRegular13);
  const std::string shown = b.config.path.empty() ? tr("No file chosen") : fileName(b.config.path);
  kit::textAt(f, ImVec2(at.x, at.y + (u(28) - f->FontSize) / 2), b.config.path.empty() ? tokens.textFaint : tokens.text,
              ellipsize(f, shown, width - bw - u(8)));
  ImGui::SetCursorScreenPos(ImVec2(at.x + width - bw, at.y));
  // The request carries a key made from the item id. The answer comes in a later frame, where
  // drawDataSection asks for picked files under the same key, so the two strings must stay alike.
  if (iconTextButton("##dsfile", 38, button, 0, true, bw, true, true))
    platform::requestOpenFiles("gfxdata:" + itemId, "Choose a data file", {{"Data (CSV, JSON)", "*.csv;*.tsv;*.txt;*.json"}});
  if (ImGui::IsItemHovered() && !b.config.path.empty()) ImGui::SetTooltip("%s", b.config.path.c_str());
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + u(28)));
  ImGui::Dummy(ImVec2(width, 0));
  drawHint("Excel: use File \xe2\x86\x92 Save As \xe2\x86\x92 CSV. On air, the switcher re-reads the file at the refresh interval.");
}

// The row shown, the buttons that step it, and what the last load said.
void drawRowAndStatus(Binding& b, const PeekState& peek, float width) {
  Config c = b.config;
  const ImVec2 rowAt = ImGui::GetCursorScreenPos();
  ImFont* rf = kit::units::font(kit::fonts().interMedium12);
  kit::textAt(rf, ImVec2(rowAt.x, rowAt.y + (u(24) - rf->FontSize) / 2), tokens.text, rowLabel(b.config, peek));
  ImGui::SetCursorScreenPos(ImVec2(rowAt.x + width - u(24) - u(30), rowAt.y));
  if (quietIconButton("##dsprev", 76, "Previous row (Ctrl+Page Up in the switcher)", true, tokens.textDim, u(24), u(13))) {
    c = b.config;
    stepDataRow(c, peek, -1);
    b.apply(c);
  }
  ImGui::SetCursorScreenPos(ImVec2(rowAt.x + width - u(24), rowAt.y));
  if (quietIconButton("##dsnext", 77, "Next row (Ctrl+Page Down in the switcher)", true, tokens.textDim, u(24), u(13))) {
    c = b.config;
    stepDataRow(c, peek, +1);
    b.apply(c);
  }
  ImGui::SetCursorScreenPos(ImVec2(rowAt.x, rowAt.y + u(24)));
  ImGui::Dummy(ImVec2(width, u(4)));
  // Status.
  bool isError = false;
  const std::string status = statusText(peek, &isError);
  ImGui::PushFont(kit::units::font(kit::fonts().interRegular11));
  ImGui::PushStyleColor(ImGuiCol_Text, kit::colourVec(isError ? tokens.pgm : tokens.textDim));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  // An error is the text the read gave and is shown as it stands; the other states are the
  // section's own phrases and go through tr. TextUnformatted prints both without treating a
  // percent sign as a format.
  ImGui::TextUnformatted(isError ? status.c_str() : tr(status).c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// Which column feeds each field of the item.
void drawFieldMap(Binding& b, const PeekState& peek, const json& fields, float width) {
  Config c = b.config;
  ImFont* cap = kit::units::font(kit::fonts().interSemiBold11);
  drawCapsLabel(cap, ImGui::GetCursorScreenPos(), tokens.textDim, "Fields", 0.06f);
  gap(20);
  // loaded alone also covers a read that failed, so the message has to be empty as well before the
  // columns count.
  const bool readable = peek.loaded && peek.message.empty();
  gfxdata::DataTable table;
  if (readable) table.columns = peek.columns;
  // The label takes the width less an 8-unit gap, divided by 2.4, but at least 80 units. With 320
  // units that is 312 / 2.4 = 130, which leaves 182 for the combo.
  const float labelW = std::max(u(80), (width - u(8)) / 2.4f);
  ImFont* lf = kit::units::font(kit::fonts().interRegular12);
  for (size_t i = 0; i < fields.size(); ++i) {
    const json& field = fields[i];
    const std::string id = field.value("id", "");
    std::string label = field.contains("label") && field["label"].is_string() ? field["label"].get<std::string>() : "";
    if (label.empty()) label = id;
    // The combos share the id "##dsmap", so the row index keeps them apart for ImGui.
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    kit::textAt(lf, ImVec2(at.x, at.y + (u(32) - lf->FontSize) / 2), tokens.textDim, ellipsize(lf, label, labelW - u(4)));
    Choices choices;
    if (!table.columns.empty()) {
      // Matched against an empty map, so the entry names the column that Auto would pick even
      // while the field is mapped by hand.
      const std::string automatic = gfxdata::columnForField(field, table, json::object());
      choices.add("", "Auto (" + (automatic.empty() ? std::string("no match") : automatic) + ")");
    } else {
      choices.add("", "Auto (column with the same name)");
    }
    choices.add("-", "Keep the typed value");
    for (const std::string& column : table.columns) choices.add(column, column);
    std::string current = b.config.map.is_object() && b.config.map.contains(id) && b.config.map[id].is_string()
                              ? b.config.map[id].get<std::string>()
                              : std::string();
    // A stored column that is not in the list gets an entry of its own, so the combo still has an
    // option for the present value and the mapping is kept until the operator picks another.
    if (!current.empty() && current != "-" &&
        std::find(table.columns.begin(), table.columns.end(), current) == table.columns.end())
      choices.add(current, current + " (not in source)");
    ImGui::SetCursorScreenPos(ImVec2(at.x + labelW + u(8), at.y));
    if (valueCombo("##dsmap", choices.options, &current, width - labelW - u(8))) {
      c = b.config;
      // A map of another JSON type, such as an array, would throw when subscripted with a string.
      // Auto is then stored as an empty string and "-" as itself, the two values this combo reads
      // back as its special entries.
      if (!c.map.is_object()) c.map = json::object();
      c.map[id] = current;
      b.apply(c);
    }
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + u(32) + u(6)));
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::PopID();
  }
}

void drawControls(Binding& b, PageContext& ctx, PeekState& peek, const json& fields, float width) {
  Config c = b.config;
  bool enabled = c.enabled;
  if (toggleRow("##ds", "Fill the fields from a data source", &enabled)) {
    c.enabled = enabled;
    b.apply(c);
    // Switching on starts a read at once unless a table is at hand or a worker is already busy.
    if (enabled && !peek.loaded && !peek.job) startPeek(b.config, ctx.app, peek);
  }
  gap(12);
  // No control between here and EndDisabled changes enabled, so the two tests agree within a
  // frame. One that did would leave ImGui's disabled stack unbalanced.
  if (!b.config.enabled) ImGui::BeginDisabled();
  caption("Source");
  static const std::vector<Option> kKinds = {{"url", "Web address (Google Sheet, CSV or JSON URL)"},
                                             {"file", "File on this PC (CSV or JSON)"}};
  std::string kind = b.config.kind;
  if (valueCombo("##dskind", kKinds, &kind, width)) {
    c = b.config;
    c.kind = kind;
    b.apply(c);
  }
  gap(12);
  if (b.config.kind == "url") drawAddress(b, ctx, peek, width);
  else drawFile(b, width);
  gap(12);
  caption("Format");
  static const std::vector<Option> kFormats = {{"auto", "Detect"}, {"csv", "CSV"}, {"json", "JSON"}};
  std::string format = b.config.format;
  if (valueCombo("##dsfmt", kFormats, &format, width)) {
    c = b.config;
    c.format = format;
    b.apply(c);
    // The text has to be parsed anew under the other format. The old columns stay on show until
    // finishPeek takes in the new result.
    startPeek(b.config, ctx.app, peek);
  }
  gap(12);
  caption("Refresh on air");
  Choices refresh;
  for (int s : kRefreshChoices) refresh.add(std::to_string(s), refreshLabel(s));
  std::string every = std::to_string(b.config.refreshSec);
  if (valueCombo("##dsref", refresh.options, &every, width)) {
    c = b.config;
    c.refreshSec = std::stoi(every);
    b.apply(c);
  }
  gap(12);
  const bool loading = static_cast<bool>(peek.job);
  if (iconTextButton("##dsload", 37, loading ? "Loading\xe2\x80\xa6" : "Load now", 0, true, 0, !loading, true))
    startPeek(b.config, ctx.app, peek);
  gap(8);
  drawRowAndStatus(b, peek, width);
  gap(12);
  drawFieldMap(b, peek, fields, width);
  if (!b.config.enabled) ImGui::EndDisabled();
  gap(12);
}

}  // namespace

// Polled once a frame and does not wait: it returns false while there is no job or the worker has
// not set done. On true, the old table is gone whichever way the read went, and either columns and
// rows or message has been filled from the result.
bool finishPeek(PeekState& s) {
  if (!s.job || !s.job->done.load(std::memory_order_acquire)) return false;
  // Taking the job out of the state first leaves s.job empty, which the rest of the section reads
  // as "not loading", while the local share keeps the result alive for the moves below.
  const std::shared_ptr<DataPeekPending> job = std::move(s.job);
  s.job.reset();
  // Set after a failure too. Success is told by an empty message, so readers of this state test
  // both.
  s.loaded = true;
  s.columns.clear();
  s.rows.clear();
  s.message.clear();
  if (job->result.ok) {
    s.columns = std::move(job->result.table.columns);
    s.rows = std::move(job->result.table.rows);
  } else {
    s.message = std::move(job->result.error);
  }
  return true;
}

// Checks the member that belongs to the source kind, and with nothing to read posts a notice and
// leaves the state alone. Otherwise a new job replaces the one in state; an earlier worker
// finishes into its own pending object, which is no longer polled. loaded, columns and rows keep
// their old values until finishPeek.
void startPeek(const Config& config, AppState& app, PeekState& state) {
  if (config.kind == "file" ? config.path.empty() : config.url.empty()) {
    postNotice(app.notices, Notice{"", 2, config.kind == "file" ? "Choose a data file first." : "Paste the data address first.",
                                   "", 4.0f, -1, ""});
    return;
  }
  auto pending = std::make_shared<DataPeekPending>();
  // Written before the thread starts, since the worker reads it from the shared object.
  pending->format = config.format;
  state.job = pending;
  std::thread(runPeek, pending, config.kind, config.url, config.path).detach();
}

// Null means that there are no source values to show: the binding is off, nothing is loaded or the
// last read failed. drawDataSection compares this result with what it sent last.
json dataValuesFor(const json& fields, const Config& config, const PeekState& s) {
  if (!config.enabled || !s.loaded || !s.message.empty()) return nullptr;
  const size_t n = s.rows.size();
  const size_t last = n < 2 ? 0 : n - 1;
  // The stored row counts from 0 and is held to the table at hand without being rewritten. With 5
  // rows, a stored 7 gives index 4 and a negative one gives 0. An empty table passes a null row
  // instead.
  const size_t index = std::min(static_cast<size_t>(std::max(config.row, 0)), last);
  gfxdata::DataTable table;
  table.columns = s.columns;
  const gfxdata::Row* row = n == 0 ? nullptr : &s.rows[index];
  return gfxdata::fieldValuesForRow(fields, table, row, config.map);
}

void stepDataRow(Config& config, const PeekState& s, int step) {
  const bool bounded = s.loaded && s.message.empty() && !s.rows.empty();
  // Worked out in 64 bits so that a step from the highest int32_t does not overflow. The row stops
  // at 0 below and, once rows are known, at the last one above: from row 4 of 5 rows, +1 gives 5
  // and is brought back to 4. Without rows the upper end is INT32_MAX.
  int64_t row = static_cast<int64_t>(config.row) + step;
  if (row < 0) row = 0;
  if (bounded) row = std::min<int64_t>(row, static_cast<int64_t>(s.rows.size()) - 1);
  config.row = static_cast<int32_t>(std::min<int64_t>(row, INT32_MAX));
}

// Counts from 1 for the operator and clamps as dataValuesFor does, so the label names the row
// whose values are shown: a stored 7 with 5 rows reads "Row 5 of 5". Before a good load the stored
// number is shown unclamped.
std::string rowLabel(const Config& config, const PeekState& s) {
  if (!s.loaded || !s.message.empty()) return "Row " + std::to_string(static_cast<int64_t>(config.row) + 1);
  if (s.rows.empty()) return "No rows";
  const size_t shown = std::min(static_cast<size_t>(std::max(config.row, 0)), s.rows.size() - 1) + 1;
  return "Row " + std::to_string(shown) + " of " + std::to_string(s.rows.size());
}

std::string statusText(const PeekState& s, bool* isError) {
  if (isError) *isError = false;
  // Tested first because a reload keeps the old table, or the old error, in the state while it
  // runs.
  if (s.job) return "Loading\xe2\x80\xa6";
  if (!s.loaded) return "Load the source to see its columns and check the values.";
  if (!s.message.empty()) {
    if (isError) *isError = true;
    return s.message;
  }
  std::string out = std::to_string(s.rows.size()) + (s.rows.size() == 1 ? " row" : " rows") + " \xc2\xb7 columns: ";
  // Up to 8 names are listed, and the ellipsis follows from 9 columns on. A table of 3 rows with
  // Name and Score reads "3 rows · columns: Name, Score".
  for (size_t i = 0; i < s.columns.size() && i < 8; ++i) out += (i ? ", " : "") + s.columns[i];
  if (s.columns.size() >= 9) out += "\xe2\x80\xa6";
  return out;
}

void drawDataSection(GraphicsPage& page, PageContext& ctx, json& item, float width) {
  if (item.value("type", "") != "template") return;
  const json* tpl = item.contains("tpl") && item["tpl"].is_object() ? &item["tpl"] : nullptr;
  if (!tpl || !tpl->contains("fields") || !(*tpl)["fields"].is_array() || (*tpl)["fields"].empty()) return;
  // A copy, because controls drawn with this list write to the same item through Binding::apply.
  const json fields = (*tpl)["fields"];
  const std::string itemId = item.value("id", "");
  // The view takes new values without drawing a new picture of its own; a refresh of the working copy
  // one frame later brings the stage a picture that shows them.
  if (std::exchange(page.props.refreshView, false)) ++page.editor.revision;
  PeekState& peek = page.props.peeks[itemId];
  Binding b{page, item, gfxdata::readDataSourceConfig(item.contains("data") ? item["data"] : json())};
  // Before the controls, so that a read which has just ended shows its columns in this frame.
  finishPeek(peek);
  // A file picked in the dialog asked for by an earlier frame.
  std::vector<std::string> picked;
  if (platform::takePickedFiles("gfxdata:" + itemId, &picked) && !picked.empty()) {
    Config c = b.config;
    c.path = picked.front().substr(0, gfxdata::kMaxPathBytes);
    b.apply(c);
    peek = PeekState{};
    startPeek(b.config, ctx.app, peek);
  }
  // Folding the section skips the controls alone; the values below are still worked out and sent.
  if (propsSection(page.props.sections, "data", "Data source")) drawControls(b, ctx, peek, fields, width);
  json values = dataValuesFor(fields, b.config, peek);
  auto sent = page.props.sentValues.find(itemId);
  // Sends on a change, not once a frame. A null is skipped while nothing has been sent for the
  // item, but after real values it differs from the stored ones and goes out once, to the editor
  // and to the on-air page if there is one.
  const bool changed = sent == page.props.sentValues.end() ? !values.is_null() : sent->second != values;
  if (changed) {
    page.props.sentValues[itemId] = values;
    page.bridge.editorDataRequests.push_back({itemId, values});
    if (page.onAir) graphics::setLiveValues(*page.onAir, itemId, values);
    page.props.refreshView = true;
  }
  // Reading on its own only when there is something to read: the notice is for the operator's own asks,
  // never once a frame.
  const bool somewhere = b.config.kind == "file" ? !b.config.path.empty() : !b.config.url.empty();
  // A failed read counts as loaded, so a bad source is tried once here and not again in each
  // frame.
  if (b.config.enabled && somewhere && !peek.loaded && !peek.job) startPeek(b.config, ctx.app, peek);
}

}  // namespace tavonel::ui

/*
 * Draws a web input's toolbar, address and picture into the current Dear ImGui window and turns
 * the mouse, wheel and keys over the picture into requests queued for the page. The picture's
 * rectangle is worked out first, an invisible button over it then tells hovering and holding, and
 * the mouse and keyboard steps follow from that. What must outlast a frame (last mouse position,
 * hovering, who has the keyboard) lives in the caller's WebPageWindowState, so the same state has
 * to come back each frame.
 */
#include "app/renderer/web_page_window.h"

#include <cmath>

#include "app/services/renderer/renderer.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"

namespace tavonel {

using nlohmann::json;

namespace {

// Keys handed to the page, with the Windows virtual-key codes the renderer's "input" command carries.
struct KeyVk {
  int key;  // ImGuiKey_* (through io.KeyMap) or, below 0, a platform key code negated
  int vk;
  // Letters go as keys only with Ctrl held; otherwise they arrive as characters, and sending both
  // would give the page the letter twice. "a" queues char 97, Ctrl+A queues vk 65.
  bool ctrlOnly;
};
const KeyVk kKeys[] = {
    {ImGuiKey_Backspace, 8, false}, {ImGuiKey_Tab, 9, false},        {ImGuiKey_Enter, 13, false},
    {ImGuiKey_KeyPadEnter, 13, false}, {ImGuiKey_Delete, 46, false}, {ImGuiKey_LeftArrow, 37, false},
    {ImGuiKey_UpArrow, 38, false},  {ImGuiKey_RightArrow, 39, false}, {ImGuiKey_DownArrow, 40, false},
    {ImGuiKey_Home, 36, false},     {ImGuiKey_End, 35, false},       {ImGuiKey_PageUp, 33, false},
    {ImGuiKey_PageDown, 34, false}, {-kF5KeyCode, 116, false},       {ImGuiKey_A, 65, true},
    {ImGuiKey_C, 67, true},         {ImGuiKey_V, 86, true},          {ImGuiKey_X, 88, true},
    {ImGuiKey_Z, 90, true},         {ImGuiKey_Y, 89, true},
};

// Turns a table entry into an index for ImGui's key queries. A mapped key that the back end left
// unset gives -1, which the caller skips.
int platformKey(int key) { return key < 0 ? -key : ImGui::GetIO().KeyMap[key]; }

}  // namespace

// Returns false when the window should close, and then leaves the title untouched.
bool drawWebPage(AppState& st, WebPageWindowState& w,
                 const std::function<WebPagePicture(const std::string& sourceId)>& pictureOf, std::string& title) {
  int32_t index = st.findInput(st.webPageInput);
  // The input is looked up anew each frame, so one that was removed or is no longer a web page
  // closes the window before anything is drawn.
  if (index < 0 || !kindOf(st.inputs[static_cast<size_t>(index)]).webPage) return false;
  const Input& in = st.inputs[static_cast<size_t>(index)];
  const std::string id = in.id;
  title = in.name + " \xe2\x80\x94 Tavonel";
  const float u = ui::kit::scale > 0 ? ui::kit::scale : 1.0f;
  const auto& t = ui::kit::tokens;
  // Each request of this frame goes through here, which ties it to this input's id.
  auto queue = [&](json r) { renderer::queueWebInput(st, id, std::move(r)); };

  // Toolbar: Back, Forward, Reload and the address.
  float rowTop = ImGui::GetCursorPosY();
  if (ui::kit::button(ui::tr("Back").c_str(), ui::kit::Secondary, ui::kit::Small))
    queue({{"kind", "js"}, {"code", "history.back();"}});
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui::tr("The page's previous page").c_str());
  ImGui::SameLine(0, 4 * u);
  if (ui::kit::button(ui::tr("Forward").c_str(), ui::kit::Secondary, ui::kit::Small))
    queue({{"kind", "js"}, {"code", "history.forward();"}});
  ImGui::SameLine(0, 4 * u);
  if (ui::kit::button(ui::tr("Reload").c_str(), ui::kit::Secondary, ui::kit::Small)) queue({{"kind", "reload"}});
  ImGui::SameLine(0, 12 * u);
  std::string url = jsonStr(in.settings, "url");
  float room = ImGui::GetContentRegionAvail().x - 8 * u;
  bool shortened = false;
  // Drops bytes from the end until the address fits the row; the dots then replace the last three
  // bytes instead of being added, so the text does not grow again.
  while (!url.empty() && ImGui::CalcTextSize(url.c_str()).x > room) {
    url.pop_back();
    shortened = true;
  }
  if (shortened && url.size() > 3) url.replace(url.size() - 3, 3, "...");
  ImGui::SetCursorPosY(rowTop + 6 * u);
  ImGui::TextColored(ui::kit::colourVec(t.textDim), "%s", url.c_str());
  ImGui::Dummy(ImVec2(0, 4 * u));
  if (w.hasKeyboard)
    ImGui::TextColored(ui::kit::colourVec(t.live), "%s",
                       ui::tr("Typing goes to the page. Click outside the page to stop.").c_str());
  else
    ImGui::TextColored(ui::kit::colourVec(t.textFaint), "%s",
                       ui::tr("Click, scroll and type here as in a browser (sign in, close a pop-up, pick a "
                                   "video). Closing this window keeps the input running.")
                           .c_str());
  ImGui::Dummy(ImVec2(0, 8 * u));

  // The picture, as large as fits, centred.
  int32_t pw = std::max(1, jsonInt(in.settings, "width", 1920)), ph = std::max(1, jsonInt(in.settings, "height", 1080));
  ImVec2 avail = ImGui::GetContentRegionAvail();
  // The smaller ratio wins, so the page keeps its shape: 1060 x 600 of room for a 1920 x 1080 page
  // gives min(0.556, 0.552), a picture of 1060 x 596. The sizes are at least 1, which keeps the
  // divisions defined.
  float s = std::min(std::max(avail.y, 60 * u) / ph, avail.x / pw);
  ImVec2 size(s * pw, s * ph);
  ImVec2 cursor = ImGui::GetCursorScreenPos();
  ImVec2 min(cursor.x + (avail.x - size.x) / 2, cursor.y), max(min.x + size.x, min.y + size.y);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, ui::kit::colour(t.bg2));
  WebPagePicture pic = pictureOf ? pictureOf(in.sourceId) : WebPagePicture{};
  if (pic.texture) {
    // The blend callback is meant for the picture alone; the reset after it restores the render
    // state for what is drawn next.
    if (pic.blend) dl->AddCallback(pic.blend, nullptr);
    dl->AddImage(pic.texture, min, max, pic.uv0, pic.uv1);
    if (pic.blend) dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  } else {
    std::string loading = ui::tr("The page is loading\xe2\x80\xa6");
    ImVec2 ts = ImGui::CalcTextSize(loading.c_str());
    dl->AddText(ImVec2((min.x + max.x - ts.x) / 2, (min.y + max.y - ts.y) / 2), ui::kit::colour(t.textDim), loading.c_str());
  }
  dl->AddRect(min, max, ui::kit::colour(w.hasKeyboard ? t.live : t.line));

  // Draw-list calls create no item, so the cursor goes back to the picture's corner for a button
  // that takes the mouse. Its size is kept to at least 1 because ImGui refuses an empty one.
  ImGui::SetCursorScreenPos(min);
  ImGui::InvisibleButton("##webpage", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  bool hovered = ImGui::IsItemHovered();
  // Stays true while a pressed button drags past the picture's edge, so moves go on being queued
  // there.
  bool held = ImGui::IsItemActive();
  ImGuiIO& io = ImGui::GetIO();
  uint32_t mods = renderer::webModifiers(io.KeyShift, io.KeyCtrl, io.KeyAlt, io.MouseDown[0], io.MouseDown[2], io.MouseDown[1]);
  auto [x, y] = renderer::pageCoordinates(io.MousePos.x, io.MousePos.y, min.x, min.y, size.x, size.y, pw, ph);
  const int buttons[3] = {ImGuiMouseButton_Left, ImGuiMouseButton_Right, ImGuiMouseButton_Middle};
  // The page counts the middle button as 1 and the right as 2, the reverse of ImGui.
  const int numbers[3] = {0, 2, 1};
  if (hovered || held) {
    // A mouse at rest queues nothing.
    if (io.MousePos.x != w.lastMouse.x || io.MousePos.y != w.lastMouse.y)
      queue({{"kind", "move"}, {"x", x}, {"y", y}, {"mods", mods}});
    w.lastMouse = io.MousePos;
    for (int b = 0; b < 3; ++b) {
      if (!ImGui::IsMouseClicked(buttons[b], false)) continue;
      queue({{"kind", "down"}, {"x", x}, {"y", y}, {"button", numbers[b]},
             {"clicks", ImGui::IsMouseDoubleClicked(buttons[b]) ? 2 : 1}, {"mods", mods}});
      // Sent after the press and only when the page lacks the keyboard, so a second click does not
      // repeat it.
      if (!w.hasKeyboard) queue({{"kind", "focus"}, {"on", true}});
      w.hasKeyboard = true;
    }
    float wx = io.MouseWheelH, wy = io.MouseWheel;
    // One notch is 120 units: a wheel of -1 gives dy -120, while the horizontal sign is turned
    // round. Fractions are cut towards zero.
    if (wx != 0 || wy != 0)
      queue({{"kind", "wheel"}, {"x", x}, {"y", y}, {"dx", static_cast<int>(std::trunc(wx * -120))},
             {"dy", static_cast<int>(std::trunc(wy * 120))}, {"mods", mods}});
  } else if (w.wasHovered) {
    // Queued once, since wasHovered is false from the next frame on.
    queue({{"kind", "leave"}, {"x", x}, {"y", y}, {"mods", mods}});
  }
  // Stands outside the hover branch so that a release in the very frame the pointer leaves the
  // picture is still queued.
  for (int b = 0; b < 3; ++b)
    if (ImGui::IsMouseReleased(buttons[b]) && (hovered || w.wasHovered))
      queue({{"kind", "up"}, {"x", x}, {"y", y}, {"button", numbers[b]}, {"clicks", 1}, {"mods", mods}});
  // Must come after the leave and release steps, which need the previous frame's value.
  w.wasHovered = hovered;

  if (w.hasKeyboard && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered() && !hovered) {
    w.hasKeyboard = false;
    queue({{"kind", "focus"}, {"on", false}});
  }
  if (w.hasKeyboard && ImGui::IsWindowFocused()) {
    for (const KeyVk& k : kKeys) {
      if (k.ctrlOnly && !io.KeyCtrl) continue;
      int code = platformKey(k.key);
      if (code < 0) continue;
      // Key repeat is on, so a held key queues further presses, but its release only once.
      if (ImGui::IsKeyPressed(code, true)) queue({{"kind", "key"}, {"vk", k.vk}, {"up", false}, {"mods", mods}});
      if (ImGui::IsKeyReleased(code)) queue({{"kind", "key"}, {"vk", k.vk}, {"up", true}, {"mods", mods}});
    }
    // Control characters are dropped because Enter, Tab and Backspace already went out as keys
    // above.
    if (!io.KeyCtrl)
      for (ImWchar c : io.InputQueueCharacters)
        if (c > 31) queue({{"kind", "char"}, {"char", static_cast<uint32_t>(c)}, {"mods", mods}});
  }
  return true;
}

}  // namespace tavonel

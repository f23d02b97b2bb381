#pragma once
// What the window hands each section it draws, and the sections and helpers it shares with them.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/inputsettings/memory.h"
#include "app/pages/page_host.h"

#include "app/services/input_controls/input_controls.h"
#include "app/ui/kit/units.h"

namespace tavonel {
struct AppState;
struct Input;
}

namespace tavonel::ui {

// The names every section file draws with.
using namespace input_controls;
using kit::units::u;
using nlohmann::json;

struct SecCtx {
  PageContext& ctx;
  Input& input;
  nlohmann::json& settings;
  nlohmann::json& look;
  std::function<void()> changed;
  std::string& tab;
  SourceView& picture;
  InputSettingsMemory& memory;  // what the window remembers for the run
  float width = 0;
  ImVec2 origin;
};

// The window's segmented control: true when a segment was clicked (the index is then that segment).
bool segmentedChoice(const char* id, const std::vector<std::string>& texts, int& index);

// One wheel of a card: what jsonWheel takes besides the object it writes.
struct WheelSpec {
  const char* id;
  const char* label;
  const char* key;
  float minimum, maximum, step, fallback;
  const char* strip;
};
// The wheels one under another, 8 units apart (none after the last); each turn tells the section.
void wheelStack(SecCtx& s, nlohmann::json& object, std::initializer_list<WheelSpec> wheels);

// The General section, drawn by the window itself on its "source" or "behaviour" sub-tab; the
// section's duration is the input's (0 when it has none). Returns the bottom y of what it drew.
float generalSection(SecCtx& s, const std::string& tab, std::string& nameBuffer);
float adjustSection(SecCtx& s);
float positionSection(SecCtx& s);
float keySection(SecCtx& s);
float ccSection(SecCtx& s);
float effectsSection(SecCtx& s);
float ptzSection(SecCtx& s);
// The camera's "ptz" settings made whole (the defaults; four preset names), without a change.
void preparePtz(nlohmann::json& settings);
// The port field's text: a signed decimal from its start after blanks (none: 0), held to 1..65535.
int32_t ptzPortFromText(const char* text);
struct PtzPadCommand {
  std::string command;
  nlohmann::json args;
};
// What pad button 0..8 (row by row; 4 the centre) sends as it is pressed or released.
std::vector<PtzPadCommand> ptzPadCommands(int button, bool pressed, bool released, const std::string& protocol,
                                          int speed);
float slidesSection(SecCtx& s);
// The Track section and what its cards show, worked out once a frame from `fx` and the input's last
// face scan status (null: none).
float trackSection(SecCtx& s);
struct TrackSummary {
  int ownCount = 0, autoCount = 0, followingCount = 0;
  std::string autoMode;
  bool paused = false, anything = false, hasStatus = false, finderUnavailable = false;
  std::string status, summary;
};
TrackSummary trackSummary(const nlohmann::json& fx, const std::string* faceStatus);
// "Off" at 0 or less, else the whole seconds and " s".
std::string slideSecondsText(float value);
int slideGridColumns(float widthUnits);
// Asks the frame for slide `target` of the input; false (nothing asked) for no slide or the current one.
bool requestSlide(AppState& app, const Input& input, int target);
// The slide's thumbnail, made at most one a frame and tried once a run; null while there is none.
const SlideThumb* slideThumbnail(SlideThumbs& thumbs, PageContext& ctx, const std::string& path);
float triggersSection(SecCtx& s);
struct TriggerAction {
  const char* id;
  const char* label;
  const char* target;  // "input", "slot" or "" for none
};
// What the automation runtime can be told to do, in the order the choice lists them.
const std::vector<TriggerAction>& triggerActions();
const Options& triggerEvents();
// "input" or "slot" for the actions with a target, else (also for an unknown id) "".
std::string triggerTargetKind(const std::string& action);
// Each input by its place from 1 ("2" / "2. Cam"); a single "" / "No numbered inputs" without inputs.
Options triggerInputTargets(const AppState& app);
Options triggerSlotTargets();
// The input's "triggers", made an array when missing or not one.
nlohmann::json& triggerList(nlohmann::json& settings);
// A new action and the target it starts with: the first input, slot 1, or none.
void writeTriggerAction(nlohmann::json& trigger, const std::string& action, const Options& inputTargets);
// A trigger as Add makes it: ends of media files and Program for the rest, taking to the first input
// that is not this one.
nlohmann::json newTrigger(const AppState& app, const Input& input, uint64_t tickMs);
float mixSection(SecCtx& s);
float isoSection(SecCtx& s);
float replaySection(SecCtx& s);
// What a Mix input's Program and Preview can show: none, then every other input that has a picture
// (not sound-only, not the Bible), labelled by its place in the whole list.
Options mixChoices(const AppState& app, const std::string& selfId);
// The section's object, made when missing or not an object ("mix" with its defaults).
nlohmann::json& mixObject(nlohmann::json& settings);
nlohmann::json& sectionObject(nlohmann::json& settings, const char* key);
void writeMixMs(nlohmann::json& mix, double seconds);
// The picked folder into `isoRecording.folder` of the input with exactly that id; false when none has it.
bool writeIsoFolder(AppState& app, const std::string& inputId, const std::string& folder);
// The media file input with exactly that id reads `path` instead and gets a new engine source; false
// (nothing changed) for no such input or one that is not a media file.
bool replaceMediaSource(AppState& app, const std::string& inputId, const std::string& path);
// Only the buffer lengths offered are stored.
void writeReplaySeconds(nlohmann::json& replay, const std::string& text);
// The header bar's buttons for the open section and sub-tab, right-aligned at `right`. True when Auto
// was clicked: the window then asks the frame for the input's picture and sets lift and gain from it
// once it comes.
bool correctionToolbar(InputSettingsMemory& memory, const std::string& section, const std::string& tab,
                       nlohmann::json& look, float right, float top, const std::function<void()>& changed);

// The writes of the General section's controls, each erasing its member at the default.
void writeAspect(nlohmann::json& look, int index);
// A camera or capture card of its own (not a network source): its Source card offers its capture formats.
bool choosesCaptureFormat(const Input& input);
// "camFormat" becomes a capture mode text ("1920x1080@29.97"); anything else (the automatic choice) erases it.
void writeCaptureFormat(nlohmann::json& settings, const std::string& value);
// The camera input with exactly that id opens afresh in the capture format its settings now hold: its
// arguments are made again and it gets a new engine source, and what a capture of the earlier format
// said of it is forgotten. False (nothing changed) for no such input or one that chooses no format.
bool reopenInCaptureFormat(AppState& app, const std::string& inputId);
void writeCategory(nlohmann::json& settings, int swatch);
void writeMarkIn(nlohmann::json& settings, double in, double duration);
void writeMarkOut(nlohmann::json& settings, double out);
void writeClickAction(nlohmann::json& settings, int index);
void writeDoubleClickAction(nlohmann::json& settings, int index);
void writeDelay(nlohmann::json& settings, float ms);
// Trailing spaces off; false (nothing written) when nothing is left.
bool commitName(Input& input, const std::string& text);
std::string formatClock(double seconds);
std::string sourceAspectText(int width, int height);
std::string formatText(const Input& input);
// The "90°" button: snaps to a multiple of 90 (halves away from zero) and turns a quarter further.
int nextQuarterTurn(double rotation);

}  // namespace tavonel::ui

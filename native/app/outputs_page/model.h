#pragma once
// What the Outputs page decides, apart from drawing it: the four output records made sound, the ids
// and records of new outputs, the picture sources, the Screen choice of a screen output, the NDI rows'
// status, the summary line, the program format as a fraction, the card and format choices of the card
// output, and the lip-sync offset that is saved after a pause. Pure functions and small state objects;
// the page (page.h) draws with them and tests call them directly.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/outputs/screen_plans.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::outputs_page {

// One display as the operator picks it, numbered from 1 like platform::DisplayInfo.
struct DisplayChoice {
  std::string label;
  bool holdsSwitcher = false;
  bool primary = false;
  int number = 0;
};

// "Display 2 — 1920×1080 @ 60 Hz (switcher screen, primary)"; no rate below 2 Hz, no brackets without tags.
std::string displayLabel(int number, int width, int height, int refreshHz, bool holdsSwitcher, bool primary);

// "outputs" and "ndiOutputs" become arrays and "decklink" and "vcam" objects when they are not; a
// settings value that is not an object becomes an empty object first.
void ensureOutputRecords(nlohmann::json& settings);

// "o" and ten base-36 characters from a millisecond tick, as the program has always made them.
std::string outputIdFromTick(uint64_t tick);
// The ids handed out in this run, kept by the page: the tick alone repeats for two adds in one
// millisecond, and the ticks given out stay taken.
struct OutputIds {
  uint64_t lastTick = 0;
  std::set<std::string> given;
};
// A new output id from the system's tick that no "outputs" or "ndiOutputs" record has and that `ids`
// did not give out before: two adds in one millisecond take the next ticks.
std::string newOutputId(OutputIds& ids, const nlohmann::json& settings, const std::function<uint64_t()>& tick = {});

// The record "Add screen" appends: on the first display not holding the switcher, else the first display
// there is, "all" only without any.
nlohmann::json newScreenOutput(const nlohmann::json& outputs, const std::vector<DisplayChoice>& displays,
                               const std::string& id);
// The record "Add NDI output" appends: "Tavonel Program" first, then "Tavonel Output N".
nlohmann::json newNdiOutput(const nlohmann::json& ndiOutputs, const std::string& id);

// The picture sources the rows offer: values and their labels, in the same order.
struct Sources {
  std::vector<std::string> values, labels;
};
Sources pictureSources(const AppState& app);

// The Shows choice of a screen row: a source no input has any more is kept and reads "Removed input".
struct ShowsChoice {
  std::vector<std::string> labels;
  int selected = 0;
  bool removed = false;  // the last label is "Removed input"
};
ShowsChoice screenShowsChoice(const nlohmann::json& record, const Sources& sources);
// Writes the picked entry to "source"; the "Removed input" entry keeps what is there.
void pickScreenShows(nlohmann::json& record, const ShowsChoice& choice, const Sources& sources, int index);
// The NDI rows' Shows choice: the last matching source, else Program.
int ndiShowsIndex(const nlohmann::json& record, const Sources& sources);

// The Screen choice of a screen row: "All displays (N screens)", then the displays; a display number
// that no display has reads "Disconnected display" as option 1.
struct ScreenChoice {
  std::vector<std::string> labels;
  int selected = 0;
  bool disconnected = false;
};
ScreenChoice screenChoice(const nlohmann::json& record, const std::vector<DisplayChoice>& displays);
// Writes the picked option to "display": option 0 "all", a display its number, "Disconnected display"
// nothing.
void pickScreen(nlohmann::json& record, const ScreenChoice& choice, const std::vector<DisplayChoice>& displays,
                int index);
// Full screen on the display the switcher is on (not for a multiview): the row warns.
bool coversSwitcher(const nlohmann::json& record, const ScreenChoice& choice,
                    const std::vector<DisplayChoice>& displays);

// NDI sizes: the options and the "res" values they stand for.
const std::vector<std::string>& ndiSizeLabels();
const std::vector<std::string>& ndiSizeValues();
int ndiSizeIndex(const nlohmann::json& record);

// The status an NDI row shows: the frame loop's line, else "Waiting for a receiver" or "Off" from the
// record; the pill's state word is empty when off, "warn" for "Not sending", else "live".
std::string ndiStatusText(const AppState& app, const nlohmann::json& record);
std::string ndiPillState(const nlohmann::json& record, const std::string& text);
// Switched-on NDI outputs whose sender runs (waiting for a receiver counts); 0 for a non-array.
int countNdiOutputsOnAir(const AppState& app, const nlohmann::json& ndiOutputs);

// The summary bar's text after "Sending: " ("1 screen · 2 NDI · video camera"); empty when nothing is
// sent.
std::string sendingText(int screens, int ndi, int vcamState);

// The video camera card's status line.
std::string vcamStatusText(bool enabled, int vcamState);

// The program's format from the settings' "video": 1920×1080 at 30 unless it says otherwise. The rate
// is a whole number over 1, the 1000/1001 form of a whole number when it lies within 0.001 of one,
// else the rate itself as thousandths over the smallest denominator.
struct ProgramFormat {
  int64_t width = 1920, height = 1080, fpsNum = 30, fpsDen = 1;
};
void rateFraction(double fps, int64_t& num, int64_t& den);
ProgramFormat programFormat(const nlohmann::json& settings);

// The card output's choices over the scanned card list (its "devices").
struct CardChoice {
  std::vector<std::string> labels;  // "maker · name"
  int selected = -1;                // the card the record names; -1 without cards
};
CardChoice cardChoice(const nlohmann::json& cards, const nlohmann::json& card);
// Switching the output on with no format chosen takes the card's best format.
void switchCardOutput(nlohmann::json& decklink, bool on, const nlohmann::json& card, const nlohmann::json& best);
// A card picked: its index, id and best format (0 when it has none).
void pickCard(nlohmann::json& decklink, const nlohmann::json& device, const ProgramFormat& format);
// A format picked: its id, with the card it belongs to.
void pickFormat(nlohmann::json& decklink, const nlohmann::json& card, int64_t modeId);
// The Format option shown: the record's format, else the best, else the first; -1 without modes.
int formatIndex(const nlohmann::json& card, const nlohmann::json& decklink, const nlohmann::json& best);
// The record's format runs more than 0.02 frames a second off the program's.
bool rateMismatch(const nlohmann::json& card, const nlohmann::json& decklink, const ProgramFormat& format);
// The warning of a scan that found no card or failed.
std::string cardListWarning(const nlohmann::json& cards);

// The lip-sync offset: shown at once, saved to "audioOffsetMs" once the presses have paused 0.7 s.
struct LipSync {
  int shown = 0;
  double lastPress = -1;  // negative: nothing waits to be saved

  // The stored offset (held to -500..1000) becomes the shown one while nothing waits.
  void follow(const nlohmann::json& decklink);
  void step(int ms, double now);
  void reset(double now);
  // True when the shown offset was written.
  bool save(nlohmann::json& decklink, double now);
};

// Data rows moved by `step`: the on-air data-driven graphics, else all of them. `rows` gives the rows
// last read for a binding's id (0: unknown, the row only stays at 0 or above). The notice's text, and
// whether any row was written; an empty text with no candidate is the "no data source" case.
struct DataRowResult {
  bool anyCandidate = false;
  std::string text;
};
DataRowResult stepDataRows(nlohmann::json& graphics, const std::function<bool(const std::string&)>& onAir,
                           const std::function<int(const std::string&)>& rows, int step);

}  // namespace tavonel::outputs_page

#pragma once
// The add-input page: the forms that turn what the operator typed or picked into an input document,
// the grids of what is connected (screens, windows, cameras) with the camera set-up panel, and the
// footer with the keep-open switch and the Number chooser. None of it changes the switcher: every add
// is a page request ("action:addInputDoc:", "action:addMedia:") the frame loop handles after the frame.
//
//   AddInputPage                 what the page keeps for the whole run beside its form values
//   formText / keepOpen          reading the form and the "addInput"."keepOpen" setting
//   addInputDoc / addMediaFile   the two add requests (position, keep-open, close flag)
//   addSrt ... addPhoneCamera    one handler per form; a check that fails posts its error notice
//   pressAddButton / addEnabled  the tab's primary button by its action id
//   listInputChoices             the input pickers' choices
//   streamAddressProblem         why a typed stream address is refused (empty when it is fine)
//   registerAddInputPage         the page's sections, fields and footer on the described page "add-input"
//
// Interface thread only, except the scans and the camera format readers, which hand over under locks.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/addinput/page_edits.h"
#include "app/pages/described.h"
#include "app/platform/capture/camera_args.h"
#include "app/platform/capture/source_scan.h"
#include "app/platform/ndi/ndi_receiver.h"
#include "app/services/qr/qr.h"

namespace tavonel {
struct AudioDeviceRecord;
struct AddInputBibleLists;
}

namespace tavonel::addinput {

class SlidesImport;
struct SlidesResult;
struct TilePreviews;

using ui::HtmlPage;
using ui::PageContext;
using platform::FoundSource;

// A camera's capture formats: known once its reader has finished (the list may be empty then).
struct CameraFormats {
  bool known = false;
  std::vector<std::pair<std::string, std::string>> formats;  // (key, label)
};

// The formats of cameras by name from the capture-mode probe, which reads them off the interface
// thread once a run; the page asks every frame and gets "not known yet" until the probe is done. Tests
// give their own probe.
class FormatReader {
 public:
  // True, with the camera's modes in `out`, once they are known; never waits.
  using Poll = std::function<bool(const std::string& cameraName, std::vector<platform::CaptureMode>& out)>;
  explicit FormatReader(Poll poll);
  CameraFormats get(const std::string& cameraName);

 private:
  Poll poll_;
};

struct AddInputPage {
  int32_t addPosition = 0;  // 0: after the last input

  // The scan of screens, windows, microphones and cameras, and its tiles.
  std::shared_ptr<platform::ScanFound> scan;
  platform::SourceListers listers;
  bool scanTaken = false;
  int lastDrawnFrame = -10;
  std::vector<FoundSource> screens, windows, cameras;
  std::vector<std::string> allMicrophones, microphones;
  std::shared_ptr<TilePreviews> previews;  // the camera tiles' stills; none: the tiles show their icons

  // The camera set-up panel.
  std::string selectedCamera;
  bool cameraSoundOn = false;
  std::string cameraMic;
  std::string cameraFormat;
  float cameraPanelHeight = 0;

  // The NDI set-up panel's choices; they carry over to the next NDI source.
  bool ndiWithSound = true;
  bool ndiHighQuality = true;
  bool ndiAudioOnly = false;
  bool setupPreselected = false;  // TAVONEL_ADDIN_SETUP was read
  std::shared_ptr<FormatReader> formats;

  bool zoomReady = false;
  std::string zoomNote;  // shown by the section "zoomDevNote"
  ZoomPoll zoom;
  std::function<ZoomShown()> zoomStatus;  // the Zoom account; empty: no Zoom in this program
  std::function<std::string()> randomSource;  // tests: fixed codes; empty: std::random_device

  // The Slides and Photos tabs: "slides" or "photos" from a start tile's press until the import's end.
  std::string pendingImport;
  std::shared_ptr<SlidesImport> slidesImport;
  std::mt19937 shuffler{std::random_device{}()};  // the order of a shuffled photo show

  QrCodes phoneCodes{16};  // the phone list's links

  const AddInputBibleLists* bibleLists = nullptr;  // the Bible form's choices; none: no Bible show here
};

std::string randomText(const std::string& alphabet, size_t count);

std::string formText(const HtmlPage& page, const std::string& id, const std::string& fallback);
bool keepOpen(const PageContext& ctx);

void addInputDoc(AddInputPage& state, PageContext& ctx, const nlohmann::json& doc, const std::string& label);
void addMediaFile(AddInputPage& state, HtmlPage& page, PageContext& ctx);
void addAudioSource(PageContext& ctx, const std::string& kind, const std::string& device, int32_t pair,
                    const std::string& name);

// Why a stream address cannot be added (the sentence the form shows), empty when it can.
std::string streamAddressProblem(const std::string& url);
// The name a stream input gets from its address: the host and path, never the user or password.
std::string streamInputName(const std::string& url);
bool isStreamUrl(const std::string& text);

void addSrt(AddInputPage& state, HtmlPage& page, PageContext& ctx);
void addStreamUrl(AddInputPage& state, HtmlPage& page, PageContext& ctx);
void addWebPage(AddInputPage& state, HtmlPage& page, PageContext& ctx);
void addZoomMeeting(AddInputPage& state, HtmlPage& page, PageContext& ctx);
void addCallGuest(AddInputPage& state, HtmlPage& page, PageContext& ctx);
void addGenerator(AddInputPage& state, HtmlPage& page, PageContext& ctx);
void addDelay(AddInputPage& state, HtmlPage& page, PageContext& ctx);
void addMix(AddInputPage& state, HtmlPage& page, PageContext& ctx);
void addGraphicsInput(AddInputPage& state, HtmlPage& page, PageContext& ctx);
void addBibleShow(AddInputPage& state, HtmlPage& page, PageContext& ctx);
void addPhoneCamera(AddInputPage& state, HtmlPage& page, PageContext& ctx);

// The handler of a primary button's action id; false when the id has none (the button says so).
bool pressAddButton(AddInputPage& state, HtmlPage& page, PageContext& ctx, const std::string& actionId);
bool addEnabled(const AddInputPage& state, const HtmlPage& page, const PageContext& ctx, const std::string& actionId);
// The choice of a picker field ("<id>#id" of the form values), empty when none.
std::string pickedId(const HtmlPage& page, const std::string& fieldId);

void listInputChoices(const PageContext& ctx, bool leaveOutDelayed, std::vector<std::string>& ids,
                      std::vector<std::string>& labels);

// The camera input a set-up panel adds: {"kind": "camera", "name", "device"} with "audio" when sound
// is on and a microphone is chosen, "camFormat" when a format is; the label says " with sound".
nlohmann::json cameraDocument(const AddInputPage& state, const FoundSource& camera, std::string* label);
// The microphone entries of the panel's combo and the index shown: a chosen microphone that is no
// longer connected stays listed (and selected) as "<name> (not connected)".
std::vector<std::string> microphoneChoices(const AddInputPage& state, const FoundSource& camera, int* index);
// The format entries (key, label) the panel offers for a camera.
std::vector<std::pair<std::string, std::string>> formatChoices(const AddInputPage& state,
                                                               const CameraFormats& formats);

// The live count a sidebar item's "count" names: the screens, windows and cameras found, the
// microphones and desktop sound once a scan has been taken, and the NDI sources while NDI can receive
// (`ndiFound` of them); none for another key.
std::optional<int> sourceCount(const AddInputPage& state, const std::string& key, bool ndiAvailable, size_t ndiFound);

// The listers of the scan with the capture cards' inputs after the V4L2 cameras: a card's driver
// offers no V4L2 node, so its inputs come from the card layer's listing (`cardInputs`, run on the
// scan's thread), named as the card capture reads them (`deckLinkCaptureName`).
platform::SourceListers withCardInputs(platform::SourceListers listers, std::function<nlohmann::json()> cardInputs);
// Scan hand-over and tiles (the drawing is in sections.cpp).
void startDeviceScan(AddInputPage& state);
void takeDeviceScan(AddInputPage& state, PageContext& ctx);
void dropDeviceScan(AddInputPage& state, PageContext& ctx);
// The microphones offered: every name but those with the word "ndi" or "newtek".
bool hasNdiWord(const std::string& name);
std::vector<FoundSource> cameraTiles(const std::vector<std::string>& cameraNames,
                                     const std::vector<std::string>& microphones);
void pickCamera(AddInputPage& state, const FoundSource& tile);

// The NDI grid's tiles: id "ndi:" + the source's name, its name as label, its address as detail.
std::vector<FoundSource> ndiTiles(const std::vector<platform::NdiSource>& sources);
// The input the NDI set-up panel adds for a tile with the panel's choices, and its label.
nlohmann::json ndiDocument(const AddInputPage& state, const FoundSource& tile, std::string* label);
int gridColumns(float width, float scale);
std::string elideText(const std::string& text, float width, const std::function<float(const std::string&)>& measure);

// The file tab's drop zone: its two texts and outline for the picked media path ("" none picked).
struct DropZoneTexts {
  std::string title, subtitle;
  bool picked = false;  // a solid outline; none picked: dashed
};
DropZoneTexts dropZoneTexts(const std::string& picked);
bool fileDropZone(PageContext& ctx, float width);

// The page's dynamic sections; false for an id that is not one of them or another page.
bool addInputSection(AddInputPage& state, HtmlPage& page, PageContext& ctx, const std::string& id, float width);
// The dispatcher of the described pages' dynamic sections.
bool remoteControlSection(AddInputPage& state, HtmlPage& page, PageContext& ctx, const std::string& id, float width);
void drawAddFooter(AddInputPage& state, HtmlPage& page, PageContext& ctx, float x, float y, float width,
                   float height);
bool drawAddField(AddInputPage& state, HtmlPage& page, PageContext& ctx, const nlohmann::json& field, float width);
float cameraSound(AddInputPage& state, PageContext& ctx, const FoundSource& camera, float x, float y, float width);
// The NDI set-up panel beside the selected NDI tile: sound and performance choices, "Add NDI source".
float ndiSetupPanel(AddInputPage& state, PageContext& ctx, const FoundSource& tile, float x, float y, float width);

// The sound-source sections "audioList", "exclusiveList" and "audioSystem"; false for any other id.
// A row of the exclusive list is one device, or one channel pair of a device with more than two.
struct ExclusiveRow {
  std::string name, subtitle, device;
  int32_t pair = 0;
};
std::vector<ExclusiveRow> exclusiveRows(const std::vector<AudioDeviceRecord>& devices);
// A 52-unit row with an icon box, name and subtitle and an "Add" pill: true when clicked, never while
// a disabled reason is given (hovering shows the reason).
bool audioSourceRow(const std::string& name, const std::string& subtitle, int icon, float width,
                    const char* disabledReason);
bool soundSourceSection(AddInputPage& state, PageContext& ctx, const std::string& id, float width);
// The Slides and Photos tabs: the start tiles ("slidesStart", "photosStart"; false for other ids), the
// per-frame collection of the picker and the import, and the input document of a finished import
// (with the notice's title "N photos from NAME.").
bool slidesStartSection(AddInputPage& state, PageContext& ctx, const std::string& id, float width);
void pollSlidesImport(AddInputPage& state, HtmlPage& page, PageContext& ctx);
nlohmann::json slidesDocument(const SlidesResult& result, bool photos, const HtmlPage& page, std::mt19937& gen,
                              std::string* notice);
// The Squeezeback tab: the session's squeezebacks (objects with an "id" under "breaks"."squeezes"),
// their tile grid ("squeezePick" marks one) and the add of the marked one as a GFX graphic.
std::vector<const nlohmann::json*> listSqueezebacks(const AppState& app);
void squeezeGrid(AddInputPage& state, HtmlPage& page, PageContext& ctx, float width);
void addPickedSqueezeback(AddInputPage& state, HtmlPage& page, PageContext& ctx);
// An icon over a centred line of faint text, reserving its height.
void emptyState(const std::string& text, int icon, float width);

// Gives the described page "add-input" its sections, fields and footer.
void registerAddInputPage(ui::PageHost& pages, const std::shared_ptr<AddInputPage>& state);

}  // namespace tavonel::addinput

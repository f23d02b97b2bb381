#pragma once
// The destinations section of the settings page: the grid of destinations with the add menu, the
// editor of the selected one (its fields stored in the destination record, secrets protected), the
// connection test and the Go Live summary line. Everything lives in the settings' "destinations";
// every change is announced as "destinations" through the page context, which saves the settings.
//
//   destinationsOf (settings)          the "destinations" array, made one when it is not
//   newDestinationRecord (preset)      the record an add makes; a problem text when its server could
//                                      not be stored protected (then nothing may be added)
//   addDestinationFromPreset (...)     adds (or, for the managed preset, selects the existing one)
//   destFieldText / setDestField       a field as text; storing one (secrets protected, numbers parsed)
//   destinationReady / goLiveSummary   the tile's readiness; the summary line under the editor
//   startDestinationTest / probeState  the one connection test of the process, tagged by destination
//   destList / destEditor              the drawing
//
// Interface thread only, except the connection test's worker, which shares only `Probe`.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/pages/described.h"
#include "app/services/streaming/streaming.h"

// What the destinations strip shows of the streaming destinations, apart from its drawing: a
// destination's name and whether Go Live can stream to it, the strip's view of the settings'
// destinations, and the platform logos by preset that the strip and the destination editor draw.
// The checks are the plain ones on the destination's own members until the streaming code's checks
// (platform presets, accounts, servers by kind) answer here instead.
//
//   destinationName / checkDestination   the name shown; empty when Go Live can stream to it
//   destinationStatesFrom (settings)     the strip's chips, in settings order
//   platformLogo / setPlatformLogo       the logo store: preset id to texture, kept for the whole run
//                                        (filled by the streaming feature on the interface thread)
namespace tavonel {
struct DestinationState;
}

namespace tavonel::destinations {

// The trimmed "name", else the name of its "platform", else "Custom".
std::string destinationName(const nlohmann::json& destination);
// Empty when Go Live can stream to it, else what is missing ("no server URL", "no stream key").
std::string checkDestination(const nlohmann::json& destination);
// The strip's view of the settings' "destinations" array (settings order; anything else: none).
std::vector<DestinationState> destinationStatesFrom(const nlohmann::json& settings);

// The texture of a preset's logo (null: none loaded). Interface thread only.
void* platformLogo(const std::string& presetId);
void setPlatformLogo(const std::string& presetId, void* texture);

}  // namespace tavonel::destinations

namespace tavonel::destinations {

using ui::DestinationSection;
using ui::HtmlPage;
using ui::PageContext;

void markDestinationsChanged(PageContext& ctx);
nlohmann::json& destinationsOf(nlohmann::json& settings);

// "d" + milliseconds since the system started (hex) + a random 0..32767 as four hex digits.
std::string newDestinationId();

struct NewDestination {
  nlohmann::json record;
  std::string problem;  // not empty: the record could not be made and must not be stored
};
NewDestination newDestinationRecord(const streaming::PlatformPreset& preset);

bool platformTaken(const nlohmann::json& list, const streaming::PlatformPreset& preset);
bool selectionMissing(const nlohmann::json& list, const std::string& selected);

// Adds a destination of preset `index` to the settings of the page context, or selects the existing
// destination of a managed preset. A server that could not be protected adds nothing and posts an
// error notice. Returns true when a record was added.
bool addDestinationFromPreset(HtmlPage& page, PageContext& ctx, size_t index);

bool isSecretDestKey(const std::string& key);
std::string destFieldText(const nlohmann::json& record, const std::string& key);
// Stores a field as typed; returns the empty text when stored, else the sentence that says why it
// was not (a line break or control character, or a secret that could not be protected). Nothing is
// changed then.
std::string setDestField(nlohmann::json& record, const std::string& key, const std::string& text, bool numeric);

bool destinationReady(const nlohmann::json& record);
std::string goLiveSummary(const nlohmann::json& list);

// The connection test: one for the whole process, its result tagged with the tested destination.
struct Probe {
  std::mutex lock;
  std::string destinationId;
  std::string message;
  bool ok = false;
  bool running = false;
};
std::shared_ptr<Probe> destinationProbe();
// Starts the test of a destination (as stored: secrets protected). False when one already runs; a
// destination that fails its check gets the check's sentence at once and no test.
bool startDestinationTest(const nlohmann::json& record, int timeoutMs = 5000);

// The editor's field pieces, for the sections other features draw inside it.
struct FieldSpec {
  const char* label;
  const char* key;
  float width;
  std::string placeholder;
  bool numeric = false;
  std::string defaultText;
  std::string hint;
  bool masked = false;
  // The preset's own example: a stored text equal to it is shown as the hint, so typing replaces it.
  std::string example;
};
void fieldLabel(const std::string& text);
void fieldHint(const std::string& text, float width);
void destParagraph(ImFont* font, uint32_t rgb, const std::string& text, float width);
// A text field bound to a member (secrets stored protected); true when it stored an edit.
bool destTextField(PageContext& ctx, nlohmann::json& record, const FieldSpec& f);
// A choice bound to a member; true when it stored a new choice.
bool destChoiceField(nlohmann::json& record, const char* label, const char* key,
                     const std::vector<std::pair<std::string, std::string>>& choices, float width,
                     const std::string& fallback, bool numeric);
// "Server URL" and "Stream key" of an RTMP destination.
void destRtmpFields(PageContext& ctx, nlohmann::json& record, float width, bool* changed);

// `sections`: what other features draw in place of an RTMP destination's server and key.
void destList(HtmlPage& page, PageContext& ctx, float width, const std::vector<DestinationSection>& sections);
void destEditor(HtmlPage& page, PageContext& ctx, nlohmann::json& record, float width,
                const std::vector<DestinationSection>& sections);

}  // namespace tavonel::destinations

namespace tavonel {

// What the main window's bars and the settings ask of the outputs feature, which serves them.
// The outputs panel's "Add output": a new screen output in the settings.
struct AddScreenOutput {};
// The recordings folder in the desktop's file manager (the destinations strip, the settings' button).
struct OpenRecordingsFolder {};

}  // namespace tavonel

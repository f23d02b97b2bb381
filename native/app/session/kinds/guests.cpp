// Live guests other parts of the program bring in: a call, a meeting and a phone camera. Each shows
// why it is not live yet until it is.
#include <nlohmann/json.hpp>

#include "app/session/input.h"
#include "app/session/kinds/families.h"
#include "app/shell/json_read.h"

namespace tavonel::kinds {
namespace {

using nlohmann::json;

// Both "code" and "token" must be stored before the phone counts as a source. Sound and the status
// text are set either way, so an entry with only one of the two still tells the user what to do.
void readPhone(Input& in, const json& s, const InputBuilders&) {
  in.hasSource = !jsonStr(s, "code").empty() && !jsonStr(s, "token").empty();
  in.playing = in.hasSource;
  in.hasAudio = true;
  in.statusText = "Scan the QR code with the phone (Add Input > Phone camera).";
}

// No stored setting is checked: a call has a source and sound from the start, and the status text
// stands in until it is live.
void readCall(Input& in, const json&, const InputBuilders&) {
  in.hasSource = in.playing = in.hasAudio = true;
  in.statusText = "Connecting to the call server\u2026";
}

// Works like readCall, with its own waiting text.
void readZoom(Input& in, const json&, const InputBuilders&) {
  in.hasSource = in.playing = in.hasAudio = true;
  in.statusText = "Starting the Zoom meeting\u2026";
}

// Buttons are appended to the caller's list, so their order here is their order in that list.
void callButtons(const Input&, std::vector<CardButton>& b) {
  b.push_back({"##callcopy", 66, "callcopy", "Show and copy the guest link"});
  b.push_back({"##callopen", 41, "callopen", "Open the guest link in your browser"});
  b.push_back({"##calllink", 37, "calllink", "New guest link (the old link stops working)"});
}

void zoomButtons(const Input&, std::vector<CardButton>& b) {
  b.push_back({"##zoomcopy", 66, "zoomcopy", "Copy the guests' Zoom link"});
  b.push_back({"##zoomrejoin", 37, "zoomrejoin", "Start the meeting again"});
}

}  // namespace

void addGuests(std::vector<KindRow>& rows) {
  // Sets neither buttons nor sections, so both stay at their defaults; the call and meeting rows
  // below supply both.
  rows.push_back({.kinds = {"phone"}, .addTabs = {"phone"}, .read = readPhone, .ownSource = false,
                  .guest = Guest::Phone, .card = {.waitingTitle = "Phone camera"}});
  rows.push_back({.kinds = {"call"}, .addTabs = {"call"},
                  .read = readCall,
                  .ownSource = false,
                  .guest = Guest::Call,
                  .card = {.buttons = callButtons, .waitingTitle = "Call"},
                  .sections = {.iso = true, .replay = true}});
  // Among the guest rows, this one alone sets ownsMeeting.
  rows.push_back({.kinds = {"zoom"}, .addTabs = {"zoom"},
                  .read = readZoom,
                  .ownSource = false,
                  .ownsMeeting = true,
                  .guest = Guest::Meeting,
                  .card = {.buttons = zoomButtons, .waitingTitle = "Zoom"},
                  .sections = {.iso = true, .replay = true}});
}

}  // namespace tavonel::kinds

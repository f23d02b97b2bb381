#pragma once
// What the window's edges show and ask for: the destination chips and screen outputs rebuilt from the
// settings, the recording format's label, and the requests of the outputs panel (show or hide an
// output, add one) and of the destinations strip (open the recordings folder). Run after the present;
// "add one" and the folder come as typed requests served just before.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "app/platform/outputs/screen_plans.h"

namespace tavonel {

struct AppState;
struct ScreenOutputState;
struct Settings;

// The outputs panel's rows from the settings' "outputs" and the connected displays.
std::vector<ScreenOutputState> screenOutputStates(const nlohmann::json& settings, const AppState& app,
                                                  const std::vector<platform::DisplayInfo>& displays);
// The same with `displays` displays numbered from 1, the first holding the main window.
std::vector<ScreenOutputState> screenOutputStates(const nlohmann::json& settings, const AppState& app, int displays);
// Flips "enabled" of every output with this id; false when none has it.
bool toggleScreenOutput(nlohmann::json& settings, const std::string& id);
// Appends "Output N" (fresh id, Program, on the first display without the main window or else the
// first there is, full screen, no labels, switched off); returns its id.
std::string addScreenOutput(nlohmann::json& settings, const std::vector<platform::DisplayInfo>& displays);

// Shows the folder the next recording goes to (made first), or tells why it cannot.
void openRecordingsFolder(AppState& app, const Settings& settings);

// `displays`: the display list of the screen outputs; while it is empty, the count of monitors stands in.
void serveBarRequests(AppState& app, Settings& settings, const std::vector<platform::DisplayInfo>& displays = {});

}  // namespace tavonel

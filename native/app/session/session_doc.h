#pragma once
// The switcher session document beside the application state: its two forms, the ids the session
// hands out and the transition table.
//
//   live form    `AppState::setup` / `toSessionJson`: mixer channels name their input by "inputUid"
//   saved form   `sessionToJson`: channels name their input by "inputIndex", and "session" holds the
//                graphics on air ("gfx") and on Preview ("previewGfx"); what projects store
//   undo         `AppState::undoSnapshot` text, applied back with `applySessionInputs`
//   ids          newSourceId "s<n>" (from 1), newInputId "in<base-36 ms><n>" (from 1),
//                newGraphicId "g<base-36 ms><n>" (from 0); never reused within a run
//   transitions  29 rows of id (stored), label (shown and held in the state) and engine kind
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {

struct AppState;

nlohmann::json sessionToJson(const AppState& state);
void writeMixer(const AppState& state, nlohmann::json& document);
void applySessionInputs(AppState& state, const std::string& snapshot);

// Writes 1 - fader into "pos" (four decimals) unless "pos" already holds a number within 1e-4 of it.
void setFaderPos(nlohmann::json& object, float fader);

// The squeezeback a graphic plays: its "sqId" for type "squeeze", the first "squeeze" layer's for a
// "workspace"; else "".
std::string squeezeIdOf(const nlohmann::json& graphic);

std::string newSourceId();
std::string newInputId();
std::string newGraphicId();
std::string base36(unsigned long long value);

// The program's transition rows (id, label, engine kind), read from the transition kinds' list
// (protocol/transition_kinds.h), in their order there.
struct TransitionRow {
  const char* id;
  const char* label;
  const char* engineKind;
};
const std::vector<TransitionRow>& transitionTable();
std::string transitionLabel(const std::string& id);         // "Fade" when unknown
std::string transitionIdFromLabel(const std::string& label);  // "fade" when unknown
std::string transitionEngineKind(const std::string& label);   // "fade" when unknown

}  // namespace tavonel

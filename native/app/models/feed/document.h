#pragma once
// The feed document: the input's settings member `fx` that the feed editor edits, with its own colour
// grade, chroma key and shapes (regions, region.h) and the flags over them (enabled, shapesOff,
// autoFaces). The effect chain sends it to the engine only while `enabled` is true.
//
//   defaultFeedDoc ()       a fresh default document
//   feedDoc (settings)      settings["fx"] repaired in place (containers of the right kind, the grade's
//                           members filled, every region an object with shape and track), silently
//   feedDocActive (doc)     whether the document does anything: the key on, a grade off neutral, a
//                           shape, or the automatic face hiding chosen (it must stay on with no face yet)
//   feedNum (obj, key, def) a member as a float, or def when it is missing or not a number
#include <nlohmann/json_fwd.hpp>

namespace tavonel::ui {

nlohmann::json defaultFeedDoc();
nlohmann::json& feedDoc(nlohmann::json& settings);
bool feedDocActive(const nlohmann::json& doc);
float feedNum(const nlohmann::json& obj, const char* key, float fallback);

}  // namespace tavonel::ui

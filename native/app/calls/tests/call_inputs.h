#pragma once
// The inputs the calls tests hand the frame's side of Call and Zoom inputs.
#include <string>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/session/tests/input_record.h"

namespace calltest {

// An input of `kind` ("call" or "zoom") with its id, name and settings.
inline tavonel::Input input(const std::string& kind, const std::string& id, const std::string& name,
                            nlohmann::json settings = nlohmann::json::object()) {
  return tvtest::inputRecord(id, kind, std::move(settings), "", name);
}

}  // namespace calltest

/*
 * Turns the raw destination records of the settings into what the strip draws:
 * destinationStatesFrom makes one chip per object in the array, with its label from
 * destinationName and its readiness from checkDestination. Nothing is cached, so each call reads
 * the settings as they stand. The logo textures live apart from that, in one unlocked map shared
 * by the whole process.
 */
#include "app/services/destinations/destinations.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <map>

#include "app/session/app_state.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"

namespace tavonel::destinations {

namespace {

std::map<std::string, void*>& logoStore() {
  static std::map<std::string, void*> store;
  return store;
}

}  // namespace


std::string destinationName(const nlohmann::json& d) {
  const std::string name = trimSpace(jsonStr(d, "name"));
  if (!name.empty()) return name;
  std::string platform = trimSpace(jsonStr(d, "platform"));
  if (platform.empty()) return "Custom";
  // toupper is undefined for negative values, hence the cast to unsigned char first; "twitch"
  // becomes "Twitch".
  platform[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(platform[0])));
  return platform;
}

std::string checkDestination(const nlohmann::json& d) {
  const std::string server = trimSpace(jsonStr(d, "server"));
  if (server.empty()) return "no server URL";
  if (server.find("{key}") != std::string::npos && trimSpace(jsonStr(d, "key")).empty()) return "no stream key";
  return {};
}

std::vector<DestinationState> destinationStatesFrom(const nlohmann::json& settings) {
  std::vector<DestinationState> out;
  if (!settings.is_object()) return out;
  const auto list = settings.find("destinations");
  if (list == settings.end() || !list->is_array()) return out;
  for (const nlohmann::json& d : *list) {
    if (!d.is_object()) continue;
    DestinationState s;
    s.label = destinationName(d);
    if (jsonStr(d, "picture") == "portrait") s.label += " \xc2\xb7 9:16";
    // The platform presets (and their colours) come with the streaming code; until then the strip
    // falls back to its own colour.
    s.logoKey = jsonStr(d, "platform");
    const auto enabled = d.find("enabled");
    // A missing or non-boolean "enabled" counts as on; an explicit false is what turns the chip
    // off.
    s.enabled = !(enabled != d.end() && enabled->is_boolean() && !enabled->get<bool>());
    s.reason = checkDestination(d);
    s.ready = s.reason.empty();
    out.push_back(std::move(s));
  }
  return out;
}

void* platformLogo(const std::string& presetId) {
  // find, unlike operator[], adds no empty entry for an unknown preset.
  const auto it = logoStore().find(presetId);
  return it == logoStore().end() ? nullptr : it->second;
}

void setPlatformLogo(const std::string& presetId, void* texture) { logoStore()[presetId] = texture; }

}  // namespace tavonel::destinations

/*
 * Turns the settings JSON into the rows the strip draws, reading each member through textOf so
 * that a missing or wrongly typed one counts as empty text. The name and the readiness check work
 * on trimmed text, and destinationStatesFrom combines both for each entry.
 */
#include "app/mainwindow/destination_seam.h"

#include <nlohmann/json.hpp>

#include <cctype>

#include "app/session/app_state.h"

namespace tavonel {

namespace {

// The cast to unsigned char is needed because std::isspace is undefined for negative values, which
// UTF-8 bytes can be where char is signed.
std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string textOf(const nlohmann::json& d, const char* key) {
  if (!d.is_object()) return {};
  const auto it = d.find(key);
  return it != d.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string destinationName(const nlohmann::json& d) {
  const std::string name = trimmed(textOf(d, "name"));
  if (!name.empty()) return name;
  std::string platform = trimmed(textOf(d, "platform"));
  if (platform.empty()) return "Custom";
  // Indexing is valid because the empty case has returned. Only the first byte changes: "my
  // server" becomes "My server".
  platform[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(platform[0])));
  return platform;
}

std::string checkDestination(const nlohmann::json& d) {
  const std::string server = trimmed(textOf(d, "server"));
  if (server.empty()) return "no server URL";
  // A key is required only if the server text contains "{key}"; without that marker an empty key
  // passes.
  if (server.find("{key}") != std::string::npos && trimmed(textOf(d, "key")).empty()) return "no stream key";
  return {};
}

std::vector<DestinationState> destinationStatesFrom(const nlohmann::json& settings) {
  std::vector<DestinationState> out;
  if (!settings.is_object()) return out;
  const auto list = settings.find("destinations");
  if (list == settings.end() || !list->is_array()) return out;
  for (const nlohmann::json& d : *list) {
    // Skipped entries leave no gap, so an index in the result can differ from the one in the
    // settings.
    if (!d.is_object()) continue;
    DestinationState s;
    s.label = destinationName(d);
    if (textOf(d, "picture") == "portrait") s.label += " \xc2\xb7 9:16";
    // The platform presets (and their colours) come with the streaming code; until then the strip
    // falls back to its own colour.
    s.logoKey = textOf(d, "platform");
    const auto enabled = d.find("enabled");
    // Only an explicit false turns a destination off; a missing member or one such as "no" leaves
    // it on.
    s.enabled = !(enabled != d.end() && enabled->is_boolean() && !enabled->get<bool>());
    s.reason = checkDestination(d);
    s.ready = s.reason.empty();
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace tavonel

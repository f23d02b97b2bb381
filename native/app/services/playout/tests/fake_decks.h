/*
 * Turns deck calls into short texts, kept in call order, so that a test can compare a whole
 * sequence at once. take() hands the texts over and leaves the list empty, so the next comparison
 * covers only later calls.
 */
#pragma once
// A Decks that writes down every call, and small builders of playlist documents.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/playout/playout.h"

namespace playout_test {

using nlohmann::json;

// Calls as texts: "open 1 b 4.0 held", "halt 0", "close 0", "alias 1".
struct DeckRecorder final : tavonel::playout::Decks {
  std::vector<std::string> calls;
  void open(int deck, const tavonel::playout::Item& item, double start, bool play) override {
    char buf[160];
    // The start keeps one decimal, so 4.04 reads as 4.0; a text longer than 159 characters is cut
    // to fit the buffer.
    std::snprintf(buf, sizeof buf, "open %d %s %.1f %s", deck, item.id.c_str(), start, play ? "play" : "held");
    calls.push_back(buf);
  }
  void halt(int deck) override { calls.push_back("halt " + std::to_string(deck)); }
  void close(int deck) override { calls.push_back("close " + std::to_string(deck)); }
  void alias(int deck) override { calls.push_back("alias " + std::to_string(deck)); }
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

inline json item(const std::string& id, double duration, json extra = json::object()) {
  json it = {{"id", id}, {"name", "Clip " + id}, {"path", "/media/" + id + ".mp4"}, {"duration", duration}};
  // Extra keys are written last, so one that repeats a default such as "path" replaces it.
  for (auto& [k, v] : extra.items()) it[k] = v;
  return it;
}

inline json playlistDoc(std::vector<json> items, const std::string& order = "sequence",
                        const std::string& repeat = "all") {
  return {{"id", "pl1"}, {"items", items}, {"order", order}, {"repeat", repeat}};
}

using Calls = std::vector<std::string>;

}  // namespace playout_test

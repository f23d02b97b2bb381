// Pictures made by FFmpeg: the generated ones (colours, bars, clocks, countdowns) and test graphs.
#include <ctime>

#include <nlohmann/json.hpp>

#include "app/session/input.h"
#include "app/session/kinds/families.h"
#include "app/shell/json_read.h"

namespace tavonel::kinds {
namespace {

using nlohmann::json;

void readGenerated(Input& in, const json& s, const InputBuilders& b) {
  const json g = s.contains("gen") ? s["gen"] : json::object();
  if (b.generatedInputArgs)
    in.ffmpegArgs = b.generatedInputArgs(g, in.name, 1920, 1080, static_cast<int64_t>(std::time(nullptr)));
  in.playing = true;
}

void readTest(Input& in, const json& s, const InputBuilders&) {
  const std::string stored = jsonStr(s, "graph");
  const std::string graph = testGraphText(stored);
  in.hasSource = !graph.empty();
  if (!in.hasSource) in.refusal = refusedTestGraph(stored);
  if (in.hasSource) in.ffmpegArgs = {"-re", "-f", "lavfi", "-i", graph};
  // A tone has no picture to map: the engine opens it as a sound source.
  in.hasAudio = in.audioOnly = in.hasSource && testGraphIsSound(graph);
  in.playing = in.hasSource;
}

}  // namespace

void addGenerated(std::vector<KindRow>& rows) {
  rows.push_back({.kinds = {"gen"}, .addTabs = {"gen"}, .read = readGenerated, .route = SourceRoute::Generated});
  rows.push_back({.kinds = {"test"},
                  .madeElsewhere = "a project file: no part of the program adds a test picture",
                  .read = readTest, .card = {.liveTime = true}});
}

}  // namespace tavonel::kinds

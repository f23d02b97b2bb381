/*
 * Checks the text of the ffmpeg filter graph that crops parts of a wide picture and lays them over
 * a background, and how framing settings are read from JSON. The graph is cut at its semicolons,
 * so a test can compare one step at a time. The steps come in a fixed order: the split, the
 * background, a crop and an overlay for each part, then the bars and the final pixel format. Each
 * step reads the labels an earlier one wrote, so the label names are part of what is compared.
 */
#include "app/services/highlights/framing_graph.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavonel::highlights {
namespace {

using json = nlohmann::json;

// The piece after the last semicolon is added behind the loop, so a graph without one still gives
// one chain.
std::vector<std::string> chains(const std::string& graph) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = graph.find(';', start)) != std::string::npos; start = at + 1) out.push_back(graph.substr(start, at - start));
  out.push_back(graph.substr(start));
  return out;
}

TEST(FramingGraph, NoPartsGivesSplitBackgroundAndFinal) {
  // With no parts the split has one output, for the background, which is painted black.
  const auto c = chains(highlightFilterGraph(json::object(), 1920, 1080, 1080, 1920));
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], "[0:v]split=1[s0]");
  EXPECT_EQ(c[1], "[s0]scale=1080:1920,setsar=1,drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill[b0]");
  EXPECT_EQ(c[2], "[b0]format=yuv420p[v]");
}

TEST(FramingGraph, PartsAreCroppedInsideTheSourceAndPlacedOnTheBlur) {
  // The first part starts at 0.9 and is 0.3 wide, so it would reach 1.2. It keeps its width and
  // moves left to 0.7: x = 0.7 x 1920 = 1344, width 576.
  const json d{{"parts", {{{"src", {0.9, 0, 0.3, 1}}, {"dst", {0, 0, 1, 1}}},
                          {{"src", {0.5, 0.5, 0.0001, 0.5}}, {"dst", {0.25, 0.5}}}}},
               {"blur", {0, 0, 1, 1}},
               {"bars", {{0, 0.5, 1, 0.0001}}}};
  // The blurred background is made at 72 x 128 for both output sizes. Seven chains are the split,
  // the background, two for each of the two parts and the final one.
  for (const auto& [w, h] : {std::pair{1080, 1920}, std::pair{144, 256}}) {
    const auto c = chains(highlightFilterGraph(d, 1920, 1080, w, h));
    ASSERT_EQ(c.size(), 7u);
    EXPECT_EQ(c[0], "[0:v]split=3[s0][s1][s2]");
    EXPECT_NE(c[1].find(",scale=72:128,boxblur"), std::string::npos) << c[1];
    EXPECT_EQ(c[1].rfind("[s0]crop=1920:1080:0:0,", 0), 0u) << c[1];
  }
  const auto c = chains(highlightFilterGraph(d, 1920, 1080, 1080, 1920));
  EXPECT_EQ(c[2], "[s1]crop=576:1080:1344:0,scale=1080:1920:flags=lanczos,setsar=1[p0]");
  EXPECT_EQ(c[3], "[b0][p0]overlay=x=0:y=0:shortest=1[o0]");
  EXPECT_EQ(c[4], "[s2]crop=2:540:960:540,scale=2:2:flags=lanczos,setsar=1[p1]") << "too narrow: 2 px; a two-number dst: 2 x 2";
  // The place is a share of the output: 0.25 x 1080 = 270 and 0.5 x 1920 = 960. The bar's height
  // of 0.0001 x 1920 would be under one pixel and is raised to 2.
  EXPECT_EQ(c[5], "[o0][p1]overlay=x=270:y=960:shortest=1[o1]");
  EXPECT_EQ(c[6], "[o1]drawbox=x=0:y=960:w=1080:h=2:color=white@0.9:t=fill,format=yuv420p[v]");
}

TEST(FramingGraph, FramingIsReadWithinItsRanges) {
  // Numbers out of range go to the nearest limit: zoom 9 to 4, x -3 to -1, s 1.5 to 1. An unknown
  // layout or corner, or a divider that is not a boolean, gets its default.
  const PortraitFraming f = framingLayout(json{{"layout", "diagonal"},
                                               {"zoom", 9},
                                               {"x", -3},
                                               {"split", {{"s", 1.5}, {"divider", "no"}, {"b", {{"x", 5}}}}},
                                               {"pip", {{"corner", "middle"}, {"size", 0.5}}}});
  EXPECT_EQ(f.layout, "crop");
  EXPECT_EQ(f.zoom, 4);
  EXPECT_EQ(f.x, -1);
  EXPECT_EQ(f.splitAmount, 1);
  EXPECT_TRUE(f.divider);
  EXPECT_EQ(f.b.x, 5) << "split points are taken as they are";
  EXPECT_EQ(f.inset.corner, "br");
  EXPECT_EQ(f.inset.size, 0.5);
  EXPECT_EQ(framingLayout(nullptr).layout, "crop");
  const PortraitFraming blur = framingLayout(json{{"layout", "blur"}, {"y", 0.25}});
  // Writing the framing out and reading it back must keep the values, or saved settings would
  // change with each round.
  EXPECT_EQ(framingLayout(framingToJson(blur)).layout, "blur");
  EXPECT_EQ(framingLayout(framingToJson(blur)).y, 0.25);
}

}  // namespace
}  // namespace tavonel::highlights

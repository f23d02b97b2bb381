/*
 * Runs two tables of cases against VideoFormat: one feeds JSON through fromSettings and compares
 * the four integer fields, the other builds formats directly and compares their two texts and the
 * monitor rate. Because the second table bypasses fromSettings, it can hold values that parsing
 * does not produce, such as a zero denominator. The expectations are non-fatal, so a wrong row
 * does not hide the rows after it.
 */
#include "app/shell/video_format.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tavonel {
namespace {

TEST(VideoFormat, ReadFromSettings) {
  // Sizes stand or fall together: width 100 discards the valid height 1080 too, while a quoted
  // width merely reads as 1920 and keeps height 720. Rate 14.985 becomes 14985/1000, divided by 5
  // to 2997/200.
  struct Case {
    const char* json;
    int w, h, num, den;
  } cases[] = {
      {"null", 1920, 1080, 30, 1},
      {"[1280,720]", 1920, 1080, 30, 1},
      {"{}", 1920, 1080, 30, 1},
      {R"({"width":1281,"height":721,"fps":25})", 1280, 720, 25, 1},
      {R"({"width":1281.9,"height":720.5})", 1280, 720, 30, 1},
      {R"({"width":100,"height":1080})", 1920, 1080, 30, 1},
      {R"({"width":1280,"height":5000})", 1920, 1080, 30, 1},
      {R"({"width":160,"height":120})", 160, 120, 30, 1},
      {R"({"width":7680,"height":4320})", 7680, 4320, 30, 1},
      {R"({"width":"1280","height":720})", 1920, 720, 30, 1},
      {R"({"fps":29.97})", 1920, 1080, 30000, 1001},
      {R"({"fps":29.985})", 1920, 1080, 30000, 1001},
      {R"({"fps":59.94})", 1920, 1080, 60000, 1001},
      {R"({"fps":23.976})", 1920, 1080, 24000, 1001},
      {R"({"fps":23.98})", 1920, 1080, 24000, 1001},
      {R"({"fps":50})", 1920, 1080, 50, 1},
      {R"({"fps":50.0000001})", 1920, 1080, 50, 1},
      {R"({"fps":12.5})", 1920, 1080, 25, 2},
      {R"({"fps":14.985})", 1920, 1080, 2997, 200},
      {R"({"fps":"30"})", 1920, 1080, 30, 1},
      {R"({"fps":0})", 1920, 1080, 30, 1},
      {R"({"fps":-25})", 1920, 1080, 30, 1},
      {R"({"fps":5000})", 1920, 1080, 30, 1},
      {R"({"fps":1000})", 1920, 1080, 1000, 1},
  };
  for (const Case& c : cases) {
    VideoFormat f = VideoFormat::fromSettings(nlohmann::json::parse(c.json));
    EXPECT_EQ(f.width, c.w) << c.json;
    EXPECT_EQ(f.height, c.h) << c.json;
    EXPECT_EQ(f.fpsNum, c.num) << c.json;
    EXPECT_EQ(f.fpsDen, c.den) << c.json;
  }
}

TEST(VideoFormat, Labels) {
  struct Case {
    // Filled by position: width, height, numerator, denominator, so reordering the members of
    // VideoFormat would change these rows.
    VideoFormat f;
    const char* label;
    const char* rate;
    int monitor;
  } cases[] = {
      {{1920, 1080, 30000, 1001}, "1080p29.97", "29.97", 30},
      {{1920, 1080, 30, 1}, "1080p30", "30", 30},
      {{1280, 720, 60000, 1001}, "720p59.94", "59.94", 30},
      {{3840, 2160, 24000, 1001}, "2160p23.976", "23.976", 24},
      {{720, 576, 25, 1}, "576p25", "25", 25},
      {{640, 480, 25, 2}, "480p12.5", "12.5", 13},
      {{2560, 1440, 50, 1}, "1440p50", "50", 30},
      {{3840, 1600, 30, 1}, "3840x1600 30", "30", 30},
      {{1080, 1920, 2997, 200}, "1080x1920 14.985", "14.985", 15},
      {{1920, 1080, 30, 0}, "1080p30", "30", 30},
      {{1920, 1080, 1, 2}, "1080p0.5", "0.5", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.f.label(), c.label);
    EXPECT_EQ(c.f.rateLabel(), c.rate);
    // The label is streamed because two bare integers would not tell which row failed.
    EXPECT_EQ(c.f.monitorFps(), c.monitor) << c.label;
  }
}

}  // namespace
}  // namespace tavonel

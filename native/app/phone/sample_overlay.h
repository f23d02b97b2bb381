#pragma once
// The made-up app overlay of the phone preview: the header, buttons, comments, floating hearts and the
// viewer count of a TikTok LIVE, YouTube Shorts or Facebook style app ("tiktok", "shorts", "reels"),
// drawn over a phone screen so the operator sees what the app covers. Nothing is read from a real
// platform: a random generator invents every comment, name and number.
//
//   SampleOverlayState       one for the program, shared by every preview window
//   advanceSampleOverlay     once a frame before drawing, whether or not the overlay is drawn
//   drawSampleOverlay        into the current window's draw list; the caller clips to the screen
//   sampleViewerText         "1.2K" above 999, else the whole number
//
// Sizes are shares of the screen, so the overlay scales with the preview. Interface thread only.
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <imgui.h>

namespace tavonel::phone {

struct SampleComment {
  std::string name, text;
  int kind = 0;  // 0 comment, 1 join, 2 gift
  double made = 0;
};

struct SampleHeart {
  double made = 0;
  float drift = 0, offset = 0;  // percent of the screen width
  uint32_t colour = 0;
};

struct SampleOverlayState {
  std::mt19937 generator;
  std::deque<SampleComment> comments;  // oldest first
  std::vector<SampleHeart> hearts;
  int viewers = 1240;
  double nextComment = 0, nextHeart = 0, nextViewers = 0;
  std::string madeFor;

  SampleOverlayState() : generator(std::random_device{}()) {}
  explicit SampleOverlayState(uint32_t seed) : generator(seed) {}
};

inline constexpr size_t kMostSampleComments = 9;

float sampleUniform(SampleOverlayState& s);
uint32_t sampleInt(SampleOverlayState& s, uint32_t n);
SampleComment makeSampleComment(SampleOverlayState& s, double made);
void advanceSampleOverlay(SampleOverlayState& s, const std::string& platform, bool overlayOn, double now);
std::string sampleViewerText(int viewers);
uint32_t sampleAvatarColour(const std::string& name);
void drawSampleOverlay(const SampleOverlayState& s, ImVec2 screenMin, ImVec2 screenMax, const std::string& platform,
                       bool light, double now);

}  // namespace tavonel::phone

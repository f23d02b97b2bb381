// A contact sheet of the picture passes for a person to look over: one cell per region shape and kind,
// per effect of a look's chain and per background treatment, all from the same test picture, written as
// a PNG to $TAVONEL_CONTACT_SHEET (default "contact-sheet/effects.png" under the working folder). The
// test also holds each cell to having changed the picture, and no cell to having changed it outside
// where it should.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compositor/tests/painted.h"
#include "raster/effect_passes.h"
#include "sys/base64.h"

namespace raster {
namespace {

constexpr uint32_t kCellW = 192, kCellH = 108, kColumns = 6;

// A test card: colour ramps, a chequer and a bright disc.
WorkPicture card() {
  return painted(kCellW, kCellH, [](uint32_t x, uint32_t y, uint8_t* o) {
    const bool disc = (x - 130) * (x - 130) + (y - 54) * (y - 54) < 30 * 30;
    const bool check = ((x / 12) + (y / 12)) % 2;
    o[0] = disc ? 250 : uint8_t(x * 255 / kCellW);
    o[1] = disc ? 220 : uint8_t(y * 255 / kCellH);
    o[2] = disc ? 60 : check ? 200 : 40;
    o[3] = 255;
  });
}

struct Cell {
  std::string name;
  std::function<void(WorkPicture&)> draw;
};

std::string lut_text() {
  // A 9-point cube that warms the picture and crushes its blacks.
  std::vector<uint8_t> b;
  for (int z = 0; z < 9; ++z)
    for (int g = 0; g < 9; ++g)
      for (int r = 0; r < 9; ++r) {
        auto lv = [](int v, float k) { return uint8_t(std::min(255.f, std::max(0.f, (v * 32.f - 24) * k))); };
        b.insert(b.end(), {lv(r, 1.15f), lv(g, 1.f), lv(z, 0.8f)});
      }
  return sys::base64Encode(b.data(), b.size());
}

std::string mask_text() {
  // A soft horizontal ramp, white on the left.
  std::vector<uint8_t> m;
  for (int x = 0; x < 16; ++x) m.insert(m.end(), {uint8_t(255 - x * 17), uint8_t(255 - x * 17), uint8_t(255 - x * 17), 255});
  return sys::base64Encode(m.data(), m.size());
}

TEST(ContactSheet, EveryPassDrawnFromOneTestCard) {
  const std::string lut = lut_text(), mask = mask_text();
  std::vector<uint8_t> person(32 * 18, 0);  // the left half of the card is the person
  for (uint32_t y = 0; y < 18; ++y)
    for (uint32_t x = 0; x < 16; ++x) person[y * 32 + x] = 255;
  EffectTextures textures;
  std::vector<Cell> cells = {{"card", [](WorkPicture&) {}}};
  for (const char* kind : {"blur", "pixelate", "solid"})
    for (const char* shape : {"rect", "rounded", "ellipse", "triangle", "diamond"})
      cells.push_back({std::string(kind) + " " + shape, [kind, shape](WorkPicture& p) {
                         region_pass(p, RegionSpec{0.2f, 0.15f, 0.6f, 0.7f, shape, kind, 0.4f, 0.8f, {0.1f, 0.6f, 0.9f}});
                       }});
  const std::vector<EffectSpec> effects = {
      {"blur", {12, 0, 0, 0}},        {"sharpen", {2, 0, 0, 0}}, {"lut", {1, 0, 0, 0}, "lut:sheet", {9, 0}, lut},
      {"mask", {0, 0, 0, 0}, "mask:sheet", {16, 1}, mask},          {"vignette", {0.9f, 0.3f, 0.4f, 0}},
      {"flip", {1, 1, 0, 0}},
  };
  for (const EffectSpec& e : effects)
    cells.push_back({e.type, [&textures, e](WorkPicture& p) { ASSERT_TRUE(effect_pass(p, e, textures)); }});
  for (auto [name, blurLevel, touchLevel] : {std::tuple{"background light", 1, 0.f},
                                             std::tuple{"background strong", 2, 0.f}, std::tuple{"touch-up", 0, 1.f}})
    cells.push_back({name, [&person, blur = blurLevel, touch = touchLevel](WorkPicture& p) {
                       // At the card's size the background radii are tiny; the card stands for a 1920 frame.
                       WorkPicture big;
                       big.resize(1920, 1080);
                       for (uint32_t y = 0; y < 1080; ++y)
                         for (uint32_t x = 0; x < 1920; ++x) std::copy_n(p.at(x / 10, y / 10), 4, big.at(x, y));
                       background_pass(big, blur, touch, person.data(), 32, 18);
                       for (uint32_t y = 0; y < kCellH; ++y)
                         for (uint32_t x = 0; x < kCellW; ++x) std::copy_n(big.at(x * 10 + 5, y * 10 + 5), 4, p.at(x, y));
                     }});

  const uint32_t rows = uint32_t((cells.size() + kColumns - 1) / kColumns);
  const uint32_t sheetW = kColumns * (kCellW + 4), sheetH = rows * (kCellH + 4);
  std::vector<uint8_t> sheet(size_t(sheetW) * sheetH * 4, 32);
  for (size_t i = 3; i < sheet.size(); i += 4) sheet[i] = 255;
  const WorkPicture original = card();
  for (size_t i = 0; i < cells.size(); ++i) {
    WorkPicture p = card();
    cells[i].draw(p);
    if (i > 0) { EXPECT_NE(p.px, original.px) << cells[i].name << " changed nothing"; }
    const uint32_t cx = uint32_t(i % kColumns) * (kCellW + 4) + 2, cy = uint32_t(i / kColumns) * (kCellH + 4) + 2;
    for (uint32_t y = 0; y < kCellH; ++y)
      for (uint32_t x = 0; x < kCellW; ++x) {
        // Transparent parts over a grey chequer, so a mask shows.
        const uint8_t* c = p.at(x, y);
        const float a = c[3] / 255.f, bg = ((x / 8 + y / 8) % 2) ? 90.f : 60.f;
        uint8_t* o = &sheet[(size_t(cy + y) * sheetW + cx + x) * 4];
        for (int k = 0; k < 3; ++k) o[k] = uint8_t(c[k] * a + bg * (1 - a) + 0.5f);
        o[3] = 255;
      }
  }
  // Regions keep what lies outside their rectangle (the blur's neighbourhood aside).
  WorkPicture solid = card();
  region_pass(solid, RegionSpec{0.2f, 0.15f, 0.6f, 0.7f, "rect", "solid", 0.4f, 1, {0, 0, 0}});
  EXPECT_EQ(std::vector<uint8_t>(solid.at(0, 0), solid.at(0, 0) + 4), std::vector<uint8_t>(original.at(0, 0), original.at(0, 0) + 4));

  const char* env = std::getenv("TAVONEL_CONTACT_SHEET");
  const std::filesystem::path out = env && *env ? env : "contact-sheet/effects.png";
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = sheetW, image.height = sheetH, image.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&image, out.c_str(), 0, sheet.data(), 0, nullptr)) << image.message;
  EXPECT_GT(std::filesystem::file_size(out), 1000u);
  std::printf("contact sheet: %s (%zu cells)\n", std::filesystem::absolute(out).c_str(), cells.size());
}

}  // namespace
}  // namespace raster

// A renderer view's picture as the interface's texture, in a real GL context of a hidden window under a
// private X server: a whole picture is copied in once per new picture into the one texture, and a
// picture shorter than its size says is never read.
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/services/picture_texture/picture_texture.h"
#include "app/window/image.h"
#include "app/window/tests/xvfb.h"

namespace {

using tavonel::renderer::PictureTexture;
using tavonel::renderer::ViewPicture;

ViewPicture solid(uint32_t w, uint32_t h, uint8_t red, uint64_t serial) {
  ViewPicture p;
  p.width = w;
  p.height = h;
  p.serial = serial;
  p.rgba.assign(size_t(w) * h * 4, 0);
  for (size_t i = 0; i < p.rgba.size(); i += 4) p.rgba[i] = red, p.rgba[i + 3] = 255;
  return p;
}

// The texture's size and its first texel's red.
struct Read {
  int width = 0, height = 0, red = -1;
};
Read readBack(unsigned texture) {
  Read r;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &r.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &r.height);
  std::vector<uint8_t> px(size_t(r.width) * r.height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  if (!px.empty()) r.red = px[0];
  return r;
}

class PictureTextureGl : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window = SDL_CreateWindow("pictures", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();
    SDL_GL_MakeCurrent(window, context);
  }
  void TearDown() override {
    texture.release();
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  tavonel::testing::Xvfb xvfb;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  PictureTexture texture;
};

TEST_F(PictureTextureGl, EachNewPictureGoesIntoTheOneTextureOnce) {
  ASSERT_TRUE(texture.upload(solid(8, 4, 200, 1)));
  const unsigned name = texture.name;
  ASSERT_NE(name, 0u);
  EXPECT_NE(texture.id(), nullptr);
  Read r = readBack(name);
  EXPECT_EQ(r.width, 8);
  EXPECT_EQ(r.height, 4);
  EXPECT_EQ(r.red, 200);

  // The same picture again costs nothing.
  const uint64_t uploads = tavonel::textureUploads();
  EXPECT_TRUE(texture.upload(solid(8, 4, 10, 1)));
  EXPECT_EQ(tavonel::textureUploads(), uploads);
  EXPECT_EQ(readBack(name).red, 200);

  // A new picture, of another size, fills the same texture.
  EXPECT_TRUE(texture.upload(solid(16, 9, 90, 2)));
  EXPECT_EQ(texture.name, name);
  r = readBack(name);
  EXPECT_EQ(r.width, 16);
  EXPECT_EQ(r.height, 9);
  EXPECT_EQ(r.red, 90);

  // Released (a lost device): the next picture makes the texture again.
  texture.release();
  EXPECT_EQ(texture.name, 0u);
  EXPECT_TRUE(texture.upload(solid(8, 4, 30, 2)));
  EXPECT_NE(texture.name, 0u);
  EXPECT_EQ(readBack(texture.name).red, 30);
}

TEST_F(PictureTextureGl, APictureShorterThanItsSizeIsNeverRead) {
  const uint64_t uploads = tavonel::textureUploads();
  ViewPicture shortPicture = solid(8, 4, 200, 1);
  shortPicture.rgba.resize(8 * 4 * 4 - 1);
  ViewPicture noSize = solid(8, 4, 200, 1);
  noSize.height = 0;
  for (const ViewPicture& p : {ViewPicture{}, shortPicture, noSize}) EXPECT_FALSE(texture.upload(p));
  EXPECT_EQ(texture.name, 0u);
  EXPECT_EQ(tavonel::textureUploads(), uploads);
}

// The renderer's pictures of the sources it feeds, as the views that show them take them: the first
// picture at once, a newer one no sooner than the asker's interval, and a texture nobody asked for in
// five seconds let go.
TEST_F(PictureTextureGl, SourcePicturesAreTakenAtTheAskersRateAndLetGoWhenNotAskedFor) {
  tavonel::renderer::RendererPictures held;
  const ImTextureID first = held.take("s1", solid(8, 4, 10, 1), 100.0, 0.25);
  ASSERT_NE(first, nullptr);
  const unsigned name = held.held["s1"].texture.name;
  EXPECT_EQ(readBack(name).red, 10);
  EXPECT_EQ(held.take("s1", solid(8, 4, 20, 2), 100.1, 0.25), first);
  EXPECT_EQ(readBack(name).red, 10) << "a card's picture waits a quarter second";
  held.take("s1", solid(8, 4, 20, 2), 100.1, 1.0 / 15);
  EXPECT_EQ(readBack(name).red, 20) << "an output's comes a fifteenth of a second after the last";
  held.take("s1", solid(8, 4, 30, 3), 100.12, 1.0 / 15);
  EXPECT_EQ(readBack(name).red, 20);
  held.take("s1", solid(8, 4, 30, 3), 100.2, 1.0 / 15);
  EXPECT_EQ(readBack(name).red, 30);

  held.take("s2", solid(8, 4, 40, 1), 101.0, 0.25);
  held.release(105.5, false);
  EXPECT_EQ(held.held.count("s1"), 0u) << "not asked for since 100.2";
  ASSERT_EQ(held.held.count("s2"), 1u);
  held.release(105.5, true);
  EXPECT_TRUE(held.held.empty());
}

}  // namespace

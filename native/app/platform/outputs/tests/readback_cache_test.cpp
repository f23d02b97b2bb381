// The read-back cache on a real GL context: pictures come back top row first in the byte order asked
// for, the oldest unread copy first, at most two in flight, and the context is left as it was found.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/platform/outputs/readback_cache.h"
#include "app/platform/outputs/tests/gl_paint_rig.h"

using tavonel::platform::TextureReadbackCache;
using tavonel::testing::pixelIs;

namespace {

class ReadbackCache : public tavonel::testing::GlPainting {
 protected:
  // A picture of `top` over its upper quarter and `rest` below.
  static TextureReadbackCache::Painter banded(uint32_t top, uint32_t rest) {
    return [top, rest](ImDrawList* list, ImVec2 size) {
      const auto col = [](uint32_t c) { return IM_COL32(c >> 16 & 0xff, c >> 8 & 0xff, c & 0xff, 255); };
      list->AddRectFilled(ImVec2(0, 0), ImVec2(size.x, size.y / 4), col(top));
      list->AddRectFilled(ImVec2(0, size.y / 4), size, col(rest));
    };
  }
  // A read once the GPU is done with every copy issued.
  bool readDone(const std::string& name) {
    glFinish();
    return cache.read(name, bytes, width, height);
  }
  const uint8_t* at(int x, int y) const { return &bytes[(static_cast<size_t>(y) * width + x) * 4]; }

  TextureReadbackCache cache;
  std::vector<uint8_t> bytes;
  int32_t width = 0, height = 0;
};

TEST_F(ReadbackCache, PicturesComeBackTopRowFirstInTheOrderAsked) {
  for (const bool rgba : {true, false}) {
    SCOPED_TRACE(rgba ? "R, G, B, A" : "B, G, R, A");
    const std::string name = rgba ? "camera" : "network";
    cache.render(name, 64, 32, rgba, banded(0xff0000, 0x0000ff));
    ASSERT_TRUE(readDone(name));
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 32);
    ASSERT_EQ(bytes.size(), 64u * 32 * 4);
    EXPECT_TRUE(pixelIs(at(0, 0), rgba, 0xff0000));
    EXPECT_TRUE(pixelIs(at(63, 7), rgba, 0xff0000));
    EXPECT_TRUE(pixelIs(at(0, 8), rgba, 0x0000ff));
    EXPECT_TRUE(pixelIs(at(63, 31), rgba, 0x0000ff));
  }
  // An empty painter gives opaque black.
  cache.render("black", 16, 16, true, nullptr);
  ASSERT_TRUE(readDone("black"));
  EXPECT_TRUE(pixelIs(at(8, 8), true, 0x000000));
}

TEST_F(ReadbackCache, TheContextIsLeftAsItWasFound) {
  // The interface draws into a framebuffer of its own, clipped, with its own viewport and clear colour.
  auto genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glGenFramebuffers"));
  auto bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
  ASSERT_TRUE(genFramebuffers && bindFramebuffer);
  GLuint fbo = 0;
  genFramebuffers(1, &fbo);
  bindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(3, 4, 50, 60);
  glEnable(GL_SCISSOR_TEST);
  glClearColor(0.25f, 0.5f, 0.75f, 1);
  glBindTexture(GL_TEXTURE_2D, textures.empty() ? 0 : textures[0]);
  cache.render("a", 128, 72, true, banded(0xffffff, 0x00ff00));
  GLint draw = -1, read = -1, viewport[4] = {0, 0, 0, 0};
  GLfloat clear[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(draw, static_cast<GLint>(fbo));
  EXPECT_EQ(read, static_cast<GLint>(fbo));
  EXPECT_EQ(viewport[0], 3);
  EXPECT_EQ(viewport[3], 60);
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_FLOAT_EQ(clear[2], 0.75f);
  bindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  ASSERT_TRUE(readDone("a"));
  EXPECT_TRUE(pixelIs(at(64, 60), true, 0x00ff00));
}

TEST_F(ReadbackCache, TheOldestCopyIsReadFirstAndAThirdUnreadOneIsDropped) {
  cache.render("n", 32, 32, true, banded(0xff0000, 0xff0000));
  cache.render("n", 32, 32, true, banded(0x00ff00, 0x00ff00));
  cache.render("n", 32, 32, true, banded(0x0000ff, 0x0000ff));  // both copies are unread: dropped
  EXPECT_EQ(cache.copiesIssued(), 2u);
  ASSERT_TRUE(readDone("n"));
  EXPECT_TRUE(pixelIs(at(5, 5), true, 0xff0000));
  ASSERT_TRUE(readDone("n"));
  EXPECT_TRUE(pixelIs(at(5, 5), true, 0x00ff00));
  const std::vector<uint8_t> last = bytes;
  EXPECT_FALSE(readDone("n")) << "a copy is read once";
  EXPECT_EQ(bytes, last) << "a read without a picture leaves the bytes alone";
  // A read freed a copy: the next render is taken again.
  cache.render("n", 32, 32, true, banded(0xffffff, 0xffffff));
  ASSERT_TRUE(readDone("n"));
  EXPECT_TRUE(pixelIs(at(5, 5), true, 0xffffff));
}

TEST_F(ReadbackCache, SizesAndOrdersMakeTheEntryAgain) {
  cache.render("thin", 15, 1000, true, banded(0xff0000, 0xff0000));
  EXPECT_FALSE(cache.has("thin")) << "below 16 pixels nothing is made";
  cache.render("small", 16, 16, true, banded(0xff0000, 0xff0000));
  EXPECT_TRUE(readDone("small"));

  // A copy in flight at the old size is lost with it; the new size comes back alone.
  cache.render("e", 32, 32, true, banded(0xff0000, 0xff0000));
  cache.render("e", 64, 32, true, banded(0x00ff00, 0x00ff00));
  ASSERT_TRUE(readDone("e"));
  EXPECT_EQ(width, 64);
  EXPECT_TRUE(pixelIs(at(40, 20), true, 0x00ff00));
  EXPECT_FALSE(readDone("e"));
  cache.render("e", 64, 32, false, banded(0x0000ff, 0x0000ff));
  cache.render("e", 64, 32, true, banded(0xffff00, 0xffff00));
  ASSERT_TRUE(readDone("e"));
  EXPECT_TRUE(pixelIs(at(40, 20), true, 0xffff00));
  EXPECT_FALSE(readDone("e"));

  cache.erase("e");
  cache.erase("never");
  EXPECT_FALSE(cache.has("e"));
  EXPECT_FALSE(readDone("never"));
  const uint64_t issued = cache.copiesIssued();
  cache.render("f", 32, 32, true, banded(0xff0000, 0xff0000));
  cache.clear();
  EXPECT_FALSE(readDone("f"));
  EXPECT_EQ(cache.copiesIssued(), issued + 1);
}

}  // namespace

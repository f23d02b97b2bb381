#pragma once
// The hidden window the frame's GL tests draw in, with the interface's kind of context (GL 3.0) current.
#include <SDL.h>
#include <gtest/gtest.h>

namespace tavonel::testing {

// Starts SDL's video and makes the window and its context; a failure ends the calling test's set-up.
inline void openHiddenGlWindow(const char* title, int w, int h, SDL_Window*& window, SDL_GLContext& context) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  window = SDL_CreateWindow(title, 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  context = SDL_GL_CreateContext(window);
  ASSERT_NE(context, nullptr) << SDL_GetError();
  SDL_GL_MakeCurrent(window, context);
}

}  // namespace tavonel::testing

#pragma once
// The pictures the frame makes for the Input Settings window from the engine's thumbnail cells, before
// the window draws:
//   feedInputWaveform   while the window wants it (inputWaveformWanted), about ten times a second: the
//                       Y waveform of the shown input's picture (its inspection cell while the engine
//                       inspects that input, else its own cell), read back scaled to about 256 wide
//                       from the cell's picture area and sampled to 256 x 144, uploaded as a texture and
//                       handed in with setInputWaveform (a read later than the cell); once it
//                       is not wanted, the window gets none and the texture is dropped
//   feedPicture         the pictures the pages' analyses asked for (AppState::picturesWanted, input ids
//                       asked for one frame): each input's own cell fitted to its source's shape, read
//                       back scaled to about 160 wide and sampled to 160 wide, into AppState::lastPictures
//                       with its serial counted up (from the second reading of an input on)
//   cellBox             a thumbnail cell as a pixel box of its atlas, shrunk to the source's shape and
//                       centred when `fit` and the source's size is known (pure)
// Interface thread only, with the window's GL context current.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/services/engine_readback/engine_readback.h"

namespace tavonel {

class EngineClient;
struct AppState;
struct ThumbnailView;
namespace ui {
struct PreviewMemory;
}

struct PixelBox {
  int x = 0, y = 0, w = 0, h = 0;
};
PixelBox cellBox(const ThumbnailView& cell, int atlasWidth, int atlasHeight, int sourceWidth, int sourceHeight,
                 bool fit);

struct WaveformFeed {
  unsigned texture = 0;
  int width = 0, height = 0;
  double lastUpdate = -1;        // interface seconds; -1: never
  std::vector<uint8_t> picture;  // the sampled 256 x 144 RGBA picture
  readback::ScaledReadback readback;  // the cell scaled down before it is sampled (one read late)
};

// `window`: the Input Settings window's picture, which wants the waveform and is handed it.
void feedInputWaveform(WaveformFeed& feed, ui::PreviewMemory& window, const AppState& app, const EngineClient& engine,
                       double now);
void releaseInputWaveform(WaveformFeed& feed, ui::PreviewMemory& window);
// One scaled read-back an input: each answers the copy its previous reading made of that input's cell.
struct PictureReadbacks {
  std::map<std::string, readback::ScaledReadback> byInput;
};
void feedPicture(AppState& app, const EngineClient& engine, PictureReadbacks& readbacks);

}  // namespace tavonel

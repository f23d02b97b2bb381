#pragma once
// The picture of an engine picture key ("@program", "@preview", a source id) as the interface draws it:
// a source the renderer draws (registered with the layer pictures) first, else the engine's. Empty when
// the frame has none. The switcher view's cards and the screen outputs both ask it.
#include <set>
#include <string>

#include "app/services/monitor_pictures/pictures.h"

namespace tavonel {

class EnginePictures;
struct AppState;
namespace ui {
class LayerPictures;
}

monitor_pictures::SourcePicture framePicture(const ui::LayerPictures& registry, EnginePictures& pictures,
                                             const std::string& key);

// Each input's thumbnail in the picture registry under its picture key, once a frame after the engine's
// pictures were refreshed, so whatever asks the registry for an input's picture finds it; the names
// registered before whose input or picture went are removed. `registered` is kept between frames.
void registerSourcePictures(const AppState& app, EnginePictures& pictures, ui::LayerPictures& registry,
                            std::set<std::string>& registered);
void dropSourcePictures(ui::LayerPictures& registry, std::set<std::string>& registered);

}  // namespace tavonel

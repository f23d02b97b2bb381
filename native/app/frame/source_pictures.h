#pragma once
// The picture of an engine picture key ("@program", "@preview", a source id) as the interface draws it:
// a source the renderer draws (registered with the layer pictures) first, else the engine's. Empty when
// the frame has none. The switcher view's cards and the screen outputs both ask it.
#include <string>

#include "app/services/monitor_pictures/pictures.h"

namespace tavonel {

class EnginePictures;

monitor_pictures::SourcePicture framePicture(EnginePictures& pictures, const std::string& key);

}  // namespace tavonel

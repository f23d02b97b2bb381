// Built without OpenCV: there is no cascade back end, and the finder takes the null one.
#include "app/faces/finder.h"

namespace tavonel::faces {

std::unique_ptr<FaceDetector> makeCascadeDetector(const std::string&) { return nullptr; }

}  // namespace tavonel::faces

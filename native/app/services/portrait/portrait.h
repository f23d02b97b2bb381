#pragma once
// The portrait output's control as the rest of the program reaches it: what the engine is told each
// frame, the face results the portrait page and output read, and the punch-in the page and the
// action table ask of the portrait output.
//
// The one header of this service that other folders include; the others are its inside.
#include "app/services/portrait/control.h"

namespace tavonel {

// A portrait punch-in now; test: the page's "Try it", which punches in with the switch on or off.
struct PunchIn {
  bool test = false;
};

}  // namespace tavonel

#pragma once
// The portrait output's control as the rest of the program reaches it: what the engine is told each
// frame, and the face results the portrait page and output read.
//
// The one header of this service that other folders include; the others are its inside.
#include "app/services/portrait/control.h"

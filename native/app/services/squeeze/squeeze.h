#pragma once
// Squeezebacks as the pages show them: the design as its record holds it, and the painter and
// thumbnail that preview a design.
//
// The one header of this service that other folders include; the others are its inside.
#include "app/services/squeeze/design.h"
#include "app/services/squeeze/paint.h"

#pragma once
// The effect models as the rest of the program reaches them: an input's look and feed effects as the
// engine's "source_fx" command, the .cube tables and mask pictures it carries, how a look frames its
// picture, and the automatic settings read from a small picture.
//
// The one header of this service that other folders include; the others are its inside.
#include "app/services/effects/colour_analysis.h"
#include "app/services/effects/framing.h"
#include "app/services/effects/luts_masks.h"
#include "app/services/effects/source_fx.h"

#pragma once
// Live captions as the rest of the program reaches them: the captions engine, the model catalogue and
// the frame's captions step.
//
// The one header of this service that other folders include; the others are its inside.
#include "app/services/speech/captions_step.h"
#include "app/services/speech/live_captions.h"
#include "app/services/speech/speech_models.h"

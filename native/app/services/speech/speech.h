#pragma once
// Live captions as the rest of the program reaches them: the captions engine, the model catalogue and
// the frame's captions step, and what the Program buttons, the captions page and the action table ask
// of the captions feature.
//
// The one header of this service that other folders include; the others are its inside.
#include "app/services/speech/captions_step.h"
#include "app/services/speech/live_captions.h"
#include "app/services/speech/speech_models.h"

namespace tavonel {

// Landscape captions on or off.
struct CaptionsToggle {};
// The speech model that live captions need, downloaded.
struct SpeechModelDownload {};

}  // namespace tavonel

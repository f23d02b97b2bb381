#pragma once
// Recording as the rest of the program reaches it: encode settings and file names, the H.264 encoders
// this ffmpeg opens, the recording requests and the recordings' control, instant replay's clips and
// frame step, and the isolated recordings. The recorders, their pipe readers, the joining of parts and
// the replay saves stay behind it.
//
// The one header of this service that other folders include; the others are its inside.
#include "app/services/recording/encode_settings.h"
#include "app/services/recording/encoder_probe.h"
#include "app/services/recording/iso_recorder.h"
#include "app/services/recording/recording_control.h"
#include "app/services/recording/replay_clips.h"
#include "app/services/recording/replay_frame.h"
#include "app/services/recording/requests.h"

#pragma once
// The Input Controls as the rest of the program reaches them: the cards and row controls of the Input
// Settings window's sections (shared with the feed editor, the phone preview and the portrait page),
// their small drawing helpers, and the picture requests that wait for an input's picture.
//
// The one header of this service that other folders include; the others are its inside.
#include "app/services/input_controls/controls.h"
#include "app/services/input_controls/drawing.h"
#include "app/services/input_controls/picture_request.h"

#pragma once
// The graphics pages' widgets and painters, as the pages, the main window and the other services use
// them:
//
//   page widgets        lineHeight, textWidth, drawCapsLabel, ellipsize, the buttons, toggles, sliders,
//                       fields and the properties panel's sections              (page_widgets.h)
//   text box, colour    the properties look's text entry and colour field      (text_box.h, colour_field.h)
//   pictures            logos and images of items as textures, and picking them (pictures.h)
//   item painter        an item's sketch and box on the stage, a whole graphic  (item_painter.h)
//   thumbnails          the renderer's thumbnail sheet and its cells           (thumbnails.h)
//   full-screen stage   the stage window, letterboxing and the safe-area guides (fullscreen_stage.h)
//
// How one item kind or template part is painted stays inside (item_parts.h, stage_paint.h).
#include "app/services/gfxui/colour_field.h"
#include "app/services/gfxui/fullscreen_stage.h"
#include "app/services/gfxui/item_painter.h"
#include "app/services/gfxui/page_widgets.h"
#include "app/services/gfxui/pictures.h"
#include "app/services/gfxui/text_box.h"
#include "app/services/gfxui/thumbnails.h"

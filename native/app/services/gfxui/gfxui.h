#pragma once
// The graphics pages' own widgets and painters as the pages and the main window reach them: the small
// page widgets, text entry, the colour field, image and logo pictures, the painters of items and
// template parts when the renderer has no picture, the thumbnails from the renderer's sheet, and the
// full-screen stage. The main window's graphic cards use the painters and thumbnails; the graphics
// pages use all of it.
#include "app/services/gfxui/colour_field.h"
#include "app/services/gfxui/fullscreen_stage.h"
#include "app/services/gfxui/item_painter.h"
#include "app/services/gfxui/page_widgets.h"
#include "app/services/gfxui/pictures.h"
#include "app/services/gfxui/text_box.h"
#include "app/services/gfxui/thumbnails.h"

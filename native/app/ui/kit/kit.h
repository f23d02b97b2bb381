#pragma once
// The UI kit in one include: tokens and theme, icons, buttons and toggles, fields, dropdowns, text,
// cards and lists. Pages include this; the kit's own files include only what they use.
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/text.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"

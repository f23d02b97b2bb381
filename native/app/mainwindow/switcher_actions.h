#pragma once
// The switcher's actions in the action table (app/host/actions.h): cut and take, the transitions,
// inputs to Preview and Program, the T-bar, the graphics slots, the Mix inputs, the slides and the
// windows the shortcuts open. The keyboard, triggers, MIDI and the web remote run them by id.
//
// Targets: an input by its id, a graphics slot by its number ("2"), a transition by its id ("wipe").
#include "app/host/actions.h"

namespace tavonel::mainwindow {

void addSwitcherActions(host::ActionTable& table);

}  // namespace tavonel::mainwindow

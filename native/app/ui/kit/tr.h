#pragma once
// The translation of interface texts, as the kit's widgets ask for it: every text a widget shows goes
// through tr before it is measured or drawn, so a translated interface needs no hook inside ImGui.
// English is the source language: while it is the interface language tr is the identity
// (translation.h holds the catalogue and the lookup).
#include <string>
#include <string_view>

namespace tavonel::ui {

std::string tr(std::string_view text);

}  // namespace tavonel::ui

namespace tavonel::ui::kit {
// The visible part of a label: everything before its first "##".
std::string_view visiblePart(std::string_view label);
// The visible part of a label, translated.
std::string shown(std::string_view label);
}  // namespace tavonel::ui::kit

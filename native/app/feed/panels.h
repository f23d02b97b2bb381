#pragma once
// The bodies of the feed editor's cards. W is the card's inner width in pixels; each body writes the
// object it was handed and tells the page host through notifySetupChanged.
//   Colour tab: gradeWheelsCard (Lift, Gamma, Gain), gradeSlidersCard (Contrast .. Tint, Reset grade)
//   Key tab:    chromaKeyCard (the green-screen key, its colour and its three sliders)
//   Shapes tab: regionsCard (add, list, mode, outline, strength or colour, remove), autoFacesCard
#include <nlohmann/json_fwd.hpp>

namespace tavonel {
struct Input;
}

namespace tavonel::ui {

struct PageContext;
struct FeedEditorState;

void gradeWheelsCard(float W, nlohmann::json& grade, PageContext& ctx);
void gradeSlidersCard(nlohmann::json& grade, float W, PageContext& ctx, nlohmann::json& doc);
void chromaKeyCard(FeedEditorState& state, nlohmann::json& chroma, float W, PageContext& ctx);
void regionsCard(FeedEditorState& state, float W, nlohmann::json& regions, PageContext& ctx);
void autoFacesCard(nlohmann::json& doc, float W, PageContext& ctx, const Input& input);

}  // namespace tavonel::ui

#pragma once
// Pictures of composite inputs drawn locally, and the registry of pictures that do not come from the
// engine.
//
// The registry, LayerPictures, is one for the run (host.service<ui::LayerPictures>(): the frame fills
// its sources, the renderer's feature its graphics and blend state, and every composite painter reads
// it). Main thread only, no locks. It keeps two tables keyed by exact, case-sensitive text: the graphic
// pictures (by graphic id; the renderer's pictures of graphics that Layers inputs show) and the source
// pictures (by source name). Entries never own their textures (GL texture names): whoever registers
// one keeps it alive while the entry names it.
//
//   setGraphic (id, pic)           stores or replaces; a picture without a texture is kept too and
//                                  means "no picture now"
//   findGraphic (id)               the entry when it has a texture, else null
//   clearGraphics ()               empties the graphic table
//   setSource (name, pic)          stores or replaces; a picture without a texture removes the name
//   findSource (name)              the entry when it has a texture, else null; valid until the next
//                                  set of that name
//   setBlend (cb) / blend ()       the draw callback that switches to premultiplied blending (null: off)
//
// The painters:
//   isComposite (input)            kinds "layers", "mix" and "gfxin"
//   asLayers (input)               a copy that reads as a Layers composite: a mix shows its own Program
//                                  input and a graphic input its graphic, each as one full-frame layer
//   drawLayerPictures (...)        the engine's picture of the composite when the lookup has one, else
//                                  its visible layers back to front, clipped to the box; nested
//                                  composites at most four deep; gives the number of layers painted
//   layerFitMode (layer)           "fit", "fill" or "stretch"
//   fitPicture (...)               where a picture lands in a box and which part of it shows
//   drawFittedPicture / drawPicture / drawAlphaChecker
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

namespace tavonel {
struct AppState;
struct Input;
}  // namespace tavonel

namespace tavonel::ui {

struct SourceView;

struct LayerPic {
  ImTextureID texture = nullptr;
  ImVec2 uv0{0, 0}, uv1{1, 1};
  int32_t width = 0, height = 0;
};

class LayerPictures {
 public:
  void setGraphic(const std::string& graphicId, const LayerPic& picture);
  const LayerPic* findGraphic(const std::string& graphicId) const;
  void clearGraphics();
  void setSource(const std::string& sourceName, const LayerPic& picture);
  const LayerPic* findSource(const std::string& sourceName) const;
  void setBlend(ImDrawCallback blend) { blend_ = blend; }
  ImDrawCallback blend() const { return blend_; }

 private:
  std::map<std::string, LayerPic> graphics_;
  std::map<std::string, LayerPic> sources_;
  ImDrawCallback blend_ = nullptr;
};

using PictureLookup = std::function<LayerPic(const std::string& sourceName)>;
// A page's source-view lookup as the painter asks it: the first five members of each answer.
PictureLookup sourceViewLookup(const std::function<SourceView(const std::string&)>& sourceView);

bool isComposite(const Input& input);
Input asLayers(const Input& input);
std::string layerFitMode(const nlohmann::json& layer);
// The output's width over its height, each taken as 1 below 2.
float outputAspect(const AppState& app);

struct FittedPicture {
  bool drawn = false;  // false: the box is under a pixel
  ImVec2 p0, p1;       // where it is drawn
  ImVec2 uv0, uv1;     // the part of the texture shown
};
FittedPicture fitPicture(const LayerPic& picture, ImVec2 p0, ImVec2 p1, const std::string& mode, float outputAspect);

// blend: the registry's blend state (null: straight alpha).
void drawPicture(ImDrawList* dl, ImTextureID texture, ImVec2 p0, ImVec2 p1, ImVec2 uv0, ImVec2 uv1, float opacity,
                 ImDrawCallback blend);
void drawFittedPicture(ImDrawList* dl, const LayerPic& picture, ImVec2 p0, ImVec2 p1, const std::string& mode,
                       float opacity, float outputAspect, ImDrawCallback blend);
void drawAlphaChecker(ImDrawList* dl, ImVec2 p0, ImVec2 p1);
// pictures: the run's registry (null: only the lookup's pictures).
int drawLayerPictures(ImDrawList* dl, const AppState& app, const LayerPictures* pictures, const Input& composite,
                      ImVec2 p0, ImVec2 p1, const PictureLookup& lookup, int depth);

}  // namespace tavonel::ui

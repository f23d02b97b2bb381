/*
 * Resolves the layers of a composite input to textures and paints them with ImGui into a screen
 * box, cropped and placed by each layer's fit mode. drawLayerPictures walks the list: a "g:"
 * source is looked up among the graphics, while an "i:" source names an input whose picture comes
 * from the caller's lookup first and the registry second. Inputs that are composites themselves
 * pass through asLayers and are walked by the same function one level deeper. fitPicture holds the
 * geometry and touches no draw list.
 */
#include "app/services/layer_pictures/layer_pictures.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/session/input.h"
#include "app/session/kinds.h"
#include "app/shell/json_read.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

// Depths 0 to 3 paint and depth 4 returns at once. The id check in the painter only stops a
// composite that lists itself directly; two that show each other would recurse without end but for
// this limit.
constexpr int kDeepestComposite = 4;

// The centred fraction r of a range [a, b].
void narrow(float& a, float& b, float r) {
  // Works from the middle of the range, so an atlas cell stays within its own part: [0.5, 1] with
  // r 0.75 becomes [0.5625, 0.9375].
  const float mid = (a + b) / 2, half = (b - a) / 2 * r;
  a = mid - half;
  b = mid + half;
}

// Comparisons with NaN are false, so std::clamp would hand it back; it is replaced first. Infinity
// becomes 0 as well, not 1.
float clamp01(double v) { return static_cast<float>(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0)); }

}  // namespace

void LayerPictures::setGraphic(const std::string& graphicId, const LayerPic& picture) { graphics_[graphicId] = picture; }

// The result points into the map: adding other ids leaves it valid, clearGraphics ends it.
const LayerPic* LayerPictures::findGraphic(const std::string& graphicId) const {
  auto it = graphics_.find(graphicId);
  return it != graphics_.end() && it->second.texture ? &it->second : nullptr;
}

void LayerPictures::clearGraphics() { graphics_.clear(); }

void LayerPictures::setSource(const std::string& sourceName, const LayerPic& picture) {
  if (picture.texture) sources_[sourceName] = picture;
  else sources_.erase(sourceName);
}

const LayerPic* LayerPictures::findSource(const std::string& sourceName) const {
  auto it = sources_.find(sourceName);
  return it != sources_.end() && it->second.texture ? &it->second : nullptr;
}

PictureLookup sourceViewLookup(const std::function<SourceView(const std::string&)>& sourceView) {
  // The function is copied into the closure, so the argument may go away, but whatever it refers
  // to must live as long as the lookup.
  return [sourceView](const std::string& name) {
    LayerPic p;
    // Calling an empty std::function throws; a picture without a texture reads as a miss instead.
    if (!sourceView) return p;
    const SourceView v = sourceView(name);
    p.texture = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(v.texture));
    p.uv0 = ImVec2(v.u0, v.v0);
    p.uv1 = ImVec2(v.u1, v.v1);
    p.width = v.width;
    p.height = v.height;
    return p;
  };
}

bool isComposite(const Input& input) { return kindOf(input).composite != Composite::None; }

Input asLayers(const Input& input) {
  const Composite composite = kindOf(input).composite;
  if (composite == Composite::Layers) return input;
  Input copy = input;
  // Replaces all settings, so an input that is no composite ends with an empty list even if it had
  // layers. The id and sourceId stay, and the painter uses both.
  copy.settings = json{{"layers", json::array()}};
  std::string src;
  if (composite == Composite::Mix && input.settings.is_object()) {
    auto mix = input.settings.find("mix");
    if (mix != input.settings.end() && mix->is_object()) {
      auto program = mix->find("program");
      if (program != mix->end() && program->is_string()) src = "i:" + program->get<std::string>();
    }
  } else if (composite == Composite::Graphic) {
    const std::string gfx = jsonStr(input.settings, "gfxId");
    if (!gfx.empty()) src = "g:" + gfx;
  }
  if (!src.empty())
    copy.settings["layers"].push_back({{"src", src}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"visible", true}});
  return copy;
}

std::string layerFitMode(const json& layer) {
  const std::string mode = jsonStr(layer, "mode");
  if (mode == "fit" || mode == "fill" || mode == "stretch") return mode;
  return jsonBool(layer, "fit", true) ? "fit" : "fill";
}

float outputAspect(const AppState& app) {
  // fitPicture divides by the aspect, so it must stay above zero: 1920 x 0 gives 1920, not
  // infinity.
  const float w = app.programWidth < 2 ? 1.0f : static_cast<float>(app.programWidth);
  const float h = app.programHeight < 2 ? 1.0f : static_cast<float>(app.programHeight);
  return w / h;
}

FittedPicture fitPicture(const LayerPic& picture, ImVec2 p0, ImVec2 p1, const std::string& mode, float aspect) {
  FittedPicture out;
  float u0 = picture.uv0.x, u1 = picture.uv1.x, v0 = picture.uv0.y, v1 = picture.uv1.y;
  // Sources arrive in cells of the output's shape with their own picture centred inside.
  const bool sized = picture.width > 0 && picture.height > 0;
  const float a = sized ? static_cast<float>(picture.width) / static_cast<float>(picture.height) : aspect;
  if (sized) {
    // A 1440 x 1080 picture in a 16:9 cell fills 0.75 of its width, so U [0, 1] becomes [0.125,
    // 0.875]. A picture wider than the output is cut in V.
    if (a > aspect) narrow(v0, v1, aspect / a);
    else if (a < aspect) narrow(u0, u1, a / aspect);
  }
  const float bw = p1.x - p0.x, bh = p1.y - p0.y;
  // The negated form also refuses NaN, and it must come before the division by bh.
  if (!(bw >= 1) || !(bh >= 1)) return out;
  const float b = bw / bh;
  out.drawn = true;
  out.p0 = p0;
  out.p1 = p1;
  if (mode == "fit") {
    // 16:9 into 160 x 160: h is 90, so the picture runs from y 35 to 125.
    if (a > b) {
      const float h = bw / a;
      out.p0.y = p0.y + (bh - h) / 2;
      out.p1.y = out.p0.y + h;
    } else {
      const float w = a * bh;
      out.p0.x = p0.x + (bw - w) / 2;
      out.p1.x = out.p0.x + w;
    }
  } else if (mode != "stretch") {
    // The same picture filling that square keeps 0.5625 of U, [0.21875, 0.78125].
    if (a > b) narrow(u0, u1, b / a);
    else narrow(v0, v1, a / b);
  }
  out.uv0 = ImVec2(u0, v0);
  out.uv1 = ImVec2(u1, v1);
  return out;
}

void drawPicture(ImDrawList* dl, ImTextureID texture, ImVec2 p0, ImVec2 p1, ImVec2 uv0, ImVec2 uv1, float opacity,
                 ImDrawCallback blend) {
  const int c = static_cast<int>(std::clamp(std::isfinite(opacity) ? opacity : 0.0f, 0.0f, 1.0f) * 255.0f);
  if (blend) {
    // The texture holds premultiplied alpha: colour and alpha are scaled alike.
    dl->AddCallback(blend, nullptr);
    dl->AddImage(texture, p0, p1, uv0, uv1, IM_COL32(c, c, c, c));
    // ImGui runs callbacks when the draw data is rendered; without this reset the blend state
    // would stay on for later drawing.
    dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  } else {
    dl->AddImage(texture, p0, p1, uv0, uv1, IM_COL32(255, 255, 255, c));
  }
}

void drawFittedPicture(ImDrawList* dl, const LayerPic& picture, ImVec2 p0, ImVec2 p1, const std::string& mode,
                       float opacity, float aspect, ImDrawCallback blend) {
  const FittedPicture f = fitPicture(picture, p0, p1, mode, aspect);
  if (f.drawn) drawPicture(dl, picture.texture, f.p0, f.p1, f.uv0, f.uv1, opacity, blend);
}

void drawAlphaChecker(ImDrawList* dl, ImVec2 p0, ImVec2 p1) {
  dl->PushClipRect(p0, p1, true);
  dl->AddRectFilled(p0, p1, IM_COL32(0x14, 0x16, 0x1c, 255));
  const float height = p1.y - p0.y;
  if (height > 0) {
    // A height of 180 gives squares of 20. The minimum of 4 also keeps the loop step above zero.
    const float side = std::max(4.0f, std::round(height / 9.0f));
    int row = 0;
    for (float y = p0.y; y < p1.y; y += side, ++row)
      for (float x = p0.x + (row % 2 ? side : 0.0f); x < p1.x; x += 2 * side)
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + side, y + side), IM_COL32(0x1d, 0x20, 0x28, 255));
  }
  dl->PopClipRect();
}

int drawLayerPictures(ImDrawList* dl, const AppState& app, const LayerPictures* pictures, const Input& composite,
                      ImVec2 p0, ImVec2 p1, const PictureLookup& lookup, int depth) {
  if (depth >= kDeepestComposite) return 0;
  if (!composite.settings.is_object()) return 0;
  auto list = composite.settings.find("layers");
  if (list == composite.settings.end() || !list->is_array()) return 0;
  const float aspect = outputAspect(app);
  const float bw = p1.x - p0.x, bh = p1.y - p0.y;
  // Reached only when the settings hold a layer list, so a mix must go through asLayers first even
  // if the lookup has its picture.
  if (!composite.sourceId.empty() && lookup) {
    const LayerPic own = lookup(composite.sourceId);
    if (own.texture) {
      dl->AddImage(own.texture, p0, p1, own.uv0, own.uv1, IM_COL32_WHITE);
      return 1;
    }
  }
  dl->PushClipRect(p0, p1, true);
  int painted = 0;
  for (const json& layer : *list) {
    if (!layer.is_object() || !jsonBool(layer, "visible", true)) continue;
    const std::string src = jsonStr(layer, "src");
    const float x = static_cast<float>(jsonNum(layer, "x", 0)), y = static_cast<float>(jsonNum(layer, "y", 0));
    const float w = static_cast<float>(jsonNum(layer, "w", 1)), h = static_cast<float>(jsonNum(layer, "h", 1));
    const ImVec2 l0(p0.x + x * bw, p0.y + y * bh);
    const ImVec2 l1(l0.x + w * bw, l0.y + h * bh);
    const float opacity = clamp01(jsonNum(layer, "opacity", 1));
    const LayerPic* picture = nullptr;
    // Declared outside the branches because picture may point at it until the layer is drawn.
    LayerPic found;
    if (src.rfind("g:", 0) == 0) {
      picture = pictures ? pictures->findGraphic(src.substr(2)) : nullptr;
    } else if (src.rfind("i:", 0) == 0) {
      const int32_t index = app.findInput(src.substr(2));
      if (index < 0) continue;
      const Input& in = app.inputs[static_cast<size_t>(index)];
      if (in.id == composite.id) continue;  // a composite never paints itself
      if (isComposite(in)) {
        dl->PushClipRect(l0, l1, true);
        // A nested composite counts as one layer however many pictures it holds, and as none when
        // nothing in it painted.
        if (drawLayerPictures(dl, app, pictures, asLayers(in), l0, l1, lookup, depth + 1) > 0) ++painted;
        dl->PopClipRect();
        continue;
      }
      const std::string key = in.activeSourceId.empty() ? in.sourceId : in.activeSourceId;
      if (lookup && !key.empty()) found = lookup(key);
      if (found.texture) picture = &found;
      else if (pictures) picture = pictures->findSource(in.sourceId);
    }
    if (!picture) continue;
    dl->PushClipRect(l0, l1, true);
    drawFittedPicture(dl, *picture, l0, l1, layerFitMode(layer), opacity, aspect, pictures ? pictures->blend() : nullptr);
    dl->PopClipRect();
    ++painted;
  }
  dl->PopClipRect();
  return painted;
}

}  // namespace tavonel::ui

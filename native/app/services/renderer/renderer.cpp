/*
 * Creates the renderer client, then the bridge that works through it, and exposes both to features
 * as interface references.
 */
#include "app/services/renderer/renderer.h"

#include "app/services/renderer/gfx_client.h"
#include "app/services/renderer/renderer_bridge.h"

namespace tavonel::renderer {

Renderer::Renderer()
    : client_(std::make_unique<GfxProcessClient>()),
      bridge_(std::make_unique<RendererBridge>(*client_)),
      client(*client_),
      bridge(*bridge_) {}

Renderer::~Renderer() = default;

}  // namespace tavonel::renderer

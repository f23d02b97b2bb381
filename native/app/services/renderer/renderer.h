#pragma once
// The graphics renderer as every feature reaches it: host.service<renderer::Renderer>() is the one
// client of tavonel-gfx and the frame's renderer section over it, made by whichever feature asks first.
// The renderer feature says where the renderer is, ticks the section and closes it; the others post to
// the renderer's views (client), read what the section took from it last (bridge) or hand the section
// their views' wishes (setGraphicsPages, setLibraryPage, setWebPlayers, setGuestViews). Web views'
// sound goes to client.audioSink, set before the first tick.
//
// The service's face, the one header of it other folders include: with it come the client, the section
// and the links a page or the calls' side implements (view_links.h), the web players and the web-page
// window's arithmetic.
#include "app/services/renderer/gfx_client.h"
#include "app/services/renderer/renderer_bridge.h"
#include "app/services/renderer/web_page.h"

namespace tavonel::renderer {

struct Renderer {
  GfxProcessClient client;
  RendererBridge bridge{client};
  bool available = false;  // tavonel-gfx and its page are beside the program (the renderer feature says)
};

}  // namespace tavonel::renderer

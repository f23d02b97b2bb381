/*
 * Carries page sound from the renderer's thread to the mixer by looking up each view id in a
 * shared map. Every sink co-owns that map, so it stays callable after the route is destroyed.
 */
#include "app/sound/web_sound.h"

#include "app/services/renderer/renderer.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"

namespace tavonel {

WebSoundRoute::WebSoundRoute(platform::AudioIo& io) : shared_(std::make_shared<Shared>()) { shared_->io = &io; }

WebSoundRoute::~WebSoundRoute() {
  // The renderer client may outlive the mixer; its later calls find no mixer and drop the sound.
  std::lock_guard lk(shared_->mu);
  shared_->io = nullptr;
}

std::function<void(const std::string&, const float*, uint32_t)> WebSoundRoute::sink() const {
  return [s = shared_](const std::string& viewId, const float* samples, uint32_t frames) {
    // Held through the push, so the destructor waits for a running push before the mixer can go.
    std::lock_guard lk(s->mu);
    auto it = s->sources.find(viewId);
    if (s->io && it != s->sources.end()) s->io->pushSourceSamples(it->second, samples, frames);
  };
}

void WebSoundRoute::update(const AppState& app, const std::vector<std::string>& heardDecks) {
  std::map<std::string, std::string> sources;
  for (const Input& in : app.inputs)
    if (kindOf(in).webPage && in.hasSource && !in.sourceId.empty()) sources[in.id] = in.sourceId;
  for (const std::string& deck : heardDecks)
    if (!deck.empty()) sources[renderer::kPlayerPrefix + deck] = deck;
  // Locked only for the swap; the old map is freed after the unlock.
  std::lock_guard lk(shared_->mu);
  shared_->sources.swap(sources);
}

}  // namespace tavonel

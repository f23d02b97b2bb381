/*
 * Registers callbacks that each record their call in one Seen object; the host keeps that object,
 * so the references they capture stay valid while the host lives.
 */
#include "app/host/tests/trial_feature/feature.h"

#include "app/host/host.h"

namespace tavonel::trial {

void install(host::FeatureHost& host) {
  host.pages().add({.id = kPageId, .title = "Trial — Tavonel", .width = 640, .height = 480, .minWidth = 480,
                    .minHeight = 360});
  Seen& seen = host.keep<Seen>();
  // Keeping alone does not make the object findable; providing it does.
  host.provide(seen);
  host.step(host::Phase::NativeDialogs, [&seen](host::FrameView&) { ++seen.steps; });
  host.pages().body(kPageId, [&seen](ui::PageContext&) { ++seen.drawn; });
  host.request(kRequestKey, [&seen](const std::string& rest, host::FrameView&) { seen.requests.push_back(rest); });
  host.actions().add({kActionId, "Trial ping", false, [&seen](host::FrameView&, const host::ActionCall&) {
                        ++seen.actions;
                      }});
}

}  // namespace tavonel::trial

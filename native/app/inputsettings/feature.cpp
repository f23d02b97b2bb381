#include "app/inputsettings/feature.h"

#include "app/host/host.h"
#include "app/inputsettings/picture_feed.h"
#include "app/inputsettings/window.h"

namespace tavonel::inputsettings {

void install(host::FeatureHost& host) {
  ui::registerInputSettingsPage(&host.pages());
  // The window's waveform and the picture its analyses asked for, made before it draws this frame.
  WaveformFeed& waveform = host.keep<WaveformFeed>();
  host.step(host::Phase::InterfacePictures, [&waveform](host::FrameView& f) {
    feedInputWaveform(waveform, f.app, f.engine, f.t);
    feedPicture(f.app, f.engine);
  });
  host.on(host::Lifecycle::DeviceLost, [&waveform](host::FrameView&) { releaseInputWaveform(waveform); });
  host.on(host::Lifecycle::Teardown, [&waveform](host::FrameView&) { releaseInputWaveform(waveform); });
}

}  // namespace tavonel::inputsettings

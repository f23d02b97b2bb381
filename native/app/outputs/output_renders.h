#pragma once
// The pictures the outputs take as bytes, painted: in phase 17 every render request of this frame (the
// virtual camera's, the NDI outputs' of other sources than Program) is drawn by the output picture
// painter, labels off, into its entry of the read-back cache, from the same engine pictures the screen
// output windows show.
namespace tavonel {

struct AppState;
namespace host {
struct FrameView;
}
namespace monitor_pictures {
struct MonitorPictures;
}
namespace outputs {
struct Readbacks;
}
namespace ui {
struct OutputPictures;
}

// The engine's pictures of this frame as the output painter takes them; false, with nothing filled in,
// while no engine process runs (the painter then draws black tiles with their texts).
bool frameOutputPictures(host::FrameView& f, monitor_pictures::MonitorPictures& monitors, ui::OutputPictures& pictures);

// Paints every request into the cache and empties the list. Needs the main window's GL context current.
void serveOutputRenders(host::FrameView& f, outputs::Readbacks& readbacks);
// The same from given pictures (null: no engine).
void paintOutputRequests(outputs::Readbacks& readbacks, const AppState& app, const ui::OutputPictures* pictures);

}  // namespace tavonel

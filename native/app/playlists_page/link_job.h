#pragma once
// The playlists page's background link reader: one pasted address at a time is read on a worker
// thread of its own, and the page takes the clip entries up on a later frame.
//
//   PlaylistLinkJob    the record the worker fills; `done` is stored last, and the page reads nothing
//                      else before it has seen `done` and joined the thread
//   trimLink           spaces and tabs off the start, spaces, tabs and line breaks off the end
//   readPlaylistLink   the worker: a playlist address becomes its videos, a watch address one video,
//                      anything else one entry (an .m3u address is an HLS stream)
//   startLinkJob       the link row's commit: refused without http(s), ignored while a job lives
//   takeLinkJob        the page's step: a finished job's entries join its playlist, with a notice
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace tavonel {
struct AppState;
}

namespace tavonel::ui::playlists {

struct PlaylistsPage;

struct PlaylistLinkJob {
  std::string playlistId, link;
  nlohmann::json items = nlohmann::json::array();
  std::string title, error;
  bool playlistLink = false;  // the link named a playlist (the notice counts its videos)
  std::atomic<bool> done{false};
  std::atomic<bool> abort{false};  // the page is going away: the fetch ends early
  std::thread worker;
  PlaylistLinkJob() = default;
  PlaylistLinkJob(const PlaylistLinkJob&) = delete;
  PlaylistLinkJob& operator=(const PlaylistLinkJob&) = delete;
  ~PlaylistLinkJob();
};

std::string trimLink(const std::string& text);
void readPlaylistLink(PlaylistLinkJob& job);
// True when a job was started; the caller empties the field then.
bool startLinkJob(PlaylistsPage& page, AppState& app, const std::string& playlistId, const std::string& text);
void takeLinkJob(PlaylistsPage& page, AppState& app, const std::function<void()>& changed);

}  // namespace tavonel::ui::playlists

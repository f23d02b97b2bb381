/*
 * Turns one pasted address into clips of a playlist without holding up the frame that took it.
 * startLinkJob checks the text and hands a record to a thread, readPlaylistLink fills that record
 * there, and takeLinkJob, called each frame by drawPlaylists, puts the result into the setup. The
 * worker touches only its own job, so the setup and the page need no lock.
 */
#include "app/playlists_page/link_job.h"

#include <functional>

#include "app/platform/capture/web_urls.h"
#include "app/playlists_page/page_model.h"
#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"

namespace tavonel::ui::playlists {

using nlohmann::json;

namespace {
constexpr size_t kPageLimit = 8u << 20;
}

// Abort goes first, so join waits only until the fetch gives up. Destroying a std::thread that is
// still joinable would end the program.
PlaylistLinkJob::~PlaylistLinkJob() {
  abort.store(true);
  if (worker.joinable()) worker.join();
}

// "  ab \n" gives from 2 and to 4, so "ab"; a text of blanks alone gives an empty string.
std::string trimLink(const std::string& text) {
  size_t from = 0, to = text.size();
  while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
  while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t' || text[to - 1] == '\r' || text[to - 1] == '\n')) --to;
  return text.substr(from, to - from);
}

void readPlaylistLink(PlaylistLinkJob& job) {
  const std::string base = playout::youtubeSiteBase();
  const std::string list = playout::youtubePlaylistId(job.link);
  if (!list.empty()) {
    job.playlistLink = true;
    const playout::FetchedPage page =
        playout::fetchPageAsBrowser(playout::playlistPageAddress(base, list), kPageLimit, &job.abort);
    if (page.ok) {
      job.items = playout::scrapeYouTubePlaylist(page.body, &job.title);
      if (job.items.empty()) job.error = "YouTube shows no videos in this playlist (it may be private, empty, or a Mix).";
    } else {
      job.error = "YouTube did not answer: " + page.error;
    }
  } else if (const std::string v = platform::normalizeYouTubeUrl(job.link); !v.empty()) {
    std::string title;
    double seconds = 0;
    const playout::FetchedPage page =
        playout::fetchPageAsBrowser(playout::watchPageAddress(base, v), kPageLimit, &job.abort);
    // A failed fetch is no error here: the clip is still made, with an empty title and 0 seconds.
    if (page.ok) playout::readVideoPage(page.body, &title, &seconds);
    job.items = json::array({playout::youtubeItem(v, title, seconds)});
    job.title = title;
  } else {
    job.items = json::array({playout::playlistItemFromAddress(job.link)});
  }
  job.done.exchange(true);
}

bool startLinkJob(PlaylistsPage& page, AppState& app, const std::string& playlistId, const std::string& text) {
  if (page.linkJob) return false;
  const std::string link = trimLink(text);
  if (link.rfind("http://", 0) != 0 && link.rfind("https://", 0) != 0) {
    postNotice(app.notices, "", 2, "Enter a full web address (https://…)", "", 4);
    return false;
  }
  auto job = std::make_shared<PlaylistLinkJob>();
  job->playlistId = playlistId;
  job->link = link;
  // The thread gets a plain pointer, since the destructor joins before the record goes. A
  // shared_ptr held by the thread could make it the last owner, joining itself.
  PlaylistLinkJob* raw = job.get();
  job->worker = std::thread([raw] { readPlaylistLink(*raw); });
  page.linkJob = std::move(job);
  return true;
}

void takeLinkJob(PlaylistsPage& page, AppState& app, const std::function<void()>& changed) {
  if (!page.linkJob || !page.linkJob->done.load()) return;
  // Taken off the page first, so every return below leaves room for the next link.
  const std::shared_ptr<PlaylistLinkJob> job = std::move(page.linkJob);
  page.linkJob.reset();
  if (job->worker.joinable()) job->worker.join();
  if (!job->error.empty()) {
    postNotice(app.notices, "", 2, job->error, "", 6);
    return;
  }
  // Looked up again by id, because the playlist may have been deleted during the fetch; the result
  // is then dropped without a notice.
  json* pl = playout::findById(playout::setupPlaylists(app), job->playlistId);
  if (!pl || !pl->is_object() || job->items.empty()) return;
  json& items = (*pl)["items"];
  if (!items.is_array()) items = json::array();
  json made = json::array();
  playout::makeClipItems(made, job->items);
  for (const json& c : made) items.push_back(c);
  // An existing clip selection is kept, and so is the selection of another playlist.
  if (page.selectedClipId.empty() && page.selectedPlaylistId == job->playlistId && !made.empty())
    page.selectedClipId = jsonStr(made[0], "id");
  if (changed) changed();
  std::string title;
  if (job->playlistLink) {
    title = "Added " + std::to_string(made.size()) + " videos from \"" + job->title + "\"";
    if (made.size() >= 100) title += " (YouTube shows the first 100)";
  } else {
    title = "Added \"" + jsonStr(made[0], "name") + "\"";
  }
  postNotice(app.notices, "", 0, title, "", 4);
}

}  // namespace tavonel::ui::playlists

#pragma once
// Saving highlight clips and making their thumbnails without holding up the interface: one save at a
// time on a thread of its own (progress 0..99 from ffmpeg's "time=" lines, cancel within about 200 ms,
// 30 minutes at most), and one thumbnail worker that runs queued thumbnails one after the other.
// ffmpeg is started from an argument list in a private work folder made with mkdtemp, which is removed
// whatever happens; the finished clip is copied into the destination under a name not yet taken.
//
//   ClipExport::save / saving / savingId / progress / cancel / queueThumbnail / takeResults
//   runClipFfmpeg   one ffmpeg run with progress, cancel and a time limit
//   makeWorkFolder  "<temp>/tavonel-clip-XXXXXX", or "" when none could be made
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/services/highlights/export.h"

namespace tavonel::highlights {

struct ClipResult {
  std::string sessionId;  // empty for a thumbnail
  std::string key;        // the mark id of a save, or the thumbnail key
  bool isThumbnail = false;
  std::string data;       // JPEG bytes of a thumbnail
  std::string path;       // the saved clip
  std::string error;      // why a save failed ("Cancelled." after a cancel)
  std::string note;       // said with a saved clip: x264 encoded it in place of the settings' encoder
};

// How a clip is encoded: the settings' encode list, and x264's for when that encoder cannot start.
struct ClipEncode {
  std::vector<std::string> args;
  std::vector<std::string> fallback;  // empty: no second try
  std::string note;                   // said with the saved clip whatever encoded it (empty: nothing)
  std::string encoderName;            // the settings' encoder as the operator reads it
};

class ClipExport {
 public:
  ClipExport();
  ~ClipExport();
  ClipExport(const ClipExport&) = delete;
  ClipExport& operator=(const ClipExport&) = delete;

  bool save(const std::string& sessionId, const std::string& markId, const std::string& ffmpegPath,
            const highlights::ClipRequest& clip, const std::vector<std::string>& encodeArgs,
            const std::string& destinationFolder);
  bool save(const std::string& sessionId, const std::string& markId, const std::string& ffmpegPath,
            const highlights::ClipRequest& clip, const ClipEncode& encode, const std::string& destinationFolder);
  bool saving() const;
  std::string savingId() const;
  int progress(const std::string& markId) const;
  void cancel(const std::string& markId);
  void queueThumbnail(const std::string& key, const std::string& ffmpegPath, const std::vector<std::string>& args);
  std::vector<ClipResult> takeResults();

  struct ThumbnailJob {
    std::string key;
    std::vector<std::string> args;
  };
  struct State {
    mutable std::mutex mutex;
    std::deque<ThumbnailJob> thumbnails;
    std::string thumbnailFfmpeg;
    bool thumbnailWorkerRunning = false;
    std::vector<ClipResult> results;
    std::string savingId;
    std::atomic<int> progress{-1};
    std::atomic<bool> cancel{false};
    std::atomic<bool> saving{false};
  };

 private:
  std::shared_ptr<State> state_;
};

struct ClipProgress {
  ClipExport::State* state = nullptr;
  double totalSeconds = 0.1;
};

bool runClipFfmpeg(const std::string& ffmpegPath, const std::vector<std::string>& args, const std::string& workFolder,
                   std::string* out, std::string* errorLine, const ClipProgress* progress,
                   const std::atomic<bool>* cancel, int limitMs);
std::string makeWorkFolder();
// The progress a "time=" report gives of a clip of `total` seconds, or -1 when the text has none.
int progressOfReport(const std::string& text, double totalSeconds);

}  // namespace tavonel::highlights

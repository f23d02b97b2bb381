#pragma once
// Saving replay marks without holding up the interface: ReplaySave runs one detached worker per save
// that cuts each mark (one angle of the same moment) out of its rolling buffer with ffmpeg, one after
// the other, and hands back one result per mark.
//
//   ReplaySave::start        false while a save runs or without marks; the arguments are copied
//   ReplaySave::takeResults  false until the running save has finished; then its results, once
//   cutReplayMark            one mark: wait for the buffer to reach Out, copy the segments, cut
//   replaysFolder            "$HOME/Tavonel Replays"
//   runReplayFfmpeg          ffmpeg with a time limit; on failure the last line it printed
//   quoteCommandArg          one argument as a command line shows it (for the log)
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace tavonel::recording {

struct ReplayMark {
  std::string id, name, bufferFolder;
  double inSec = 0, outSec = 0;  // seconds since the buffer's output started
};

struct ReplayResult {
  std::string id, name;
  std::string path;   // the saved clip; empty when the mark failed
  std::string error;  // why it failed, for the operator
};

class ReplaySave {
 public:
  struct Job {
    std::atomic<bool> done{false};
    std::vector<ReplayResult> results;  // written by the worker until done
  };
  bool start(const std::string& ffmpegPath, const std::vector<std::string>& encodeArgs,
             const std::vector<ReplayMark>& marks, const std::string& stamp);
  bool takeResults(std::vector<ReplayResult>* results);
  bool running() const { return job_ && !job_->done.load(); }

 private:
  std::shared_ptr<Job> job_;
};

ReplayResult cutReplayMark(const std::string& ffmpegPath, const std::vector<std::string>& encodeArgs,
                           const ReplayMark& mark, const std::string& stamp, const std::string& outputFolder);
std::string replaysFolder();
bool runReplayFfmpeg(const std::string& ffmpegPath, const std::vector<std::string>& args, int timeoutMs,
                     std::string* errorText);
std::string quoteCommandArg(const std::string& arg);

}  // namespace tavonel::recording

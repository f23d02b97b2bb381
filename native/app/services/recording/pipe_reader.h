#pragma once
// RecordingPipeReader: the recording file of one part, and the thread that copies the engine's
// recording pipe into it.
//
//   open       creates the file (never over an existing one); false with the system's text otherwise
//   startCopy  once the engine has announced its pipe: a thread opens it (100 tries, 100 ms apart) and
//              copies it through one 1 MiB buffer until the engine closes it or a write fails
//   stop       waits for the copy to end, then closes the file; a copy whose pipe never got a writer
//              is given up at once, one whose writer holds the pipe reads on to its end
//   error      the copy's failure text, empty when none (read after stop)
//   diskFull   the copy ended because the file's disk (or the user's share of it) was full
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace tavonel::recording {

class RecordingPipeReader {
 public:
  RecordingPipeReader() = default;
  ~RecordingPipeReader();
  RecordingPipeReader(const RecordingPipeReader&) = delete;
  RecordingPipeReader& operator=(const RecordingPipeReader&) = delete;

  bool open(const std::filesystem::path& file, std::string* error = nullptr);
  void startCopy(const std::string& pipeName);
  void stop();
  std::string error() const;
  bool diskFull() const;
  bool copying() const { return thread_.joinable(); }

 private:
  static void copy(RecordingPipeReader* self, int fd, std::string pipe);
  void setError(const std::string& text, int code = 0);

  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> giveUp_{false};
  mutable std::mutex mu_;
  std::string error_;
  int errorCode_ = 0;
};

// What the operator is told of a recording the full disk ended: that the disk is full, what was kept
// (the time recorded, when known: not below 0, and the file it is in; nothing, when nothing could be
// written) and what to do.
std::string diskFullText(double recordedSeconds, const std::string& keptIn);

}  // namespace tavonel::recording

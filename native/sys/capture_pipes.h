#pragma once
// Capture pipes: the raw pictures and sound of a capture that the main program or the card helper runs
// (a camera read in-process, network receivers, capture cards) travel to the engine's ffmpeg through
// FIFOs that the capture makes and the engine opens as files.
//
//   CapturePipe::open (path, maxQueued)   makes the FIFO (0600) and starts its writer thread
//   CapturePipe::push (buffer)            queues one whole frame or sound block; the oldest beyond
//                                         `maxQueued` is dropped, so a slow or absent reader never
//                                         holds more than that many
//   CapturePipe::close ()                 ends the writer (at most 2 s of waiting), removes the FIFO;
//                                         the reader then sees the end of the file
//   capturePipePath (producer, id, gen, stream)
//                                         a fresh path in the private runtime folder
//                                         (sys/runtime_folder.h): never one that exists, so a path
//                                         another program made is never written to
//
// Video buffers are whole pictures, rows top first with no gap ("bgra" 4 bytes a pixel, "uyvy422" 2,
// "nv12" luma then interleaved chroma); sound is s16le stereo at 48 kHz.
// A pipe belongs to one capture, the only one that opens, pushes to and closes it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sys {

enum class PipeProducer { Network, Camera, Card };
enum class PipeStream { Video, Audio };

// The id part of a pipe name: the input id's ASCII letters and digits, then "-" and 8 hexadecimal
// digits of a hash of the whole id, so ids that differ only in punctuation keep apart.
std::string pipeIdPart(const std::string& inputId);

// "<runtime>/tavonel-{ndi|mf|dl}-<pid>-<id part>-<random>" and, for network receivers and cards, the
// generation and stream ("-<gen>-v" / "-<gen>-a" for receivers, "-v<gen>" / "-a<gen>" for cards).
// Empty when the private runtime folder cannot be had.
std::string capturePipePath(PipeProducer producer, const std::string& inputId, int64_t generation, PipeStream stream);

// The same path without the generation and stream, for captures that name each generation's pipes
// themselves (cards: the base, then "-v<gen>" / "-a<gen>").
std::string capturePipeBase(PipeProducer producer, const std::string& inputId);

// Removes the capture FIFOs of `folder` that a run left behind when it ended before its captures
// closed them: only FIFOs of this user, named for a process id that no longer runs. The first
// `capturePipePath` of a run does this for the runtime folder.
void removeStalePipes(const std::string& folder);

class CapturePipe {
 public:
  CapturePipe() = default;
  CapturePipe(const CapturePipe&) = delete;
  CapturePipe& operator=(const CapturePipe&) = delete;
  ~CapturePipe();

  // False when the FIFO cannot be made (the path exists, the folder is not ours); nothing is started.
  // `bufferBytes`: the kernel buffer asked for the FIFO (kept as the system allows).
  bool open(const std::string& path, size_t maxQueued, size_t bufferBytes = 1048576);
  void push(std::string buffer);
  void close();

  const std::string& path() const { return path_; }
  bool connected() const;         // a reader has the pipe open and no write has failed
  bool writerEnded() const;       // the writer thread has ended (stopped, or the reader went away)
  uint64_t discarded() const;     // buffers dropped because the queue was full
  size_t queued() const;          // buffers waiting now

  struct Shared;  // shared with the writer thread, so a writer left behind never touches freed state

 private:
  std::shared_ptr<Shared> shared_;
  std::string path_;
};

}  // namespace sys

#pragma once
// One worker thread for the interface's file work (writing a log of marks, preparing a folder, reading
// /proc, encoding a picture), so the frame never waits on the disk. Jobs run one after the other in
// the order they were posted, so two writes of one file land in the order they were asked. A job hands
// its result back through state it shares with the frame (a `done` flag stored last), which the frame
// reads at its own phase, as the other workers' results are.
//
//   post (job)   queues a job; the thread starts with the first one
//   idle ()      nothing queued and nothing running
//   drain (ms)   waits up to `ms` for every queued job (at close); true when all ran
// Destroying the worker runs what is still queued before the thread ends, so nothing asked is lost.
// Any thread may post; a job must not post to its own worker and then drain it.
#include <functional>
#include <memory>

namespace tavonel {

class FileWorker {
 public:
  FileWorker();
  ~FileWorker();
  FileWorker(const FileWorker&) = delete;
  FileWorker& operator=(const FileWorker&) = delete;

  void post(std::function<void()> job);
  bool idle() const;
  bool drain(int ms);

 private:
  struct State;
  std::shared_ptr<State> s_;
};

}  // namespace tavonel

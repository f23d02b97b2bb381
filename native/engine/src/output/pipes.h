#pragma once
// The output's pipes: FIFOs the engine writes and ffmpeg (sound) or the main program (recording) reads.
//
// They live in a folder only this user can enter (0700, owner checked, never a link), are themselves
// 0600, and carry a random part in their name, so no other local process can guess, open or replace
// them. A FIFO is unlinked as soon as its reader has opened it, and in any case when it is closed.
#include <atomic>
#include <string>
#include <string_view>

#include "sys/result.h"

namespace engine::output {

// The private runtime folder: $XDG_RUNTIME_DIR/tavonel-<uid> when that base is ours, else /tmp/tavonel-<uid>.
// Made on first use; refused when it exists but is not a private folder of this user.
sys::Result<std::string> runtime_dir();

struct Pipe {
  std::string path;
};

// Makes "<dir>/tavonel-<prefix>-<pid>-<id part>-<n>-<random>" with a process-wide counter n.
sys::Result<Pipe> create_pipe(std::string_view prefix, std::string_view id);

// Waits until a reader has opened the pipe and returns the write end (blocking writes, close-on-exec).
// Gives up with an empty error when `stop` is raised first; the FIFO is unlinked either way.
sys::Result<int> connect_pipe(const Pipe& pipe, const std::atomic<bool>& stop);

// Opens the pipe for reading and closes it again on a short detached thread, ignoring every error,
// so a writer still waiting for its reader goes on (and then fails its first write).
void unblock_pipe(const std::string& path);

// Removes the FIFO if it is still there.
void remove_pipe(const std::string& path);

}  // namespace engine::output

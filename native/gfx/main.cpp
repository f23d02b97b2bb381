// tavonel-gfx: the graphics renderer. Reads command lines on standard input, writes event lines on
// standard output, and draws its views with a headless browser (gfx/renderer.h).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gfx/events.h"
#include "gfx/options.h"
#include "gfx/renderer.h"
#include "sys/lines.h"
#include "sys/priority.h"
#include "sys/process.h"
#include "sys/texture.h"

int main(int argc, char** argv) {
  // A main program that crashes takes this process with it: the pictures it named in /dev/shm (a
  // full-size one per view) go first. Before any thread starts, so every thread leaves the signal to it.
  sys::releaseWhenParentGoes([] { sys::unlinkOwnSharedTextures(); }, std::chrono::seconds(3));
  // Started at the graphics' level behind Program; the browser it starts is held there with it.
  sys::startPriorities(sys::Priority::Graphics);
  // The browser's processes are held to this one's processors with it, whatever its libraries bind.
  sys::holdProcessors(true);
  sys::ignoreSigpipe();
  gfx::EventOut out(STDOUT_FILENO);
  auto opts = gfx::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!opts) {
    out.log(opts.error);
    return 2;
  }
  gfx::Renderer renderer(std::move(*opts), out);
  // The reader may still be waiting on a line when the renderer ends; the process ends under it.
  std::thread([&renderer] {
    sys::LineReader in(STDIN_FILENO);
    std::string line;
    for (;;) {
      auto st = in.next(line);
      if (st == sys::LineReader::Status::End) break;
      if (st == sys::LineReader::Status::Line) renderer.commandLine(line);
    }
    renderer.inputEnded();
  }).detach();
  int code = renderer.run();
  std::fflush(stdout);
  _exit(code);
}

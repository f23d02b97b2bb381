#pragma once
// Who gives way when the processors are short: one order for every program of the system, the same on
// every machine.
//
//   Program     Program's tick and its outputs: the engine with its sources, the encoders and muxers of
//               the recording, the stream, the ISO and portrait outputs, what the main program copies of
//               them (the recording pipes, the stream relays, the ISO sound) and the sound path
//   Graphics    the graphics on air: the renderer and its browser
//   Window      the operator's window (the main program's own thread and its software rasteriser's):
//               just behind the graphics, ahead of the rest of what the operator watches, and giving
//               way by drawing fewer frames itself (app/frame/pacing.h: while Program's ticks run late
//               at most ten a second, each wait at least as long as the frame before took; at once
//               when the operator acts)
//   Operator    what else the operator watches: previews, thumbnails, scopes, the segmenter
//   Background  work nobody waits for live: the highlight clips being made
//
// Only what an ordinary user may do is used: niceness, which Linux keeps per thread (a new thread starts
// at its creator's), and the length of a thread's turn on a shared processor: Program's threads ask for
// a short one (kProgramSliceNs), so one that wakes for its tick takes the processor from a thread behind
// it within a millisecond instead of a whole default turn, with no more of the processors' time than
// its niceness gives it; every other level keeps the system's default (a kernel without the setting
// ignores it). What gives way is put behind Program by raising its niceness a fixed number of steps
// above Program's, which is the niceness the program was started at; nothing is ever brought ahead of
// that (an ordinary user may not, and it would take the processors from the rest of the desktop). A
// thread that gave way cannot come forward again, so it starts Program's threads through the launcher,
// a thread kept at Program's level; a child behind Program is held there (it cannot bring itself
// forward, even as root).
//
//   startPriorities(own)     once, early in main: the level this process was started at (the main
//                            program and the engine at Program's, the renderer at Graphics'), which
//                            fixes every level's niceness in it, and the launcher at that level. After
//                            releaseWhenParentGoes where a process uses it, so the launcher blocks its
//                            signal too
//   niceness(level)          a level's niceness (-20 .. 19)
//   placeThread(level)       the calling thread (and the threads it starts from now on) at that level
//                            and its turn; false when it is further behind already (it stays there:
//                            nothing is brought forward) or the system refused
//   startThread(level, fn)   a new thread at that level, from any thread
//   runAt(level, fn, name)   fn on a thread of its own at that level, waited for: what fn starts (an
//                            encoder's pool) starts there too, and by that name in /proc when one is given
//
// The processors: a process started on a few of them (taskset, a launcher) stays on them, whatever a
// library it loads does. Some bind the threads they start to processors of their own choosing (a GL
// library's shader cache thread to every processor, a software GPU's workers to the first few), which
// would take the show off the processors it was given. startPriorities reads the processors this
// process may use before any thread runs; from then on a watcher brings every thread that a library
// bound elsewhere back onto them (onto those of its own choice that are among them, else onto all of
// them), a moment after it was bound.
//   ownProcessors()          the processors read at the start (every processor when none was read)
//   holdProcessors(tree)     starts the watcher, once per process (startPriorities starts it for the
//                            process's own threads; with tree it also holds the threads of every process
//                            started from this one and from those, as a browser's are)
//   bringBackThreads(tree)   one round of it now; gives how many threads it moved
#include <sched.h>

#include <functional>
#include <thread>

namespace sys {

enum class Priority { Program, Graphics, Window, Operator, Background };

// How many niceness steps each level stands behind Program. Four steps are about 2.4 times less of a
// shared processor, five about 3, eight about 7.6: eight steps back the window drew a few frames a
// second beside a busy Program and browser; its own pacing keeps what it takes small while Program
// runs late.
constexpr int stepsBehindProgram(Priority p) {
  switch (p) {
    case Priority::Program: return 0;
    case Priority::Graphics: return 4;
    case Priority::Window: return 5;
    case Priority::Operator: return 8;
    case Priority::Background: return 12;
  }
  return 0;
}

// The turn Program's threads ask for, in nanoseconds (the system's default is about 3 ms).
constexpr unsigned long long kProgramSliceNs = 1000000;

void startPriorities(Priority own);
int niceness(Priority level);
bool placeThread(Priority level);
std::thread startThread(Priority level, std::function<void()> work);
void runAt(Priority level, const std::function<void()>& work, const char* threadName = nullptr);

// The calling thread's niceness, and the turn it asked for (0: the system's default or not known).
int threadNiceness();
unsigned long long threadSliceNs();
// Asks for the calling thread's turn: kProgramSliceNs at Program's level, else the default (0). Only
// system calls: a forked child may call it.
void askSlice(bool program);

cpu_set_t ownProcessors();
void holdProcessors(bool tree);
int bringBackThreads(bool tree);
// How often the watcher looks.
inline constexpr int kHoldPeriodMs = 250;

}  // namespace sys

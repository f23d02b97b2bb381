// Records Program through the real engine until it is killed: the stand-in for a program that crashes
// in the middle of a recording part. Prints "recording" once the part file holds some data.
//   recording_probe <data folder> <recordings folder>
#include <cstdio>
#include <filesystem>

#include "app/services/recording/joining.h"
#include "engine_rig.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  recording_test::EngineRig rig;
  if (!rig.start()) return 3;
  tavonel::recording::RecordingSpec spec;
  spec.ffmpeg = "ffmpeg";
  spec.profileFolder = argv[1];
  spec.dataFolder = argv[1];
  spec.settings = {{"record", {{"folder", argv[2]}}}};
  if (!rig.rec.start(spec, rig.send()).empty()) return 4;
  if (!rig.pumpUntil([&] { return tavonel::recording::fileSize(rig.rec.currentFile()) > 100000; }, 60)) return 5;
  std::printf("recording\n");
  std::fflush(stdout);
  for (;;) rig.pump();
}

#pragma once
// What the speech tests share: the recogniser libraries built beside the test program, the model
// archive made by the project's script (once per run), spoken sentences from espeak-ng turned by ffmpeg
// into the mixer's 48 kHz stereo float.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sys/tests/temp_folder.h"

namespace tavonel::speech::test {

std::string speechFolder();          // "speech" beside the test program: the real recogniser and its model
const std::string& libraryOnlyFolder();  // the real recogniser alone, with no model installed beside it
std::string speechTestFolder(const char* variant);  // "old" (lacks an entry point) or "plain" (no optional ones)
const std::string& modelArchive();   // the model archive (made once)
const std::string& unpackedModel();  // the model folder unpacked from it (once)
std::string archiveSha256();

// espeak-ng says `text` (22,050 Hz mono WAV), played as 48 kHz stereo float, followed by `silenceSeconds`.
std::vector<float> spokenStereo48k(const std::string& text, double silenceSeconds = 1.5);
// The same `times` over through the captions' intake: 16 kHz mono chunks of 4000 samples. A live
// recogniser settles on a voice over its first sentence, so the tests say theirs more than once.
std::vector<std::vector<int16_t>> spokenChunks(const std::string& text, int times = 3);

// A video file (H.264 and AAC) of a plain picture, `seconds` long, whose sound is espeak-ng saying
// `text` at `wordsPerMinute` once every `everySeconds`: an input that speaks. False when a tool failed.
bool spokenClip(const std::string& text, int wordsPerMinute, double everySeconds, int seconds,
                const std::string& file);

// Writes a file whole.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

// Polls `done` every 20 ms until it holds; false when it has not within `seconds`.
bool waitFor(const std::function<bool()>& done, int seconds = 60);

}  // namespace tavonel::speech::test

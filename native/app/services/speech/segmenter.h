#pragma once
// The Whisper server transcribes whole stretches of sound, not a stream, so the caption path cuts the
// 250 ms chunks into utterances itself and carries them to the worker that asks the server.
//
//   UtteranceSegmenter::push (chunk, level, out)   learns the background level, keeps 500 ms from before
//        speech began, hands out an interim segment about every second while someone speaks and a final
//        one when the utterance ends (700 ms of silence, any silence from 8 s on, 14 s in any case)
//   SegmentQueue push / pop / reportTiming        at most four finals and one interim waiting; when the
//        server is slower than the sound it keeps only the newest final until it catches up again
//
// Neither locks: the engine thread alone uses the segmenter, the queue is used under the caption path's
// own mutex.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace tavonel::speech {

struct SpeechSegment {
  bool final = false;
  std::vector<int16_t> samples;  // 16 kHz mono
  double durationMs = 0;
};

class UtteranceSegmenter {
 public:
  double preRollMs = 500;
  double endSilenceMs = 700;
  double minSpeechMs = 400;
  double interimEveryMs = 1000;
  double pauseSplitMs = 8000;
  double maxUtteranceMs = 14000;
  double minLevel = 0.006;
  double noiseFactor = 2.6;

  // level: the chunk's RMS over full scale (0..1).
  void push(std::vector<int16_t> chunk, double level, std::vector<SpeechSegment>& out);

  double noiseFloor = 0.004;
  std::deque<std::vector<int16_t>> preRoll;
  double preRollHeldMs = 0;
  bool inSpeech = false;
  std::vector<std::vector<int16_t>> utterance;
  double utteranceMs = 0;
  double speechMs = 0;
  double silenceMs = 0;
  double sinceInterimMs = 0;

 private:
  std::vector<int16_t> joined() const;
};

class SegmentQueue {
 public:
  size_t maxQueued = 4;
  double slowRatio = 0.9;
  double fastRatio = 0.6;

  void push(SpeechSegment segment);
  bool pop(SpeechSegment& out);
  bool hasWork() const { return !finals.empty() || hasInterim; }
  void reportTiming(double processingMs, double audioMs, bool timedOut);
  void enterSlowMode();

  std::deque<SpeechSegment> finals;
  SpeechSegment pendingInterim;
  bool hasInterim = false;
  bool slow = false;
};

// A chunk's length at 16 kHz.
inline double chunkMillis(size_t samples) { return static_cast<double>(samples) / 16000.0 * 1000.0; }

}  // namespace tavonel::speech

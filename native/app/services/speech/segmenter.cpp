/*
 * Cuts sound chunks into utterances by loudness and queues the segments for a consumer that may be
 * slower than the sound. Outside speech the segmenter learns the background level and keeps a
 * pre-roll; inside speech it collects chunks until silence or length ends the utterance. The queue
 * hands out finals before interims.
 */
#include "app/services/speech/segmenter.h"

#include <algorithm>
#include <utility>

namespace tavonel::speech {

std::vector<int16_t> UtteranceSegmenter::joined() const {
  size_t n = 0;
  for (const auto& c : utterance) n += c.size();
  std::vector<int16_t> all;
  all.reserve(n);
  for (const auto& c : utterance) all.insert(all.end(), c.begin(), c.end());
  return all;
}

void UtteranceSegmenter::push(std::vector<int16_t> chunk, double level, std::vector<SpeechSegment>& out) {
  const double chunkMs = chunkMillis(chunk.size());
  // With the starting floor the bar is 2.6 * 0.004 = 0.0104; minLevel takes over once the floor
  // sinks below about 0.0023.
  const double threshold = std::max(noiseFactor * noiseFloor, minLevel);
  const bool loud = level > threshold;
  if (!inSpeech && !loud) {
    // The floor follows falling levels fast and rising ones slowly, so a cough does not raise it.
    noiseFloor = level < noiseFloor ? 0.9 * noiseFloor + 0.1 * level : 0.98 * noiseFloor + 0.02 * level;
    preRoll.push_back(std::move(chunk));
    preRollHeldMs += chunkMs;
    // The oldest chunk goes only if 500 ms remain without it: with 250 ms chunks a third makes
    // 750, and 750 - 250 still reaches 500.
    while (!preRoll.empty() && preRollHeldMs - chunkMillis(preRoll.front().size()) >= preRollMs) {
      preRollHeldMs -= chunkMillis(preRoll.front().size());
      preRoll.pop_front();
    }
    return;
  }
  if (!inSpeech) {
    utterance.assign(std::make_move_iterator(preRoll.begin()), std::make_move_iterator(preRoll.end()));
    utteranceMs = preRollHeldMs;
    preRoll.clear();
    preRollHeldMs = 0;
    sinceInterimMs = silenceMs = speechMs = 0;
    inSpeech = true;
  }
  utterance.push_back(std::move(chunk));
  utteranceMs += chunkMs;
  sinceInterimMs += chunkMs;
  if (loud) {
    speechMs += chunkMs;
    silenceMs = 0;
  } else {
    silenceMs += chunkMs;
  }
  const bool ends = silenceMs >= endSilenceMs || (utteranceMs >= pauseSplitMs && silenceMs > 0) ||
                    utteranceMs >= maxUtteranceMs;
  if (ends) {
    // One loud 250 ms chunk stays under minSpeechMs and yields no final; two reach 500 and do.
    if (speechMs >= minSpeechMs) out.push_back({true, joined(), utteranceMs});
    inSpeech = false;
    utterance.clear();
    return;
  }
  if (sinceInterimMs >= interimEveryMs && speechMs >= minSpeechMs) {
    sinceInterimMs = 0;
    out.push_back({false, joined(), utteranceMs});
  }
}

void SegmentQueue::push(SpeechSegment segment) {
  if (segment.final) {
    hasInterim = false;
    if (slow) finals.clear();
    finals.push_back(std::move(segment));
    while (finals.size() > maxQueued) finals.pop_front();
    return;
  }
  if (slow) return;
  pendingInterim = std::move(segment);
  hasInterim = true;
}

bool SegmentQueue::pop(SpeechSegment& out) {
  if (!finals.empty()) {
    out = std::move(finals.front());
    finals.pop_front();
    return true;
  }
  if (!hasInterim) return false;
  out = std::move(pendingInterim);
  pendingInterim = {};
  hasInterim = false;
  return true;
}

void SegmentQueue::reportTiming(double processingMs, double audioMs, bool timedOut) {
  if (timedOut) {
    enterSlowMode();
    return;
  }
  if (audioMs < 1000) return;
  // For 2000 ms of sound, over 1800 ms of work turns slow mode on and under 1200 turns it off; in
  // between the mode stays, so it does not flip at every report.
  if (processingMs > audioMs * slowRatio) enterSlowMode();
  else if (processingMs < audioMs * fastRatio) slow = false;
}

void SegmentQueue::enterSlowMode() {
  if (slow) return;
  slow = true;
  hasInterim = false;
  while (finals.size() > 1) finals.pop_front();
}

}  // namespace tavonel::speech

/*
 * Times recognised words, gathers them into cues on the recording's time line and formats those as
 * SRT. Successive updates revise the open utterance in the log, and its final update closes it,
 * adding a cue if the log is recording. The value originMs is the clock time that counts as zero
 * in the recording, so every cue time is a clock time less originMs.
 */
#include "app/services/speech/speech.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "app/services/speech/caption_filters.h"
#include "app/shell/replace_file.h"

namespace tavonel {

namespace {

// An utterance that consists of just one of these words makes no cue.
const std::set<std::string>& fillerWords() {
  static const std::set<std::string> words = {"the", "huh", "a", "uh", "um", "hmm", "oh"};
  return words;
}

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::vector<std::string> textsOf(const std::vector<CaptionWord>& words) {
  std::vector<std::string> t;
  for (const CaptionWord& w : words) t.push_back(w.text);
  return t;
}

}  // namespace

std::vector<std::string> splitCaptionWords(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  const auto flush = [&] {
    // Vosk writes [unk] for speech it cannot match to a word.
    if (!cur.empty() && cur != "[unk]") out.push_back(cur);
    cur.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') flush();
    else cur += c;
  }
  flush();
  return out;
}

std::string joinWords(const std::vector<std::string>& words) {
  std::string s;
  for (size_t i = 0; i < words.size(); ++i) s += (i ? " " : "") + words[i];
  return s;
}

// Each update carries the whole utterance so far, so words are compared by position with those
// already held.
void addCaptionSegment(CaptionLog& log, const std::string& text, bool final, double now) {
  const std::vector<std::string> w = splitCaptionWords(text);
  if (!log.open) {
    if (w.empty()) return;
    log.words.clear();
    log.open = true;
  }
  std::vector<CaptionWord> n;
  for (size_t i = 0; i < w.size(); ++i) {
    // An unchanged word keeps the time at which it was first heard.
    if (i < log.words.size() && log.words[i].text == w[i]) {
      n.push_back(log.words[i]);
      continue;
    }
    const double prev = n.empty() ? now - log.minWordGapMs : n.back().timeMs;
    // A corrected word inherits the time of its position. New words are spaced by the gap: two
    // arriving at 1000 with a gap of 90 get 1000 and 1090.
    const double t = i < log.words.size() ? log.words[i].timeMs : std::max(prev + log.minWordGapMs, now);
    n.push_back({w[i], t});
  }
  // A shorter interim text does not remove words already shown; only the final text can shorten
  // the utterance.
  if (n.size() < log.words.size() && !final)
    n.insert(n.end(), log.words.begin() + static_cast<std::ptrdiff_t>(n.size()), log.words.end());
  log.words = std::move(n);
  if (!final) return;
  const bool keep = log.words.size() > 1 || (log.words.size() == 1 && !fillerWords().count(lowered(log.words[0].text)));
  if (keep && log.recording) {
    const double start = log.words.front().timeMs - log.originMs;
    // The cue lasts 400 ms beyond the last word or the final update, and at least 700 ms. With
    // origin 0, a start of 1000 and a final update at 1500 it ends at 1900.
    const double end = std::max(std::max(log.words.back().timeMs, now) + 400 - log.originMs, start + 700);
    if (end > 0) log.cues.push_back({std::max(start, 0.0), end, joinWords(textsOf(log.words))});
  }
  log.open = false;
}

// The open utterance is left alone, so speech that began before the recording can still become its
// first cue, with the start cut to 0.
void CaptionLog::start(double now) {
  cues.clear();
  originMs = now;
  pausedAtMs = -1;
  recording = true;
}

void CaptionLog::pause(double now) {
  if (recording && pausedAtMs < 0) pausedAtMs = now;
}

void CaptionLog::resume(double now) {
  if (recording && pausedAtMs >= 0) {
    // Moving the origin takes the pause out: with origin 1000, a pause at 5000 and a resume at
    // 8000 it becomes 4000, and a word at 8500 lands at 4500.
    originMs += now - pausedAtMs;
    pausedAtMs = -1;
  }
}

// Speech still unfinished at the stop gets a cue too. The words stay in the log, since captions
// may go on without a recording.
std::vector<CaptionCue> CaptionLog::stop(double now) {
  std::vector<CaptionCue> out = std::move(cues);
  cues.clear();
  if (recording && open && !words.empty()) {
    const double start = words.front().timeMs - originMs;
    out.push_back({std::max(start, 0.0), std::max(now - originMs, start + 700), joinWords(textsOf(words))});
  }
  recording = false;
  return out;
}

// Negative times become zero; 3723004 gives 01:02:03,004.
std::string formatSrtTime(double x) {
  long long ms = std::llround(x);
  if (ms <= 0) ms = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld", ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60,
                ms % 1000);
  return buf;
}

std::string buildSrt(std::vector<CaptionCue> cues, bool filter) {
  cues.erase(std::remove_if(cues.begin(), cues.end(), [](const CaptionCue& c) { return c.text.empty(); }), cues.end());
  std::stable_sort(cues.begin(), cues.end(), [](const CaptionCue& a, const CaptionCue& b) { return a.startMs < b.startMs; });
  std::string out;
  for (size_t i = 0; i < cues.size(); ++i) {
    const CaptionCue& c = cues[i];
    double end = c.endMs;
    // A cue ends 1 ms before the next one starts but lasts at least 200 ms. For 1000 to 3000 with
    // the next at 2500 it ends at 2499; with the next at 1100 it ends at 1200.
    if (i + 1 < cues.size()) end = std::max(std::min(c.endMs, cues[i + 1].startMs - 1), c.startMs + 200);
    std::string text;
    size_t from = 0;
    for (;;) {
      const size_t sp = c.text.find(' ', from);
      text += speech::maskProfanity(c.text.substr(from, sp == std::string::npos ? std::string::npos : sp - from), filter);
      if (sp == std::string::npos) break;
      text += ' ';
      from = sp + 1;
    }
    if (i > 0) out += "\n";
    out += std::to_string(i + 1) + "\n" + formatSrtTime(c.startMs) + " --> " + formatSrtTime(end) + "\n" + text + "\n";
  }
  return out;
}

std::string captionFilePath(const std::string& recordingPath) {
  return std::filesystem::path(recordingPath).replace_extension(".srt").string();
}

// Expects bare "\n" line ends, because a carriage return is put before each one regardless of what
// precedes it.
bool writeCaptionFile(const std::string& path, const std::string& srt, std::string* error) {
  std::string crlf;
  crlf.reserve(srt.size() + srt.size() / 16);
  for (char c : srt) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // Beside the recording it belongs to, readable by whoever may read the recording.
  if (const ReplaceFailure f = replaceFileBytes(path, crlf, true, FileAccess::AsBefore)) {
    if (error) *error = std::strerror(f.err);
    return false;
  }
  return true;
}

}  // namespace tavonel

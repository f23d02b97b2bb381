#pragma once
// Caption files beside recordings: the one collector of the main program times every recognised word
// as it is first heard, turns each finished utterance into a cue on the recording's time line (paused
// time taken out) and hands the cues over when the recording stops; `buildSrt` orders, trims, masks
// and formats them. Main thread only; times are milliseconds on the interface clock.
//
//   addCaptionSegment (log, text, final, now)    every caption update, recording or not
//   CaptionLog::start / pause / resume / stop    follow the Program recording
//   buildSrt (cues, filter)                      SRT text with "\n" line ends
//   writeCaptionFile (path, srt)                 the text with CR LF line ends, replaced whole (tmp + rename)
#include <string>
#include <vector>

namespace tavonel {

struct CaptionWord {
  std::string text;
  double timeMs = 0;
};

struct CaptionCue {
  double startMs = 0, endMs = 0;
  std::string text;
};

class CaptionLog {
 public:
  double minWordGapMs = 90;
  bool open = false;
  std::vector<CaptionWord> words;
  bool recording = false;
  std::vector<CaptionCue> cues;
  double originMs = 0;
  double pausedAtMs = -1;

  void start(double nowMs);
  void pause(double nowMs);
  void resume(double nowMs);
  std::vector<CaptionCue> stop(double nowMs);
  bool isRecording() const { return recording; }
};

void addCaptionSegment(CaptionLog& log, const std::string& text, bool final, double nowMs);
std::string buildSrt(std::vector<CaptionCue> cues, bool filter);
std::string formatSrtTime(double ms);
std::vector<std::string> splitCaptionWords(const std::string& text);
std::string joinWords(const std::vector<std::string>& words);

// The caption file for a recording: its name with the extension replaced by ".srt".
std::string captionFilePath(const std::string& recordingPath);
// Writes `srt` ("\n" line ends) as CR LF text; false with `error` (the system's text) when it failed.
bool writeCaptionFile(const std::string& path, const std::string& srt, std::string* error);

}  // namespace tavonel

// Feeds the speech side's outside input to its readers. With an even first byte the rest is the
// Whisper server's answer to an /inference request (status from the second byte); with an odd one it
// is a model catalogue file such as TAVONEL_SPEECH_CATALOGUE names. Beyond the sanitizers it checks
// that a text is taken only from a good answer, that a catalogue changes where models come from but
// never which models there are or what their files are called, that its sizes and checksums are in
// range, that a missing file is never found nor usable, and that a model looked up by name is that model.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/net/fuzz/answer_server.h"
#include "app/services/speech/speech.h"
#include "app/services/speech/whisper_client.h"
#include "sys/tests/fuzz_check.h"

namespace {

using namespace tavonel;

void check(bool ok, const char* what) { systest::fuzzCheck("speech_answers_fuzz", ok, what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (data[0] % 2 == 0) {
    const int status = net::fuzz::statusOf(data[1]);
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    const speech::InferenceAnswer a = speech::readInferenceAnswer(status, body);
    check(!a.ok || status == 200, "a text comes only from a good answer");
    check(a.ok || a.text.empty(), "a failed answer gives no text");
    return 0;
  }
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  const speech::SpeechCatalogue before = speech::defaultSpeechCatalogue();
  speech::SpeechCatalogue c = before;
  speech::overrideCatalogue(c, file);
  check(c.whisper.size() == before.whisper.size(), "a catalogue keeps the models there are");
  check(c.vosk.name == before.vosk.name && c.vosk.file == before.vosk.file && c.vad.file == before.vad.file,
        "a catalogue keeps the recogniser's files");
  for (size_t i = 0; i < c.whisper.size(); ++i) {
    check(c.whisper[i].name == before.whisper[i].name && c.whisper[i].file == before.whisper[i].file,
          "a catalogue keeps each model's name and file");
    const auto found = speech::whisperModelByName(c, c.whisper[i].name);
    check(found && found->location == c.whisper[i].location, "a model looked up by name is that model");
  }
  check(!speech::archiveUsable("/nonexistent/model.tar.gz", c.vosk), "a missing archive is never usable");
  std::vector<const speech::SpeechModelEntry*> entries{&c.vosk, &c.vad};
  for (const auto& e : c.whisper) entries.push_back(&e);
  for (const speech::SpeechModelEntry* e : entries) {
    check(e->size >= 1 && e->size <= speech::kLargestModelBytes, "a catalogue's sizes are in range");
    check(e->sha256.empty() || (e->sha256.size() == 64 &&
                                e->sha256.find_first_not_of("0123456789abcdef") == std::string::npos),
          "a catalogue's checksums are 64 hexadecimal digits");
    check(speech::findWhisperModelFile("/nonexistent", "/nonexistent/legacy", *e).empty(), "a missing model is never found");
  }
  return 0;
}

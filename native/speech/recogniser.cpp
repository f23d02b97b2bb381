// The recogniser that live captions and the Bible voice cues load at run time: the C entry points the
// caption engine resolves by name, over pocketsphinx.
//
// A model is a folder whose "conf/model.conf" names, one per line as "-key value", the acoustic model
// ("-hmm"), the language model ("-lm") and the pronouncing dictionary ("-dict"), relative to the
// folder. A recogniser hears 16 kHz mono 16-bit sound; an utterance ends when the decoder's voice
// detector hears silence after speech, and the next sound starts a new one. A phrase list becomes a
// grammar of those phrases in any order and number; words the dictionary does not know are left out
// of it, and "[unk]" stands for everything else, which the grammar simply does not hear.
#include <pocketsphinx.h>
#include <ckd_alloc.h>
#include <sys/mman.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#define SPEECH_API extern "C" __attribute__((visibility("default")))

namespace {

int gLogLevel = 0;

struct Model {
  std::string hmm, lm, dict;
};

struct Recogniser {
  ps_decoder_t* ps = nullptr;
  bool inUtterance = false;
  bool heardSpeech = false;
  long quietSamples = 0;      // quiet sound since the last loud chunk
  long utteranceSamples = 0;
  std::string result = "{\"text\": \"\"}";
  std::string partial = "{\"partial\": \"\"}";
};

std::string jsonText(const char* key, const std::string& text) {
  std::string out = "{\"";
  out += key;
  out += "\": \"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"}";
}

bool fileExists(const std::string& path) {
  std::ifstream f(path);
  return static_cast<bool>(f);
}

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

// The process's private anonymous writable mappings (the allocator's heaps and its large blocks), start to end.
std::map<uintptr_t, uintptr_t> anonymousMappings() {
  std::map<uintptr_t, uintptr_t> out;
  FILE* f = std::fopen("/proc/self/maps", "re");
  if (!f) return out;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    unsigned long start = 0, end = 0, inode = 0;
    char perms[8] = {}, path[256] = {};
    const int n = std::sscanf(line, "%lx-%lx %7s %*s %*s %lu %255s", &start, &end, perms, &inode, path);
    if (n < 4 || inode != 0 || std::strncmp(perms, "rw", 2) != 0 || perms[3] != 'p') continue;
    if (n == 5 && std::strcmp(path, "[heap]") != 0) continue;  // stacks and the kernel's pages
    out[start] = end;
  }
  std::fclose(f);
  return out;
}

// The search reads the language model's trie and the acoustic tables at random all through decoding: in
// small pages nearly every step of it misses the address cache. What the decoder allocated while it was
// made (the mappings that are new or grew since `before`) is moved into large pages at once, and the
// ranges keep large pages as they fill. Only advice: a kernel without them leaves the mappings as they were.
void holdInLargePages(const std::map<uintptr_t, uintptr_t>& before) {
  constexpr uintptr_t kLarge = uintptr_t(2) << 20;
  for (const auto& [start, end] : anonymousMappings()) {
    const auto was = before.find(start);
    if (was != before.end() && was->second == end) continue;
    const uintptr_t from = (start + kLarge - 1) & ~(kLarge - 1), to = end & ~(kLarge - 1);
    if (to <= from) continue;
    void* at = reinterpret_cast<void*>(from);
    madvise(at, to - from, MADV_HUGEPAGE);
    madvise(at, to - from, MADV_COLLAPSE);
  }
}

ps_decoder_t* makeDecoder(const Model& m, bool withLanguageModel, float rate) {
  std::string r = std::to_string(static_cast<int>(rate));
  std::vector<const char*> argv = {"-hmm", m.hmm.c_str(), "-dict", m.dict.c_str(), "-samprate", r.c_str()};
  if (withLanguageModel) {
    argv.push_back("-lm");
    argv.push_back(m.lm.c_str());
  }
  if (gLogLevel < 0) {
    argv.push_back("-logfn");
    argv.push_back("/dev/null");
  }
  cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()),
                                    const_cast<char**>(argv.data()), FALSE);
  if (!config) return nullptr;
  const std::map<uintptr_t, uintptr_t> before = anonymousMappings();
  ps_decoder_t* ps = ps_init(config);
  cmd_ln_free_r(config);
  if (ps) holdInLargePages(before);
  return ps;
}

Recogniser* wrap(ps_decoder_t* ps) {
  if (!ps) return nullptr;
  auto* r = new Recogniser;
  r->ps = ps;
  return r;
}

std::string hypothesis(ps_decoder_t* ps) {
  int32 score = 0;
  const char* h = ps_get_hyp(ps, &score);
  return h ? std::string(h) : std::string();
}

#ifndef TAVONEL_SPEECH_WITHOUT_OPTIONAL
// The phrases as a grammar rule; empty when no phrase has a word the dictionary knows.
std::string grammarOf(ps_decoder_t* ps, const std::vector<std::string>& phrases) {
  std::string alternatives;
  for (const std::string& phrase : phrases) {
    if (phrase == "[unk]") continue;
    std::istringstream words(phrase);
    std::string word, kept;
    bool whole = true;
    while (words >> word) {
      for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      char* known = ps_lookup_word(ps, word.c_str());
      if (!known) {
        whole = false;
        break;
      }
      ckd_free(known);
      kept += (kept.empty() ? "" : " ") + word;
    }
    if (!whole || kept.empty()) continue;
    alternatives += (alternatives.empty() ? "" : " | ") + kept;
  }
  if (alternatives.empty()) return {};
  return "#JSGF V1.0;\ngrammar phrases;\npublic <heard> = ( " + alternatives + " )+ ;\n";
}

// The grammar text as the caller gives it: a JSON array of strings (plain ASCII escapes only).
bool readPhrases(const char* json, std::vector<std::string>& out) {
  if (!json) return false;
  const char* p = json;
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p++ != '[') return false;
  for (;;) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == ']') return true;
    if (*p++ != '"') return false;
    std::string s;
    while (*p && *p != '"') {
      if (*p == '\\') {
        ++p;
        if (!*p) return false;
        if (*p == 'u') return false;  // the grammar texts we are given carry raw UTF-8
      }
      s += *p++;
    }
    if (*p++ != '"') return false;
    out.push_back(s);
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p == ']') return true;
    return false;
  }
}
#endif

}  // namespace

SPEECH_API void* vosk_model_new(const char* path) {
  if (!path || !*path) return nullptr;
  const std::string folder = path;
  std::ifstream conf(folder + "/conf/model.conf");
  if (!conf) return nullptr;
  auto m = std::make_unique<Model>();
  std::string line;
  while (std::getline(conf, line)) {
    std::istringstream in(line);
    std::string key, value;
    if (!(in >> key >> value)) continue;
    const std::string full = value[0] == '/' ? value : folder + "/" + value;
    if (key == "-hmm") m->hmm = full;
    else if (key == "-lm") m->lm = full;
    else if (key == "-dict") m->dict = full;
  }
  if (m->hmm.empty() || m->lm.empty() || m->dict.empty()) return nullptr;
  if (!fileExists(m->hmm + "/mdef") || !fileExists(m->lm) || !fileExists(m->dict)) return nullptr;
  return m.release();
}

SPEECH_API void vosk_model_free(void* model) { delete static_cast<Model*>(model); }

SPEECH_API void* vosk_recognizer_new(void* model, float rate) {
  if (!model || rate < 8000) return nullptr;
  return wrap(makeDecoder(*static_cast<Model*>(model), true, rate));
}

#ifndef TAVONEL_SPEECH_WITHOUT_OPTIONAL
SPEECH_API void* vosk_recognizer_new_grm(void* model, float rate, const char* grammar) {
  if (!model || rate < 8000) return nullptr;
  std::vector<std::string> phrases;
  if (!readPhrases(grammar, phrases)) return nullptr;
  ps_decoder_t* ps = makeDecoder(*static_cast<Model*>(model), false, rate);
  if (!ps) return nullptr;
  const std::string jsgf = grammarOf(ps, phrases);
  if (jsgf.empty() || ps_set_jsgf_string(ps, "phrases", jsgf.c_str()) != 0 || ps_set_search(ps, "phrases") != 0) {
    ps_free(ps);
    return nullptr;
  }
  return wrap(ps);
}

SPEECH_API void vosk_set_log_level(int level) { gLogLevel = level; }
#endif

SPEECH_API void vosk_recognizer_free(void* recogniser) {
  auto* r = static_cast<Recogniser*>(recogniser);
  if (!r) return;
  if (r->inUtterance) ps_end_utt(r->ps);
  ps_free(r->ps);
  delete r;
}

SPEECH_API int vosk_recognizer_accept_waveform_s(void* recogniser, const short* data, int length) {
  auto* r = static_cast<Recogniser*>(recogniser);
  if (!r || !data || length < 0) return -1;
  if (!r->inUtterance) {
    if (ps_start_utt(r->ps) < 0) return -1;
    r->inUtterance = true;
    r->heardSpeech = false;
    r->quietSamples = r->utteranceSamples = 0;
  }
  if (ps_process_raw(r->ps, data, static_cast<size_t>(length), FALSE, FALSE) < 0) return -1;
  const bool speaking = ps_get_in_speech(r->ps) != 0;
  if (speaking) r->heardSpeech = true;
  // The decoder's voice detector can stay "in speech" over a quiet hiss (a coded or mixed sound is never
  // exactly silent): half a second below about -40 dBFS also ends the utterance, and none runs past 15 s.
  double sum = 0;
  for (int i = 0; i < length; ++i) sum += static_cast<double>(data[i]) * data[i];
  const bool quiet = length > 0 && sum / length < 330.0 * 330.0;
  r->quietSamples = quiet ? r->quietSamples + length : 0;
  if (r->heardSpeech) r->utteranceSamples += length;
  const bool ended = !speaking || r->quietSamples >= 8000 || r->utteranceSamples >= 16000L * 15;
  if (r->heardSpeech && ended) {
    ps_end_utt(r->ps);
    r->inUtterance = false;
    r->result = jsonText("text", hypothesis(r->ps));
    r->partial = jsonText("partial", "");
    return 1;
  }
  r->partial = jsonText("partial", r->heardSpeech ? hypothesis(r->ps) : std::string());
  return 0;
}

SPEECH_API const char* vosk_recognizer_result(void* recogniser) {
  auto* r = static_cast<Recogniser*>(recogniser);
  return r ? r->result.c_str() : nullptr;
}

SPEECH_API const char* vosk_recognizer_partial_result(void* recogniser) {
  auto* r = static_cast<Recogniser*>(recogniser);
  return r ? r->partial.c_str() : nullptr;
}

#ifndef TAVONEL_SPEECH_WITHOUT_RESET
SPEECH_API void vosk_recognizer_reset(void* recogniser) {
  auto* r = static_cast<Recogniser*>(recogniser);
  if (!r || !r->inUtterance) return;
  ps_end_utt(r->ps);
  r->inUtterance = false;
  r->partial = jsonText("partial", "");
}
#endif

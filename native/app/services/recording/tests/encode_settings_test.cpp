/*
 * Pins down how settings become ffmpeg arguments, an encoder, a container and a file path. Most
 * tests are tables of inputs with the exact expected result, so a change in the order of arguments
 * fails as surely as a change in a value. The lists of usable encoders are passed in, which keeps
 * the encoder results independent of the hardware the tests run on. No ffmpeg is run and no
 * recording is written.
 */
#include "app/services/recording/encode_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "media_fixture.h"

using nlohmann::json;
using namespace tavonel::recording;

namespace {

using recording_test::joined;

// These arguments are expected for every encoder, between the rate options and the encoder's own
// options.
const char* kColour =
    "-color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 "
    "-bsf:v h264_metadata=colour_primaries=1:transfer_characteristics=1:matrix_coefficients=1";

}  // namespace

// Encoders as a machine with every hardware encoder would have them, and as this build's usually are.
const std::vector<std::string> kEveryEncoder = {"h264_nvenc", "h264_qsv", "h264_amf", "h264_mf", "libx264"};
const std::vector<std::string> kProcessorOnly = {"libx264"};

// Besides the arguments, each case expects nv12 and no unavailable encoder, because every encoder
// asked for by name here is in the usable list.
TEST(EncodeSettings, EncodeListsPerSetting) {
  struct Case {
    json settings;
    int num, den;
    std::string adapter, want;
  };
  const std::string c = kColour;
  const std::string audio = " -af aresample=async=1000 -c:a aac -b:a 160k -ar 48000 -ac 2";
  // The buffer size is twice the bitrate after rounding: 2500.5 becomes 2501 and then 5002.
  // Bitrates below the floor are raised, video 300 to 500 and audio 32 to 64, while a bitrate
  // stored as text gives the default of 160. The keyframe distance is two seconds of frames,
  // rounded: 24000/1001 is about 23.98 frames a second and gives 48. A denominator of 0 gives 60,
  // the same as 30 frames a second.
  const Case cases[] = {
      {json::object(), 30, 1, "",
       "-c:v libx264 -b:v 6000k -maxrate 6000k -bufsize 12000k " + c + " -preset veryfast -tune zerolatency -g 60" + audio},
      {{{"video", {{"encoder", "auto"}}}}, 30000, 1001, "NVIDIA GeForce RTX 3060",
       "-c:v h264_nvenc -b:v 6000k -maxrate 6000k -bufsize 12000k " + c + " -preset p4 -tune ll -g 60" + audio},
      {{{"video", {{"bitrate", 300}}}}, 25, 1, "AMD Radeon RX 6600",
       "-c:v h264_amf -b:v 500k -maxrate 500k -bufsize 1000k " + c +
           " -usage lowlatency -rc cbr -enforce_hrd 1 -filler_data 1 -bf 0 -g 50" + audio},
      {{{"video", {{"bitrate", 2500.5}, {"encoder", "h264_qsv"}}}}, 24000, 1001, "nvidia",
       "-c:v h264_qsv -b:v 2501k -maxrate 2501k -bufsize 5002k " + c + " -preset veryfast -g 48" + audio},
      {{{"video", {{"encoder", "h264_mf"}}}, {"audio", {{"bitrate", 32}}}}, 60, 1, "Intel UHD",
       "-c:v h264_mf -b:v 6000k -maxrate 6000k -bufsize 12000k " + c +
           " -hw_encoding 1 -rate_control cbr -scenario live_streaming -g 120"
           " -af aresample=async=1000 -c:a aac -b:a 64k -ar 48000 -ac 2"},
      {{{"video", "x"}, {"audio", {{"bitrate", "192"}}}}, 30, 0, "Intel UHD",
       "-c:v h264_qsv -b:v 6000k -maxrate 6000k -bufsize 12000k " + c + " -preset veryfast -g 60" + audio},
      // The settings' x264 preset is the one x264 encodes with; a preset the page does not offer is not.
      {{{"video", {{"encoder", "libx264"}, {"x264Preset", "faster"}}}}, 30, 1, "",
       "-c:v libx264 -b:v 6000k -maxrate 6000k -bufsize 12000k " + c + " -preset faster -tune zerolatency -g 60" + audio},
      {{{"video", {{"x264Preset", "placebo"}}}}, 30, 1, "",
       "-c:v libx264 -b:v 6000k -maxrate 6000k -bufsize 12000k " + c + " -preset veryfast -tune zerolatency -g 60" + audio},
  };
  for (const Case& k : cases) {
    EncodeArgs a = buildEncodeArgs(k.settings, k.num, k.den, k.adapter, kEveryEncoder);
    EXPECT_EQ(joined(a.encode), k.want) << k.settings.dump();
    EXPECT_EQ(a.pixelFormat, "nv12");
    EXPECT_EQ(a.unavailable, "");
  }
}

TEST(EncodeSettings, AnEncoderThisMachineCannotUseGivesX264AndIsNamed) {
  // A settings file written on another machine (or by an older system check) still records and cuts
  // clips: the encoder it names is not in the arguments, not even its own options.
  const std::string c = kColour;
  // The adapter is an NVIDIA one throughout, so the fallback has to come from the usable list and
  // not from the adapter's name.
  for (const char* stored : {"h264_mf", "h264_nvenc", "h264_videotoolbox"}) {
    const EncodeArgs a = buildEncodeArgs({{"video", {{"encoder", stored}}}}, 30, 1, "NVIDIA RTX", kProcessorOnly);
    EXPECT_EQ(a.encoder, "libx264") << stored;
    EXPECT_EQ(a.unavailable, stored);
    EXPECT_EQ(joined(a.encode).find(stored), std::string::npos) << joined(a.encode);
    // This option belongs to h264_mf; finding it would mean that the encoder was replaced but its
    // options were kept.
    EXPECT_EQ(joined(a.encode).find("-hw_encoding"), std::string::npos);
  }
  // Asking for nothing in particular is no encoder that went missing.
  for (const json& video : {json::object(), json::object({{"encoder", "auto"}}), json::object({{"encoder", "libx264"}})})
    EXPECT_EQ(buildEncodeArgs({{"video", video}}, 30, 1, "NVIDIA RTX", kProcessorOnly).unavailable, "") << video;
}

TEST(EncodeSettings, EncoderChoice) {
  // Adapter names match in any letter case, but encoder names and "auto" do not: "H264_NVENC" and
  // "Auto" give libx264 even on an NVIDIA adapter. A named encoder that is not usable also falls
  // back to libx264, not to another hardware encoder that is.
  const std::tuple<std::string, std::string, std::vector<std::string>, std::string> cases[] = {
      {"h264_qsv", "NVIDIA RTX", kEveryEncoder, "h264_qsv"},   {"auto", "nViDiA RTX", kEveryEncoder, "h264_nvenc"},
      {"", "AMD Radeon Pro", kEveryEncoder, "h264_amf"},       {"auto", "Radeon 780M", kEveryEncoder, "h264_amf"},
      {"auto", "Intel Arc", kEveryEncoder, "h264_qsv"},        {"auto", "llvmpipe (LLVM 15)", kEveryEncoder, "libx264"},
      {"", "", kEveryEncoder, "libx264"},                      {"libx264", "NVIDIA", kEveryEncoder, "libx264"},
      {"H264_NVENC", "NVIDIA", kEveryEncoder, "libx264"},      {"Auto", "NVIDIA", kEveryEncoder, "libx264"},
      // Only what opens here is chosen, asked for or picked by the adapter.
      {"h264_qsv", "", {"h264_nvenc", "libx264"}, "libx264"},  {"auto", "NVIDIA RTX", kProcessorOnly, "libx264"},
      {"h264_mf", "", kProcessorOnly, "libx264"},              {"h264_nvenc", "", {"h264_nvenc", "libx264"}, "h264_nvenc"},
  };
  for (const auto& [req, adapter, usable, want] : cases)
    EXPECT_EQ(chooseEncoder(req, adapter, usable), want) << req << " / " << adapter;
}

TEST(EncodeSettings, ContainerRowsAndOutputLists) {
  struct Row {
    std::string format, key, ext, muxer, label;
    bool frag;
    std::string output, tag;
  };
  // MP4 and MOV normally need their index written back into the file at the end, which a pipe
  // cannot do, so these two are fragmented.
  const std::string frag = "-movflags frag_keyframe+empty_moov+default_base_moof ";
  // Format names are case-sensitive, and an unknown or empty one gives MKV. The key and the muxer
  // are separate values because ffmpeg's names differ from the extensions for two formats: ts is
  // mpegts and mkv is matroska.
  const Row rows[] = {
      {"mp4", "mp4", "mp4", "mp4", "MP4 (H.264/AAC)", true, "-f mp4 " + frag + "pipe:1", "MP4"},
      {"mov", "mov", "mov", "mov", "MOV (QuickTime)", true, "-f mov " + frag + "pipe:1", "MOV"},
      {"ts", "ts", "ts", "mpegts", "MPEG-TS (.ts)", false, "-f mpegts pipe:1", "TS"},
      {"mkv", "mkv", "mkv", "matroska", "MKV (Matroska) \xE2\x80\x94 recommended", false, "-f matroska pipe:1", "MKV"},
      {"MP4", "mkv", "mkv", "matroska", "MKV (Matroska) \xE2\x80\x94 recommended", false, "-f matroska pipe:1", "MKV"},
      {"", "mkv", "mkv", "matroska", "MKV (Matroska) \xE2\x80\x94 recommended", false, "-f matroska pipe:1", "MKV"},
  };
  for (const Row& r : rows) {
    RecordingContainer c = recordingContainer(r.format);
    EXPECT_EQ(c.key, r.key);
    EXPECT_EQ(c.extension, r.ext);
    EXPECT_EQ(c.muxer, r.muxer);
    EXPECT_EQ(c.label, r.label);
    EXPECT_EQ(c.fragmented, r.frag);
    json s = {{"record", {{"format", r.format}}}};
    EXPECT_EQ(joined(buildEncodeArgs(s, 30, 1, "").output), r.output) << r.format;
    EXPECT_EQ(recordingContainerTag(s), r.tag);
  }
  // Settings that are not an object at all still give the default tag.
  EXPECT_EQ(recordingContainerTag(json::array()), "MKV");
}

TEST(EncodeSettings, FileNames) {
  // The stamp in the name is local time, so the zone is fixed before the first path is built.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t t = 1741543542;  // 2025-03-09 18:05:42 UTC
  const std::string stamp = "Tavonel-2025-03-09_18-05-42";
  std::set<std::string> taken;
  // The set is captured by reference, so filling it further down changes what this check reports.
  auto exists = [&](const std::string& p) { return taken.count(p) > 0; };
  // Without a folder in the settings the path goes below the home folder, and a null check means
  // that no name counts as taken.
  EXPECT_EQ(recordingFilePath(json::object(), "/home/operator", t, nullptr, ""),
            "/home/operator/Tavonel Recordings/" + stamp + ".mkv");
  // Trailing slashes are dropped before the name is added, but a folder of just "/" keeps its one
  // slash.
  EXPECT_EQ(recordingFilePath({{"record", {{"folder", "/srv/shows//"}, {"format", "mp4"}}}}, "/h", t, exists, "-portrait"),
            "/srv/shows/" + stamp + "-portrait.mp4");
  EXPECT_EQ(recordingFilePath({{"record", {{"folder", "/"}, {"format", "ts"}}}}, "/h", t, exists, "-clean"),
            "/" + stamp + "-clean.ts");
  // Numbering starts at 2, so with the plain name and " (2)" taken the next one is " (3)".
  taken = {"/r/" + stamp + ".mkv", "/r/" + stamp + " (2).mkv"};
  EXPECT_EQ(recordingFilePath({{"record", {{"folder", "/r"}}}}, "/h", t, exists, ""), "/r/" + stamp + " (3).mkv");
  auto all = [](const std::string&) { return true; };
  // When every name is taken the search ends at 999 and returns that name.
  EXPECT_EQ(recordingFilePath({{"record", {{"folder", "/r"}}}}, "/h", t, all, ""), "/r/" + stamp + " (999).mkv");
}

TEST(EncodeSettings, FoldersThatCannotBeUsed) {
  // An empty folder is accepted because it stands for the default one. Dots inside a name are
  // fine; only a whole path part of "." or ".." is refused, as is a relative path.
  for (const char* usable : {"", "/srv/shows", "/srv/..shows../x"}) EXPECT_EQ(recordingFolderProblem(usable), "") << usable;
  for (const char* unusable : {"shows", "/srv/../etc", "/srv/shows/..", "/srv/./shows"})
    EXPECT_NE(recordingFolderProblem(unusable), "") << unusable;
}

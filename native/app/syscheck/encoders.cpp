#include "app/syscheck/encoders.h"

#include <chrono>
#include <cstdio>

#include "app/platform/capture/child_output.h"
#include "app/syscheck/assessment.h"

namespace tavonel::syscheck {

std::vector<std::string> encoderCandidates(const std::vector<GraphicsAdapter>& adapters) {
  std::vector<std::string> list;
  for (const GraphicsAdapter& a : adapters) {
    if (a.vendor == "NVIDIA") list.push_back("h264_nvenc");
    else if (a.vendor == "AMD") list.push_back("h264_amf");
    else if (a.vendor == "Intel") list.push_back("h264_qsv");
  }
  list.push_back("h264_mf");
  list.push_back("libx264");
  std::vector<std::string> out;
  for (const std::string& e : list)
    if (out.empty() || out.back() != e) out.push_back(e);
  return out;
}

std::vector<std::string> encoderTestOptions(const std::string& encoder) {
  if (encoder == "h264_nvenc") return {"-preset", "p4", "-tune", "ll"};
  if (encoder == "h264_amf")
    return {"-usage", "lowlatency", "-rc", "cbr", "-enforce_hrd", "1", "-filler_data", "1", "-bf", "0"};
  if (encoder == "h264_qsv") return {"-preset", "veryfast"};
  if (encoder == "h264_mf") return {"-hw_encoding", "1", "-rate_control", "cbr", "-scenario", "live_streaming"};
  return {};
}

std::vector<std::string> encoderTestArgs(const std::string& ffmpeg, const std::string& encoder, int32_t width,
                                         int32_t height, double fps) {
  char rate[32];
  std::snprintf(rate, sizeof rate, "%g", fps);
  std::vector<std::string> a = {ffmpeg, "-hide_banner", "-nostdin", "-f", "lavfi", "-i",
                                "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=" + rate,
                                "-t", "3", "-pix_fmt", "nv12", "-c:v", encoder};
  for (std::string& o : encoderTestOptions(encoder)) a.push_back(std::move(o));
  for (const char* tail : {"-b:v", "6M", "-f", "null", "-"}) a.push_back(tail);
  return a;
}

double testEncoder(const std::string& ffmpeg, const std::string& encoder, int32_t width, int32_t height, double fps,
                   int limitMs) {
  const platform::ChildOutput r = platform::runChildCollect(encoderTestArgs(ffmpeg, encoder, width, height, fps),
                                                            std::chrono::milliseconds(limitMs));
  if (!r.started || r.timedOut || r.exitCode != 0) return -1;
  return parseEncodeSpeed(r.text);
}

std::string speedLogText(double speed) {
  char b[64];
  std::snprintf(b, sizeof b, "%f", speed);
  return std::string(b).substr(0, 4) + "x real time";
}

std::string formatSpeedFactor(double speed) {
  char b[64];
  std::snprintf(b, sizeof b, "%.1f\u00d7", speed);
  return b;
}

EncoderStage runEncoderStage(const std::string& ffmpeg, const std::vector<GraphicsAdapter>& adapters, double fps,
                             const StageOutput& out, int limitMs) {
  EncoderStage st;
  out.step("enc", "run", "Testing hardware encoders\u2026");
  out.step("speed", "run", "Encoding 1080p\u2026");
  const std::vector<std::string> candidates = encoderCandidates(adapters);
  for (const std::string& c : candidates) {
    for (const int32_t h : {1080, 720}) {
      out.log("Encoding test: " + encoderDisplayName(c) + " at " + std::to_string(h) + "p\u2026");
      const double speed = testEncoder(ffmpeg, c, h == 1080 ? 1920 : 1280, h, fps, limitMs);
      if (speed > 0) {
        st.encoderSpeeds[c + "@" + std::to_string(h)] = speed;
        out.log("  " + speedLogText(speed));
      } else {
        out.log("  not available");
        break;
      }
    }
    // The processor's encoder is the last resort, as the system's own graphics encoder is before it.
    if (st.encoder.empty() && c != "h264_mf" && c != "libx264" && st.encoderSpeeds.count(c + "@1080")) st.encoder = c;
  }
  if (st.encoder.empty() && st.encoderSpeeds.count("h264_mf@1080")) st.encoder = "h264_mf";
  if (st.encoder.empty() && st.encoderSpeeds.count("libx264@1080")) st.encoder = "libx264";
  if (st.encoder.empty() || st.encoder == "libx264")
    out.step("enc", "ok", "No hardware encoder works here; the processor will encode");
  else
    out.step("enc", "ok", encoderDisplayName(st.encoder) + " works on this PC");
  std::string summary;
  for (const std::string& c : candidates) {
    const auto at1080 = st.encoderSpeeds.find(c + "@1080");
    if (at1080 == st.encoderSpeeds.end()) continue;
    if (!summary.empty()) summary += " \u00b7 ";
    summary += encoderDisplayName(c) + " 1080p " + formatSpeedFactor(at1080->second);
    const auto at720 = st.encoderSpeeds.find(c + "@720");
    if (at720 != st.encoderSpeeds.end()) summary += ", 720p " + formatSpeedFactor(at720->second);
  }
  if (summary.empty()) out.step("speed", "warn", "No encoder worked");
  else out.step("speed", "ok", summary + " real time");
  return st;
}

}  // namespace tavonel::syscheck

#include "protocol/mask.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

TEST(MaskSecrets, ReplacesSecretsInEveryForm) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // stream keys in rtmp paths
      {"rtmp://a.rtmp.example.com/live2/abcd-efgh-ijkl", "rtmp://a.rtmp.example.com/live2/***"},
      {"rtmps://live.example.com:443/rtmp/FB-123-0-Ab?s_bl=1", "rtmps://live.example.com:443/rtmp/***?s_bl=1"},
      {"RTMP://host/app/inst/key", "RTMP://host/app/***"},
      {"rtmp://host/app", "rtmp://host/app"},
      {"rtmp://host/app/", "rtmp://host/app/"},
      // user information of any URL
      {"srt://user:pw@host:9000", "srt://***@host:9000"},
      {"https://bob:s3cret@example.com/path?x=1", "https://***@example.com/path?x=1"},
      {"rtmp://u:p@host/app/k", "rtmp://***@host/app/***"},
      {"see http://example.com/a@b", "see http://example.com/a@b"},
      // query and option values
      {"srt://h:1?mode=caller&passphrase=hunter22&latency=200", "srt://h:1?mode=caller&passphrase=***&latency=200"},
      {"srt://h:1?streamid=#!::r=live/x,m=publish", "srt://h:1?streamid=***"},
      {"https://api.example.com/v1?access_token=abc&Key=zz", "https://api.example.com/v1?access_token=***&Key=***"},
      {"ffmpeg -i in.ts -passphrase hunter22 -f mpegts out", "ffmpeg -i in.ts -passphrase *** -f mpegts out"},
      {"--password=pw1 --token tok", "--password=*** --token ***"},
      {R"(["-f","flv","-key","abc","out"])", R"(["-f","flv","-key","***","out"])"},
      // JSON members
      {R"({"cmd":"output_start","streamKey":"live_123","url":"x"})", R"({"cmd":"output_start","streamKey":"***","url":"x"})"},
      {R"({"passphrase": "a \"quoted\" pass", "n": 1})", R"({"passphrase": "***", "n": 1})"},
      {R"({"token":12})", R"({"token":12})"},
      // text without secrets stays as it is
      {"engine: started 1920x1080 at 30000/1001", "engine: started 1920x1080 at 30000/1001"},
      {"a re-keyed value=3 and -latency 200", "a re-keyed value=3 and -latency 200"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_secrets(c.in), c.out) << c.in;
}

TEST(MaskSecrets, MaskingTwiceChangesNothing) {
  const char* in = R"(rtmp://u:p@h/app/key?token=t {"password":"x"} -key v)";
  std::string once = mask_secrets(in);
  EXPECT_EQ(mask_secrets(once), once);
}

TEST(MaskSecrets, SecretNames) {
  for (const char* n : {"passphrase", "PASSWORD", "key", "streamKey", "stream_key", "token", "access_token", "streamid"})
    EXPECT_TRUE(is_secret_name(n)) << n;
  for (const char* n : {"keyframes", "pbkeylen", "mode", "latency", "url", ""}) EXPECT_FALSE(is_secret_name(n)) << n;
}

}  // namespace
}  // namespace protocol

/*
 * Checks the setup readings with their fixes, and the upload measurement. The power profile comes
 * from a script that keeps its state in a file, and the battery and governor from files under a
 * scratch root, so a fix can be proved by reading the checks again. The upload test sends to a
 * local server, looks at the requests it received, and then tries a port where nothing answers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/net/tests/local_server.h"
#include "app/syscheck/setup_checks.h"
#include "app/syscheck/tests/fixture.h"
#include "app/syscheck/upload.h"

namespace tavonel::syscheck {
namespace {

namespace fs = std::filesystem;
using test::write;

TEST(SetupChecks, PowerProfileAndBattery) {
  const fs::path dir = test::scratch("setup");
  const fs::path state = dir / "profile";
  // For "get" the script prints the state file; for "set" it writes its second argument there.
  // Once a file named deny exists, "set" exits with 3 and changes nothing.
  SetupSources where{(dir / "root").string(),
                     test::script(dir / "powerprofilesctl",
                                  "if [ \"$1\" = get ]; then cat '" + state.string() + "'; exit 0; fi\n"
                                  "if [ \"$1\" = set ]; then [ -f '" + (dir / "deny").string() + "' ] && exit 3; "
                                  "echo \"$2\" > '" + state.string() + "'; fi")};
  // Only performance needs no fix. The other two carry the key "power", the same word
  // applySystemFix takes below.
  struct Case {
    const char* profile;
    const char* state;
    const char* fix;
  } cases[] = {{"performance", "ok", ""}, {"balanced", "info", "power"}, {"power-saver", "warn", "power"}};
  for (const Case& c : cases) {
    write(state, std::string(c.profile) + "\n");
    const auto checks = readSetupChecks(where);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].key, "power");
    EXPECT_EQ(checks[0].text, c.profile);
    EXPECT_EQ(checks[0].state, c.state);
    EXPECT_EQ(checks[0].fix, c.fix);
    EXPECT_EQ(checks[1].key, "battery");
    EXPECT_EQ(checks[1].text, "mains");  // no power supply listed
  }
  write(dir / "root/sys/class/power_supply/AC/type", "Mains\n");
  // A mains adapter that is listed but offline is enough to mean battery; no battery entry is
  // needed.
  write(dir / "root/sys/class/power_supply/AC/online", "0\n");
  auto checks = readSetupChecks(where);
  EXPECT_EQ(checks[1].state, "warn");
  EXPECT_EQ(checks[1].text, "battery");
  write(dir / "root/sys/class/power_supply/AC/online", "1\n");
  EXPECT_EQ(readSetupChecks(where)[1].text, "mains");

  // The fix switches the profile; a refusal names the code; GPU scheduling does not apply here; other
  // fixes are unknown.
  write(state, "balanced\n");
  std::string error;
  EXPECT_TRUE(applySystemFix("power", where, &error));
  // In the table above only "performance" reads as ok, so this proves that the fix reached the
  // state file.
  EXPECT_EQ(readSetupChecks(where)[0].state, "ok");
  // From here the script refuses with exit code 3, the number the message must carry.
  write(dir / "deny", "");
  EXPECT_FALSE(applySystemFix("power", where, &error));
  EXPECT_EQ(error, "the system refused (error 3)");
  EXPECT_FALSE(applySystemFix("gpuSched", where, &error));
  EXPECT_EQ(error, kGpuSchedulingNotHere);
  EXPECT_FALSE(applySystemFix("defrag", where, &error));
  EXPECT_EQ(error, "unknown fix");

  // Without the daemon: the cpufreq governor; without either the entry is left out.
  SetupSources governor{(dir / "root").string(), ""};
  write(dir / "root/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "powersave\n");
  write(dir / "root/sys/devices/system/cpu/cpu1/cpufreq/scaling_governor", "powersave\n");
  checks = readSetupChecks(governor);
  EXPECT_EQ(checks[0].text, "powersave");
  EXPECT_EQ(checks[0].state, "warn");
  EXPECT_TRUE(applySystemFix("power", governor, &error));
  EXPECT_EQ(readSetupChecks(governor)[0].state, "ok");
  SetupSources nothing{(dir / "empty").string(), ""};
  // Without a power entry the battery moves from index 1 to 0, so a reader of this list must go by
  // key and not by position.
  checks = readSetupChecks(nothing);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].key, "battery");
  fs::remove_all(dir);
}

TEST(UploadTest, MeasuresAgainstALocalSink) {
  // The amount is 10485760 bytes: times 8, over 4 seconds, that is 20.97 Mbps, rounded to 21.0. A
  // time of zero gives -1 and no division.
  EXPECT_DOUBLE_EQ(uploadMbpsFor(4), 21.0);
  EXPECT_DOUBLE_EQ(uploadMbpsFor(0.5), 167.8);
  EXPECT_EQ(uploadMbpsFor(0), -1);
  // Scheme, port and path are dropped; the bare host is what the error text below names.
  EXPECT_EQ(uploadHost("https://speed.example.net:8443/x"), "speed.example.net");

  ::setenv("TAVONEL_TEST_CA_FILE", net::test::testPki().caFile.c_str(), 1);
  // The server answers 404 on purpose: the speed must still come out, since what counts is that
  // the data was sent and answered.
  net::test::LocalServer sink([](const net::test::Seen&) { return net::test::Answer{404, "no"}; }, true);
  std::string error;
  const double mbps = measureUploadMbps(sink.base(), &error);
  EXPECT_GT(mbps, 0) << error;
  EXPECT_TRUE(error.empty());
  const auto seen = sink.seen();
  // A body of 1 MiB goes first and one of 10 MiB follows. The second matches the amount
  // uploadMbpsFor reckons with.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/__up");
  EXPECT_EQ(seen[0].body.size(), 1048576u);
  EXPECT_EQ(seen[1].body.size(), 10485760u);
  EXPECT_NE(seen[1].head.find("Content-Type: application/octet-stream"), std::string::npos);

  const std::string closed = "https://127.0.0.1:" + std::to_string(net::test::closedPort());
  // A failure is told twice: -1 as the speed, and a text that names the host without its port.
  EXPECT_EQ(measureUploadMbps(closed, &error), -1);
  EXPECT_EQ(error, "the upload test could not reach 127.0.0.1: nothing answered at the server's address; this computer may be "
            "offline or the server down");
  ::unsetenv("TAVONEL_TEST_CA_FILE");
}

}  // namespace
}  // namespace tavonel::syscheck

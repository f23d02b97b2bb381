/*
 * Checks the hardware readings and the recording drive test. readHardwareInfo is pointed at a
 * scratch root filled with small proc and sys files, so the expected processor, memory and
 * adapters are known. testRecordingDrive works on real folders instead: once with success, then
 * with an unwritable path, a planted link, a file-size limit and a closing program. After the runs
 * that get as far as a folder of their own, that folder must be empty again.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>

#include "app/syscheck/hardware.h"
#include "app/syscheck/tests/fixture.h"

namespace tavonel::syscheck {
namespace {

namespace fs = std::filesystem;
using test::write;

// Writes one card's device folder in the layout of Linux's sys tree. An empty vendor or vram
// leaves that file out altogether, which is how a card without the value is described.
void adapter(const fs::path& root, const std::string& card, const std::string& vendor, const std::string& device,
             const std::string& driver, const std::string& vram = "") {
  const fs::path d = root / "sys/class/drm" / card / "device";
  if (!vendor.empty()) write(d / "vendor", vendor + "\n");
  write(d / "device", device + "\n");
  write(d / "uevent", "DRIVER=" + driver + "\nPCI_ID=x\n");
  if (!vram.empty()) write(d / "mem_info_vram_total", vram + "\n");
}

TEST(Hardware, ProcessorMemoryAndAdaptersFromTheRoot) {
  const fs::path root = test::scratch("hw");
  std::string cpuinfo;
  // The eight entries share physical id 0, and i / 2 gives the core ids 0,0,1,1,2,2,3,3, hence 8
  // threads on 4 cores. The blanks after the model name must be trimmed.
  for (int i = 0; i < 8; ++i)
    cpuinfo += "processor\t: " + std::to_string(i) + "\nmodel name\t: Example CPU 9000   \nphysical id\t: 0\ncore id\t\t: " +
               std::to_string(i / 2) + "\n\n";
  write(root / "proc/cpuinfo", cpuinfo);
  // 16303428 kB is about 15.55 GiB, so the expected 16 needs rounding; cutting off would give 15.
  write(root / "proc/meminfo", "MemTotal:       16303428 kB\nMemFree:  1 kB\n");
  adapter(root, "card0", "0x8086", "0x3e92", "i915");
  adapter(root, "card1", "0x1002", "0x73bf", "amdgpu", "8589934592");
  adapter(root, "card2", "0x1002", "0x73bf", "amdgpu", "8589934592");  // the same description again
  adapter(root, "card3", "0x1414", "0x008c", "hyperv_drm");
  adapter(root, "card4", "", "0x0000", "simpledrm");  // no PCI vendor: a software adapter
  // Connectors sit beside the cards in the same folder and begin with a card's name, yet must not
  // count as adapters.
  write(root / "sys/class/drm/card0-HDMI-A-1/status", "connected\n");
  const HardwareInfo h = readHardwareInfo(root.string());
  EXPECT_EQ(h.processor, "Example CPU 9000");
  EXPECT_EQ(h.threads, 8);
  EXPECT_EQ(h.cores, 4);
  EXPECT_EQ(h.memoryGb, 16);
  // Five cards come down to two: card2 repeats card1, and card3 and card4 are left out. The AMD
  // card comes first although card0 is the Intel one. Its 8589934592 bytes make 8192 MB.
  ASSERT_EQ(h.adapters.size(), 2u);
  EXPECT_EQ(h.adapters[0].vendor, "AMD");
  EXPECT_EQ(h.adapters[0].videoMemoryMb, 8192);
  EXPECT_FALSE(h.adapters[0].integrated);
  EXPECT_EQ(h.adapters[1].vendor, "Intel");
  EXPECT_TRUE(h.adapters[1].integrated);
  EXPECT_TRUE(h.hardwareDecoding);

  // Blanks only, and nothing at all.
  write(root / "proc/cpuinfo", "processor\t: 0\nmodel name\t:    \n");
  EXPECT_EQ(readHardwareInfo(root.string()).processor, "Unknown processor");
  // A root that does not exist is no error: the result keeps its fallback text, zero threads and
  // an empty list.
  const HardwareInfo none = readHardwareInfo((root / "missing").string());
  EXPECT_EQ(none.processor, "Unknown processor");
  EXPECT_EQ(none.threads, 0);
  EXPECT_TRUE(none.adapters.empty());
  fs::remove_all(root);
}

TEST(Hardware, VendorWordsAndHoursFormula) {
  EXPECT_EQ(vendorName(0x10DE), "NVIDIA");
  EXPECT_EQ(vendorName(0x1022), "AMD");
  EXPECT_EQ(vendorName(0x5143), "Qualcomm");
  EXPECT_EQ(vendorName(0x1234), "Unknown");
  EXPECT_DOUBLE_EQ(recordingHours(100, 6000), 39.7);
  // A bitrate of 0 counts as 500, which keeps the division from failing.
  EXPECT_DOUBLE_EQ(recordingHours(100, 0), recordingHours(100, 500));
  // 128 MB in half a second is 256 MB/s. A time of zero is taken as a thousandth of a second,
  // giving 128000.
  EXPECT_DOUBLE_EQ(writeSpeedMBps(0.5), 256);
  EXPECT_DOUBLE_EQ(writeSpeedMBps(0), 128000);
}

TEST(Hardware, DriveTestWritesAndRemovesItsFile) {
  const fs::path base = test::scratch("drive");
  const fs::path dir = base / "new" / "folder";
  const DriveTestResult t = testRecordingDrive(dir.string(), 6000);
  // Only a known free space under 0.3 excuses a failure. A free space of -1 or a failure with
  // enough room goes on to the assertion.
  if (!t.ok && t.freeGb >= 0 && t.freeGb < 0.3) {
    fs::remove_all(base);
    GTEST_SKIP() << "the test folder's drive has no room for 128 MiB";
  }
  ASSERT_TRUE(t.ok) << t.error;
  EXPECT_EQ(t.folder, dir.string());
  EXPECT_GT(t.writeMBps, 0);
  EXPECT_GE(t.freeGb, 0);
  EXPECT_DOUBLE_EQ(t.recordingHours, recordingHours(t.freeGb, 6000));
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(base);
}

TEST(Hardware, DriveTestFailures) {
  const fs::path base = test::scratch("drivebad");
  write(base / "plain", "a file");
  // The parent is a plain file, so the folder cannot be created beneath it.
  DriveTestResult t = testRecordingDrive((base / "plain" / "rec").string(), 6000);
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.error, "this folder cannot be written");
  EXPECT_EQ(t.writeMBps, -1);

  // A link planted under the test file's name is not followed, and what it points at stays whole.
  const fs::path shared = base / "shared";
  fs::create_directories(shared);
  write(base / "victim", "keep me");
  // The name must match the one testRecordingDrive builds from the process id. If the two drift
  // apart, the link is not met and the error expected below does not come.
  fs::create_symlink(base / "victim", shared / (".tavonel-drive-test-" + std::to_string(::getpid()) + ".tmp"));
  t = testRecordingDrive(shared.string(), 6000);
  EXPECT_EQ(t.error, "this folder cannot be written");
  std::ifstream in(base / "victim");
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "keep me");
  fs::remove(shared / (".tavonel-drive-test-" + std::to_string(::getpid()) + ".tmp"));

  // A file-size limit stops the writes: "writing failed", the program goes on and no file is left.
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  // Only the soft limit is lowered, since a lowered hard limit could not be raised again without
  // privilege. 10 << 20 is 10 MiB, well short of the 128 MiB the test writes.
  small.rlim_cur = 10 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  t = testRecordingDrive((base / "limited").string(), 6000);
  // The limit holds for the whole process, so it is put back before any expectation can write
  // output.
  setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.error, "writing failed");
  // The free space was read before the writes failed and stays known, while the hours stay at -1.
  EXPECT_EQ(t.recordingHours, -1);
  EXPECT_GE(t.freeGb, 0);
  EXPECT_TRUE(fs::is_empty(base / "limited"));

  // A closing program cuts the test short: not ok, no file left behind.
  const std::atomic<bool> closing{true};
  t = testRecordingDrive((base / "closing").string(), 6000, &closing);
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.error, "stopped: the program is closing");
  EXPECT_TRUE(fs::is_empty(base / "closing"));
  fs::remove_all(base);
}

}  // namespace
}  // namespace tavonel::syscheck

// The schedule's import and export in the real `tavonel` on a private Xvfb, driven through the page
// requests the scheduler serves and the pickers' test aid: a workbook imported into a week that has
// programmes asks first and replaces it on "Replace"; an exported week is written where the picker said
// and its folder is handed to the desktop's opener as one argument.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/scheduler/schedule_import.h"
#include "app/window/tests/program_screen.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

class ScheduleFilesProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {}; }
  void weekWith(const json& blocks) {
    pastFirstRun({{"schedule", {{"enabled", false}, {"blocks", blocks}}}});
  }
  json savedWeek() {
    std::ifstream in(dir / "data" / "settings.json");
    const json j = json::parse(in, nullptr, false);
    return j.is_object() && j.contains("schedule") ? j["schedule"]["blocks"] : json();
  }
};

const json kOld = json::array({{{"id", "old"}, {"day", 3}, {"start", 600}, {"end", 660}, {"title", "Old Show"}}});

}  // namespace

TEST_F(ScheduleFilesProgram, AWorkbookReplacesAWeekThatHasProgrammesAfterAsking) {
  ASSERT_EQ(std::system(("/usr/bin/python3 '" SCHEDULER_TESTS_DIR "/week_books.py' '" + (dir / "work").string() + "'").c_str()), 0);
  weekWith(kOld);
  ASSERT_TRUE(startProgram({}, {{"TAVONEL_OPEN_WINDOW", "schedule:import"},
                                {"TAVONEL_TEST_PICK", (dir / "work" / "week.xlsx").string()},
                                {"TAVONEL_TEST_ANSWER", "0"}}));
  ASSERT_TRUE(waitForLog("Scheduler: import \"week.xlsx\": 9 programme(s), 1 warning(s)")) << log();
  ASSERT_TRUE(waitForLog("Scheduler: 9 programme(s) imported from \"week.xlsx\"")) << log();
  ASSERT_TRUE(waitUntil([&] { return savedWeek().size() == 9; })) << savedWeek().dump();
  EXPECT_EQ(savedWeek()[0]["title"], "Service");
  stopProgram();
}

TEST_F(ScheduleFilesProgram, AnExportedWeekIsSavedAndItsFolderShown) {
  weekWith(kOld);
  // The desktop's opener, standing in: it writes down the arguments it was given, one a line.
  const fs::path bin = dir / "bin", said = dir / "opener-args";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << said.string()
                                  << "'\n";
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const fs::path target = dir / "work" / "my week; $(rm -rf x).xlsx";
  ASSERT_TRUE(startProgram({}, {{"TAVONEL_OPEN_WINDOW", "schedule:export:week"},
                                {"TAVONEL_TEST_PICK", target.string()},
                                {"PATH", bin.string() + ":" + std::getenv("PATH")}}));
  ASSERT_TRUE(waitForLog("Scheduler: saved " + target.string())) << log();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(said) && fs::file_size(said) > 0; }));
  std::ifstream in(said);
  std::stringstream args;
  args << in.rdbuf();
  EXPECT_EQ(args.str(), (dir / "work").string() + "\n");
  std::ifstream file(target, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  tavonel::scheduler::RandomScheduleIds ids;
  const tavonel::scheduler::ScheduleImport back = tavonel::scheduler::importScheduleFile(bytes.str(), "week.xlsx", ids);
  ASSERT_EQ(back.blocks.size(), 1u);
  EXPECT_EQ(back.blocks[0]["title"], "Old Show");
  stopProgram();
}

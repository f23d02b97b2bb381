#pragma once
// The fixtures folder: made once per test run by fixtures.py (python3 with openpyxl), which CTest
// runs before these tests; a test binary started by hand makes it itself when it is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavonel::workbook::test {

inline const std::filesystem::path& fixtures() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path p = WORKBOOK_FIXTURES_DIR;
    if (!std::filesystem::exists(p / "done")) {
      const std::string cmd = std::string("/usr/bin/python3 '") + WORKBOOK_FIXTURES_SCRIPT + "' '" + p.string() + "'";
      if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "fixtures.py failed";
    }
    return p;
  }();
  return folder;
}

inline std::string readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string fixture(const std::string& name) { return readBytes(fixtures() / name); }

}  // namespace tavonel::workbook::test

#pragma once
// The decode self-test (`tavonel-engine --selftest-decode <seconds> <files...>`): plays test files
// through the same source opening as "source_open", samples what each source publishes, prints one
// verdict line per file and gives the number of files that failed.
//
// Test files carry two codes in every picture, read from the luma plane: a 16-bit picture counter on
// the row at 1/8 of the height (16 blocks) and an 8-bit file id on the row at 3/8 (8 blocks); a block
// is 1 when its luma is above 125. The file's name gives the expected id and frame rate.
//
// Environment: TAVONEL_FFMPEG names the ffmpeg program ("ffmpeg" when unset); TAVONEL_SELFTEST_ON_AIR=1
// puts every source but the first off air, so they give way to it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::sources {

// `args` are the arguments after "--selftest-decode". Returns the count of failed files.
int decode_selftest_run(const std::vector<std::string>& args);

// The rate the counter of a file of this name should advance at, pictures per second.
double selftest_expected_rate(std::string_view name);
// The id the first two characters of the name give ("07", "+7"), or none.
std::optional<uint32_t> selftest_expected_id(std::string_view name);
// The value of `bits` blocks on the row at `fraction` of the height of a luma plane.
uint32_t selftest_read_code(const uint8_t* luma, uint32_t width, uint32_t height, double fraction, int bits);

}  // namespace engine::sources

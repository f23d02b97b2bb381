#pragma once
// What people read of recognised speech: noise texts dropped and cleaned, coarse words masked.
//
//   filterCaptionNoise (text)       the cleaned text, or "" when the whole text is recognition noise
//   maskProfanity (word, enabled)   the word, or its first byte and asterisks when it is a listed word
//
// Both work on UTF-8 byte by byte and may be called from any thread.
#include <string>

namespace tavonel::speech {

std::string filterCaptionNoise(const std::string& text);
std::string maskProfanity(const std::string& word, bool enabled);

}  // namespace tavonel::speech

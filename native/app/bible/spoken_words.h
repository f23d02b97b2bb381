#pragma once
// The words of the spoken Bible-reference parser: chapter, range and verse words, book ordinals, and
// the numbers as they are spoken, with the words a recogniser hears for them.
#include <map>
#include <set>
#include <string>

namespace tavonel::bible {

extern const std::set<std::string, std::less<>> chapterWords;
extern const std::set<std::string, std::less<>> rangeWords;
extern const std::set<std::string, std::less<>> verseWords;
extern const std::map<std::string, int, std::less<>> bookOrdinals;
extern const std::map<std::string, int, std::less<>> unitNumbers;
extern const std::map<std::string, int, std::less<>> teenNumbers;
extern const std::map<std::string, int, std::less<>> tensNumbers;
extern const std::map<std::string, std::string, std::less<>> spokenNumberHomophones;

}  // namespace tavonel::bible

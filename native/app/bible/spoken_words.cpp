#include "app/bible/spoken_words.h"

namespace tavonel::bible {

const std::set<std::string, std::less<>> chapterWords = {"chapter", "chapters", "chap"};
const std::set<std::string, std::less<>> rangeWords = {"to", "through", "thru", "till", "until", "dash"};
const std::set<std::string, std::less<>> verseWords = {"verse", "verses", "vs", "colon", "and", "from"};
const std::map<std::string, int, std::less<>> bookOrdinals = {
    {"1", 1}, {"i", 1},   {"first", 1},  {"1st", 1}, {"one", 1},   {"2", 2}, {"ii", 2}, {"second", 2},
    {"2nd", 2}, {"two", 2}, {"3", 3},    {"iii", 3}, {"third", 3}, {"3rd", 3}, {"three", 3}};
const std::map<std::string, int, std::less<>> unitNumbers = {
    {"zero", 0}, {"oh", 0}, {"one", 1}, {"two", 2},   {"three", 3}, {"four", 4},
    {"five", 5}, {"six", 6}, {"seven", 7}, {"eight", 8}, {"nine", 9}};
const std::map<std::string, int, std::less<>> teenNumbers = {
    {"ten", 10},      {"eleven", 11},  {"twelve", 12},    {"thirteen", 13}, {"fourteen", 14},
    {"fifteen", 15},  {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19}};
const std::map<std::string, int, std::less<>> tensNumbers = {
    {"twenty", 20}, {"thirty", 30},  {"forty", 40},  {"fourty", 40}, {"fifty", 50},
    {"sixty", 60},  {"seventy", 70}, {"eighty", 80}, {"ninety", 90}};
const std::map<std::string, std::string, std::less<>> spokenNumberHomophones = {
    {"a", "eight"}, {"ate", "eight"}, {"for", "four"}, {"fore", "four"}, {"to", "two"}, {"too", "two"},
    {"won", "one"}, {"tree", "three"}, {"free", "three"}, {"sex", "six"}, {"nein", "nine"}};

}  // namespace tavonel::bible

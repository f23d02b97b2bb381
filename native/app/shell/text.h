#pragma once
// The program's text helpers.
//
// Conversions between the program's UTF-8 text and UTF-16 text (paths and texts of the Windows
// form that documents and peers still carry). Input ends at its first NUL; ill-formed sequences
// (stray or truncated UTF-8 bytes, unpaired surrogates) become U+FFFD; the result holds no NUL.
//
// Prefix, suffix and lower case compare and fold byte for byte. Only A-Z are folded: addresses,
// extensions, header names and device names are matched the same whatever the user's language,
// and the bytes of other UTF-8 characters pass through unchanged.
#include <cctype>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavonel {

std::string toUtf8(std::u16string_view text);
// One code point written as UTF-8 (the caller keeps to Unicode scalar values).
void appendUtf8(std::string& out, char32_t c);
std::u16string toUtf16(std::string_view text);

inline bool startsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
inline bool endsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

// Whether the text is one of the listed texts, byte for byte.
inline bool isOneOf(std::string_view text, std::initializer_list<const char*> list) {
  for (const char* t : list)
    if (text == t) return true;
  return false;
}

// White space as the C library's isspace has it, for a byte of any value.
inline bool isSpaceByte(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
// The C locale's character classes, byte for byte, whatever the user's language.
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isAsciiAlnum(char c) { return isAsciiDigit(c) || isAsciiLetter(c); }
inline bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowerAscii(std::string_view text);

// At most `maxBytes` bytes of the text, never ending inside a UTF-8 character: a character the cut
// would split is left out whole.
std::string cutOnCharacter(std::string_view text, size_t maxBytes);

}  // namespace tavonel

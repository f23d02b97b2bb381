#pragma once
// Conversions between the program's UTF-8 text and UTF-16 text (paths and texts of the Windows
// form that documents and peers still carry). Input ends at its first NUL; ill-formed sequences
// (stray or truncated UTF-8 bytes, unpaired surrogates) become U+FFFD; the result holds no NUL.
#include <string>
#include <string_view>

namespace tavonel {

std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view text);

}  // namespace tavonel

#pragma once
// Reading the XML parts of a workbook by scanning for elements and attributes by their literal names
// (prefix included, case-sensitive). There is no document tree, no namespaces and no validation;
// comments and CDATA are scanned like any other text, and no entity is defined beyond the five names
// and character numbers, so a part cannot make the reader fetch or expand anything.
//
//   elementStartsAt (text, at, name)   '<' name, then white space, '>' or '/'
//   forEachElement (text, name, visit) every element of that name in document order, with its start
//                                      tag and body (empty for a self-closing one); the walk ends at an
//                                      element whose end tag ("</name>" exactly) is missing
//   firstElementBody / firstElementTag the body or start tag of the first such element, else empty
//   findXmlAttr / xmlAttr              an attribute's decoded value ("name=\"" at the tag's start or
//                                      after white space; single quotes read as absent)
//   decodeXmlEntities (text)           &lt; &gt; &quot; &apos; &amp; and &#N; / &#xH; (';' within 10
//                                      bytes of the '&'); other references stay as they are
//   joinTextRuns (fragment)            the decoded bodies of every <t> element, joined
//
// A character number that is no Unicode scalar value (0, a surrogate, above U+10FFFF) becomes U+FFFD,
// so no reference can put a NUL or ill-formed UTF-8 into a text.
//
// Numbers in parts are read as the C library reads them in the "C" locale, whatever the process's
// locale: cInt like atoi (held to the int range), cDouble like atof, cHex like strtoul base 16.
#include <functional>
#include <string>
#include <string_view>

namespace tavonel::workbook {

using ElementVisitor = std::function<void(std::string_view startTag, std::string_view body)>;

bool elementStartsAt(std::string_view text, size_t at, std::string_view name);
void forEachElement(std::string_view text, std::string_view name, const ElementVisitor& visit);
std::string_view firstElementBody(std::string_view text, std::string_view name);
std::string_view firstElementTag(std::string_view text, std::string_view name);

bool findXmlAttr(std::string_view startTag, std::string_view name, std::string& value);
std::string xmlAttr(std::string_view startTag, std::string_view name);

std::string decodeXmlEntities(std::string_view text);
std::string joinTextRuns(std::string_view fragment);

int cInt(std::string_view text);
double cDouble(std::string_view text);
unsigned long cHex(std::string_view text);

}  // namespace tavonel::workbook

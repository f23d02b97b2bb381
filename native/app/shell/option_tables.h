#pragma once
// Program-wide vocabularies: the option lists of the graphics editor's fields and dropdowns (value
// stored in the document, label shown, in dropdown order), the template reader's words, the squeezeback
// designer's save status and the words of the spoken Bible-reference parser. Read-only after start,
// except `editorOpenSections` and `squeezeSaveStatus`, which the interface thread changes.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavonel {

struct Option {
  std::string_view value;
  std::string_view label;
};

extern const std::vector<Option> textAlignOptions;
extern const std::vector<Option> graphicAnimationOptions;
extern const std::vector<std::string_view> editorBackgrounds;
extern const std::vector<Option> cornerOptions;
extern const std::vector<Option> fontFamilyOptions;
extern const std::vector<Option> clockFormatOptions;
extern const std::vector<Option> fontWeightOptions;

extern std::set<std::string, std::less<>> editorOpenSections;
extern const std::set<std::string, std::less<>> templateFieldTypes;
extern const std::set<std::string, std::less<>> templateElementKinds;
extern std::string squeezeSaveStatus;

extern const std::set<std::string, std::less<>> chapterWords;
extern const std::set<std::string, std::less<>> rangeWords;
extern const std::set<std::string, std::less<>> verseWords;
extern const std::map<std::string, int, std::less<>> bookOrdinals;
extern const std::map<std::string, int, std::less<>> unitNumbers;
extern const std::map<std::string, int, std::less<>> teenNumbers;
extern const std::map<std::string, int, std::less<>> tensNumbers;
extern const std::map<std::string, std::string, std::less<>> spokenNumberHomophones;

// The label of a value in an option table; empty when the value is not listed.
std::string_view optionLabel(const std::vector<Option>& options, std::string_view value);
// A template field's type as the template reader takes it: unknown or missing types read as "text".
std::string_view templateFieldType(std::string_view declared);

}  // namespace tavonel

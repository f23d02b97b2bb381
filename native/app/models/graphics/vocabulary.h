#pragma once
// The graphics editor's vocabularies: the option lists of its fields and dropdowns (value stored in the
// document, label shown, in dropdown order) and the template reader's words. Read-only: what a page
// changes of them (the sections it has open) is its own copy.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavonel::graphics {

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

// The editor's sections open at the start.
extern const std::set<std::string, std::less<>> editorOpenSections;
extern const std::set<std::string, std::less<>> templateFieldTypes;
extern const std::set<std::string, std::less<>> templateElementKinds;

// The label of a value in an option table; empty when the value is not listed.
std::string_view optionLabel(const std::vector<Option>& options, std::string_view value);
// Titles and templates (".tavo", ".tvnt", any case) go to the graphics library's import, never to the
// project opener.
bool isGraphicsFile(const std::string& path);
// A template field's type as the template reader takes it: unknown or missing types read as "text".
std::string_view templateFieldType(std::string_view declared);

}  // namespace tavonel::graphics

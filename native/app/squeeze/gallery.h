#pragma once
// The gallery of ready squeezeback designs, and a design of it put into a squeezeback record:
//
//   loadSqueezeGallery    the ready designs of one file; squeezeGallery the shipped file, read once
//   applySqueezeTemplate  a ready design copied into a record, its pieces with new ids
//
// Interface thread only; the shipped gallery is kept for the run.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace tavonel::squeeze {

// {"groups": [], "templates": []} unless the file parses, without comments, as one object.
nlohmann::json emptySqueezeGallery();
nlohmann::json loadSqueezeGallery(const std::filesystem::path& file);
// "assets/squeeze-templates.json" beside the program, loaded on the first call and kept for the run.
const nlohmann::json& squeezeGallery();

// Puts the gallery's design `templateId` into a squeezeback record: "design" becomes {"template": the
// id, "layout": {"items": copies of its pieces, each normalised with a new id}} and "rect" its window.
// False, changing nothing, when the gallery has no such design with a window and pieces.
bool applySqueezeTemplate(nlohmann::json& record, const nlohmann::json& gallery, const std::string& templateId);

}  // namespace tavonel::squeeze

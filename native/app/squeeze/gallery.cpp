/*
 * Reads the ready designs from a JSON file beside the program and copies a chosen one into a
 * squeezeback record. Unreadable files become an empty gallery, and a refused template leaves the
 * record untouched.
 */
#include "app/squeeze/gallery.h"

#include <fstream>

#include "app/services/playout/playout.h"
#include "app/services/squeeze/squeeze.h"
#include "app/shell/data_folder.h"
#include "app/shell/json_read.h"

namespace tavonel::squeeze {

using nlohmann::json;

json emptySqueezeGallery() { return {{"groups", json::array()}, {"templates", json::array()}}; }

json loadSqueezeGallery(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return emptySqueezeGallery();
  // With exceptions off, broken JSON yields a discarded value, which is no object and so falls
  // back too.
  json doc = json::parse(in, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  return doc.is_object() ? doc : emptySqueezeGallery();
}

const json& squeezeGallery() {
  // Loaded on first use and kept until the program ends, so later changes to the file are not
  // seen.
  static const json gallery = loadSqueezeGallery(exeFolder() / "assets" / "squeeze-templates.json");
  return gallery;
}

bool applySqueezeTemplate(json& record, const json& gallery, const std::string& templateId) {
  // find() on anything but an object finds nothing.
  const auto templates = gallery.find("templates");
  if (!record.is_object() || templates == gallery.end() || !templates->is_array()) return false;
  for (const json& t : *templates) {
    if (jsonStr(t, "id") != templateId || templateId.empty()) continue;
    const auto rect = t.find("rect"), items = t.find("items");
    // The first template with this id decides; a malformed one ends the search.
    if (rect == t.end() || !rect->is_array() || rect->size() != 4 || items == t.end() || !items->is_array()) return false;
    for (const json& v : *rect)
      if (!v.is_number()) return false;
    json pieces = json::array();
    for (const json& it : *items) {
      if (!it.is_object()) continue;
      json copy = it;
      // Fresh ids keep the pieces apart from the template's own.
      copy["id"] = playout::newItemId("it");
      pieces.push_back(normaliseSqueezeItem(copy, copy["id"].get<std::string>()));
    }
    // Replaces the whole design, previous items included, but only after every check has passed.
    record["design"] = {{"template", templateId}, {"layout", {{"items", std::move(pieces)}}}};
    record["rect"] = *rect;
    return true;
  }
  return false;
}

}  // namespace tavonel::squeeze

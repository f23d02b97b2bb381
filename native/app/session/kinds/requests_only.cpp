// Kinds of the Add Input page that take no place in the input list: sound, the Bible show and
// squeezebacks. Sound and the Bible are not offered where an input is picked either.
#include "app/session/kinds/families.h"

namespace tavonel::kinds {

void addRequestsOnly(std::vector<KindRow>& rows) {
  rows.push_back({.kinds = {"audio"}, .addTabs = {"audio"}, .takesListPlace = false, .inputChoice = false});
  rows.push_back(
      {.kinds = {"bible"}, .addTabs = {"bible"}, .takesListPlace = false, .inputChoice = false, .bibleShow = true});
  rows.push_back({.kinds = {"squeeze"}, .addTabs = {"squeeze"}, .takesListPlace = false});
}

}  // namespace tavonel::kinds

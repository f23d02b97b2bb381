/*
 * Builds the table of input kinds from the rows of each family and looks rows up by kind or by Add
 * Input tab. Both searches return the first match, so the order of the families decides when two
 * rows list the same text. The neutral row must stay last, because a failed search returns
 * rows.back().
 */
#include <algorithm>

#include "app/session/input.h"
#include "app/session/kinds/families.h"

namespace tavonel {

namespace {

std::vector<KindRow> buildRows() {
  std::vector<KindRow> rows;
  kinds::addMediaFiles(rows);
  kinds::addStills(rows);
  kinds::addStreams(rows);
  kinds::addScreenGrabs(rows);
  kinds::addCameras(rows);
  kinds::addGenerated(rows);
  kinds::addComposites(rows);
  kinds::addGuests(rows);
  kinds::addWebPages(rows);
  kinds::addPlaylists(rows);
  kinds::addReplay(rows);
  kinds::addRequestsOnly(rows);
  rows.push_back(KindRow{});  // the neutral row, for every other text
  return rows;
}

}  // namespace

const std::vector<KindRow>& kindRows() {
  // Built on the first call and never changed afterwards, so references to rows stay valid.
  static const std::vector<KindRow> rows = buildRows();
  return rows;
}

const KindRow& kindOf(std::string_view kind) {
  const std::vector<KindRow>& rows = kindRows();
  for (const KindRow& row : rows) {
    if (std::find(row.kinds.begin(), row.kinds.end(), kind) != row.kinds.end()) return row;
  }
  return rows.back();
}

const KindRow& kindOf(const Input& input) { return kindOf(input.kind); }

const KindRow& kindOfAddTab(std::string_view tab) {
  const std::vector<KindRow>& rows = kindRows();
  for (const KindRow& row : rows) {
    if (std::find(row.addTabs.begin(), row.addTabs.end(), tab) != row.addTabs.end()) return row;
  }
  return rows.back();
}

}  // namespace tavonel

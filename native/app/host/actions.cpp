/*
 * Joins a caller's run function to the fixed row data of its id.
 */
#include "app/host/actions.h"

#include <utility>

#include "app/models/actions/rows.h"

namespace tavonel::host {

// An id without a row still keeps its run, as a non-continuous action with an empty parameter.
Action listedAction(const std::string& id, ActionRun run) {
  const action_rows::ActionRow* row = action_rows::findActionRow(id);
  if (!row) return {id, id, false, std::move(run), ""};
  return {id, row->label, row->continuous, std::move(run), row->parameter};
}

}  // namespace tavonel::host

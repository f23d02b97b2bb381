#pragma once
// The page "squeeze-designer": ready designs and the upload on the left, the top bar, toolbar, canvas
// and status line in the centre, Properties and Layers on the right. It edits the squeezeback record
// that the designer's id names, in place, and saves every completed change with the setup.
#include <functional>
#include <string>

#include "app/squeeze/designer_model.h"

namespace tavonel::squeeze {

struct DesignerLinks {
  std::function<void(const std::string&)> tryOnProgram;  // start that squeezeback on Program now
  std::function<void()> endOnProgram;                    // take the running squeezeback off
};

void drawSqueezeDesigner(DesignerState& st, ui::PageContext& ctx, const DesignerLinks& links);

}  // namespace tavonel::squeeze

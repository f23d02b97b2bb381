#pragma once
// The data-driven graphics of the show: every template graphic, and every template item of a
// workspace, whose binding is enabled reads its source on a worker thread (at once, then again every
// refreshSec seconds unless that is 0) and holds the field values of its current row. The values are
// keyed by the id of what holds the binding (the graphic, or the item in its workspace), which is how
// the renderer's pages look them up.
//
//   tick (graphics, now)   the session's "graphics" array and the interface clock (seconds); starts
//                          reads, takes finished ones, works out the values
//   values ()              every id with values, in id order
//   takeChanges ()         (id, values) that changed since the last call, in the order they changed;
//                          null values: the binding went away, the typed values are shown again
//   takeErrors ()          failures to read a source, each once until it reads again
//   rowCount (id)          rows of its last table, 0 when none
//
// A failed refresh keeps the last good values on air; a source that changed keeps the old values until
// the new one has been read, and drops them when that fails. Main thread only; each source is read and
// parsed into its table on its worker thread, which touches only its own record.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/gfxdata/gfxdata.h"

namespace tavonel {

class GfxDataRunner {
 public:
  using Fetch = std::function<gfxdata::SourceText(const gfxdata::Config&)>;
  struct Error {
    std::string text;
    bool severe = false;  // the graphic has no data at all (rather than last data kept)
  };

  // Without a fetch, sources are read with fetchSourceText.
  explicit GfxDataRunner(Fetch fetch = {});

  void tick(const nlohmann::json& graphics, double now);
  std::vector<std::pair<std::string, nlohmann::json>> values() const;
  std::vector<std::pair<std::string, nlohmann::json>> takeChanges();
  std::vector<Error> takeErrors();
  int rowCount(const std::string& id) const;

 private:
  struct Pending;
  struct Binding {
    gfxdata::Config config;
    std::string sourceKey;
    nlohmann::json fields;
    std::string name;
    double readAt = 0;
    bool everRead = false;
    std::shared_ptr<Pending> job;
    bool hasTable = false;
    gfxdata::DataTable table;
    std::string error;  // last one reported
    nlohmann::json values;  // null: none held
    bool seen = false;
  };
  void consider(const nlohmann::json& holder, const std::string& name);
  void finish(const std::string& id, Binding& b);
  void start(Binding& b, double now);

  std::shared_ptr<const Fetch> fetch_;
  std::map<std::string, Binding> bindings_;
  std::vector<std::pair<std::string, nlohmann::json>> changes_;
  std::vector<Error> errors_;
};

}  // namespace tavonel

/*
 * Each tick marks the bindings the session still asks for, sweeps out the rest, then takes a
 * finished read, starts one that is due and works out the field values of the current row. A value
 * set is queued as a change only when it differs from the one held. A worker thread shares nothing
 * with the bindings but its own Pending record and the fetch function. Taking finished reads
 * before starting new ones matters, because a binding has room for one read at a time.
 */
#include "app/graphics/data/runner.h"
#include "app/shell/json_read.h"

#include <atomic>
#include <thread>

namespace tavonel {

using nlohmann::json;

// Owned jointly by the binding and its detached thread, so a binding erased or pointed elsewhere
// during a read leaves the thread a live record to write to.
struct GfxDataRunner::Pending {
  std::atomic<bool> done{false};
  gfxdata::SourceTable result;  // written before `done`
};

namespace {

// Only what decides the table's content is in the key: a new row, mapping or refresh time, or an
// edit to the path of a url source, causes no new read.
std::string sourceKeyOf(const gfxdata::Config& c) {
  return c.kind + '\n' + (c.kind == "file" ? c.path : c.url) + '\n' + c.format;
}

bool hasSource(const gfxdata::Config& c) { return c.kind == "file" ? !c.path.empty() : !c.url.empty(); }

}  // namespace

GfxDataRunner::GfxDataRunner(Fetch fetch)
    : fetch_(std::make_shared<const Fetch>(fetch ? std::move(fetch) : Fetch([](const gfxdata::Config& c) {
        return gfxdata::fetchSourceText(c.kind, c.url, c.path);
      }))) {}

void GfxDataRunner::consider(const json& holder, const std::string& name) {
  if (!holder.is_object() || jsonStr(holder, "type") != "template") return;
  const std::string id = jsonStr(holder, "id");
  if (id.empty()) return;
  const auto data = holder.find("data");
  if (data == holder.end()) return;
  const gfxdata::Config config = gfxdata::readDataSourceConfig(*data);
  if (!config.enabled || !hasSource(config)) return;
  const auto tpl = holder.find("tpl");
  if (tpl == holder.end() || !tpl->is_object() || !tpl->contains("fields") || !(*tpl)["fields"].is_array()) return;
  Binding& b = bindings_[id];
  if (b.seen) return;  // the first holder of an id wins
  b.seen = true;
  // Copied on every tick, even with the same source, so row, mapping and refresh edits act on the
  // table already held.
  b.config = config;
  b.fields = (*tpl)["fields"];
  b.name = name;
  const std::string key = sourceKeyOf(config);
  if (key != b.sourceKey) {
    // A new source: read at once; what an older read brings is not used.
    b.sourceKey = key;
    // The values are left as they are here; finish() withdraws them if the new source cannot be
    // read.
    b.job.reset();
    b.hasTable = false;
    b.table = {};
    b.everRead = false;
    b.error.clear();
  }
}

void GfxDataRunner::finish(const std::string& id, Binding& b) {
  // The acquire pairs with the release in start(): once `done` is seen, the whole result is
  // visible here.
  if (!b.job || !b.job->done.load(std::memory_order_acquire)) return;
  gfxdata::SourceTable r = std::move(b.job->result);
  b.job.reset();
  std::string error = std::move(r.error);
  if (r.ok) {
    b.table = std::move(r.table);
    b.hasTable = true;
  }
  if (error.empty()) {
    b.error.clear();
    return;
  }
  // Values without a table exist only after a change of source.
  if (!b.hasTable && !b.values.is_null()) {
    // The old source's values do not belong to this one.
    b.values = nullptr;
    changes_.emplace_back(id, nullptr);
  }
  // A repeated failure stays quiet until a clean read or a new source clears the text.
  if (error != b.error) {
    b.error = error;
    errors_.push_back({(b.name.empty() ? std::string("A data graphic") : "\u201c" + b.name + "\u201d") + ": " + error,
                       !b.hasTable});
  }
}

void GfxDataRunner::start(Binding& b, double now) {
  if (b.job) return;
  // Timed from the start of the last read, failed ones included: with refreshSec 5 and a read at
  // 0, 4.9 returns and 5.0 reads.
  if (b.everRead && (b.config.refreshSec <= 0 || now - b.readAt < b.config.refreshSec)) return;
  b.everRead = true;
  b.readAt = now;
  auto job = std::make_shared<Pending>();
  b.job = job;
  // The read and the parse both run here: a large or hostile source never holds up the frame.
  std::thread([job, fetch = fetch_, config = b.config] {
    gfxdata::SourceText r;
    try {
      r = (*fetch)(config);
    } catch (const std::exception& e) {
      r.ok = false;
      r.error = e.what();
    }
    job->result = gfxdata::readSourceTable(r, config.format);
    // Must stay the last write, since finish() moves the result out as soon as it sees it.
    job->done.store(true, std::memory_order_release);
  }).detach();
}

void GfxDataRunner::tick(const json& graphics, double now) {
  for (auto& [id, b] : bindings_) b.seen = false;
  if (graphics.is_array())
    for (const json& g : graphics) {
      if (!g.is_object()) continue;
      const std::string name = jsonStr(g, "name");
      consider(g, name);
      const auto layers = g.find("layers");
      if (layers != g.end() && layers->is_array())
        for (const json& item : *layers) {
          const std::string itemName = item.is_object() ? jsonStr(item, "name") : "";
          consider(item, itemName.empty() ? name : name.empty() ? itemName : name + " \u00b7 " + itemName);
        }
    }
  for (auto it = bindings_.begin(); it != bindings_.end();) {
    Binding& b = it->second;
    if (!b.seen) {
      // Switched off or gone: the renderer shows the typed values again.
      if (!b.values.is_null()) changes_.emplace_back(it->first, nullptr);
      it = bindings_.erase(it);
      continue;
    }
    finish(it->first, b);
    start(b, now);
    if (b.hasTable) {
      const size_t rows = b.table.rows.size();
      // A row past the end shows the last one: row 9 of 2 rows gives index 1. With no rows the
      // index is 0 and the row pointer below is null.
      const size_t index = std::min<size_t>(size_t(b.config.row), rows >= 2 ? rows - 1 : 0);
      const gfxdata::Row* row = rows ? &b.table.rows[index] : nullptr;
      json vals = gfxdata::fieldValuesForRow(b.fields, b.table, row, b.config.map);
      if (vals != b.values) {
        b.values = vals;
        changes_.emplace_back(it->first, std::move(vals));
      }
    }
    ++it;
  }
}

std::vector<std::pair<std::string, json>> GfxDataRunner::values() const {
  std::vector<std::pair<std::string, json>> out;
  for (const auto& [id, b] : bindings_)
    if (!b.values.is_null()) out.emplace_back(id, b.values);
  return out;
}

std::vector<std::pair<std::string, json>> GfxDataRunner::takeChanges() {
  auto out = std::move(changes_);
  changes_.clear();
  return out;
}

std::vector<GfxDataRunner::Error> GfxDataRunner::takeErrors() {
  auto out = std::move(errors_);
  errors_.clear();
  return out;
}

int GfxDataRunner::rowCount(const std::string& id) const {
  const auto it = bindings_.find(id);
  return it == bindings_.end() || !it->second.hasTable ? 0 : int(it->second.table.rows.size());
}

}  // namespace tavonel

#include "app/window/draw_diff.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/window/area_clip.h"
#include "sys/fnv1a.h"

namespace tavonel {

namespace {

// More areas than this, or areas covering more of the window than this, and the whole window is drawn.
constexpr size_t kMostAreas = 12;
constexpr float kMostCovered = 0.6f;

bool overlapsOrNear(const ImVec4& a, const ImVec4& b) {
  // Areas a unit apart are merged too, so their scissor boxes can never share a pixel after rounding.
  return a.x <= b.z + 1 && b.x <= a.z + 1 && a.y <= b.w + 1 && b.y <= a.w + 1;
}

ImVec4 unite(const ImVec4& a, const ImVec4& b) {
  return ImVec4(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w));
}

// The callbacks that set the drawing state and draw nothing themselves: the interface's reset, the
// opaque pictures' shader, and those the caller names.
bool setsStateOnly(ImDrawCallback call, const DrawsNothing& drawsNothing) {
  return call == ImDrawCallback_ResetRenderState || setsOpaqueShader(call) || (drawsNothing && drawsNothing(call));
}

}  // namespace

std::vector<ImVec4> changedAreas(const ImDrawData* data, const std::function<bool(ImTextureID)>& changed, bool& whole,
                                 const DrawsNothing& drawsNothing) {
  std::vector<ImVec4> areas;
  whole = false;
  if (!data || !data->Valid) return areas;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        // The areas keep every callback in its place, so one that only sets the state for the commands
        // after it draws them as the whole window would; a copy draws its picture inside its clip.
        if (setsStateOnly(cmd.UserCallback, drawsNothing)) continue;
        const AreaClip::Copy* copy = copiedPicture(cmd.UserCallback, cmd.UserCallbackData);
        if (!copy) {
          whole = true;  // a callback of its own may draw anything anywhere
          return {};
        }
        const ImVec4& c = cmd.ClipRect;
        const ImVec4 r(std::floor(c.x), std::floor(c.y), std::ceil(c.z), std::ceil(c.w));
        if (changed(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(copy->texture))) && r.z > r.x && r.w > r.y)
          addArea(areas, r);
        continue;
      }
      if (cmd.ElemCount == 0 || !changed(cmd.TextureId)) continue;
      // Triangle by triangle, so pictures that share one command (cells of one atlas) stay apart.
      for (unsigned k = 0; k + 2 < cmd.ElemCount; k += 3) {
        ImVec4 r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (unsigned j = 0; j < 3; ++j) {
          const unsigned at = cmd.IdxOffset + k + j;
          if (at >= static_cast<unsigned>(list->IdxBuffer.Size)) continue;
          const unsigned v = cmd.VtxOffset + list->IdxBuffer[static_cast<int>(at)];
          if (v >= static_cast<unsigned>(list->VtxBuffer.Size)) continue;
          const ImVec2 p = list->VtxBuffer[static_cast<int>(v)].pos;
          r = ImVec4(std::min(r.x, p.x), std::min(r.y, p.y), std::max(r.z, p.x), std::max(r.w, p.y));
        }
        // A pixel more on each side for the filtering's fringe, inside the command's clip, then out to whole
        // units: the clear and every command's scissor then cover exactly the same pixels.
        r = ImVec4(std::max(r.x - 1, cmd.ClipRect.x), std::max(r.y - 1, cmd.ClipRect.y),
                   std::min(r.z + 1, cmd.ClipRect.z), std::min(r.w + 1, cmd.ClipRect.w));
        r = ImVec4(std::floor(r.x), std::floor(r.y), std::ceil(r.z), std::ceil(r.w));
        if (r.z > r.x && r.w > r.y) addArea(areas, r);
      }
    }
  }
  if (coversMostOfWindow(areas, data)) {
    whole = true;
    return {};
  }
  return areas;
}

void addArea(std::vector<ImVec4>& areas, ImVec4 r) {
  for (;;) {
    auto it = std::find_if(areas.begin(), areas.end(), [&](const ImVec4& a) { return overlapsOrNear(a, r); });
    if (it == areas.end()) break;
    r = unite(r, *it);
    areas.erase(it);
  }
  areas.push_back(r);
}

bool coversMostOfWindow(std::vector<ImVec4>& areas, const ImDrawData* data) {
  // Every area draws every command crossing it once more: a few large areas are cheaper than many
  // small ones, so the pair whose union adds least is merged until a dozen are left.
  const auto size = [](const ImVec4& a) { return (a.z - a.x) * (a.w - a.y); };
  while (areas.size() > kMostAreas) {
    size_t bi = 0, bj = 1;
    float best = FLT_MAX;
    for (size_t i = 0; i < areas.size(); ++i)
      for (size_t j = i + 1; j < areas.size(); ++j) {
        const float added = size(unite(areas[i], areas[j])) - size(areas[i]) - size(areas[j]);
        if (added < best) best = added, bi = i, bj = j;
      }
    const ImVec4 merged = unite(areas[bi], areas[bj]);
    areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(bj));
    areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(bi));
    addArea(areas, merged);
  }
  float covered = 0;
  for (const ImVec4& a : areas) covered += size(a);
  const float window = data ? data->DisplaySize.x * data->DisplaySize.y : 0;
  return window > 0 && covered > kMostCovered * window;
}

namespace {

using KeptCmd = DrawDiff::Cmd;

uint64_t mixState(uint64_t h, const void* call, const void* data) {
  h ^= reinterpret_cast<uintptr_t>(call) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h ^= reinterpret_cast<uintptr_t>(data) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h ? h : 1;
}

// A list's commands as kept, each with the drawing state the callbacks before it left.
void describe(const ImDrawList* list, std::vector<KeptCmd>& out, bool& endsReset) {
  out.clear();
  out.reserve(static_cast<size_t>(list->CmdBuffer.Size));
  uint64_t state = 0;
  for (const ImDrawCmd& c : list->CmdBuffer) {
    out.push_back({c.ClipRect, c.TextureId, c.VtxOffset, c.IdxOffset, c.ElemCount, c.UserCallback,
                   c.UserCallbackData, state});
    if (c.UserCallback == ImDrawCallback_ResetRenderState) state = 0;
    else if (c.UserCallback) state = mixState(state, reinterpret_cast<const void*>(c.UserCallback), c.UserCallbackData);
  }
  endsReset = state == 0;
}

// One list's draw stream: its callbacks and triangles in the order they are drawn.
struct DrawStream {
  const ImDrawVert* vtx;
  size_t vtxCount;
  const ImDrawIdx* idx;
  size_t idxCount;
  const std::vector<KeptCmd>& cmds;
  static size_t elements(const KeptCmd& c) { return c.callback ? 1 : c.elemCount / 3; }
  // The vertex of corner `j` of triangle `t` of command `c`; null when the indices lead outside the list.
  const ImDrawVert* corner(const KeptCmd& c, size_t t, unsigned j) const {
    const size_t at = c.idxOffset + t * 3 + j;
    if (at >= idxCount) return nullptr;
    const size_t v = c.vtxOffset + size_t(idx[at]);
    return v < vtxCount ? &vtx[v] : nullptr;
  }
};

// Whether element `ta` of a's command `ka` draws exactly as element `tb` of b's command `kb`; `bad` when
// either leads outside its list.
bool sameElement(const DrawStream& a, size_t ka, size_t ta, const DrawStream& b, size_t kb, size_t tb, bool& bad) {
  const KeptCmd& x = a.cmds[ka];
  const KeptCmd& y = b.cmds[kb];
  if (x.callback != y.callback || x.state != y.state || x.texture != y.texture ||
      std::memcmp(&x.clip, &y.clip, sizeof x.clip) != 0)
    return false;
  if (x.callback) return x.callbackData == y.callbackData;
  for (unsigned j = 0; j < 3; ++j) {
    const ImDrawVert* p = a.corner(x, ta, j);
    const ImDrawVert* q = b.corner(y, tb, j);
    if (!p || !q) {
      bad = true;
      return false;
    }
    if (std::memcmp(p, q, sizeof(ImDrawVert)) != 0) return false;
  }
  return true;
}

// A place in a stream: command `k`, its element `t`.
struct StreamPlace {
  size_t k = 0, t = 0;
};

// On to the next element from a place at one (or at a command's end): false at the stream's end.
bool settle(const DrawStream& s, StreamPlace& at) {
  while (at.k < s.cmds.size() && at.t >= DrawStream::elements(s.cmds[at.k])) ++at.k, at.t = 0;
  return at.k < s.cmds.size();
}

// Back to the element before the place; false at the stream's start.
bool stepBack(const DrawStream& s, StreamPlace& at) {
  if (at.t > 0) {
    --at.t;
    return true;
  }
  while (at.k > 0) {
    --at.k;
    const size_t n = DrawStream::elements(s.cmds[at.k]);
    if (n > 0) {
      at.t = n - 1;
      return true;
    }
  }
  return false;
}

// A kept list's draw stream.
DrawStream keptStream(const DrawDiff::List& l) {
  return {l.vtx.data(), l.vtx.size(), l.idx.data(), l.idx.size(), l.cmds};
}

size_t elementCount(const DrawStream& s) {
  size_t n = 0;
  for (const KeptCmd& c : s.cmds) n += DrawStream::elements(c);
  return n;
}

// More elements than this dropped or added between two runs of a list, and the runs are drawn again
// whole: finding the fewest costs their number times the runs' length.
constexpr int kMostEdits = 1024;

// Elements [from, to) of a stream, each as its place and a hash of what it draws; false when an index
// leads outside the list.
bool hashElements(const DrawStream& s, size_t from, size_t to, std::vector<StreamPlace>& at,
                  std::vector<uint64_t>& hash) {
  at.clear(), hash.clear();
  const auto mix = [](uint64_t h, uint64_t w) { return (h ^ w) * sys::kFnv1a64Prime + (h >> 29); };
  size_t start = 0;
  for (size_t k = 0; k < s.cmds.size() && start < to; ++k) {
    const KeptCmd& c = s.cmds[k];
    const size_t n = DrawStream::elements(c);
    const size_t lo = std::max(from, start), hi = std::min(to, start + n);
    for (size_t t = lo - start; lo < hi && t < hi - start; ++t) {
      uint64_t h = mix(mix(sys::kFnv1a64Basis, c.state), reinterpret_cast<uintptr_t>(c.texture));
      h = mix(mix(h, reinterpret_cast<uintptr_t>(c.callback)), reinterpret_cast<uintptr_t>(c.callbackData));
      uint32_t words[5];
      std::memcpy(words, &c.clip, sizeof(float) * 4);
      for (unsigned w = 0; w < 4; ++w) h = mix(h, words[w]);
      if (!c.callback)
        for (unsigned j = 0; j < 3; ++j) {
          const ImDrawVert* v = s.corner(c, t, j);
          if (!v) return false;
          static_assert(sizeof(ImDrawVert) == sizeof words, "a vertex is five words");
          std::memcpy(words, v, sizeof words);
          for (const uint32_t w : words) h = mix(h, w);
        }
      at.push_back({k, t});
      hash.push_back(h);
    }
    start += n;
  }
  return true;
}

// The fewest elements to drop from run `a` and add from run `b` (hashes) so that what is left of both
// is alike, element for element in order: marked in `gone` and `come`. False when they are more than
// kMostEdits.
bool fewestEdits(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b, std::vector<char>& gone,
                 std::vector<char>& come) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  const int most = std::min(n + m, kMostEdits);
  const int off = most + 1;
  std::vector<int> v(static_cast<size_t>(2 * most + 3), 0);
  std::vector<std::vector<int>> ends;  // per round d: the furthest x on each diagonal k = x - y, -d..d
  int rounds = -1;
  for (int d = 0; d <= most && rounds < 0; ++d) {
    std::vector<int> row(static_cast<size_t>(2 * d + 1), 0);
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && v[off + k - 1] < v[off + k + 1])) ? v[off + k + 1] : v[off + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && a[static_cast<size_t>(x)] == b[static_cast<size_t>(y)]) ++x, ++y;
      v[off + k] = x;
      row[static_cast<size_t>(k + d)] = x;
      if (x >= n && y >= m) {
        rounds = d;
        break;
      }
    }
    ends.push_back(std::move(row));
  }
  if (rounds < 0) return false;
  gone.assign(a.size(), 0), come.assign(b.size(), 0);
  int x = n, y = m;
  for (int d = rounds; d > 0; --d) {
    const std::vector<int>& before = ends[static_cast<size_t>(d - 1)];
    const auto at = [&](int k) { return before[static_cast<size_t>(k + d - 1)]; };
    const int k = x - y;
    const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
    const int pk = down ? k + 1 : k - 1;
    const int px = at(pk), py = px - pk;
    if (down) come[static_cast<size_t>(py)] = 1;
    else gone[static_cast<size_t>(px)] = 1;
    x = px, y = py;
  }
  return true;
}

// The areas of one frame's comparison with the last drawn, and the places elements draw in, in a unit
// of fringe around each triangle, inside its clip and the window.
struct Areas {
  ImVec4 display;
  const DrawsNothing& drawsNothing;
  std::vector<ImVec4> changed;

  static void grow(ImVec4& into, const ImVec2& p) {
    into = ImVec4(std::min(into.x, p.x), std::min(into.y, p.y), std::max(into.z, p.x), std::max(into.w, p.y));
  }
  void addTo(std::vector<ImVec4>& into, ImVec4 r, const ImVec4& clip) const {
    if (r.z < r.x) return;
    r = ImVec4(std::max({r.x - 1, clip.x, display.x}), std::max({r.y - 1, clip.y, display.y}),
               std::min({r.z + 1, clip.z, display.z}), std::min({r.w + 1, clip.w, display.w}));
    r = ImVec4(std::floor(r.x), std::floor(r.y), std::ceil(r.z), std::ceil(r.w));
    if (r.z > r.x && r.w > r.y) addArea(into, r);
  }
  // Elements [from, to) of a stream, command by command, as the places they draw in (with `into`);
  // false when one is a callback that may draw anywhere or an index leads outside the list.
  bool places(std::vector<ImVec4>& into, const DrawStream& s, size_t from, size_t to) const {
    size_t start = 0;
    for (const KeptCmd& c : s.cmds) {
      const size_t n = DrawStream::elements(c);
      const size_t lo = std::max(from, start), hi = std::min(to, start + n);
      start += n;
      if (lo >= hi) continue;
      if (c.callback) {
        if (setsStateOnly(c.callback, drawsNothing)) continue;
        if (!copiedPicture(c.callback, c.callbackData)) return false;
        addTo(into, c.clip, c.clip);  // a copy stays inside its clip
        continue;
      }
      ImVec4 r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
      for (size_t t = lo - (start - n); t < hi - (start - n); ++t)
        for (unsigned j = 0; j < 3; ++j) {
          const ImDrawVert* v = s.corner(c, t, j);
          if (!v) return false;
          grow(r, v->pos);
        }
      addTo(into, r, c.clip);
    }
    return true;
  }
  // Those elements drawn again where they lie.
  bool redraw(const DrawStream& s, size_t from, size_t to) { return places(changed, s, from, to); }
  bool redrawAll(const DrawStream& s) { return redraw(s, 0, elementCount(s)); }
};

// Whether a list has the shape it had: the same indices and the same commands, so only its vertices
// can differ.
bool sameShape(const DrawDiff::List& was, const DrawStream& now) {
  bool alike = was.vtx.size() == now.vtxCount && was.idx.size() == now.idxCount && was.cmds.size() == now.cmds.size() &&
               (was.idx.empty() || std::memcmp(was.idx.data(), now.idx, was.idx.size() * sizeof(ImDrawIdx)) == 0);
  for (size_t k = 0; alike && k < was.cmds.size(); ++k) {
    const KeptCmd& a = was.cmds[k];
    const KeptCmd& b = now.cmds[k];
    alike = std::memcmp(&a.clip, &b.clip, sizeof a.clip) == 0 && a.texture == b.texture &&
            a.vtxOffset == b.vtxOffset && a.idxOffset == b.idxOffset && a.elemCount == b.elemCount &&
            a.callback == b.callback && a.callbackData == b.callbackData;
  }
  return alike;
}

// A list of another shape (a glyph more or less, an item come or gone): what it shares with the last
// frame at its start and at its end draws the same, and only the run between is drawn again, where it
// was and where it is. False where the whole window must be drawn.
bool reshaped(Areas& areas, const DrawStream& then, const DrawStream& now) {
  bool bad = false;
  size_t prefix = 0;
  StreamPlace a, b;
  while (settle(then, a) && settle(now, b) && sameElement(then, a.k, a.t, now, b.k, b.t, bad)) ++prefix, ++a.t, ++b.t;
  if (bad) return false;
  const size_t thenCount = elementCount(then), nowCount = elementCount(now);
  size_t suffix = 0;
  a = StreamPlace{then.cmds.size(), 0}, b = StreamPlace{now.cmds.size(), 0};
  while (prefix + suffix < std::min(thenCount, nowCount) && stepBack(then, a) && stepBack(now, b) &&
         sameElement(then, a.k, a.t, now, b.k, b.t, bad))
    ++suffix;
  if (bad) return false;
  // Between them, what both still share in order draws the same too (a clock's digits and a meter
  // changed apart from each other leave all between them alone): only what was dropped is drawn
  // again where it was, and what was added where it is.
  const size_t thenEnd = thenCount - suffix, nowEnd = nowCount - suffix;
  std::vector<StreamPlace> thenAt, nowAt;
  std::vector<uint64_t> thenHash, nowHash;
  if (!hashElements(then, prefix, thenEnd, thenAt, thenHash) || !hashElements(now, prefix, nowEnd, nowAt, nowHash))
    return false;
  std::vector<char> gone, come;
  if (!fewestEdits(thenHash, nowHash, gone, come))
    return areas.redraw(then, prefix, thenEnd) && areas.redraw(now, prefix, nowEnd);
  // The elements paired by their hashes are compared as they are: a pair that differs after all is
  // drawn again where it was and where it is.
  for (size_t i = 0, j = 0; i < gone.size() || j < come.size();) {
    if (i < gone.size() && gone[i]) {
      ++i;
    } else if (j < come.size() && come[j]) {
      ++j;
    } else {
      if (i >= gone.size() || j >= come.size()) break;
      if (!sameElement(then, thenAt[i].k, thenAt[i].t, now, nowAt[j].k, nowAt[j].t, bad)) gone[i] = come[j] = 1;
      if (bad) return false;
      ++i, ++j;
    }
  }
  const auto redrawMarked = [&](const DrawStream& s, const std::vector<char>& marked) {
    for (size_t i = 0; i < marked.size();) {
      if (!marked[i]) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < marked.size() && marked[j]) ++j;
      if (!areas.redraw(s, prefix + i, prefix + j)) return false;
      i = j;
    }
    return true;
  };
  return redrawMarked(then, gone) && redrawMarked(now, come);
}

// A list of the same shape: each triangle with a vertex that moved or changed colour is drawn again
// where it was and where it is now, each by itself (a triangle of the list drawing something else far
// away, an item come before it, would otherwise span all between).
void movedTriangles(Areas& areas, const DrawDiff::List& was, const ImDrawList* list, std::vector<char>& moved) {
  moved.assign(was.vtx.size(), 0);
  bool differs = false;
  for (size_t v = 0; v < was.vtx.size(); ++v)
    if (std::memcmp(&was.vtx[v], &list->VtxBuffer.Data[v], sizeof(ImDrawVert)) != 0) moved[v] = 1, differs = true;
  if (!differs) return;
  for (const ImDrawCmd& cmd : list->CmdBuffer) {
    if (cmd.UserCallback) continue;  // alike in both frames (compared before); it draws no vertices itself
    for (unsigned k = 0; k + 2 < cmd.ElemCount; k += 3) {
      unsigned v[3];
      bool inRange = true, touched = false;
      for (unsigned j = 0; j < 3; ++j) {
        const unsigned at = cmd.IdxOffset + k + j;
        v[j] = at < was.idx.size() ? cmd.VtxOffset + was.idx[at] : ~0u;
        if (v[j] >= moved.size()) inRange = false;
        else touched = touched || moved[v[j]];
      }
      if (!inRange || !touched) continue;
      for (const ImDrawVert* vtx : {was.vtx.data(), static_cast<const ImDrawVert*>(list->VtxBuffer.Data)}) {
        ImVec4 r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (unsigned j = 0; j < 3; ++j) Areas::grow(r, vtx[v[j]].pos);
        areas.addTo(areas.changed, r, cmd.ClipRect);
      }
    }
  }
}

// The lists of this frame matched to the kept ones by their owners (kept.size(): a new list), and which
// kept ones found their list.
struct ListMatch {
  std::vector<size_t> match;
  std::vector<char> used;
  std::vector<std::pair<size_t, size_t>> passed;  // lists now drawn in the other order, as they come now
  std::vector<char> reordered;
};

ListMatch matchLists(const ImDrawData* data, const std::vector<DrawDiff::List>& kept) {
  ListMatch out;
  out.match.assign(static_cast<size_t>(data->CmdListsCount), kept.size());
  out.used.assign(kept.size(), 0);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    const char* owner = list->_OwnerName ? list->_OwnerName : "";
    size_t m = 0;
    while (m < kept.size() && (out.used[m] || kept[m].owner != owner)) ++m;
    if (m < kept.size()) out.used[m] = 1;
    out.match[static_cast<size_t>(n)] = m;
  }
  out.reordered.assign(out.match.size(), 0);
  for (size_t i = 0; i < out.match.size(); ++i)
    for (size_t j = i + 1; j < out.match.size() && out.match[i] < kept.size(); ++j)
      if (out.match[j] < out.match[i]) out.passed.emplace_back(i, j), out.reordered[i] = out.reordered[j] = 1;
  return out;
}

}  // namespace

std::vector<ImVec4> DrawDiff::changed(const ImDrawData* data, bool& whole, const DrawsNothing& drawsNothing) const {
  whole = true;
  if (!data || !data->Valid || lists_.empty()) return {};
  if (pos_.x != data->DisplayPos.x || pos_.y != data->DisplayPos.y || size_.x != data->DisplaySize.x ||
      size_.y != data->DisplaySize.y || scale_.x != data->FramebufferScale.x || scale_.y != data->FramebufferScale.y)
    return {};
  Areas areas{ImVec4(data->DisplayPos.x, data->DisplayPos.y, data->DisplayPos.x + data->DisplaySize.x,
                     data->DisplayPos.y + data->DisplaySize.y),
              drawsNothing, {}};

  // Two lists drawn in the other order than the last frame's (a window brought to the front) change what
  // lies over what only where both draw: that is drawn again, where either lay in either frame, and the
  // rest of each stays as its own changes leave it.
  const ListMatch lists = matchLists(data, lists_);
  std::vector<std::vector<ImVec4>> extents(lists.match.size());

  std::vector<KeptCmd> cmds;
  std::vector<char> moved;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    bool endsReset = true;
    describe(list, cmds, endsReset);
    if (!endsReset) return {};  // its state would reach the lists after it
    const DrawStream now{list->VtxBuffer.Data, size_t(list->VtxBuffer.Size), list->IdxBuffer.Data,
                         size_t(list->IdxBuffer.Size), cmds};
    const size_t m = lists.match[static_cast<size_t>(n)];
    if (m == lists_.size()) {  // new: drawn where it draws
      if (!areas.redrawAll(now)) return {};
      continue;
    }
    const List& was = lists_[m];
    if (!was.endsReset) return {};
    const DrawStream then = keptStream(was);
    if (lists.reordered[static_cast<size_t>(n)]) {
      std::vector<ImVec4>& e = extents[static_cast<size_t>(n)];
      if (!areas.places(e, then, 0, elementCount(then)) || !areas.places(e, now, 0, elementCount(now))) return {};
    }
    if (!sameShape(was, now)) {
      if (!reshaped(areas, then, now)) return {};
      continue;
    }
    movedTriangles(areas, was, list, moved);
  }
  // Gone: drawn again where they drew.
  for (size_t m = 0; m < lists_.size(); ++m) {
    if (lists.used[m]) continue;
    const List& was = lists_[m];
    if (!was.endsReset || !areas.redrawAll(keptStream(was))) return {};
  }
  for (const auto& [under, over] : lists.passed)
    for (const ImVec4& a : extents[under])
      for (const ImVec4& b : extents[over]) {
        const ImVec4 r(std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w));
        if (r.z > r.x && r.w > r.y) addArea(areas.changed, r);
      }
  whole = false;
  return std::move(areas.changed);
}

void DrawDiff::keep(const ImDrawData* data) {
  lists_.clear();
  if (!data || !data->Valid) return;
  pos_ = data->DisplayPos, size_ = data->DisplaySize, scale_ = data->FramebufferScale;
  lists_.resize(static_cast<size_t>(data->CmdListsCount));
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    List& l = lists_[static_cast<size_t>(n)];
    l.owner = list->_OwnerName ? list->_OwnerName : "";
    l.vtx.assign(list->VtxBuffer.Data, list->VtxBuffer.Data + list->VtxBuffer.Size);
    l.idx.assign(list->IdxBuffer.Data, list->IdxBuffer.Data + list->IdxBuffer.Size);
    describe(list, l.cmds, l.endsReset);
  }
}

}  // namespace tavonel

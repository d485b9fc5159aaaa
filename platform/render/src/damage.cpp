#include "kh/platform/render/damage.h"

#include <algorithm>
#include <cmath>

namespace kh {

namespace {

// Blits land on whole pixels and filtering reaches one pixel further: what an
// item draws lies within its bounds grown by this much.
constexpr double kMargin = 2;
// Rectangles covering more than this share of the output are drawn as one
// whole frame: the walk over the display list then happens once.
constexpr double kWholeShare = 0.6;
// Beyond this many rectangles merging costs more than it saves.
constexpr std::size_t kManyRects = 48;

double area(const Rect& r) { return r.empty() ? 0.0 : r.w * r.h; }

Rect clipTo(const Rect& r, const Rect& to) {
  const double l = std::max(r.x, to.x), t = std::max(r.y, to.y);
  const double rt = std::min(r.right(), to.right()), b = std::min(r.bottom(), to.bottom());
  if (rt <= l || b <= t) return {};
  return {l, t, rt - l, b - t};
}

// Indices into `seq` of one longest strictly increasing subsequence.
std::vector<std::size_t> longestIncreasing(const std::vector<std::size_t>& seq) {
  std::vector<std::size_t> tails;  // index into seq of the smallest tail of each length
  std::vector<std::size_t> before(seq.size(), SIZE_MAX);
  for (std::size_t i = 0; i < seq.size(); ++i) {
    const auto at = std::lower_bound(tails.begin(), tails.end(), seq[i],
                                     [&](std::size_t t, std::size_t v) { return seq[t] < v; });
    if (at != tails.begin()) before[i] = *(at - 1);
    if (at == tails.end()) {
      tails.push_back(i);
    } else {
      *at = i;
    }
  }
  std::vector<std::size_t> out(tails.size());
  std::size_t k = tails.empty() ? SIZE_MAX : tails.back();
  for (std::size_t n = out.size(); n > 0; --n) {
    out[n - 1] = k;
    k = before[k];
  }
  return out;
}

}  // namespace

std::vector<Rect> mergeDamage(const std::vector<Rect>& rects, const Rect& output, double margin,
                              std::size_t maxRects) {
  std::vector<Rect> out;
  for (const Rect& r : rects) {
    if (!std::isfinite(r.x + r.y + r.w + r.h) || r.empty()) continue;
    const double l = std::floor(r.x - margin), t = std::floor(r.y - margin);
    const Rect grown{l, t, std::ceil(r.right() + margin) - l, std::ceil(r.bottom() + margin) - t};
    const Rect cut = clipTo(grown, output);
    if (!cut.empty()) out.push_back(cut);
  }
  if (out.empty()) return out;
  const Rect whole = clipTo(output, output);
  if (out.size() > kManyRects) {
    Rect all;
    for (const Rect& r : out) all = all.united(r);
    out = {all};
  }
  // Overlapping rectangles, and pairs whose union wastes little, become one.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < out.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < out.size(); ++j) {
        const Rect u = out[i].united(out[j]);
        if (out[i].intersects(out[j]) || area(u) <= area(out[i]) + area(out[j])) {
          out[i] = u;
          out.erase(out.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
          break;
        }
      }
    }
  }
  // Too many: merge the pair whose union adds the least.
  while (out.size() > std::max<std::size_t>(1, maxRects)) {
    std::size_t bi = 0, bj = 1;
    double best = -1;
    for (std::size_t i = 0; i < out.size(); ++i) {
      for (std::size_t j = i + 1; j < out.size(); ++j) {
        const double extra = area(out[i].united(out[j])) - area(out[i]) - area(out[j]);
        if (best < 0 || extra < best) {
          best = extra;
          bi = i;
          bj = j;
        }
      }
    }
    out[bi] = out[bi].united(out[bj]);
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(bj));
  }
  double covered = 0;
  for (const Rect& r : out) covered += area(r);
  if (covered > kWholeShare * area(whole)) return {whole};
  return out;
}

std::vector<Rect> DamageTracker::update(std::vector<DrawnItem> items, const Rect& output) {
  const bool whole = !valid_ || !(output == output_);
  std::vector<Rect> damage;
  newLooks_ = whole;
  // The same items in the same order as last time (a drag, a fade): each
  // one is compared with its old self, and those that changed are drawn
  // again where they were and where they are, as the general case below
  // finds too, in the same order.
  const bool sameOrder =
      !whole && items.size() == last_.size() &&
      std::equal(items.begin(), items.end(), last_.begin(),
                 [](const DrawnItem& a, const DrawnItem& b) { return a.key == b.key; });
  if (sameOrder) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].state == last_[i].state) continue;
      damage.push_back(items[i].bounds);
      if (items[i].look != last_[i].look) newLooks_ = true;
    }
    for (std::size_t j = 0; j < last_.size(); ++j) {
      if (items[j].state != last_[j].state) damage.push_back(last_[j].bounds);
    }
  } else if (!whole) {
    oldAt_.clear();
    for (std::size_t j = 0; j < last_.size(); ++j) oldAt_.emplace_back(last_[j].key, j);
    std::sort(oldAt_.begin(), oldAt_.end());
    const auto find = [&](std::uintptr_t key) -> std::size_t {
      const auto it =
          std::lower_bound(oldAt_.begin(), oldAt_.end(), std::pair{key, std::size_t{0}});
      return it != oldAt_.end() && it->first == key ? it->second : SIZE_MAX;
    };
    std::vector<bool>& kept = kept_;
    kept.assign(last_.size(), false);
    // Unchanged items, in the new order, with their old places.
    std::vector<std::size_t> same, sameOld;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::size_t j = find(items[i].key);
      if (j != SIZE_MAX && !kept[j] && last_[j].state == items[i].state) {
        same.push_back(i);
        sameOld.push_back(j);
        kept[j] = true;
      } else {
        damage.push_back(items[i].bounds);
        if (j == SIZE_MAX || last_[j].look != items[i].look) newLooks_ = true;
      }
    }
    // Those that kept their order among themselves stay; the others moved
    // above or below something and are drawn again where they are.
    std::vector<bool> stays(same.size(), false);
    for (std::size_t k : longestIncreasing(sameOld)) stays[k] = true;
    for (std::size_t k = 0; k < same.size(); ++k) {
      if (!stays[k]) {
        damage.push_back(items[same[k]].bounds);
        kept[sameOld[k]] = false;
      }
    }
    for (std::size_t j = 0; j < last_.size(); ++j) {
      if (!kept[j]) damage.push_back(last_[j].bounds);
    }
  }
  last_ = std::move(items);
  output_ = output;
  valid_ = true;
  if (whole)
    return output.empty() ? std::vector<Rect>{} : std::vector<Rect>{clipTo(output, output)};
  return mergeDamage(damage, output, kMargin, kMaxRects);
}

ChangePlan::Frame ChangePlan::next(std::vector<DrawnItem> items, const Rect& output) {
  // With nothing worth keeping on the output, waiting would only show it
  // longer: the first frame is drawn at once.
  Frame f;
  f.mayWait = damage_.showsAFrame() || !waiting_.empty();
  f.rects = damage_.update(std::move(items), output);
  f.newLooks = damage_.newLooks() || !waiting_.empty();
  if (!waiting_.empty()) {
    // A frame left undrawn: the output still shows an older one.
    f.rects.insert(f.rects.end(), waiting_.begin(), waiting_.end());
    f.rects = mergeDamage(f.rects, output, 0, DamageTracker::kMaxRects);
    waiting_.clear();
  }
  return f;
}

void ChangePlan::beginPreparing(double budgetMs) {
  preparing_ = true;
  ranOut_ = false;
  made_ = 0;
  budget_ = budgetMs;
  start_ = nowMs_();
}

bool ChangePlan::mayMake() {
  if (!preparing_) return true;
  if (budget_ > 0 && made_ > 0 && nowMs_() - start_ > budget_) {
    ranOut_ = true;
    return false;
  }
  ++made_;
  return true;
}

}  // namespace kh

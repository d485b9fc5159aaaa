#include "kh/platform/runtime/symbol.h"

#include <algorithm>

namespace kh {

namespace {

// Quadratic easing curves over t in [0, 1].
double eased(Ease ease, double t) {
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::In:
      return t * t;
    case Ease::Out:
      return 1 - (1 - t) * (1 - t);
    case Ease::InOut:
      return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
  }
  return t;
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

PlaceProps Placement::propsAt(int frame) const {
  if (keys.empty()) return {};
  if (frame <= keys.front().frame) return keys.front().props;
  if (frame >= keys.back().frame) return keys.back().props;
  // The first key after `frame`; the one before it starts the segment.
  const auto next = std::upper_bound(keys.begin(), keys.end(), frame,
                                     [](int f, const PlaceKey& k) { return f < k.frame; });
  const PlaceKey& a = *(next - 1);
  const PlaceKey& b = *next;
  const double t = eased(a.ease, static_cast<double>(frame - a.frame) / (b.frame - a.frame));
  PlaceProps p;
  p.x = lerp(a.props.x, b.props.x, t);
  p.y = lerp(a.props.y, b.props.y, t);
  p.scaleX = lerp(a.props.scaleX, b.props.scaleX, t);
  p.scaleY = lerp(a.props.scaleY, b.props.scaleY, t);
  p.rotation = lerp(a.props.rotation, b.props.rotation, t);
  p.alpha = lerp(a.props.alpha, b.props.alpha, t);
  return p;
}

void Library::add(std::shared_ptr<const Symbol> symbol) {
  if (!symbol) return;
  // A later symbol of the same name replaces the earlier one; the loader
  // reports duplicates before it gets here.
  std::string name = symbol->name;
  symbols_.insert_or_assign(std::move(name), std::move(symbol));
}

std::shared_ptr<const Symbol> Library::find(const std::string& name) const {
  const auto it = symbols_.find(name);
  return it == symbols_.end() ? nullptr : it->second;
}

}  // namespace kh

#include "kh/platform/render/scene_digest.h"

#include <cstring>
#include <string>

#include "kh/platform/render/digest_mix.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/display_object.h"
#include "kh/platform/runtime/stage.h"

namespace kh {

namespace {

// The stage, and as far beyond it as a glow reaches: the renderer draws no
// graphic wholly outside it.
constexpr double kGlowReach = 64;
constexpr Rect kSeen{-kGlowReach, -kGlowReach, Stage::kWidth + 2 * kGlowReach,
                     Stage::kHeight + 2 * kGlowReach};
constexpr std::uint64_t kUnseen = 0x5EE5;

// What one subtree adds to the digest, and whether nothing of it can be seen
// (it is invisible, or all its drawings are graphics wholly off the stage).
// An unseen subtree counts the same whatever it holds, so that a clip
// playing off the stage (a parked drag image, say) changes no digest.
struct Part {
  std::uint64_t hash{0};
  bool unseen{false};
};

// `toStage` maps the parent's coordinates to the stage's.
Part digest(const DisplayObject& o, const Matrix& toStage) {
  DigestMix h;
  h.add(static_cast<std::uint64_t>(o.kind()) + (o.visible ? 16 : 0));
  if (!o.visible) return {h.value(), true};
  const Matrix m = toStage * o.localMatrix();
  if (o.kind() == DisplayObject::Kind::Graphic && !m.apply(o.localBounds()).intersects(kSeen)) {
    return {kUnseen, true};
  }
  h.add(o.x);
  h.add(o.y);
  h.add(o.scaleX);
  h.add(o.scaleY);
  h.add(o.rotation);
  h.add(o.alpha);
  if (o.glow) {
    h.add(o.glow->color);
    h.add(o.glow->blur);
    h.add(o.glow->strength);
  } else {
    h.add(std::uint64_t{0});
  }
  if (o.clip) {
    h.add(o.clip->x);
    h.add(o.clip->y);
    h.add(o.clip->w);
    h.add(o.clip->h);
  }
  switch (o.kind()) {
    case DisplayObject::Kind::Clip: {
      const auto& kids = static_cast<const Clip&>(o).children();
      h.add(static_cast<std::uint64_t>(kids.size()));
      bool unseen = true;
      for (const auto& child : kids) {
        if (child) {
          const Part part = digest(*child, m);
          h.add(part.hash);
          unseen = unseen && part.unseen;
        } else {
          h.add(std::uint64_t{1});
        }
      }
      if (unseen) return {kUnseen, true};
      break;
    }
    case DisplayObject::Kind::Graphic: {
      // The drawings are immutable and shared: their identity is their content.
      const auto& g = static_cast<const Graphic&>(o);
      h.add(static_cast<const void*>(g.shape()));
      h.add(static_cast<const void*>(g.svg()));
      h.add(static_cast<const void*>(g.emoji()));
      break;
    }
    case DisplayObject::Kind::Text: {
      const auto& t = static_cast<const TextField&>(o);
      const TextStyle& s = t.style;
      h.add(static_cast<std::uint64_t>(s.face) | static_cast<std::uint64_t>(s.align) << 8 |
            static_cast<std::uint64_t>(s.wrap) << 16);
      h.add(s.size);
      h.add(s.color);
      h.add(s.width);
      h.add(s.height);
      h.add(t.text());
      break;
    }
  }
  return {h.value(), false};
}

}  // namespace

std::uint64_t sceneDigest(const DisplayObject& root) {
  return digest(root, root.parent() ? root.parent()->stageMatrix() : Matrix{}).hash;
}

std::uint64_t sceneDigest(const Stage& stage) {
  const std::uint64_t tree = sceneDigest(*stage.root());
  // The marks drawn above the stage count only while they show, so a
  // hidden focus ring leaves the digest as it was.
  const std::vector<OverlayMark> marks = stage.focus().marks();
  if (marks.empty()) return tree;
  DigestMix h;
  h.add(tree);
  for (const OverlayMark& m : marks) {
    h.add(static_cast<std::uint64_t>(m.kind));
    h.add(m.rect.x);
    h.add(m.rect.y);
    h.add(m.rect.w);
    h.add(m.rect.h);
    h.add(m.alpha);
  }
  return h.value();
}

}  // namespace kh

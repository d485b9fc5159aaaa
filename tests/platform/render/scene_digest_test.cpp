/*
 * Checks that the digest of a scene changes exactly when something visible changes. Each case
 * builds a fresh Scene, takes the digest of its top clip twice to see that it is stable, applies
 * one change and compares again. Changes to what is drawn must give a new value, while names,
 * input settings and anything inside a hidden clip must not.
 */
#include "kh/platform/render/scene_digest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/display_object.h"

namespace kh {
namespace {

// A small scene: a clip holding a picture, a text and an inner clip with a
// second picture, plus a hidden clip with its own picture.
struct Scene {
  // All three pictures share one SvgPicture, so their content can't tell them apart. The picture
  // is added first, which puts it at the bottom, so that moving it to the top is a real change of
  // order.
  Scene() {
    auto svg = std::make_shared<SvgPicture>();
    svg->width = 10;
    svg->height = 10;
    svg->svg = "<svg/>";
    picture = std::make_shared<Graphic>(std::shared_ptr<const SvgPicture>(svg));
    other = std::make_shared<Graphic>(std::shared_ptr<const SvgPicture>(svg));
    text = std::make_shared<TextField>(TextStyle{}, "Hello");
    inner = std::make_shared<Clip>();
    inner->addChild(other);
    hidden = std::make_shared<Clip>();
    hidden->visible = false;
    hidden->addChild(std::make_shared<Graphic>(std::shared_ptr<const SvgPicture>(svg)));
    top = std::make_shared<Clip>();
    top->addChild(picture);
    top->addChild(text);
    top->addChild(inner);
    top->addChild(hidden);
  }
  ClipRef top, inner, hidden;
  std::shared_ptr<Graphic> picture, other;
  std::shared_ptr<TextField> text;
};

TEST(SceneDigest, ChangesWithEverythingDrawnAndNothingElse) {
  struct Case {
    const char* what;
    std::function<void(Scene&)> change;
    // Says whether the digest has to differ after the change; false means it must stay the same.
    bool drawn;
  };
  // The last row replaces 0.0 with -0.0. The two compare equal and draw alike but have different
  // bits, so a digest of the raw bytes would wrongly change.
  const Case cases[] = {
      {"x", [](Scene& s) { s.picture->x = 1; }, true},
      {"y of a nested object", [](Scene& s) { s.other->y = -3; }, true},
      {"scale", [](Scene& s) { s.inner->scaleX = 2; }, true},
      {"rotation", [](Scene& s) { s.text->rotation = 90; }, true},
      {"alpha", [](Scene& s) { s.picture->alpha = 0.5; }, true},
      {"visibility", [](Scene& s) { s.inner->visible = false; }, true},
      {"a glow", [](Scene& s) { s.picture->glow = Glow{}; }, true},
      {"a glow's colour",
       [](Scene& s) {
         s.text->glow = Glow{{1, 2, 3, 255}, 8, 2};
       },
       true},
      {"text", [](Scene& s) { s.text->setText("Hullo"); }, true},
      {"text colour",
       [](Scene& s) {
         s.text->style.color = {255, 0, 0, 255};
       },
       true},
      {"text size", [](Scene& s) { s.text->style.size = 17; }, true},
      {"text wrap", [](Scene& s) { s.text->style.wrap = true; }, true},
      {"stacking order", [](Scene& s) { s.top->moveToTop(s.picture); }, true},
      {"a child removed", [](Scene& s) { s.inner->removeChild(s.other); }, true},
      {"a child added",
       [](Scene& s) { s.inner->addChild(std::make_shared<TextField>(TextStyle{}, "x")); }, true},
      {"an instance name", [](Scene& s) { s.picture->name = "renamed"; }, false},
      {"input settings", [](Scene& s) { s.inner->setInputEnabled(false); }, false},
      {"inside a hidden clip", [](Scene& s) { s.hidden->childAt(0)->x = 50; }, false},
      {"minus zero", [](Scene& s) { s.picture->x = -0.0; }, false},
  };
  for (const Case& c : cases) {
    // A new scene for each row keeps an earlier change from affecting a later comparison.
    Scene scene;
    const std::uint64_t before = sceneDigest(*scene.top);
    EXPECT_EQ(sceneDigest(*scene.top), before) << c.what << ": not stable";
    c.change(scene);
    // Comparing the outcome with the flag covers both directions: a change that was missed and one
    // that should have been ignored.
    EXPECT_EQ(sceneDigest(*scene.top) != before, c.drawn) << c.what;
  }
}

}  // namespace
}  // namespace kh

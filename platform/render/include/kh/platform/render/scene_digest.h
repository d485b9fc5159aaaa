#pragma once

#include <cstdint>

namespace kh {

class DisplayObject;
class Stage;

// A 64-bit digest of everything the Renderer draws from the display list:
// for each visible object its transform, alpha and glow; a clip's children in
// stacking order; a graphic's drawing; a text field's text and style. Two equal
// digests mean the same picture (barring a hash collision), so a window can
// skip redrawing a frame step that changed nothing on screen. Invisible
// subtrees count only as invisible; graphics wholly off the stage (farther
// than a glow reaches), and clips that hold nothing else, count the same
// whatever they show. Anything the Renderer learns to draw must be added here
// too. The stage's digest adds the marks drawn above it (the focus ring,
// sparkles) while any show.
[[nodiscard]] std::uint64_t sceneDigest(const DisplayObject& root);
[[nodiscard]] std::uint64_t sceneDigest(const Stage& stage);

}  // namespace kh

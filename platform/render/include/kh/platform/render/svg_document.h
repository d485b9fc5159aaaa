#pragma once

// Prepares an SVG document to be drawn at a given size: the renderers hand
// the rewritten document to their rasteriser (or to the browser) as is.

#include <optional>
#include <string>

#include "kh/platform/runtime/geometry.h"

namespace kh {

// How a document's drawing fills the size it is drawn at.
enum class SvgFit {
  AsDocument,  // as its preserveAspectRatio says (stretched when it says nothing)
  Stretch,     // fill both directions whatever the document says
};

// Rewrites the root <svg> element to be `width` x `height` (pixels, or any
// unit the drawing is later scaled from). The viewBox is kept, or made from
// the old width and height, or from `fallbackBox`, so the drawing scales with
// the new size. Returns nothing when there is no well-formed root element.
[[nodiscard]] std::optional<std::string> sizedSvgDocument(const std::string& doc, double width,
                                                          double height, const Rect& fallbackBox,
                                                          SvgFit fit);

}  // namespace kh

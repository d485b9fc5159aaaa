/*
 * Rewrites the root tag of an SVG document so that it comes out at a given size. The text before
 * and after the tag is copied as it is, and a viewBox is made up where there is none, since
 * without one a new size would crop the drawing rather than scale it.
 */
#include "kh/platform/render/svg_document.h"

#include <cstdio>
#include <cstdlib>

#include "kh/platform/library/svg_root.h"

namespace kh {

namespace {

// Takes "120px" as 120; text with no number in front gives 0, which sizedSvgDocument treats as no
// usable size.
double leadingNumber(const std::string& v) {
  char* end = nullptr;
  const double d = std::strtod(v.c_str(), &end);
  return end == v.c_str() ? 0.0 : d;
}

std::string fmt(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

std::optional<std::string> sizedSvgDocument(const std::string& doc, double width, double height,
                                            const Rect& fallbackBox, SvgFit fit) {
  const auto root = readSvgRoot(doc);
  if (!root) return std::nullopt;
  std::optional<std::string> oldWidth, oldHeight, viewBox;
  std::string out = doc.substr(0, root->start) + "<svg";
  for (const auto& [name, value] : root->attributes) {
    if (name == "width") {
      oldWidth = value;
    } else if (name == "height") {
      oldHeight = value;
    } else if (fit == SvgFit::Stretch && name == "preserveAspectRatio") {
      // replaced below
    } else {
      if (name == "viewBox") viewBox = value;
      out += ' ' + name + "=\"" + value + '"';
    }
  }
  if (!viewBox) {
    Rect box = fallbackBox;
    // The document's own size wins over the fallback box, but only if both sides are positive.
    if (oldWidth && oldHeight && leadingNumber(*oldWidth) > 0 && leadingNumber(*oldHeight) > 0) {
      box = {0, 0, leadingNumber(*oldWidth), leadingNumber(*oldHeight)};
    }
    out +=
        " viewBox=\"" + fmt(box.x) + ' ' + fmt(box.y) + ' ' + fmt(box.w) + ' ' + fmt(box.h) + '"';
  }
  out += " width=\"" + fmt(width) + "\" height=\"" + fmt(height) + '"';
  if (fit == SvgFit::Stretch) out += " preserveAspectRatio=\"none\"";
  out += doc.substr(root->tagEnd);
  return out;
}

}  // namespace kh

/*
 * Writes a vector shape as a standalone SVG document. Each primitive becomes one element in the
 * body, in list order, so later ones paint over earlier ones. Turning a paint into attributes may
 * also add a gradient definition to a separate string, and that string is placed ahead of the body
 * once all primitives are done. Numbers pass through one helper and colours through another, which
 * keeps their text form uniform.
 */
#include "kh/platform/runtime/shape_svg.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "kh/platform/runtime/number_text.h"

namespace kh {

namespace {

std::string num(double v) {
  // Rounding residue, and negative zero with it, becomes a plain "0" instead of a long run of
  // decimals.
  if (std::fabs(v) < 1e-9) return "0";
  return fixedText(v);
}

std::string hex2(std::uint8_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // High four bits first: 200 is 12 * 16 + 8 and gives "c8".
  return {kDigits[v >> 4], kDigits[v & 15]};
}

// Alpha is left out here; callers write it as a separate opacity attribute.
std::string rgbText(Color c) { return "#" + hex2(c.r) + hex2(c.g) + hex2(c.b); }

}  // namespace

std::string shapeSvg(const VectorShape& shape) {
  const Rect& b = shape.bounds;
  std::string defs;
  std::string body;
  int gradients = 0;
  // Returns the attribute text with a leading space, ready to append to an open tag. For a
  // gradient it also appends to defs and uses up an id, so call it once per paint written.
  auto paintAttrs = [&](const char* attr, const Paint& paint) {
    std::string out = " ";
    out += attr;
    switch (paint.kind) {
      case Paint::Kind::None:
        // Has to be spelled out for a fill, because SVG fills with black when the attribute is
        // missing.
        return out + "=\"none\"";
      case Paint::Kind::Solid:
        out += "=\"" + rgbText(paint.from) + "\"";
        if (paint.from.a != 255)
          out += " " + std::string(attr) + "-opacity=\"" + num(paint.from.a / 255.0) + "\"";
        return out;
      case Paint::Kind::Linear:
      case Paint::Kind::Radial: {
        // Numbering restarts at g0 on each call, so ids are unique only within one document.
        const std::string id = "g" + std::to_string(gradients++);
        const bool linear = paint.kind == Paint::Kind::Linear;
        // userSpaceOnUse puts the points in the shape's own coordinates rather than fractions of
        // the element's box. A radial gradient has its centre in p1 and its radius in p2.x; p2.y
        // is not used.
        defs += linear
                    ? "<linearGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" x1=\"" +
                          num(paint.p1.x) + "\" y1=\"" + num(paint.p1.y) + "\" x2=\"" +
                          num(paint.p2.x) + "\" y2=\"" + num(paint.p2.y) + "\">"
                    : "<radialGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" cx=\"" +
                          num(paint.p1.x) + "\" cy=\"" + num(paint.p1.y) + "\" r=\"" +
                          num(paint.p2.x) + "\">";
        // Alpha goes on each stop, so the two ends can differ and the element needs no opacity for
        // the paint.
        for (const auto& [offset, c] : {std::pair{"0", paint.from}, std::pair{"1", paint.to}}) {
          defs += std::string("<stop offset=\"") + offset + "\" stop-color=\"" + rgbText(c) +
                  "\" stop-opacity=\"" + num(c.a / 255.0) + "\"/>";
        }
        defs += linear ? "</linearGradient>" : "</radialGradient>";
        return out + "=\"url(#" + id + ")\"";
      }
    }
    return out;
  };
  for (const Primitive& p : shape.prims) {
    std::string el;
    bool roundJoins = false;
    switch (p.kind) {
      case Primitive::Kind::Rect:
        el = "<rect x=\"" + num(p.nums[0]) + "\" y=\"" + num(p.nums[1]) + "\" width=\"" +
             num(p.nums[2]) + "\" height=\"" + num(p.nums[3]) + "\"";
        // The fifth number is an optional corner radius; with ry absent, SVG uses rx for both
        // directions.
        if (p.nums.size() > 4 && p.nums[4] > 0) el += " rx=\"" + num(p.nums[4]) + "\"";
        break;
      case Primitive::Kind::Ellipse:
        el = "<ellipse cx=\"" + num(p.nums[0]) + "\" cy=\"" + num(p.nums[1]) + "\" rx=\"" +
             num(p.nums[2]) + "\" ry=\"" + num(p.nums[3]) + "\"";
        break;
      case Primitive::Kind::Polygon:
      case Primitive::Kind::Polyline: {
        el = p.kind == Primitive::Kind::Polygon ? "<polygon points=\"" : "<polyline points=\"";
        // Numbers are taken in x, y pairs, and a leftover one is dropped: five numbers give two
        // points.
        for (std::size_t i = 0; i + 1 < p.nums.size(); i += 2) {
          if (i > 0) el += ' ';
          el += num(p.nums[i]) + "," + num(p.nums[i + 1]);
        }
        el += "\"";
        roundJoins = true;
        break;
      }
      case Primitive::Kind::Path:
        // The loader admits only path-data characters, so no escaping is needed.
        el = "<path d=\"" + p.pathData + "\"";
        roundJoins = true;
        break;
    }
    el += paintAttrs("fill", p.fill);
    // Unlike fill, an absent stroke already means none in SVG, so nothing is written.
    if (p.stroke.kind != Paint::Kind::None) {
      el += paintAttrs("stroke", p.stroke);
      el += " stroke-width=\"" + num(p.strokeWidth) + "\"";
      if (roundJoins) el += " stroke-linejoin=\"round\" stroke-linecap=\"round\"";
    }
    if (p.opacity != 1) el += " opacity=\"" + num(p.opacity) + "\"";
    body += el + "/>\n";
  }
  // The size equals the viewBox size, so one shape unit is one SVG pixel. The viewBox origin
  // handles bounds that don't start at zero: x -5 with width 10 shows -5 to 5.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(b.w) +
                    "\" height=\"" + num(b.h) + "\" viewBox=\"" + num(b.x) + " " + num(b.y) + " " +
                    num(b.w) + " " + num(b.h) + "\">\n";
  if (!defs.empty()) svg += "<defs>" + defs + "</defs>\n";
  return svg + body + "</svg>\n";
}

}  // namespace kh

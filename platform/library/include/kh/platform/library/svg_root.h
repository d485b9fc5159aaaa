#pragma once

// The one reading of an SVG document's root <svg> element, for the clip
// library (a picture's size) and for the renderers (the document resized).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kh {

// The root element's start tag: the first "<svg" followed by white space, '>'
// or '/', and its attributes in document order. Values may be double-quoted,
// single-quoted or bare; an attribute without '=' has an empty value.
struct SvgRootElement {
  std::size_t start{0};   // where "<svg" begins
  std::size_t tagEnd{0};  // the '>' or '/' that ends the attributes
  std::vector<std::pair<std::string, std::string>> attributes;

  // The first attribute called `name`, or nothing.
  [[nodiscard]] const std::string* attribute(std::string_view name) const;
};

// Nothing when the document has no such element or its start tag is cut short
// or malformed (an unclosed quote, a missing name).
[[nodiscard]] std::optional<SvgRootElement> readSvgRoot(std::string_view doc);

}  // namespace kh

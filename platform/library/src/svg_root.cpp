/*
 * Finds the opening svg tag by plain text search and splits its attributes into names and raw
 * values, with no entity decoding. readSvgRoot stores them in source order for attribute to look
 * up later. start is the offset of the tag's `<`, and tagEnd that of the `>` or `/` where reading
 * stopped, both counted in the text passed in.
 */
#include "kh/platform/library/svg_root.h"

#include <cctype>

namespace kh {

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// The first match wins when a name is repeated. The pointer goes into attributes, so it lasts only
// while that list is unchanged.
const std::string* SvgRootElement::attribute(std::string_view name) const {
  for (const auto& [n, v] : attributes) {
    if (n == name) return &v;
  }
  return nullptr;
}

std::optional<SvgRootElement> readSvgRoot(std::string_view doc) {
  SvgRootElement root;
  std::size_t start = 0;
  for (;;) {
    start = doc.find("<svg", start);
    if (start == std::string_view::npos) return std::nullopt;
    // The next character tells `<svg>` from longer names such as `<svgfoo>`.
    const char after = start + 4 < doc.size() ? doc[start + 4] : '\0';
    if (after == '>' || after == '/' || isSpace(after)) break;
    start += 4;
  }
  root.start = start;
  std::size_t i = start + 4;
  for (;;) {
    while (i < doc.size() && isSpace(doc[i])) ++i;
    if (i >= doc.size()) return std::nullopt;
    if (doc[i] == '>' || doc[i] == '/') break;
    const std::size_t nameStart = i;
    while (i < doc.size() && doc[i] != '=' && doc[i] != '>' && doc[i] != '/' && !isSpace(doc[i])) {
      ++i;
    }
    std::string name(doc.substr(nameStart, i - nameStart));
    while (i < doc.size() && isSpace(doc[i])) ++i;
    std::string value;
    if (i < doc.size() && doc[i] == '=') {
      ++i;
      while (i < doc.size() && isSpace(doc[i])) ++i;
      if (i >= doc.size()) return std::nullopt;
      const char q = doc[i];
      if (q == '"' || q == '\'') {
        const std::size_t close = doc.find(q, i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        value = doc.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        const std::size_t vs = i;
        while (i < doc.size() && doc[i] != '>' && !isSpace(doc[i])) ++i;
        value = doc.substr(vs, i - vs);
      }
    }
    if (name.empty()) return std::nullopt;
    root.attributes.emplace_back(std::move(name), std::move(value));
  }
  root.tagEnd = i;
  return root;
}

}  // namespace kh

/*
 * Gives an SVG document a new drawing size by rewriting its first <svg> start tag and copying the
 * text around it unchanged. The tag is found, its attributes are read into a list, and the list is
 * written back with the new width and height. A document with no such tag, or with one that breaks
 * off, yields nullopt.
 */
#include "kh/platform/svg_document.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kh {

namespace {

// The cast matters: isspace is undefined for negative values, which UTF-8 bytes can be where char
// is signed.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Units after the number are ignored: "120px" gives 120, and text with no leading number gives 0.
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
  std::size_t start = 0;
  for (;;) {
    start = doc.find("<svg", start);
    if (start == std::string::npos) return std::nullopt;
    // A longer name that merely begins with "<svg" is not a match; the search then resumes past
    // it.
    const char after = start + 4 < doc.size() ? doc[start + 4] : '\0';
    if (after == '>' || after == '/' || isSpace(after)) break;
    start += 4;
  }
  // Collect the attributes up to the end of the start tag.
  std::size_t i = start + 4;
  std::vector<std::pair<std::string, std::string>> attrs;
  for (;;) {
    while (i < doc.size() && isSpace(doc[i])) ++i;
    if (i >= doc.size()) return std::nullopt;
    // Stops on the '/' of "/>" as well, so the tail copied from `tagEnd` keeps a self-closing tag
    // closed.
    if (doc[i] == '>' || doc[i] == '/') break;
    const std::size_t nameStart = i;
    while (i < doc.size() && doc[i] != '=' && doc[i] != '>' && doc[i] != '/' && !isSpace(doc[i])) {
      ++i;
    }
    std::string name = doc.substr(nameStart, i - nameStart);
    while (i < doc.size() && isSpace(doc[i])) ++i;
    std::string value;
    if (i < doc.size() && doc[i] == '=') {
      ++i;
      while (i < doc.size() && isSpace(doc[i])) ++i;
      if (i >= doc.size()) return std::nullopt;
      const char q = doc[i];
      if (q == '"' || q == '\'') {
        const std::size_t close = doc.find(q, i + 1);
        if (close == std::string::npos) return std::nullopt;
        value = doc.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        const std::size_t vs = i;
        while (i < doc.size() && doc[i] != '>' && !isSpace(doc[i])) ++i;
        value = doc.substr(vs, i - vs);
      }
    }
    if (name.empty()) return std::nullopt;
    attrs.emplace_back(std::move(name), std::move(value));
  }
  const std::size_t tagEnd = i;

  std::optional<std::string> oldWidth, oldHeight, viewBox;
  std::string out = doc.substr(0, start) + "<svg";
  for (auto& [name, value] : attrs) {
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
  // Without a viewBox a new size would not scale the content, so one is made from the old size:
  // width="120px" height="80" gives "0 0 120 80". Unless both are positive, `fallbackBox` serves.
  if (!viewBox) {
    Rect box = fallbackBox;
    if (oldWidth && oldHeight && leadingNumber(*oldWidth) > 0 && leadingNumber(*oldHeight) > 0) {
      box = {0, 0, leadingNumber(*oldWidth), leadingNumber(*oldHeight)};
    }
    out +=
        " viewBox=\"" + fmt(box.x) + ' ' + fmt(box.y) + ' ' + fmt(box.w) + ' ' + fmt(box.h) + '"';
  }
  out += " width=\"" + fmt(width) + "\" height=\"" + fmt(height) + '"';
  if (fit == SvgFit::Stretch) out += " preserveAspectRatio=\"none\"";
  out += doc.substr(tagEnd);
  return out;
}

}  // namespace kh

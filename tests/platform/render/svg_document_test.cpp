/*
 * Checks how the root element of an SVG document is rewritten to a given size. Good documents are
 * compared in full with the expected text, so the order of attributes and the untouched remainder
 * count too. Malformed ones must give an empty result.
 */
#include "kh/platform/render/svg_document.h"

#include <gtest/gtest.h>

#include <string>

namespace kh {
namespace {

struct SizingCase {
  const char* name;
  std::string doc;
  SvgFit fit;
  std::string want;  // the whole rewritten document
};

TEST(SvgDocument, RewritesTheRootElement) {
  const Rect box{5, 6, 70, 80};
  // The viewBox comes from the first source that works: the document's own, then its old size (12
  // and 24px give "0 0 12 24"), then the fallback box. A size of 100% or 0 doesn't count as
  // usable.
  const SizingCase cases[] = {
      {"keeps the viewBox, drops the old size",
       "<svg width=\"10\" height=\"20\" viewBox=\"1 2 3 4\"><g/></svg>", SvgFit::Stretch,
       "<svg viewBox=\"1 2 3 4\" width=\"100\" height=\"50.5\" "
       "preserveAspectRatio=\"none\"><g/></svg>"},
      {"viewBox from the old size, unquoted and single-quoted values",
       "<?xml version='1.0'?><svg width=12 height='24px'/>", SvgFit::AsDocument,
       "<?xml version='1.0'?><svg viewBox=\"0 0 12 24\" width=\"100\" height=\"50.5\"/>"},
      {"viewBox from the fallback when there is no usable size",
       "<svg\nwidth=\"100%\" height=\"0\">x</svg>", SvgFit::AsDocument,
       "<svg viewBox=\"5 6 70 80\" width=\"100\" height=\"50.5\">x</svg>"},
      {"Stretch replaces the document's aspect rule, AsDocument keeps it",
       "<svg preserveAspectRatio=\"xMidYMid meet\" viewBox=\"0 0 1 1\"></svg>", SvgFit::Stretch,
       "<svg viewBox=\"0 0 1 1\" width=\"100\" height=\"50.5\" "
       "preserveAspectRatio=\"none\"></svg>"},
      {"AsDocument keeps it",
       "<svg preserveAspectRatio=\"xMidYMid meet\" viewBox=\"0 0 1 1\"></svg>", SvgFit::AsDocument,
       "<svg preserveAspectRatio=\"xMidYMid meet\" viewBox=\"0 0 1 1\" width=\"100\" "
       "height=\"50.5\"></svg>"},
      {"an element merely starting with svg is not the root", "<svgfoo/><svg>", SvgFit::AsDocument,
       "<svgfoo/><svg viewBox=\"5 6 70 80\" width=\"100\" height=\"50.5\">"},
  };
  for (const auto& c : cases) {
    const auto out = sizedSvgDocument(c.doc, 100, 50.5, box, c.fit);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(*out, c.want) << c.name;
  }
}

TEST(SvgDocument, MalformedRootGivesNothing) {
  // In order: no text, no svg element, a tag that never closes, an open quote, a missing value and
  // a missing attribute name.
  for (const char* doc : {"", "<g/>", "<svg", "<svg width=\"3", "<svg width=", "<svg =\"1\">"}) {
    EXPECT_FALSE(sizedSvgDocument(doc, 10, 10, {0, 0, 1, 1}, SvgFit::Stretch)) << doc;
  }
}

}  // namespace
}  // namespace kh

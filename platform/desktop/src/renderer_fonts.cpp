// The desktop renderer's fonts, and emoji drawn on their own.

#include "renderer_impl.h"

namespace kh {

using namespace renderer_detail;

namespace {

constexpr const char* kEmojiFontPath = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// The emoji font is a bitmap font with one strike; it only opens at this size.
constexpr int kEmojiPointSize = 109;

const char* fontPath(FontFace face) {
  switch (face) {
    case FontFace::Sans:
      return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    case FontFace::SansBold:
      return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    case FontFace::Serif:
      return "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    case FontFace::SerifBold:
      return "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";
    case FontFace::Mono:
      return "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  }
  // Reached only by a value outside the cases above.
  return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

}  // namespace

// Each face has one font object, resized on demand, so the pointer returned changes size when the
// same face is next asked for at another `px`. The file is tried once; after a failure this
// returns null without warning again.
TTF_Font* Renderer::Impl::textFont(FontFace face, int px) {
  const auto i = static_cast<std::size_t>(face);
  if (!fontTried[i]) {
    fontTried[i] = true;
    if (media.ok()) {
      fonts[i].reset(TTF_OpenFont(fontPath(face), px));
      fontSize[i] = px;
    }
    if (!fonts[i]) {
      warn(std::string("font not found: ") + fontPath(face) + " (text is not drawn)");
    }
  }
  TTF_Font* f = fonts[i].get();
  // The size is recorded only when the change succeeds, so a failed change is tried again next
  // time.
  if (f && fontSize[i] != px && TTF_SetFontSize(f, px) == 0) fontSize[i] = px;
  return f;
}

TTF_Font* Renderer::Impl::emoji() {
  if (!emojiTried) {
    emojiTried = true;
    if (media.ok()) emojiFont.reset(TTF_OpenFont(kEmojiFontPath, kEmojiPointSize));
    if (!emojiFont) {
      warn(std::string("emoji font not found: ") + kEmojiFontPath + " (emoji are not drawn)");
    }
  }
  return emojiFont.get();
}

// Comes out at the fixed strike size; drawEmoji scales it to the height needed.
SurfacePtr Renderer::Impl::renderEmoji(const std::string& text) {
  TTF_Font* f = emoji();
  if (!f || text.empty()) return nullptr;
  return toArgb(SurfacePtr(TTF_RenderUTF8_Blended(f, text.c_str(), SDL_Color{255, 255, 255, 255})));
}

void Renderer::Impl::drawEmoji(const EmojiGlyphs& e, const Matrix& m, double alpha) {
  // Written as a negation so that a NaN size is turned away too.
  if (e.text.empty() || !(e.size > 0)) return;
  const auto p = decompose(m);
  if (!p) return;
  // Height in output pixels: size 20 under a mirrored scale of -2 gives 40.
  const double ph = std::min<double>(maxRaster, e.size * std::abs(p->sy));
  if (ph < 0.5) return;
  // The true width is unknown until the text is rendered, so a generous one is assumed: 2.5 times
  // the size per byte, or 200 for a four-byte emoji at size 20.
  if (!visibleOnOutput({0, 0, e.size * 2.5 * static_cast<double>(e.text.size()), e.size}, m)) {
    // Not in the part being drawn: marked as in use if it is there, by the
    // walk that marks (see markingWalk).
    if (!markingWalk) return;
    // Looked up with find, since indexing would add an empty entry for text that is not being
    // drawn.
    const auto it = emojiCache.find(e.text);
    if (it == emojiCache.end()) return;
    for (auto& c : it->second) {
      if (near(c.h, std::max(1.0, ph))) c.lastUsed = frame;
    }
    return;
  }
  auto& sizes = emojiCache[e.text];
  Cached* hit = nullptr;
  for (auto& c : sizes) {
    // A raster 40 pixels high serves wanted heights of 39 to 41, but not 38.
    if (near(c.h, std::max(1.0, ph))) hit = &c;
  }
  if (!hit) {
    if (!plan.mayMake()) return;
    Cached c;
    SurfacePtr base = renderEmoji(e.text);
    if (base) {
      // The width follows the rendered shape: a 200 x 100 base at ph 40.4 becomes 80 x 40, and
      // covers twice the size in local units.
      const double aspect = static_cast<double>(base->w) / base->h;
      const int h = std::max(1, static_cast<int>(std::lround(ph)));
      const int w = std::max(1, static_cast<int>(std::lround(h * aspect)));
      SurfacePtr scaled = resample(base.get(), w, h);
      c.tex = upload(scaled.get());
      c.w = w;
      c.h = h;
      c.local = {0, 0, e.size * aspect, e.size};
    }
    sizes.push_back(std::move(c));
    // Taken after the push, which may move the elements.
    hit = &sizes.back();
  }
  hit->lastUsed = frame;
  // Tested again with the real width, which can be much less than the one assumed above. A
  // preparing pass stops at filling the cache.
  if (!plan.preparing() && hit->tex && visibleOnOutput(hit->local, m)) {
    blit(hit->tex.get(), hit->local, m, white(alpha));
  }
}

}  // namespace kh

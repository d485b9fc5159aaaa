// The desktop renderer's texts: runs of the text and emoji fonts, laid out
// and rendered into one raster each.

#include "renderer_impl.h"

namespace kh {

using namespace renderer_detail;

namespace {

// Code points that modify the glyph before them rather than stand alone.
bool isJoining(char32_t cp) {
  // These are the zero width joiner, variation selectors, skin tones, tag characters and the
  // enclosing keycap.
  return cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
         (cp >= 0xE0020 && cp <= 0xE007F) || cp == 0x20E3;
}

}  // namespace

// Groups neighbouring code points that use the same font. A modifier, or whatever follows a
// joiner, stays in the run before it, so a thumbs-up with a skin tone reaches the emoji font as
// one piece. Without an emoji font everything is text.
std::vector<Renderer::Impl::Run> Renderer::Impl::splitRuns(TTF_Font* font, std::string_view s) {
  std::vector<Run> runs;
  TTF_Font* ef = emoji();
  bool prevJoiner = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t cp = nextCodePoint(s, i);
    bool isEmoji = false;
    if (!runs.empty() && (isJoining(cp) || prevJoiner)) {
      isEmoji = runs.back().emoji;
    } else if (ef) {
      // Peeks with a copy of the index, so the selector itself is still handled by the next turn
      // of the loop.
      std::size_t j = i;
      const bool presentation = j < s.size() && nextCodePoint(s, j) == 0xFE0F;
      const bool textHas = cp < 0x1F000 && TTF_GlyphIsProvided32(font, cp) != 0;
      // The emoji font is used when a selector asks for it or the text font is passed over, but
      // only if it has the glyph; otherwise the code point stays text.
      isEmoji = (presentation || !textHas) && TTF_GlyphIsProvided32(ef, cp) != 0;
    }
    prevJoiner = cp == 0x200D;
    if (runs.empty() || runs.back().emoji != isEmoji) runs.push_back({{}, isEmoji, 0});
    runs.back().text.append(s.substr(at, i - at));
  }
  return runs;
}

double Renderer::Impl::emojiScale(TTF_Font* font) {
  TTF_Font* ef = emoji();
  // Scales emoji to the height of the text font: heights of 24 and 128 give 0.1875.
  return ef ? static_cast<double>(TTF_FontHeight(font)) / TTF_FontHeight(ef) : 0.0;
}

Renderer::Impl::Line Renderer::Impl::measureLine(TTF_Font* font, std::string_view s) {
  Line line;
  line.runs = splitRuns(font, s);
  for (auto& run : line.runs) {
    int w = 0, h = 0;
    if (run.emoji) {
      TTF_SizeUTF8(emoji(), run.text.c_str(), &w, &h);
      // Rounded per run, because renderText advances by these same whole widths and must end where
      // the layout expects.
      run.width = static_cast<int>(std::lround(w * emojiScale(font)));
    } else {
      TTF_SizeUTF8(font, run.text.c_str(), &w, &h);
      run.width = w;
    }
    line.width += run.width;
  }
  return line;
}

// Lays the text out and, if makeTexture is set, renders it. Without a texture the result still
// carries the full size and local box, before any cut to maxRaster.
Cached Renderer::Impl::renderText(const TextStyle& style, const std::string& text, int px,
                                  bool makeTexture) {
  Cached c;
  TTF_Font* font = textFont(style.face, px);
  if (!font) return c;
  // Pixels per unit of the style's size: at px 32 and size 16, k is 2 and a raster 100 pixels wide
  // covers 50 local units.
  const double k = px / style.size;
  const TextLayout layout = layoutText(
      style, text, px, [&](std::string_view line) { return measureLine(font, line).width; });
  const int skip = TTF_FontLineSkip(font);
  const int height = std::max(1, skip * static_cast<int>(layout.lines.size()));
  c.w = std::max(1, layout.width);
  c.h = height;
  c.local = {layout.left / k, 0, c.w / k, c.h / k};
  if (!makeTexture) return c;
  // Texts far larger than the output are cut rather than allocated whole.
  c.w = std::min(c.w, maxRaster);
  c.h = std::min(c.h, maxRaster);
  // The box is cut along with the pixels, or the shortened raster would be stretched over the
  // whole text's area.
  c.local.w = c.w / k;
  c.local.h = c.h / k;

  SurfacePtr canvas = newSurface(c.w, c.h);
  if (!canvas) return c;
  // The ink is opaque; drawText applies the style's alpha when it blits, so the raster does not
  // depend on it.
  const SDL_Color ink{style.color.r, style.color.g, style.color.b, 255};
  const double es = emojiScale(font);
  const int ascent = TTF_FontAscent(font);
  for (std::size_t li = 0; li < layout.lines.size(); ++li) {
    const TextLine& placed = layout.lines[li];
    const Line line = measureLine(font, std::string_view(text).substr(placed.begin, placed.size));
    int x = placed.x;
    const int y = static_cast<int>(li) * skip;
    for (const auto& run : line.runs) {
      if (run.emoji) {
        SurfacePtr base = renderEmoji(run.text);
        if (base) {
          const int h = std::max(1, static_cast<int>(std::lround(base->h * es)));
          SurfacePtr scaled = resample(base.get(), std::max(1, run.width), h);
          // Puts both fonts on one baseline: with a text ascent of 20 and an emoji ascent of 100
          // scaled by 0.15, the emoji moves down 5 pixels.
          const int dy = ascent - static_cast<int>(std::lround(TTF_FontAscent(emoji()) * es));
          place(scaled.get(), canvas.get(), x, y + dy);
        }
      } else if (!run.text.empty()) {
        SurfacePtr s(TTF_RenderUTF8_Blended(font, run.text.c_str(), ink));
        place(s.get(), canvas.get(), x, y);
      }
      // Advances even when an emoji could not be rendered, which leaves a gap rather than shifting
      // the rest of the line.
      x += run.width;
    }
  }
  c.tex = upload(canvas.get());
  return c;
}

// Prefers the box measured when this text was rendered at this pixel size, and falls back to the
// base class's bounds.
Rect Renderer::Impl::textBounds(const TextStyle& style, const std::string& text, const Matrix& m) {
  if (const int px = textPixels(style, m); px > 0) {
    const auto it = textLocal.find(textDigest(style, text, px));
    if (it != textLocal.end()) return it->second;
  }
  return DrawWalk::textBounds(style, text, m);
}

std::uint64_t Renderer::Impl::textDigest(const TextStyle& s, const std::string& text, int px) {
  std::uint64_t h = std::hash<std::string>{}(text);
  const auto mix = [&h](double v) {
    h = (h ^ std::hash<double>{}(v)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  };
  // The colour's alpha is left out, so texts differing only in opacity share a digest.
  for (double v : {static_cast<double>(s.face), static_cast<double>(px), s.size, s.width,
                   static_cast<double>(s.align), s.wrap ? 1.0 : 0.0, static_cast<double>(s.color.r),
                   static_cast<double>(s.color.g), static_cast<double>(s.color.b)}) {
    mix(v);
  }
  return h;
}

void Renderer::Impl::drawText(const TextStyle& style, const std::string& text, const Matrix& m,
                              double alpha) {
  // Written as a negation so that a NaN size is turned away too.
  if (text.empty() || !(style.size > 0) || style.color.a == 0) return;
  const int px = textPixels(style, m);
  if (px < 1) return;
  // Outside the part being drawn only the walk that marks (see markingWalk)
  // has anything to do: mark a laid-out text as in use.
  if (!markingWalk && !visibleOnOutput(DrawWalk::textBounds(style, text, m), m)) {
    // The laid-out box can reach into view where the base class's bounds do not, so it has the
    // final word.
    const auto laid = textLocal.find(textDigest(style, text, px));
    if (laid == textLocal.end() || !visibleOnOutput(laid->second, m)) return;
  }
  std::string key = textCacheKey(style, text, px);
  auto it = textCache.find(key);
  if (it == textCache.end()) {
    // Not laid out yet: nothing to mark, and nothing to draw outside the
    // part being drawn.
    if (!visibleOnOutput(DrawWalk::textBounds(style, text, m), m) || !plan.mayMake()) return;
    // The entry is kept even without a texture, so a text that failed is not rendered again until
    // it has been swept.
    it = textCache.emplace(std::move(key), renderText(style, text, px, true)).first;
    if (it->second.tex) {
      // sweep uses this digest to erase the matching textLocal entry together with the texture.
      it->second.digest = textDigest(style, text, px);
      textLocal[it->second.digest] = it->second.local;
    }
  }
  Cached& c = it->second;
  c.lastUsed = frame;
  // While a frame is being prepared, making the raster and marking it as used is all that is done.
  if (plan.preparing() || !c.tex || !visibleOnOutput(c.local, m)) return;
  blit(c.tex.get(), c.local, m, white(alpha * style.color.a / 255.0));
}

}  // namespace kh

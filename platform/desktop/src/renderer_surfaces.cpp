// The desktop renderer's surfaces: made, converted, resampled, placed.

#include "renderer_impl.h"

namespace kh {

using namespace renderer_detail;

namespace renderer_detail {

// Makes and reshapes the 32-bit ARGB surfaces that rasters are built from. New surfaces start
// fully transparent and measure at least 1 by 1. Both surfaces given to resample must be ARGB8888,
// since it reads pixels as packed Uint32; toArgb brings other formats to that layout.
SurfacePtr newSurface(int w, int h) {
  SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, std::max(1, w), std::max(1, h), 32,
                                              SDL_PIXELFORMAT_ARGB8888));
  if (s) SDL_FillRect(s.get(), nullptr, 0);
  return s;
}

SurfacePtr toArgb(SurfacePtr s) {
  if (!s || s->format->format == SDL_PIXELFORMAT_ARGB8888) return s;
  return SurfacePtr(SDL_ConvertSurfaceFormat(s.get(), SDL_PIXELFORMAT_ARGB8888, 0));
}

SurfacePtr resample(SDL_Surface* src, int w, int h) {
  SurfacePtr dst = newSurface(w, h);
  if (!dst || !src) return dst;
  // One shrinking side is enough to leave the linear stretch, which would skip source pixels, for
  // the averaging below.
  if (w >= src->w && h >= src->h) {
    SDL_SoftStretchLinear(src, nullptr, dst.get(), nullptr);
    return dst;
  }
  SDL_LockSurface(src);
  SDL_LockSurface(dst.get());
  const double fx = static_cast<double>(src->w) / w;
  const double fy = static_cast<double>(src->h) / h;
  for (int y = 0; y < h; ++y) {
    const int y0 = static_cast<int>(y * fy);
    // Going from 10 rows to 4, fy is 2.5 and row 1 averages source rows 2 to 4; row 2 also counts
    // in full for row 0.
    const int y1 = std::max(y0 + 1, std::min(src->h, static_cast<int>(std::ceil((y + 1) * fy))));
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(dst->pixels) + y * dst->pitch);
    for (int x = 0; x < w; ++x) {
      const int x0 = static_cast<int>(x * fx);
      const int x1 = std::max(x0 + 1, std::min(src->w, static_cast<int>(std::ceil((x + 1) * fx))));
      double a = 0, r = 0, g = 0, b = 0;
      for (int sy = y0; sy < y1; ++sy) {
        const auto* srow = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(src->pixels) +
                                                           sy * src->pitch);
        for (int sx = x0; sx < x1; ++sx) {
          const Uint32 p = srow[sx];
          const double pa = (p >> 24) & 0xFF;
          a += pa;
          // Colours are weighted by alpha so that transparent pixels do not darken edges: one
          // opaque red and one clear pixel average to full red at alpha 128.
          r += pa * ((p >> 16) & 0xFF);
          g += pa * ((p >> 8) & 0xFF);
          b += pa * (p & 0xFF);
        }
      }
      const double n = static_cast<double>((y1 - y0) * (x1 - x0));
      Uint32 out = 0;
      if (a > 0) {
        const auto ch = [&](double v) {
          return static_cast<Uint32>(std::clamp(v / a, 0.0, 255.0) + 0.5);
        };
        const auto oa = static_cast<Uint32>(std::clamp(a / n, 0.0, 255.0) + 0.5);
        out = (oa << 24) | (ch(r) << 16) | (ch(g) << 8) | ch(b);
      }
      row[x] = out;
    }
  }
  SDL_UnlockSurface(dst.get());
  SDL_UnlockSurface(src);
  return dst;
}

void place(SDL_Surface* src, SDL_Surface* dst, int x, int y) {
  if (!src) return;
  // Pixels replace what is there, alpha included, so a later piece wins where two overlap.
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  SDL_Rect r{x, y, src->w, src->h};
  SDL_BlitSurface(src, nullptr, dst, &r);
}

}  // namespace renderer_detail

}  // namespace kh

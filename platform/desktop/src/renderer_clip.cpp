// The desktop renderer's clipping.

#include "renderer_impl.h"

namespace kh {

using namespace renderer_detail;

bool Renderer::Impl::copiedUncut(SDL_Texture* tex, const SDL_FRect& dst) {
  if (!software || !targets || SDL_RenderIsClipEnabled(sdl) != SDL_TRUE) return false;
  // The whole pixels the software renderer turns the rectangle into.
  const SDL_Rect d{static_cast<int>(dst.x), static_cast<int>(dst.y), static_cast<int>(dst.w),
                   static_cast<int>(dst.h)};
  int tw = 0, th = 0;
  SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
  if (d.w <= 0 || d.h <= 0 || (tw == d.w && th == d.h)) return false;
  SDL_Rect clip{};
  SDL_RenderGetClipRect(sdl, &clip);
  SDL_Rect part{};
  if (SDL_IntersectRect(&d, &clip, &part) != SDL_TRUE) return true;  // nothing inside
  if (SDL_RectEquals(&part, &d) == SDL_TRUE) return false;           // not cut
  if (d.w > kMaxTextureSide || d.h > kMaxTextureSide) return false;
  if (!under || underW < d.w || underH < d.h) {
    const int nw = std::max(d.w, underW), nh = std::max(d.h, underH);
    under.reset(SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, nw, nh));
    underW = under ? nw : 0;
    underH = under ? nh : 0;
    if (!under) return false;
    SDL_SetTextureBlendMode(under.get(), SDL_BLENDMODE_NONE);
  }
  const SDL_Rect inUnder{part.x - d.x, part.y - d.y, part.w, part.h};
  pixels.resize(static_cast<std::size_t>(part.w) * static_cast<std::size_t>(part.h));
  const int pitch = part.w * 4;
  if (SDL_RenderReadPixels(sdl, &part, SDL_PIXELFORMAT_ARGB8888, pixels.data(), pitch) != 0 ||
      SDL_UpdateTexture(under.get(), &inUnder, pixels.data(), pitch) != 0) {
    return false;
  }
  SDL_Texture* previous = SDL_GetRenderTarget(sdl);
  SDL_SetRenderTarget(sdl, under.get());
  const SDL_Rect whole{0, 0, d.w, d.h};
  SDL_RenderCopy(sdl, tex, nullptr, &whole);
  SDL_SetRenderTarget(sdl, previous);
  SDL_RenderSetClipRect(sdl, &clip);
  SDL_RenderCopy(sdl, under.get(), &inUnder, &part);
  return true;
}

void Renderer::Impl::applyClip(const std::optional<Rect>& pixels) {
  if (!pixels) {
    SDL_RenderSetClipRect(sdl, passClip && !inSilhouette ? &*passClip : nullptr);
    return;
  }
  const SDL_Rect r{static_cast<int>(pixels->x), static_cast<int>(pixels->y),
                   static_cast<int>(pixels->w), static_cast<int>(pixels->h)};
  SDL_RenderSetClipRect(sdl, &r);
}

}  // namespace kh

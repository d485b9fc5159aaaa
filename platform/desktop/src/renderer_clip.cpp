// The desktop renderer's clipping.

#include "renderer_impl.h"

namespace kh {

using namespace renderer_detail;

// A false result leaves the current target untouched, so the copy still has to be made; true means
// it is finished, even when the clip rectangle hides all of it.
bool Renderer::Impl::copiedUncut(SDL_Texture* tex, const SDL_FRect& dst) {
  if (!software || !targets || SDL_RenderIsClipEnabled(sdl) != SDL_TRUE) return false;
  // The whole pixels the software renderer turns the rectangle into.
  const SDL_Rect d{static_cast<int>(dst.x), static_cast<int>(dst.y), static_cast<int>(dst.w),
                   static_cast<int>(dst.h)};
  int tw = 0, th = 0;
  SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
  // At the texture's own size nothing is stretched, so cutting cannot shift the sampling.
  if (d.w <= 0 || d.h <= 0 || (tw == d.w && th == d.h)) return false;
  SDL_Rect clip{};
  SDL_RenderGetClipRect(sdl, &clip);
  SDL_Rect part{};
  if (SDL_IntersectRect(&d, &clip, &part) != SDL_TRUE) return true;  // nothing inside
  if (SDL_RectEquals(&part, &d) == SDL_TRUE) return false;           // not cut
  if (d.w > kMaxTextureSide || d.h > kMaxTextureSide) return false;
  if (SDL_Texture* whole = stretchedTo(tex, d.w, d.h)) {
    Uint8 r = 255, g = 255, b = 255, a = 255;
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetTextureColorMod(tex, &r, &g, &b);
    SDL_GetTextureAlphaMod(tex, &a);
    SDL_GetTextureBlendMode(tex, &mode);
    // The kept copy holds plain pixels, so the tint, alpha and blend mode that `tex` has now are
    // carried over for each copy.
    SDL_SetTextureColorMod(whole, r, g, b);
    SDL_SetTextureAlphaMod(whole, a);
    SDL_SetTextureBlendMode(whole, mode);
    // The visible part, relative to the copy's corner: with d {10, 20, 100, 50} and clip {60, 0,
    // 200, 200}, part is {60, 20, 50, 50} and this is {50, 0, 50, 50}. Source and destination
    // sizes match, so nothing is scaled.
    const SDL_Rect inWhole{part.x - d.x, part.y - d.y, part.w, part.h};
    SDL_RenderCopy(sdl, whole, &inWhole, &part);
    return true;
  }
  // Grows in each direction and never shrinks: 300 x 100 followed by a need for 200 x 150 gives
  // 300 x 150.
  if (!under || underW < d.w || underH < d.h) {
    const int nw = std::max(d.w, underW), nh = std::max(d.h, underH);
    under.reset(SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, nw, nh));
    underW = under ? nw : 0;
    underH = under ? nh : 0;
    if (!under) return false;
    // Blending with the background happens inside `under`; copying back must replace pixels, or
    // they would be blended twice.
    SDL_SetTextureBlendMode(under.get(), SDL_BLENDMODE_NONE);
  }
  const SDL_Rect inUnder{part.x - d.x, part.y - d.y, part.w, part.h};
  pixels.resize(static_cast<std::size_t>(part.w) * static_cast<std::size_t>(part.h));
  const int pitch = part.w * 4;
  // Read while the current target is still set. Only the visible part is filled in; whatever
  // `under` holds elsewhere is not copied back.
  if (SDL_RenderReadPixels(sdl, &part, SDL_PIXELFORMAT_ARGB8888, pixels.data(), pitch) != 0 ||
      SDL_UpdateTexture(under.get(), &inUnder, pixels.data(), pitch) != 0) {
    return false;
  }
  SDL_Texture* previous = SDL_GetRenderTarget(sdl);
  SDL_SetRenderTarget(sdl, under.get());
  const SDL_Rect whole{0, 0, d.w, d.h};
  SDL_RenderCopy(sdl, tex, nullptr, &whole);
  SDL_SetRenderTarget(sdl, previous);
  // Set again because the change of target can lose it.
  SDL_RenderSetClipRect(sdl, &clip);
  SDL_RenderCopy(sdl, under.get(), &inUnder, &part);
  return true;
}

// The result belongs to `stretched`, so it is good only until its entry is dropped, which a later
// call may do to make room.
SDL_Texture* Renderer::Impl::stretchedTo(SDL_Texture* tex, int w, int h) {
  // Stretched copies beyond this many pixels in all make room by dropping
  // the others.
  constexpr std::size_t kMaxStretchedPixels = std::size_t{2} << 20;
  const std::uintptr_t marked = reinterpret_cast<std::uintptr_t>(SDL_GetTextureUserData(tex));
  const StretchKey key{tex, w, h};
  const std::size_t area = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (const auto it = stretched.find(key); it != stretched.end()) {
    // A texture with no mark has not been stretched yet, so an entry found under its address
    // belongs to an earlier one.
    if (marked != 0 && it->second.mark == marked) {
      it->second.lastUsed = frame;
      return it->second.tex.get();
    }
    stretchedPixels -= area;  // left by a destroyed texture
    stretched.erase(it);
  }
  Uint32 format = 0;
  int access = 0;
  if (SDL_QueryTexture(tex, &format, &access, nullptr, nullptr) != 0) return nullptr;
  // A render target's pixels change: it is stretched each time as before.
  if (access == SDL_TEXTUREACCESS_TARGET || area > kMaxStretchedPixels) return nullptr;
  // Emptying the whole map is enough, since `area` alone is within the limit.
  if (stretchedPixels + area > kMaxStretchedPixels) sweepStretched(true);
  TexturePtr made(SDL_CreateTexture(sdl, format, SDL_TEXTUREACCESS_TARGET, w, h));
  if (!made) return nullptr;
  // The plain stretch: no blending, no tint, nothing cut.
  Uint8 r = 255, g = 255, b = 255, a = 255;
  SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
  SDL_GetTextureColorMod(tex, &r, &g, &b);
  SDL_GetTextureAlphaMod(tex, &a);
  SDL_GetTextureBlendMode(tex, &mode);
  // Neutral settings let one stretch serve whatever tint, alpha or blend mode later copies use.
  SDL_SetTextureColorMod(tex, 255, 255, 255);
  SDL_SetTextureAlphaMod(tex, 255);
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
  SDL_Rect clip{};
  const bool clipped = SDL_RenderIsClipEnabled(sdl) == SDL_TRUE;
  if (clipped) SDL_RenderGetClipRect(sdl, &clip);
  SDL_Texture* previous = SDL_GetRenderTarget(sdl);
  SDL_SetRenderTarget(sdl, made.get());
  // With a clip rectangle left on, part of the kept texture would stay undrawn.
  SDL_RenderSetClipRect(sdl, nullptr);
  const SDL_Rect all{0, 0, w, h};
  const bool ok = SDL_RenderCopy(sdl, tex, nullptr, &all) == 0;
  SDL_SetRenderTarget(sdl, previous);
  SDL_RenderSetClipRect(sdl, clipped ? &clip : nullptr);
  // Put back before the result is checked, so a failed copy also leaves `tex` as it came.
  SDL_SetTextureColorMod(tex, r, g, b);
  SDL_SetTextureAlphaMod(tex, a);
  SDL_SetTextureBlendMode(tex, mode);
  if (!ok) return nullptr;
  // The mark tells this texture from a later one at the same address.
  std::uintptr_t mark = marked;
  // Marks start at 1, leaving 0 for "none". Stretches of one texture to several sizes share its
  // mark.
  if (mark == 0) {
    mark = ++stretchMarks;
    SDL_SetTextureUserData(tex, reinterpret_cast<void*>(mark));
  }
  Stretched& s = stretched[key];
  s = {std::move(made), mark, frame};
  stretchedPixels += area;
  return s.tex.get();
}

void Renderer::Impl::sweepStretched(bool all) {
  for (auto it = stretched.begin(); it != stretched.end();) {
    // Without `all`, an entry last used in frame 10 stays through frame 100 and goes in a sweep at
    // frame 101.
    if (all || frame - it->second.lastUsed > kMaxIdleFrames) {
      stretchedPixels -=
          static_cast<std::size_t>(it->first.w) * static_cast<std::size_t>(it->first.h);
      it = stretched.erase(it);
    } else {
      ++it;
    }
  }
}

// A given rectangle is set as it stands, cut to whole pixels and not intersected with `passClip`;
// without one, the pass clip comes back into force.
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

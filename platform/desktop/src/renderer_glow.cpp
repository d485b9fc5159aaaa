// The desktop renderer's glows.

#include "renderer_impl.h"

namespace kh {

using namespace renderer_detail;

void Renderer::Impl::drawGlow(const DisplayObject& o, const Matrix& m, double alpha) {
  // The silhouette needs a texture to draw into; what it draws is made
  // for the object itself.
  if (!targets || plan.preparing()) return;
  // Laid out on the whole output, so that a pass drawing part of it draws
  // the same pixels there.
  const auto plan = planGlow(o, m, output(), kMaxTextureSide);
  if (!plan) return;
  const Rect& b = plan->area;
  const double reach = plan->blur + 1;
  if (!Rect{b.x - reach, b.y - reach, b.w + 2 * reach, b.h + 2 * reach}.intersects(cull())) {
    return;
  }
  const int bw = static_cast<int>(b.w), bh = static_cast<int>(b.h);
  if (!ensureScratch(bw, bh)) return;

  Uint8 dr = 0, dg = 0, db = 0, da = 0;
  SDL_BlendMode drawMode = SDL_BLENDMODE_NONE;
  SDL_GetRenderDrawColor(sdl, &dr, &dg, &db, &da);
  SDL_GetRenderDrawBlendMode(sdl, &drawMode);
  SDL_Texture* previous = SDL_GetRenderTarget(sdl);
  // Changing targets drops the clip rectangle.
  SDL_Rect clip{};
  const bool clipped = SDL_RenderIsClipEnabled(sdl) == SDL_TRUE;
  if (clipped) SDL_RenderGetClipRect(sdl, &clip);

  SDL_SetRenderTarget(sdl, scratch.get());
  SDL_RenderSetClipRect(sdl, nullptr);
  const SDL_Rect area{0, 0, bw, bh};
  SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(sdl, 0, 0, 0, 0);
  SDL_RenderFillRect(sdl, &area);
  inSilhouette = true;
  drawSilhouette(o, m, b);
  inSilhouette = false;
  // Adding white saturates the colour and leaves alpha alone: a white
  // silhouette that the tint below colours.
  SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_ADD);
  SDL_SetRenderDrawColor(sdl, 255, 255, 255, 255);
  SDL_RenderFillRect(sdl, &area);
  SDL_SetRenderTarget(sdl, previous);
  SDL_RenderSetClipRect(sdl, clipped ? &clip : nullptr);
  SDL_SetRenderDrawColor(sdl, dr, dg, db, da);
  SDL_SetRenderDrawBlendMode(sdl, drawMode);

  const Glow& g = *o.glow;
  const Color tint{g.color.r, g.color.g, g.color.b, toByte(plan->each * alpha)};
  SDL_SetTextureColorMod(scratch.get(), tint.r, tint.g, tint.b);
  SDL_SetTextureAlphaMod(scratch.get(), tint.a);
  SDL_SetTextureBlendMode(scratch.get(), SDL_BLENDMODE_BLEND);
  const auto copyAt = [&](double dx, double dy) {
    const SDL_FRect dst{static_cast<float>(b.x + dx), static_cast<float>(b.y + dy),
                        static_cast<float>(bw), static_cast<float>(bh)};
    SDL_RenderCopyF(sdl, scratch.get(), &area, &dst);
  };
  copyAt(0, 0);
  for (int r = 1; r <= plan->rings; ++r) {
    const double radius = plan->blur * r / plan->rings;
    for (int d = 0; d < kGlowDirections; ++d) {
      const double a = (d + (r % 2) * 0.5) * 2 * 3.14159265358979323846 / kGlowDirections;
      copyAt(radius * std::cos(a), radius * std::sin(a));
    }
  }
}

bool Renderer::Impl::ensureScratch(int w, int h) {
  if (scratch && scratchW >= w && scratchH >= h) return true;
  const int nw = std::max(w, scratchW), nh = std::max(h, scratchH);
  scratch.reset(SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, nw, nh));
  if (!scratch) {
    warn(std::string("glow texture not created: ") + SDL_GetError());
    targets = false;
    scratchW = scratchH = 0;
    return false;
  }
  scratchW = nw;
  scratchH = nh;
  return true;
}

}  // namespace kh

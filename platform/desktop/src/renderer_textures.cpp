// The desktop renderer's texture cache and how textures are drawn.

#include "renderer_impl.h"

namespace kh {

using namespace renderer_detail;

namespace renderer_detail {

std::optional<Placed> decompose(const Matrix& m) {
  const auto axes = matrixAxes(m);
  if (!axes) return std::nullopt;
  Placed p;
  p.sx = axes->x;
  p.sy = axes->y;
  const double ylen = std::hypot(m.c, m.d);
  p.skewed = std::abs(m.a * m.c + m.b * m.d) > 1e-6 * p.sx * ylen;
  p.angle = std::atan2(m.b, m.a) * 180.0 / 3.14159265358979323846;
  if (std::abs(p.angle) < 1e-7) p.angle = 0;
  return p;
}

}  // namespace renderer_detail

void Renderer::Impl::sweep() {
  const auto stale = [&](std::uint64_t used) { return frame - used > kMaxIdleFrames; };
  sweepStretched(false);
  for (auto it = svgCache.begin(); it != svgCache.end();) {
    auto& sizes = it->second.sizes;
    sizes.erase(std::remove_if(sizes.begin(), sizes.end(),
                               [&](const Cached& c) { return stale(c.lastUsed); }),
                sizes.end());
    if (stale(it->second.lastUsed)) {
      it = svgCache.erase(it);
      contentOf.clear();  // made again as drawings are met
    } else {
      ++it;
    }
  }
  for (auto it = emojiCache.begin(); it != emojiCache.end();) {
    auto& sizes = it->second;
    sizes.erase(std::remove_if(sizes.begin(), sizes.end(),
                               [&](const Cached& c) { return stale(c.lastUsed); }),
                sizes.end());
    it = sizes.empty() ? emojiCache.erase(it) : std::next(it);
  }
  // Many fresh texts at once: keep only the ones of the last couple of frames.
  const std::uint64_t textIdle = textCache.size() > kTextSweepAt ? 2 : kMaxIdleFrames;
  for (auto it = textCache.begin(); it != textCache.end();) {
    if (frame - it->second.lastUsed > textIdle) {
      textLocal.erase(it->second.digest);
      it = textCache.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t Renderer::Impl::count() const {
  std::size_t n = textCache.size();
  for (const auto& [key, r] : svgCache) n += r.sizes.size();
  for (const auto& [key, sizes] : emojiCache) n += sizes.size();
  return n;
}

TexturePtr Renderer::Impl::upload(SDL_Surface* s) {
  if (!s) return nullptr;
  TexturePtr t(SDL_CreateTextureFromSurface(sdl, s));
  if (t) {
    SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t.get(), SDL_ScaleModeLinear);
  }
  return t;
}

void Renderer::Impl::drawQuad(SDL_Texture* tex, const Rect& local, const Matrix& m, Color mod) {
  struct V {
    double x, y, u, v;
  };
  std::vector<V> poly;
  for (auto [lx, ly, u, v] :
       {std::array{local.x, local.y, 0.0, 0.0}, std::array{local.right(), local.y, 1.0, 0.0},
        std::array{local.right(), local.bottom(), 1.0, 1.0},
        std::array{local.x, local.bottom(), 0.0, 1.0}}) {
    const Point q = m.apply(Point{lx, ly});
    poly.push_back({q.x, q.y, u, v});
  }
  // Clip against each side of the whole output (what is drawn of it is cut
  // by the renderer's clip rectangle), so the triangles are the same
  // whichever part of the output a pass draws.
  const Rect& cull = this->output();
  const double edges[4] = {cull.x, cull.y, cull.right(), cull.bottom()};
  for (int side = 0; side < 4 && !poly.empty(); ++side) {
    const auto inside = [&](const V& a) {
      switch (side) {
        case 0:
          return a.x >= edges[0];
        case 1:
          return a.y >= edges[1];
        case 2:
          return a.x <= edges[2];
        default:
          return a.y <= edges[3];
      }
    };
    const auto cut = [&](const V& a, const V& b) {
      const double t =
          side % 2 == 0 ? (edges[side] - a.x) / (b.x - a.x) : (edges[side] - a.y) / (b.y - a.y);
      return V{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.u + t * (b.u - a.u),
               a.v + t * (b.v - a.v)};
    };
    std::vector<V> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const V& a = poly[i];
      const V& b = poly[(i + 1) % poly.size()];
      if (inside(a)) out.push_back(a);
      if (inside(a) != inside(b)) out.push_back(cut(a, b));
    }
    poly = std::move(out);
  }
  if (poly.size() < 3) return;
  // A fan around the centre: no two triangles make an axis-aligned
  // rectangle, which a software renderer would turn back into a blit.
  V centre{0, 0, 0, 0};
  for (const V& a : poly) {
    centre = {centre.x + a.x, centre.y + a.y, centre.u + a.u, centre.v + a.v};
  }
  const double n = static_cast<double>(poly.size());
  centre = {centre.x / n, centre.y / n, centre.u / n, centre.v / n};
  // The software rasteriser overflows on triangles whose area times the
  // texture size is large: split those into quarters until they are small.
  int tw = 0, th = 0;
  SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
  const double texSide = std::max(tw, th);
  std::vector<SDL_Vertex> verts;
  const auto emit = [&](const auto& self, const V& a, const V& b, const V& c, int depth) -> void {
    const double area2 = std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    if (software && depth < 8 && area2 * texSide > static_cast<double>(1 << 27)) {
      const auto mid = [](const V& p, const V& q) {
        return V{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.u + q.u) / 2, (p.v + q.v) / 2};
      };
      const V ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
      self(self, a, ab, ca, depth + 1);
      self(self, ab, b, bc, depth + 1);
      self(self, ca, bc, c, depth + 1);
      self(self, ab, bc, ca, depth + 1);
      return;
    }
    for (const V* p : {&a, &b, &c}) {
      verts.push_back({{static_cast<float>(p->x), static_cast<float>(p->y)},
                       {mod.r, mod.g, mod.b, mod.a},
                       {static_cast<float>(p->u), static_cast<float>(p->v)}});
    }
  };
  for (std::size_t i = 0; i < poly.size(); ++i) {
    emit(emit, centre, poly[i], poly[(i + 1) % poly.size()], 0);
  }
  SDL_SetTextureColorMod(tex, 255, 255, 255);
  SDL_SetTextureAlphaMod(tex, 255);
  SDL_RenderGeometry(sdl, tex, verts.data(), static_cast<int>(verts.size()), nullptr, 0);
}

void Renderer::Impl::blit(SDL_Texture* tex, const Rect& local, const Matrix& m, Color mod) {
  const auto p = decompose(m);
  if (!p) return;
  // Rotated blits cannot shear: shears go through triangles. So do blits
  // far larger than the output, which a software renderer would stage in a
  // copy the size of the destination.
  const double reach = 2 * std::max({output().w, output().h, 64.0});
  if (p->skewed || p->sx * local.w > reach || std::abs(p->sy) * local.h > reach) {
    drawQuad(tex, local, m, mod);
    return;
  }
  SDL_SetTextureColorMod(tex, mod.r, mod.g, mod.b);
  SDL_SetTextureAlphaMod(tex, mod.a);
  const Point origin = m.apply(Point{local.x, local.y});
  const auto w = static_cast<float>(p->sx * local.w);
  const auto h = static_cast<float>(std::abs(p->sy) * local.h);
  if (p->sy > 0 && p->angle == 0) {
    const SDL_FRect dst{static_cast<float>(origin.x), static_cast<float>(origin.y), w, h};
    if (!copiedUncut(tex, dst)) SDL_RenderCopyF(sdl, tex, nullptr, &dst);
    return;
  }
  // Rotate about the corner that `local`'s origin maps to. A mirrored y axis
  // is a vertical flip of the rectangle hanging above that corner.
  const bool mirrored = p->sy < 0;
  const SDL_FRect dst{static_cast<float>(origin.x),
                      static_cast<float>(mirrored ? origin.y - h : origin.y), w, h};
  const SDL_FPoint pivot{0, mirrored ? h : 0};
  SDL_RenderCopyExF(sdl, tex, nullptr, &dst, p->angle, &pivot,
                    mirrored ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE);
}

}  // namespace kh

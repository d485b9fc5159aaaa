// The desktop renderer's SVG rasters: made here or on the raster threads.

#include "renderer_impl.h"

namespace kh {

using namespace renderer_detail;

namespace renderer_detail {

// Turns SVG documents into textures and draws them, reusing rasters by content and size. drawSvg
// derives a pixel size from the matrix and looks in svgCache; on a miss it queues a job for the
// raster threads while a frame is being prepared, or else rasterises on the spot. takeRasters
// uploads finished jobs into the same cache, where a later drawSvg finds them. A failure is kept
// on the document's entry, which stops further tries for as long as that entry lasts.
SvgRaster rasteriseSvg(const std::string& doc, int w, int h, const Rect& local, SvgFit fit) {
  SvgRaster out;
  const auto sized = sizedSvgDocument(doc, w, h, local, fit);
  if (!sized) {
    out.error = "not an SVG document (no <svg> element)";
    return out;
  }
  // The stream reads the string's memory in place, so sized has to outlive the load.
  SDL_RWops* rw = SDL_RWFromConstMem(sized->data(), static_cast<int>(sized->size()));
  out.surface.reset(rw ? IMG_LoadSizedSVG_RW(rw, 0, 0) : nullptr);
  if (rw) SDL_RWclose(rw);
  if (!out.surface)
    out.error = std::string("the SVG document could not be drawn: ") + IMG_GetError();
  return out;
}

}  // namespace renderer_detail

void Renderer::Impl::takeRasters() {
  if (!workers) return;
  for (RasterWorkers::Done& d : workers->take()) {
    const auto it = svgCache.find(d.job.key);
    // The entry may have been swept, or taken over by another document, while the job ran; its
    // raster is then dropped.
    if (it == svgCache.end() || it->second.doc != d.job.doc) continue;
    SvgRasters& r = it->second;
    Cached c;
    if (d.raster.surface) {
      c.tex = upload(d.raster.surface.get());
      if (!c.tex) d.raster.error = std::string("texture not created: ") + SDL_GetError();
    }
    if (!c.tex) {
      warn(d.job.what + ": " + d.raster.error);
      r.failed = true;
      continue;
    }
    c.w = d.job.w;
    c.h = d.job.h;
    c.local = d.job.local;
    c.owner = d.job.owner;
    // Counts as used now, so that a sweep does not drop it before its first drawing.
    c.lastUsed = frame;
    r.sizes.push_back(std::move(c));
  }
}

void Renderer::Impl::drawSvg(const Graphic& g, const void* key, const std::string& doc,
                             const Rect& local, const Matrix& m, double alpha, SvgFit fit) {
  if (local.empty() || !m.apply(local).intersects(output())) return;
  // Outside the part being drawn, the raster is only marked as in use, by
  // the walk that marks (see markingWalk).
  const bool drawn = visibleOnOutput(local, m);
  if (!drawn && !markingWalk) return;
  const auto p = decompose(m);
  if (!p) return;
  // The y scale is taken as a length because p->sy is negative for mirrored drawings.
  const double sx = p->sx, sy = std::hypot(m.c, m.d);
  double pw = std::max(1.0, local.w * sx), ph = std::max(1.0, local.h * sy);
  // One factor for both sides keeps the proportions: with a limit of 4000, 8000 by 2000 becomes
  // 4000 by 1000.
  const double shrink = std::min({1.0, maxRaster / pw, maxRaster / ph});
  pw *= shrink;
  ph *= shrink;

  if (!drawn) {
    const auto it = svgCache.find(contentKey(key, doc, local, fit));
    if (it == svgCache.end() || it->second.doc != doc) return;
    it->second.lastUsed = frame;
    for (auto& c : it->second.sizes) {
      if (near(c.w, pw) && near(c.h, ph)) c.lastUsed = frame;
    }
    return;
  }
  bool sameDoc = false;  // the entry's document was just found to be this one
  const std::uint64_t content = contentKey(key, doc, local, fit, &sameDoc);
  SvgRasters& r = svgCache[content];
  // Fills a new entry, and also replaces one whose different document has the same hash, so that
  // its rasters are not drawn for this one.
  if (!sameDoc && r.doc != doc) r = SvgRasters{doc, false, {}, 0};
  r.lastUsed = frame;
  if (r.failed) return;
  Cached* hit = nullptr;
  // Its own raster of about this size, or one another drawing of the same
  // document has at exactly this size (the same pixels it would make).
  const int wantW = static_cast<int>(std::lround(pw)), wantH = static_cast<int>(std::lround(ph));
  for (auto& c : r.sizes) {
    if (c.owner == key && near(c.w, pw) && near(c.h, ph)) {
      hit = &c;
      break;
    }
  }
  for (auto& c : r.sizes) {
    if (!hit && c.w == wantW && c.h == wantH) hit = &c;
  }
  if (!hit && workers && plan.preparing()) {
    // Made on a worker; the frame waits for it.
    if (!workers->awaited(content, pw, ph, key)) {
      workers->submit({content, doc, wantW, wantH, local, fit, key, describeGraphic(g)});
    }
    awaitingRasters = true;
    return;
  }
  if (!hit) {
    if (!plan.mayMake()) return;
    Cached c = rasterise(doc, wantW, wantH, local, fit, g);
    if (!c.tex) {
      r.failed = true;
      return;
    }
    c.owner = key;
    r.sizes.push_back(std::move(c));
    // Taken only after the push_back, which may move the elements.
    hit = &r.sizes.back();
  }
  hit->lastUsed = frame;
  if (plan.preparing()) return;
  blit(hit->tex.get(), local, m, white(alpha));
}

std::uint64_t Renderer::Impl::contentKey(const void* drawing, const std::string& doc,
                                         const Rect& local, SvgFit fit, bool* sameDoc) {
  const auto known = contentOf.find(drawing);
  if (known != contentOf.end()) {
    const auto r = svgCache.find(known->second);
    if (r == svgCache.end()) return known->second;
    // Only the document is compared here, so a drawing's address must keep the same box and fit
    // while its document stays the same.
    if (r->second.doc == doc) {
      if (sameDoc) *sameDoc = true;
      return known->second;
    }
  }
  std::uint64_t h = std::hash<std::string>{}(doc);
  // The box and fit are part of the hash, so one document shown in two boxes gets two entries.
  for (double v : {local.x, local.y, local.w, local.h, fit == SvgFit::Stretch ? 1.0 : 2.0}) {
    h = (h ^ std::hash<double>{}(v)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  contentOf[drawing] = h;
  return h;
}

Cached Renderer::Impl::rasterise(const std::string& doc, int pw, int ph, const Rect& local,
                                 SvgFit fit, const Graphic& g) {
  Cached c;
  const SvgRaster raster = rasteriseSvg(doc, pw, ph, local, fit);
  if (!raster.surface) {
    warn(describeGraphic(g) + ": " + raster.error);
    // The null texture is what tells drawSvg to mark the entry as failed.
    return c;
  }
  c.tex = upload(raster.surface.get());
  if (!c.tex) {
    warn(describeGraphic(g) + ": texture not created: " + SDL_GetError());
    return c;
  }
  c.w = pw;
  c.h = ph;
  c.local = local;
  return c;
}

}  // namespace kh

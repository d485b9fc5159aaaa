#include "kh/platform/desktop/renderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "kh/platform/desktop/media_init.h"
#include "kh/platform/render/damage.h"
#include "kh/platform/render/draw_walk.h"
#include "kh/platform/render/svg_document.h"
#include "kh/platform/render/text_layout.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/stage.h"
#include "kh/platform/runtime/utf8.h"

namespace kh {

namespace {

constexpr const char* kEmojiFontPath = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
// The emoji font is a bitmap font with one strike; it only opens at this size.
constexpr int kEmojiPointSize = 109;

// A cache entry not drawn for this many frames is dropped; the cache is swept
// every kSweepEvery frames.
constexpr std::uint64_t kMaxIdleFrames = 90;
constexpr std::uint64_t kSweepEvery = 30;
// Too many texts waiting for the sweep (a counter changing every frame)
// triggers an early one.
constexpr std::size_t kTextSweepAt = 256;
// A raster within this relative size of the wanted one is reused, stretched.
constexpr double kSizeTolerance = 0.03;
constexpr int kMaxTextureSide = 4096;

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
  return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

struct TextureDeleter {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;
struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;
struct FontDeleter {
  void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
using FontPtr = std::unique_ptr<TTF_Font, FontDeleter>;

// A rendered texture and the local rectangle it covers.
struct Cached {
  TexturePtr tex;
  int w{0};
  int h{0};
  Rect local;
  std::uint64_t lastUsed{0};
  std::uint64_t digest{0};     // a text's key in the bounds table
  const void* owner{nullptr};  // the drawing a picture's raster was made for
};

// Rasters of one SVG document at the sizes it is currently drawn at. The
// document text is kept to notice a different drawing at a reused address.
struct SvgRasters {
  std::string doc;
  bool failed{false};
  std::vector<Cached> sizes;
  std::uint64_t lastUsed{0};
};

bool near(int have, double want) {
  return std::abs(static_cast<double>(have) / want - 1.0) <= kSizeTolerance;
}

Uint8 toByte(double v) { return static_cast<Uint8>(std::clamp(std::lround(v * 255.0), 0L, 255L)); }

// Code points that modify the glyph before them rather than stand alone.
bool isJoining(char32_t cp) {
  return cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
         (cp >= 0xE0020 && cp <= 0xE007F) || cp == 0x20E3;
}

// --- surfaces ----------------------------------------------------------------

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

// Resamples an ARGB surface to w x h: area averaging (in premultiplied
// alpha) when shrinking, bilinear when growing.
SurfacePtr resample(SDL_Surface* src, int w, int h) {
  SurfacePtr dst = newSurface(w, h);
  if (!dst || !src) return dst;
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

// Copies `src` into `dst` at x, y, replacing the pixels (no blending: runs
// of a line sit side by side on a transparent surface).
void place(SDL_Surface* src, SDL_Surface* dst, int x, int y) {
  if (!src) return;
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  SDL_Rect r{x, y, src->w, src->h};
  SDL_BlitSurface(src, nullptr, dst, &r);
}

// --- SVG rasters -----------------------------------------------------------------

// An SVG document drawn at w x h pixels: a surface, or why there is none.
struct SvgRaster {
  SurfacePtr surface;
  std::string error;
};

SvgRaster rasteriseSvg(const std::string& doc, int w, int h, const Rect& local, SvgFit fit) {
  SvgRaster out;
  const auto sized = sizedSvgDocument(doc, w, h, local, fit);
  if (!sized) {
    out.error = "not an SVG document (no <svg> element)";
    return out;
  }
  SDL_RWops* rw = SDL_RWFromConstMem(sized->data(), static_cast<int>(sized->size()));
  out.surface.reset(rw ? IMG_LoadSizedSVG_RW(rw, 0, 0) : nullptr);
  if (rw) SDL_RWclose(rw);
  if (!out.surface)
    out.error = std::string("the SVG document could not be drawn: ") + IMG_GetError();
  return out;
}

// Threads that draw SVG documents to surfaces, so that a large drawing costs
// the main loop no turn of its own: the main thread hands over a document
// and takes back the surface (textures are made on the main thread). `wake`
// is called on a worker thread whenever a raster is done.
class RasterWorkers {
 public:
  struct Job {
    std::uint64_t key{0};  // the document's entry in the raster cache
    std::string doc;
    int w{0};
    int h{0};
    Rect local;
    SvgFit fit{SvgFit::Stretch};
    const void* owner{nullptr};
    std::string what;  // names the graphic in a warning
  };
  struct Done {
    Job job;
    SvgRaster raster;
  };

  RasterWorkers(int threads, std::function<void()> wake) : wake_(std::move(wake)) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  }
  ~RasterWorkers() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  RasterWorkers(const RasterWorkers&) = delete;
  RasterWorkers& operator=(const RasterWorkers&) = delete;

  void submit(Job job) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      pending_.push_back({job.key, job.w, job.h, job.owner});
      queue_.push_back(std::move(job));
    }
    ready_.notify_one();
  }
  // Whether a raster of the document `key` is under way that a drawing
  // `owner` wanting about w x h pixels would take (as the cache would).
  [[nodiscard]] bool awaited(std::uint64_t key, double w, double h, const void* owner) const {
    const int wantW = static_cast<int>(std::lround(w)), wantH = static_cast<int>(std::lround(h));
    return std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) {
      return p.key == key &&
             ((p.owner == owner && near(p.w, w) && near(p.h, h)) || (p.w == wantW && p.h == wantH));
    });
  }
  // The rasters done since the last call, in the order they were asked for.
  std::vector<Done> take() {
    std::vector<Done> out;
    const std::lock_guard<std::mutex> lock(mutex_);
    out.swap(done_);
    for (const Done& d : out) {
      const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
        return p.key == d.job.key && p.w == d.job.w && p.h == d.job.h && p.owner == d.job.owner;
      });
      if (it != pending_.end()) pending_.erase(it);
    }
    return out;
  }
  // Rasters asked for and not yet taken.
  [[nodiscard]] bool busy() const { return !pending_.empty(); }
  // Forgets what is asked for (the cache was emptied): rasters under way are
  // dropped when done.
  void forget() {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
    done_.clear();
    pending_.clear();
    ++generation_;
  }

 private:
  struct Pending {
    std::uint64_t key;
    int w;
    int h;
    const void* owner;
  };

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      Job job = std::move(queue_.front());
      queue_.pop_front();
      const std::uint64_t generation = generation_;
      lock.unlock();
      SvgRaster raster = rasteriseSvg(job.doc, job.w, job.h, job.local, job.fit);
      lock.lock();
      if (generation != generation_) continue;
      done_.push_back({std::move(job), std::move(raster)});
      if (wake_) {
        lock.unlock();
        wake_();
        lock.lock();
      }
    }
  }

  std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> queue_;
  std::vector<Done> done_;
  std::vector<Pending> pending_;  // main thread only
  std::uint64_t generation_{0};
  bool stopping_{false};
  std::vector<std::thread> threads_;  // last: they stop before the rest goes
};

// --- matrices ------------------------------------------------------------------

// What `m` does to a rectangle, in the terms a rotated blit understands.
struct Placed {
  bool skewed{false};
  double sx{0};     // length of the x axis
  double sy{0};     // signed length of the y axis (negative: mirrored)
  double angle{0};  // degrees, clockwise on screen
};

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

}  // namespace

// --- the renderer ------------------------------------------------------------------

struct Renderer::Impl : DrawWalk {
  explicit Impl(SDL_Renderer* r) : sdl(r) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(sdl, &info) == 0) {
      targets = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
      software = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    }
    if (!media.ok()) warn(media.error());
  }

  MediaInit media;  // first member to start, last to stop: fonts close before it
  SDL_Renderer* sdl;
  bool targets{false};
  bool software{false};
  Rect viewRect{0, 0, Stage::kWidth, Stage::kHeight};
  int maxRaster{kMaxTextureSide};
  std::uint64_t frame{0};
  std::vector<std::string> warningList;

  std::array<FontPtr, 5> fonts;
  std::array<bool, 5> fontTried{};
  std::array<int, 5> fontSize{};
  FontPtr emojiFont;
  bool emojiTried{false};

  // Rasters by drawing content: shapes of the same document share them.
  std::unordered_map<std::uint64_t, SvgRasters> svgCache;
  std::unordered_map<const void*, std::uint64_t> contentOf;  // a drawing's key in svgCache
  std::unordered_map<std::string, std::vector<Cached>> emojiCache;
  std::unordered_map<std::string, Cached> textCache;
  std::unordered_map<std::uint64_t, Rect> textLocal;  // what the cached texts cover
  // What drawChanges draws; making rasters is spread over its calls when
  // given a budget.
  ChangePlan plan{[] {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }};
  double budgetMs{0};
  TexturePtr scratch;  // silhouettes for glows
  TexturePtr under;    // stretched copies cut by the clip rectangle, made uncut
  int underW{0};
  int underH{0};
  std::vector<Uint32> pixels;
  int scratchW{0};
  int scratchH{0};
  // Where new SVG rasters are made when they are not made on this thread;
  // last, so that its threads stop before anything they might report to.
  std::unique_ptr<RasterWorkers> workers;
  bool awaitingRasters{false};  // the pass asked the workers for a raster

  void warn(const std::string& message) {
    if (std::find(warningList.begin(), warningList.end(), message) != warningList.end()) return;
    warningList.push_back(message);
    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "%s", message.c_str());
  }

  // --- frames ---------------------------------------------------------------------

  Matrix beginFrame() {
    ++frame;
    int ow = 0, oh = 0;
    if (SDL_Texture* target = SDL_GetRenderTarget(sdl)) {
      SDL_QueryTexture(target, nullptr, nullptr, &ow, &oh);
    } else {
      SDL_GetRendererOutputSize(sdl, &ow, &oh);
    }
    setOutput({0, 0, static_cast<double>(ow), static_cast<double>(oh)});
    // Rasters beyond twice the output's size would mostly lie off screen.
    maxRaster = std::clamp(2 * std::max(ow, oh), 512, kMaxTextureSide);
    if (viewRect.empty()) return {0, 0, 0, 0, 0, 0};
    const double sx = ow / viewRect.w, sy = oh / viewRect.h;
    return {sx, 0, 0, sy, -viewRect.x * sx, -viewRect.y * sy};
  }

  [[nodiscard]] bool sweepDue() const {
    return frame % kSweepEvery == 0 || textCache.size() > kTextSweepAt;
  }
  // The focus ring and the reveal's sparkles, above everything.
  void drawMarks(const std::vector<OverlayMark>& marks, const Matrix& toOutput) {
    if (marks.empty()) return;
    SDL_BlendMode previous;
    SDL_GetRenderDrawBlendMode(sdl, &previous);
    SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
    for (const OverlayMark& m : marks) {
      const Rect r = toOutput.apply(m.rect);
      const auto a = static_cast<Uint8>(std::lround(255 * std::clamp(m.alpha, 0.0, 1.0)));
      if (m.kind == OverlayMark::Kind::Ring) {
        band(r, kRingDarkPx, kRingDark, a);
        band({r.x + kRingDarkPx, r.y + kRingDarkPx, r.w - 2 * kRingDarkPx, r.h - 2 * kRingDarkPx},
             kRingLightPx, kRingLight, a);
        continue;
      }
      const std::vector<Point> outline = sparkleOutline(r);
      const Point c = r.center();
      std::vector<SDL_Vertex> verts;
      const SDL_Color col{kSparkle.r, kSparkle.g, kSparkle.b, a};
      for (std::size_t i = 0; i < outline.size(); ++i) {
        for (const Point& p : {c, outline[i], outline[(i + 1) % outline.size()]}) {
          verts.push_back({{static_cast<float>(p.x), static_cast<float>(p.y)}, col, {0, 0}});
        }
      }
      SDL_RenderGeometry(sdl, nullptr, verts.data(), static_cast<int>(verts.size()), nullptr, 0);
    }
    SDL_SetRenderDrawBlendMode(sdl, previous);
  }

  // A frame `px` output pixels wide just inside `r`.
  void band(const Rect& r, double px, Color c, Uint8 alpha) {
    SDL_SetRenderDrawColor(sdl, c.r, c.g, c.b, alpha);
    const auto f = [](double v) { return static_cast<float>(v); };
    const SDL_FRect sides[4] = {{f(r.x), f(r.y), f(r.w), f(px)},
                                {f(r.x), f(r.bottom() - px), f(r.w), f(px)},
                                {f(r.x), f(r.y + px), f(px), f(r.h - 2 * px)},
                                {f(r.right() - px), f(r.y + px), f(px), f(r.h - 2 * px)}};
    SDL_RenderFillRectsF(sdl, sides, 4);
  }

  void endFrame() {
    if (sweepDue()) sweep();
  }

  // Textures for the rasters the workers finished, in their cache entries
  // (unless the drawing went or changed meanwhile).
  void takeRasters() {
    if (!workers) return;
    for (RasterWorkers::Done& d : workers->take()) {
      const auto it = svgCache.find(d.job.key);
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
      c.lastUsed = frame;
      r.sizes.push_back(std::move(c));
    }
  }

  // Draws the parts of the output that changed since the last call.
  std::vector<Rect> drawChanges(const DisplayObject* root, const std::vector<OverlayMark>& marks,
                                const Matrix& toOutput, Color ground) {
    takeRasters();
    ChangePlan::Frame f = plan.next(surveyFrame(root, marks, toOutput), output());
    std::vector<Rect>& rects = f.rects;
    if ((budgetMs > 0 || workers) && f.mayWait && root && !rects.empty()) {
      // Rasters first, within the budget or on the raster threads; the frame
      // waits for the rest.
      plan.beginPreparing(budgetMs);
      awaitingRasters = false;
      for (const Rect& r : rects) {
        setCull(r);
        drawTree(*root, toOutput, 1.0, Pass::Normal);
        if (plan.ranOut()) break;
      }
      plan.endPreparing();
      setCull(output());
      if (plan.ranOut() || awaitingRasters) {
        plan.wait(std::move(rects));
        return {};
      }
    }
    Uint8 dr = 0, dg = 0, db = 0, da = 0;
    SDL_BlendMode drawMode = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawColor(sdl, &dr, &dg, &db, &da);
    SDL_GetRenderDrawBlendMode(sdl, &drawMode);
    for (const Rect& r : rects) {
      const SDL_Rect clip{static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                          static_cast<int>(r.h)};
      SDL_RenderSetClipRect(sdl, &clip);
      passClip = clip;
      SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
      SDL_SetRenderDrawColor(sdl, ground.r, ground.g, ground.b, ground.a);
      SDL_RenderFillRect(sdl, &clip);
      setCull(r);
      if (root) drawTree(*root, toOutput, 1.0, Pass::Normal);
      SDL_RenderSetClipRect(sdl, &clip);  // the pass's own area, whatever clips did
      drawMarks(marks, toOutput);
    }
    SDL_RenderSetClipRect(sdl, nullptr);
    passClip.reset();
    SDL_SetRenderDrawColor(sdl, dr, dg, db, da);
    SDL_SetRenderDrawBlendMode(sdl, drawMode);
    // What stays on the output without being drawn again is still in use:
    // a walk that draws nothing marks it before the cache is swept.
    const bool wholeDrawn = rects.size() == 1 && rects.front() == output();
    if (root && sweepDue() && !wholeDrawn) {
      setCull({});
      drawTree(*root, toOutput, 1.0, Pass::Normal);
    }
    setCull(output());
    return rects;
  }

  void sweep() {
    const auto stale = [&](std::uint64_t used) { return frame - used > kMaxIdleFrames; };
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

  std::size_t count() const {
    std::size_t n = textCache.size();
    for (const auto& [key, r] : svgCache) n += r.sizes.size();
    for (const auto& [key, sizes] : emojiCache) n += sizes.size();
    return n;
  }

  // --- textures -------------------------------------------------------------------

  TexturePtr upload(SDL_Surface* s) {
    if (!s) return nullptr;
    TexturePtr t(SDL_CreateTextureFromSurface(sdl, s));
    if (t) {
      SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_BLEND);
      SDL_SetTextureScaleMode(t.get(), SDL_ScaleModeLinear);
    }
    return t;
  }

  // Draws `tex` as textured triangles: the quad `local` maps to, clipped to
  // what can be seen first, so any shear or size works.
  void drawQuad(SDL_Texture* tex, const Rect& local, const Matrix& m, Color mod) {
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

  // Draws `tex` so that it covers `local`, transformed by `m`.
  void blit(SDL_Texture* tex, const Rect& local, const Matrix& m, Color mod) {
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

  // A software renderer stretches a copy cut by the clip rectangle from the
  // part of the texture left after cutting, which samples it a fraction of a
  // pixel away from an uncut copy. Drawing part of the output must give the
  // same pixels as drawing all of it, so such a copy is made uncut onto a
  // texture holding the pixels under it, and the part inside the clip
  // rectangle is put back. Returns whether it did.
  bool copiedUncut(SDL_Texture* tex, const SDL_FRect& dst) {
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
      under.reset(
          SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, nw, nh));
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

  static Color white(double alpha) { return {255, 255, 255, toByte(alpha)}; }

  // The clip of the pass being drawn (a changed area), and whether a glow's
  // silhouette is being drawn: its surface has no pass clip.
  std::optional<SDL_Rect> passClip;
  bool inSilhouette{false};

  void applyClip(const std::optional<Rect>& pixels) override {
    if (!pixels) {
      SDL_RenderSetClipRect(sdl, passClip && !inSilhouette ? &*passClip : nullptr);
      return;
    }
    const SDL_Rect r{static_cast<int>(pixels->x), static_cast<int>(pixels->y),
                     static_cast<int>(pixels->w), static_cast<int>(pixels->h)};
    SDL_RenderSetClipRect(sdl, &r);
  }

  // --- SVG --------------------------------------------------------------------------

  void drawSvg(const Graphic& g, const void* key, const std::string& doc, const Rect& local,
               const Matrix& m, double alpha, SvgFit fit) override {
    if (local.empty() || !m.apply(local).intersects(output())) return;
    const auto p = decompose(m);
    if (!p) return;
    // Outside the part being drawn, the raster is only marked as in use.
    const bool drawn = visibleOnOutput(local, m);
    const double sx = p->sx, sy = std::hypot(m.c, m.d);
    double pw = std::max(1.0, local.w * sx), ph = std::max(1.0, local.h * sy);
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
    const std::uint64_t content = contentKey(key, doc, local, fit);
    SvgRasters& r = svgCache[content];
    if (r.doc != doc) r = SvgRasters{doc, false, {}, 0};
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
      hit = &r.sizes.back();
    }
    hit->lastUsed = frame;
    if (plan.preparing()) return;
    blit(hit->tex.get(), local, m, white(alpha));
  }

  // The key of a drawing's rasters: its document and how it fills `local`.
  // Worked out once per drawing (and again should another drawing come to
  // have its address).
  std::uint64_t contentKey(const void* drawing, const std::string& doc, const Rect& local,
                           SvgFit fit) {
    const auto known = contentOf.find(drawing);
    if (known != contentOf.end()) {
      const auto r = svgCache.find(known->second);
      if (r == svgCache.end() || r->second.doc == doc) return known->second;
    }
    std::uint64_t h = std::hash<std::string>{}(doc);
    for (double v : {local.x, local.y, local.w, local.h, fit == SvgFit::Stretch ? 1.0 : 2.0}) {
      h = (h ^ std::hash<double>{}(v)) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 29;
    }
    contentOf[drawing] = h;
    return h;
  }

  Cached rasterise(const std::string& doc, int pw, int ph, const Rect& local, SvgFit fit,
                   const Graphic& g) {
    Cached c;
    const SvgRaster raster = rasteriseSvg(doc, pw, ph, local, fit);
    if (!raster.surface) {
      warn(describeGraphic(g) + ": " + raster.error);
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

  // --- fonts ------------------------------------------------------------------------

  TTF_Font* textFont(FontFace face, int px) {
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
    if (f && fontSize[i] != px && TTF_SetFontSize(f, px) == 0) fontSize[i] = px;
    return f;
  }

  TTF_Font* emoji() {
    if (!emojiTried) {
      emojiTried = true;
      if (media.ok()) emojiFont.reset(TTF_OpenFont(kEmojiFontPath, kEmojiPointSize));
      if (!emojiFont) {
        warn(std::string("emoji font not found: ") + kEmojiFontPath + " (emoji are not drawn)");
      }
    }
    return emojiFont.get();
  }

  // Emoji text rendered at the font's own size; null when nothing came out.
  SurfacePtr renderEmoji(const std::string& text) {
    TTF_Font* f = emoji();
    if (!f || text.empty()) return nullptr;
    return toArgb(
        SurfacePtr(TTF_RenderUTF8_Blended(f, text.c_str(), SDL_Color{255, 255, 255, 255})));
  }

  // --- emoji ------------------------------------------------------------------------

  void drawEmoji(const EmojiGlyphs& e, const Matrix& m, double alpha) override {
    if (e.text.empty() || !(e.size > 0)) return;
    const auto p = decompose(m);
    if (!p) return;
    const double ph = std::min<double>(maxRaster, e.size * std::abs(p->sy));
    if (ph < 0.5) return;
    if (!visibleOnOutput({0, 0, e.size * 2.5 * static_cast<double>(e.text.size()), e.size}, m)) {
      // Not in the part being drawn: marked as in use if it is there.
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
      if (near(c.h, std::max(1.0, ph))) hit = &c;
    }
    if (!hit) {
      if (!plan.mayMake()) return;
      Cached c;
      SurfacePtr base = renderEmoji(e.text);
      if (base) {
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
      hit = &sizes.back();
    }
    hit->lastUsed = frame;
    if (!plan.preparing() && hit->tex && visibleOnOutput(hit->local, m)) {
      blit(hit->tex.get(), hit->local, m, white(alpha));
    }
  }

  // --- text -------------------------------------------------------------------------

  struct Run {
    std::string text;
    bool emoji{false};
    int width{0};
  };
  struct Line {
    std::vector<Run> runs;
    int width{0};
  };

  // Splits text into runs of the text font and runs the emoji font draws
  // instead (glyphs the text font lacks, and emoji presentation sequences).
  std::vector<Run> splitRuns(TTF_Font* font, std::string_view s) {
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
        std::size_t j = i;
        const bool presentation = j < s.size() && nextCodePoint(s, j) == 0xFE0F;
        const bool textHas = cp < 0x1F000 && TTF_GlyphIsProvided32(font, cp) != 0;
        isEmoji = (presentation || !textHas) && TTF_GlyphIsProvided32(ef, cp) != 0;
      }
      prevJoiner = cp == 0x200D;
      if (runs.empty() || runs.back().emoji != isEmoji) runs.push_back({{}, isEmoji, 0});
      runs.back().text.append(s.substr(at, i - at));
    }
    return runs;
  }

  // The emoji font's glyphs scaled to the text font's line height.
  double emojiScale(TTF_Font* font) {
    TTF_Font* ef = emoji();
    return ef ? static_cast<double>(TTF_FontHeight(font)) / TTF_FontHeight(ef) : 0.0;
  }

  Line measureLine(TTF_Font* font, std::string_view s) {
    Line line;
    line.runs = splitRuns(font, s);
    for (auto& run : line.runs) {
      int w = 0, h = 0;
      if (run.emoji) {
        TTF_SizeUTF8(emoji(), run.text.c_str(), &w, &h);
        run.width = static_cast<int>(std::lround(w * emojiScale(font)));
      } else {
        TTF_SizeUTF8(font, run.text.c_str(), &w, &h);
        run.width = w;
      }
      line.width += run.width;
    }
    return line;
  }

  // Lays out and renders a text at `px` pixels per em; `local` gets the
  // rectangle it covers in units where the em is `style.size`.
  Cached renderText(const TextStyle& style, const std::string& text, int px, bool makeTexture) {
    Cached c;
    TTF_Font* font = textFont(style.face, px);
    if (!font) return c;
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
    c.local.w = c.w / k;
    c.local.h = c.h / k;

    SurfacePtr canvas = newSurface(c.w, c.h);
    if (!canvas) return c;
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
            const int dy = ascent - static_cast<int>(std::lround(TTF_FontAscent(emoji()) * es));
            place(scaled.get(), canvas.get(), x, y + dy);
          }
        } else if (!run.text.empty()) {
          SurfacePtr s(TTF_RenderUTF8_Blended(font, run.text.c_str(), ink));
          place(s.get(), canvas.get(), x, y);
        }
        x += run.width;
      }
    }
    c.tex = upload(canvas.get());
    return c;
  }

  // A text laid out already covers what its raster covers. Looked up by a
  // digest (the survey asks for every text every frame step; the cache's
  // own key is slow to build).
  Rect textBounds(const TextStyle& style, const std::string& text, const Matrix& m) override {
    if (const int px = textPixels(style, m); px > 0) {
      const auto it = textLocal.find(textDigest(style, text, px));
      if (it != textLocal.end()) return it->second;
    }
    return DrawWalk::textBounds(style, text, m);
  }

  static std::uint64_t textDigest(const TextStyle& s, const std::string& text, int px) {
    std::uint64_t h = std::hash<std::string>{}(text);
    const auto mix = [&h](double v) {
      h = (h ^ std::hash<double>{}(v)) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 29;
    };
    for (double v :
         {static_cast<double>(s.face), static_cast<double>(px), s.size, s.width,
          static_cast<double>(s.align), s.wrap ? 1.0 : 0.0, static_cast<double>(s.color.r),
          static_cast<double>(s.color.g), static_cast<double>(s.color.b)}) {
      mix(v);
    }
    return h;
  }

  void drawText(const TextStyle& style, const std::string& text, const Matrix& m,
                double alpha) override {
    if (text.empty() || !(style.size > 0) || style.color.a == 0) return;
    const int px = textPixels(style, m);
    if (px < 1) return;
    std::string key = textCacheKey(style, text, px);
    auto it = textCache.find(key);
    if (it == textCache.end()) {
      // Not laid out yet: nothing to mark, and nothing to draw outside the
      // part being drawn.
      if (!visibleOnOutput(DrawWalk::textBounds(style, text, m), m) || !plan.mayMake()) return;
      it = textCache.emplace(std::move(key), renderText(style, text, px, true)).first;
      if (it->second.tex) {
        it->second.digest = textDigest(style, text, px);
        textLocal[it->second.digest] = it->second.local;
      }
    }
    Cached& c = it->second;
    c.lastUsed = frame;
    if (plan.preparing() || !c.tex || !visibleOnOutput(c.local, m)) return;
    blit(c.tex.get(), c.local, m, white(alpha * style.color.a / 255.0));
  }

  // --- glow ------------------------------------------------------------------------

  // The object's silhouette, tinted and spread by offset copies, drawn below it.
  void drawGlow(const DisplayObject& o, const Matrix& m, double alpha) override {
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

  bool ensureScratch(int w, int h) {
    if (scratch && scratchW >= w && scratchH >= h) return true;
    const int nw = std::max(w, scratchW), nh = std::max(h, scratchH);
    scratch.reset(
        SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, nw, nh));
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
};

Renderer::Renderer(SDL_Renderer* sdl) : impl_(std::make_unique<Impl>(sdl)) {}
Renderer::~Renderer() = default;

void Renderer::setView(const Rect& stageRect) { impl_->viewRect = stageRect; }
const Rect& Renderer::view() const { return impl_->viewRect; }

void Renderer::draw(const Stage& stage) {
  const Matrix toOutput = impl_->beginFrame();
  if (stage.root()) impl_->drawTree(*stage.root(), toOutput, 1.0, DrawWalk::Pass::Normal);
  impl_->drawMarks(stage.focus().marks(), toOutput);
  impl_->endFrame();
}

void Renderer::draw(const DisplayObject& object) {
  Matrix m = impl_->beginFrame();
  double alpha = 1.0;
  if (const Clip* parent = object.parent()) {
    m = m * parent->stageMatrix();
    for (const DisplayObject* a = parent; a != nullptr; a = a->parent()) {
      alpha *= std::clamp(a->alpha, 0.0, 1.0);
    }
  }
  impl_->drawTree(object, m, alpha, DrawWalk::Pass::Normal);
  impl_->endFrame();
}

std::vector<Rect> Renderer::drawChanges(const Stage& stage, Color background) {
  const Matrix toOutput = impl_->beginFrame();
  std::vector<Rect> rects =
      impl_->drawChanges(stage.root().get(), stage.focus().marks(), toOutput, background);
  impl_->endFrame();
  return rects;
}

void Renderer::invalidate() { impl_->plan.invalidate(); }

void Renderer::setPrepareBudget(double ms) { impl_->budgetMs = std::max(0.0, ms); }

bool Renderer::frameWaiting() const { return impl_->plan.waiting(); }

void Renderer::rasteriseInBackground(int threads, std::function<void()> wake) {
  impl_->workers.reset();
  if (threads > 0) impl_->workers = std::make_unique<RasterWorkers>(threads, std::move(wake));
}

bool Renderer::frameWaitsForWorkers() const {
  return impl_->plan.waiting() && !impl_->plan.ranOut() && impl_->workers && impl_->workers->busy();
}

Rect Renderer::measureText(const TextStyle& style, const std::string& text) {
  if (!(style.size > 0)) return {};
  const int px =
      std::max(1, static_cast<int>(std::lround(std::min<double>(kMaxTextPixels, style.size))));
  const Cached c = impl_->renderText(style, text, px, false);
  if (c.w == 0) {
    // No font: the same estimate the display list uses.
    TextField estimate(style, text);
    return estimate.localBounds();
  }
  return c.local;
}

std::size_t Renderer::cachedTextures() const { return impl_->count(); }

void Renderer::clearCache() {
  if (impl_->workers) impl_->workers->forget();
  impl_->svgCache.clear();
  impl_->contentOf.clear();
  impl_->emojiCache.clear();
  impl_->textCache.clear();
  impl_->textLocal.clear();
}

const std::vector<std::string>& Renderer::warnings() const { return impl_->warningList; }

}  // namespace kh

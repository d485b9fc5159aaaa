#pragma once

// The desktop renderer's parts, shared by its files: renderer.cpp (frames
// and the public interface), renderer_surfaces.cpp, renderer_textures.cpp
// (the texture cache and drawing textures), renderer_clip.cpp,
// renderer_svg.cpp (SVG rasters), renderer_fonts.cpp (fonts and emoji),
// renderer_text.cpp (text layout and rasters) and renderer_glow.cpp.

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
#include "kh/platform/desktop/renderer.h"
#include "kh/platform/render/damage.h"
#include "kh/platform/render/draw_walk.h"
#include "kh/platform/render/svg_document.h"
#include "kh/platform/render/text_layout.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/stage.h"
#include "kh/platform/runtime/utf8.h"

namespace kh {

namespace renderer_detail {

// A cache entry not drawn for this many frames is dropped; the cache is swept
// every kSweepEvery frames.
inline constexpr std::uint64_t kMaxIdleFrames = 90;
inline constexpr std::uint64_t kSweepEvery = 30;
// Too many texts waiting for the sweep (a counter changing every frame)
// triggers an early one.
inline constexpr std::size_t kTextSweepAt = 256;
// A raster within this relative size of the wanted one is reused, stretched.
inline constexpr double kSizeTolerance = 0.03;
inline constexpr int kMaxTextureSide = 4096;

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

inline bool near(int have, double want) {
  return std::abs(static_cast<double>(have) / want - 1.0) <= kSizeTolerance;
}

inline Uint8 toByte(double v) {
  return static_cast<Uint8>(std::clamp(std::lround(v * 255.0), 0L, 255L));
}

// --- surfaces ----------------------------------------------------------------

SurfacePtr newSurface(int w, int h);

SurfacePtr toArgb(SurfacePtr s);

// Resamples an ARGB surface to w x h: area averaging (in premultiplied
// alpha) when shrinking, bilinear when growing.
SurfacePtr resample(SDL_Surface* src, int w, int h);

// Copies `src` into `dst` at x, y, replacing the pixels (no blending: runs
// of a line sit side by side on a transparent surface).
void place(SDL_Surface* src, SDL_Surface* dst, int x, int y);

// --- SVG rasters -----------------------------------------------------------------

// An SVG document drawn at w x h pixels: a surface, or why there is none.
struct SvgRaster {
  SurfacePtr surface;
  std::string error;
};

SvgRaster rasteriseSvg(const std::string& doc, int w, int h, const Rect& local, SvgFit fit);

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

std::optional<Placed> decompose(const Matrix& m);

}  // namespace renderer_detail

struct Renderer::Impl : DrawWalk {
  MediaInit media;  // first member to start, last to stop: fonts close before it
  SDL_Renderer* sdl;
  bool targets{false};
  bool software{false};
  Rect viewRect{0, 0, Stage::kWidth, Stage::kHeight};
  int maxRaster{renderer_detail::kMaxTextureSide};
  std::uint64_t frame{0};
  std::vector<std::string> warningList;

  std::array<renderer_detail::FontPtr, 5> fonts;
  std::array<bool, 5> fontTried{};
  std::array<int, 5> fontSize{};
  renderer_detail::FontPtr emojiFont;
  bool emojiTried{false};

  // Rasters by drawing content: shapes of the same document share them.
  std::unordered_map<std::uint64_t, renderer_detail::SvgRasters> svgCache;
  std::unordered_map<const void*, std::uint64_t> contentOf;  // a drawing's key in svgCache
  std::unordered_map<std::string, std::vector<renderer_detail::Cached>> emojiCache;
  std::unordered_map<std::string, renderer_detail::Cached> textCache;
  std::unordered_map<std::uint64_t, Rect> textLocal;  // what the cached texts cover
  // What drawChanges draws; making rasters is spread over its calls when
  // given a budget.
  ChangePlan plan{[] {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }};
  double budgetMs{0};
  renderer_detail::TexturePtr scratch;  // silhouettes for glows
  renderer_detail::TexturePtr under;    // stretched copies cut by the clip rectangle, made uncut
  int underW{0};
  int underH{0};
  std::vector<Uint32> pixels;
  // Textures stretched to the whole pixels they are copied at, for copies
  // cut by the clip rectangle: the part inside is copied from here unscaled.
  // An entry is known for its texture by the texture's user data, so one
  // left by a destroyed texture is never taken for a new one at its address.
  struct Stretched {
    renderer_detail::TexturePtr tex;
    std::uintptr_t mark{0};
    std::uint64_t lastUsed{0};
  };
  struct StretchKey {
    SDL_Texture* from;
    int w;
    int h;
    friend bool operator==(const StretchKey&, const StretchKey&) = default;
  };
  struct StretchHash {
    std::size_t operator()(const StretchKey& k) const {
      return std::hash<const void*>{}(k.from) ^
             (static_cast<std::size_t>(k.w) * 0x9E3779B1u + static_cast<std::size_t>(k.h));
    }
  };
  std::unordered_map<StretchKey, Stretched, StretchHash> stretched;
  std::uintptr_t stretchMarks{0};
  std::size_t stretchedPixels{0};  // held by `stretched`
  int scratchW{0};
  int scratchH{0};
  // Where new SVG rasters are made when they are not made on this thread;
  // last, so that its threads stop before anything they might report to.
  std::unique_ptr<renderer_detail::RasterWorkers> workers;
  bool awaitingRasters{false};  // the pass asked the workers for a raster

  // The clip of the pass being drawn (a changed area), and whether a glow's
  // silhouette is being drawn: its surface has no pass clip.
  std::optional<SDL_Rect> passClip;
  bool inSilhouette{false};
  // Caches drop what was not drawn for a while. A pass that draws part of
  // the output skips what lies outside that part; a walk drawing nothing,
  // just before each sweep, marks what stays on the output as in use.
  bool markingWalk{false};

  struct Run {
    std::string text;
    bool emoji{false};
    int width{0};
  };
  struct Line {
    std::vector<Run> runs;
    int width{0};
  };

  // --- renderer.cpp: frames and the parts of the output that changed -------------

  explicit Impl(SDL_Renderer* r);

  void warn(const std::string& message);

  Matrix beginFrame();

  [[nodiscard]] bool sweepDue() const {
    return frame % renderer_detail::kSweepEvery == 0 ||
           textCache.size() > renderer_detail::kTextSweepAt;
  }

  // The focus ring and the reveal's sparkles, above everything.
  void drawMarks(const std::vector<OverlayMark>& marks, const Matrix& toOutput);

  // A frame `px` output pixels wide just inside `r`.
  void band(const Rect& r, double px, Color c, Uint8 alpha);

  void endFrame() {
    if (sweepDue()) sweep();
  }

  // Draws the parts of the output that changed since the last call.
  std::vector<Rect> drawChanges(const DisplayObject* root, const std::vector<OverlayMark>& marks,
                                const Matrix& toOutput, Color ground);

  // --- renderer_textures.cpp: the texture cache, and textures drawn --------------

  void sweep();

  std::size_t count() const;

  renderer_detail::TexturePtr upload(SDL_Surface* s);

  // Draws `tex` as textured triangles: the quad `local` maps to, clipped to
  // what can be seen first, so any shear or size works.
  void drawQuad(SDL_Texture* tex, const Rect& local, const Matrix& m, Color mod);

  // Draws `tex` so that it covers `local`, transformed by `m`.
  void blit(SDL_Texture* tex, const Rect& local, const Matrix& m, Color mod);

  static Color white(double alpha) { return {255, 255, 255, renderer_detail::toByte(alpha)}; }

  // --- renderer_clip.cpp: clipping -----------------------------------------------

  // A software renderer stretches a copy cut by the clip rectangle from the
  // part of the texture left after cutting, which samples it a fraction of a
  // pixel away from an uncut copy. Drawing part of the output must give the
  // same pixels as drawing all of it, so such a copy is made uncut onto a
  // texture holding the pixels under it, and the part inside the clip
  // rectangle is put back. Returns whether it did.
  //
  // A texture that is not a render target (its pixels stay as made) is
  // stretched once to the copy's whole pixels the way the software renderer
  // stretches an uncut copy (the linear stretch onto a surface of the
  // destination's size, which it then copies unscaled), and each cut copy
  // takes its part from that.
  bool copiedUncut(SDL_Texture* tex, const SDL_FRect& dst);
  // `tex` stretched to w x h, made or kept; null where it cannot be made.
  SDL_Texture* stretchedTo(SDL_Texture* tex, int w, int h);
  void sweepStretched(bool all);

  void applyClip(const std::optional<Rect>& pixels) override;

  // --- renderer_svg.cpp: SVG rasters ---------------------------------------------

  // Textures for the rasters the workers finished, in their cache entries
  // (unless the drawing went or changed meanwhile).
  void takeRasters();

  void drawSvg(const Graphic& g, const void* key, const std::string& doc, const Rect& local,
               const Matrix& m, double alpha, SvgFit fit) override;

  // The key of a drawing's rasters: its document and how it fills `local`.
  // Worked out once per drawing (and again should another drawing come to
  // have its address); `sameDoc` is set when the cached entry was found to
  // hold this very document.
  std::uint64_t contentKey(const void* drawing, const std::string& doc, const Rect& local,
                           SvgFit fit, bool* sameDoc = nullptr);

  renderer_detail::Cached rasterise(const std::string& doc, int pw, int ph, const Rect& local,
                                    SvgFit fit, const Graphic& g);

  // --- renderer_fonts.cpp: fonts and emoji ---------------------------------------

  TTF_Font* textFont(FontFace face, int px);

  TTF_Font* emoji();

  // Emoji text rendered at the font's own size; null when nothing came out.
  renderer_detail::SurfacePtr renderEmoji(const std::string& text);

  void drawEmoji(const EmojiGlyphs& e, const Matrix& m, double alpha) override;

  // --- renderer_text.cpp: text ---------------------------------------------------

  // Splits text into runs of the text font and runs the emoji font draws
  // instead (glyphs the text font lacks, and emoji presentation sequences).
  std::vector<Run> splitRuns(TTF_Font* font, std::string_view s);

  // The emoji font's glyphs scaled to the text font's line height.
  double emojiScale(TTF_Font* font);

  Line measureLine(TTF_Font* font, std::string_view s);

  // Lays out and renders a text at `px` pixels per em; `local` gets the
  // rectangle it covers in units where the em is `style.size`.
  renderer_detail::Cached renderText(const TextStyle& style, const std::string& text, int px,
                                     bool makeTexture);

  // A text laid out already covers what its raster covers. Looked up by a
  // digest (the survey asks for every text every frame step; the cache's
  // own key is slow to build).
  Rect textBounds(const TextStyle& style, const std::string& text, const Matrix& m) override;

  static std::uint64_t textDigest(const TextStyle& s, const std::string& text, int px);

  void drawText(const TextStyle& style, const std::string& text, const Matrix& m,
                double alpha) override;

  // --- renderer_glow.cpp: glow ---------------------------------------------------

  // The object's silhouette, tinted and spread by offset copies, drawn below it.
  void drawGlow(const DisplayObject& o, const Matrix& m, double alpha) override;

  bool ensureScratch(int w, int h);
};

}  // namespace kh

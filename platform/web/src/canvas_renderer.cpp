#include "kh/platform/web/canvas_renderer.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kh/platform/render/damage.h"
#include "kh/platform/render/draw_walk.h"
#include "kh/platform/render/svg_document.h"
#include "kh/platform/render/text_layout.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/display_object.h"
#include "kh/platform/runtime/stage.h"
#include "kh/platform/runtime/utf8.h"

// The page side keeps, per renderer, the canvas, its 2D context and the
// resources the C++ side created by integer id: SVG documents as decoded
// images (queued, and loaded a few each turn: each load costs the browser a
// couple of milliseconds on this thread once it is started; each is drawn
// once, tiny, as it decodes, so that the browser lays its document out and
// records it then, not in the frame that first shows it), texts laid out and rendered into
// canvases of their own (a text let go hands its canvas to the next one made,
// and the lines its layout measured are drawn from those measures: a counter
// changing every second costs one small canvas redrawn), emoji strings. A frame is one buffer of
// draw commands (doubles) read in one call:
//   1 id a b c d e f alpha x y w h   picture id into the local rectangle
//   2 id a b c d e f alpha           text id
//   3 id a b c d e f alpha size      emoji id, `size` units high
//   4 x y w h                        start a glow silhouette of that device area
//   5 r g b blur alpha rings         end it: tint, spread and draw it
//   6 x y w h                        clear that device area to black and draw
//                                    what follows clipped to it
//   7                                end of that area
//   8 x y w h                        inside it, keep drawing to that device
//                                    rectangle (w < 0: the area again)
//   9 x y w h alpha                  the focus ring around that device area (the
//                                    bands and colours of key_focus.h, written out)
//  10 alpha x0 y0 ... x7 y7          a sparkle: the star through those points
// (a..f: local to device pixels, as ctx.setTransform takes them). A frame
// draws only the areas that changed; the canvas keeps the rest.
//
// Texts are broken into lines and placed by the layout both renderers share
// (text_layout.h); the page measures a line for it and draws the lines where
// it puts them. A line measures as on the desktop: each glyph advance and
// kerning step rounded to whole pixels (through 1/64 pixel units) the way its
// hinted fonts measure them, and line metrics rounded up as its font library
// rounds them.
//
// The JS is written for the EM_JS macro: no line comments, every statement
// ended with `;`, no single-quoted strings, and regular expressions built
// from strings (a backslash does not survive the macro).

// clang-format off
EM_JS(void, kh_canvas_install, (), {
  if (Module["khCanvas"]) return;
  var K = {};
  Module["khCanvas"] = K;
  K.views = [];
  K.families = ["\"DejaVu Sans\"", "\"DejaVu Sans\"", "\"DejaVu Serif\"", "\"DejaVu Serif\"",
                "\"DejaVu Sans Mono\""];
  K.weights = ["", "bold ", "", "bold ", ""];
  K.emojiFamily = "\"Noto Color Emoji\"";
  K.emojiPx = 109;
  var bs = String.fromCharCode(92);
  K.emojiPresentation = new RegExp(bs + "p{Emoji_Presentation}", "u");
  K.emojiAny = new RegExp(bs + "p{Emoji}", "u");
  K.mark = new RegExp(bs + "p{M}", "u");
  K.units = [];
  K.canvases = [];
  K.measured = new Map();
  K.widthCache = new Map();
  K.joining = function(cp) {
    return cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
           (cp >= 0xE0020 && cp <= 0xE007F) || cp == 0x20E3;
  };
  K.measurer = function() {
    if (!K.mctx) K.mctx = document.createElement("canvas").getContext("2d");
    return K.mctx;
  };
  K.font = function(face, px) { return K.weights[face] + px + "px " + K.families[face]; };
  K.faceUnits = function(face) {
    if (!K.units[face]) {
      var m = K.measurer();
      m.font = K.font(face, 2048);
      var t = m.measureText("x");
      var a = t.fontBoundingBoxAscent, d = t.fontBoundingBoxDescent;
      K.units[face] = a > 0 ? {asc: a / 2048, desc: d / 2048} : {asc: 0.928, desc: 0.236};
    }
    return K.units[face];
  };
  K.emojiMetrics = function() {
    if (!K.emojiM) {
      var m = K.measurer();
      m.font = K.emojiPx + "px " + K.emojiFamily;
      var t = m.measureText("x");
      var a = t.fontBoundingBoxAscent > 0 ? t.fontBoundingBoxAscent : 101;
      var d = t.fontBoundingBoxDescent > 0 ? t.fontBoundingBoxDescent : 27;
      K.emojiM = {asc: a, height: a + d};
    }
    return K.emojiM;
  };
  K.advance = function(font, s) {
    var c = K.widthCache.get(font);
    if (!c) {
      if (K.widthCache.size > 64) K.widthCache.clear();
      c = new Map();
      K.widthCache.set(font, c);
    }
    var w = c.get(s);
    if (w === undefined) {
      var m = K.measurer();
      if (m.font != font) m.font = font;
      w = m.measureText(s).width;
      c.set(s, w);
    }
    return w;
  };
  K.pixels = function(w) { return Math.floor((Math.round(w * 64) + 32) / 64); };
  K.splitRuns = function(s) {
    var cps = Array.from(s);
    var runs = [];
    var prevJoiner = false;
    for (var i = 0; i < cps.length; ++i) {
      var ch = cps[i];
      var cp = ch.codePointAt(0);
      var last = runs.length ? runs[runs.length - 1] : null;
      var emoji = false;
      var glued = last && (K.joining(cp) || prevJoiner || K.mark.test(ch));
      if (glued) {
        emoji = last.emoji;
      } else {
        var presentation = i + 1 < cps.length && cps[i + 1].codePointAt(0) == 0xFE0F;
        emoji = K.emojiPresentation.test(ch) || (presentation && K.emojiAny.test(ch));
      }
      prevJoiner = cp == 0x200D;
      if (!last || last.emoji != emoji) {
        last = {emoji: emoji, text: "", clusters: [], width: 0, xs: []};
        runs.push(last);
        glued = false;
      }
      last.text += ch;
      if (glued && last.clusters.length) {
        last.clusters[last.clusters.length - 1] += ch;
      } else {
        last.clusters.push(ch);
      }
    }
    return runs;
  };
  K.measureLine = function(t, s) {
    var runs = K.splitRuns(s);
    var width = 0;
    for (var r = 0; r < runs.length; ++r) {
      var run = runs[r];
      if (run.emoji) {
        var natural = K.advance(K.emojiPx + "px " + K.emojiFamily, run.text);
        run.width = Math.round(natural * t.emojiScale);
      } else {
        var x = 0, prev = null;
        for (var i = 0; i < run.clusters.length; ++i) {
          var c = run.clusters[i];
          var w = K.advance(t.font, c);
          if (prev !== null) {
            x += K.pixels(K.advance(t.font, prev + c) - K.advance(t.font, prev) - w);
          }
          run.xs.push(x);
          x += K.pixels(w);
          prev = c;
        }
        run.width = x;
      }
      width += run.width;
    }
    return {runs: runs, width: width};
  };
  K.textStyle = function(face, px) {
    if (K.lastStyle && K.lastStyle.face == face && K.lastStyle.px == px) return K.lastStyle;
    var u = K.faceUnits(face);
    var skip = Math.max(1, Math.ceil((u.asc + u.desc) * px - 1e-7));
    var es = skip / K.emojiMetrics().height;
    K.lastStyle = {face: face, px: px, font: K.font(face, px),
                   emojiFont: K.emojiPx * es + "px " + K.emojiFamily, emojiScale: es,
                   ascent: Math.ceil(u.asc * px - 1e-7), skip: skip};
    return K.lastStyle;
  };
  K.makeText = function(lines, face, size, px, color, width, left, maxSide) {
    var t = K.textStyle(face, px);
    var em = K.emojiMetrics();
    var es = t.emojiScale;
    var w = Math.min(Math.max(1, width), maxSide);
    var h = Math.min(Math.max(1, t.skip * lines.length), maxSide);
    var k = px / size;
    var cv = K.canvases.length ? K.canvases.pop() : document.createElement("canvas");
    var g;
    if (cv.width !== w || cv.height !== h) {
      cv.width = w;
      cv.height = h;
      g = cv.getContext("2d");
    } else {
      g = cv.getContext("2d");
      g.setTransform(1, 0, 0, 1, 0, 0);
      g.globalAlpha = 1;
      g.clearRect(0, 0, w, h);
    }
    g.textBaseline = "alphabetic";
    g.fillStyle = color;
    var emojiDrop = t.ascent - Math.round(em.asc * es) + em.asc * es;
    for (var li = 0; li < lines.length; ++li) {
      var x = lines[li].x;
      var y = li * t.skip;
      var measured = K.measured.get(t.font + "|" + lines[li].text);
      var runs = (measured || K.measureLine(t, lines[li].text)).runs;
      for (var r = 0; r < runs.length; ++r) {
        var run = runs[r];
        if (run.emoji) {
          g.font = t.emojiFont;
          g.fillText(run.text, x, y + emojiDrop);
        } else {
          g.font = t.font;
          for (var c = 0; c < run.clusters.length; ++c) {
            g.fillText(run.clusters[c], x + run.xs[c], y + t.ascent);
          }
        }
        x += run.width;
      }
    }
    return {canvas: cv, x: left / k, w: w / k, h: h / k};
  };
  K.view = function(id) {
    var v = K.views[id];
    if (!v.canvas) {
      v.canvas = document.getElementById(v.name);
      if (v.canvas) v.ctx = v.canvas.getContext("2d");
    }
    return v.ctx ? v : null;
  };
  K.picture = function(v, id, bytes, w, h) {
    var r = {img: null, bytes: bytes, cost: K.loadCost(bytes.length), ready: false, failed: false};
    v.res.set(id, r);
    v.loads.push(id);
  };
  K.loadCost = function(n) { return 2.5 + n / 5000; };
  K.startLoads = function(v, budget) {
    if (budget <= 0 && v.loads.length && ++v.skipped < 4) return;
    v.skipped = 0;
    while (v.loads.length) {
      var id = v.loads[0];
      var r = v.res.get(id);
      if (!r || r.img) {
        v.loads.shift();
        continue;
      }
      if (v.loading > 0 && v.loading + r.cost > budget) break;
      v.loads.shift();
      K.load(v, id, r);
    }
  };
  K.warm = function(img) {
    if (!K.wctx) {
      var c = document.createElement("canvas");
      c.width = 1;
      c.height = 1;
      K.wctx = c.getContext("2d");
    }
    K.wctx.drawImage(img, 0, 0, 1, 1);
  };
  K.load = function(v, id, r) {
    v.loading += r.cost;
    r.img = new Image();
    var url = URL.createObjectURL(new Blob([r.bytes], {type: "image/svg+xml"}));
    r.bytes = null;
    r.img.src = url;
    var settle = function(ok) {
      URL.revokeObjectURL(url);
      v.loading -= r.cost;
      if (v.loading < 1e-6) v.loading = 0;
      r.ready = ok;
      r.failed = !ok;
      if (v.res.get(id) === r) {
        if (ok) K.warm(r.img);
        (ok ? v.readied : v.failed).push(id);
      }
      if (v.waiting.has(id)) v.redraw = true;
      if ((v.redraw || v.loads.length) && Module.khWeb && Module.khWeb.wake) Module.khWeb.wake();
    };
    r.img.decode().then(function() { settle(true); }, function() { settle(false); });
  };
  K.glowCopies = function(ctx, src, x, y, w, h, blur, rings) {
    ctx.drawImage(src, 0, 0, w, h, x, y, w, h);
    var dirs = 12;
    for (var ring = 1; ring <= rings; ++ring) {
      var radius = blur * ring / rings;
      for (var d = 0; d < dirs; ++d) {
        var a = (d + (ring % 2) * 0.5) * 2 * Math.PI / dirs;
        ctx.drawImage(src, 0, 0, w, h, x + radius * Math.cos(a), y + radius * Math.sin(a), w, h);
      }
    }
  };
  K.unclip = function(ctx) {
    if (ctx.khClipped) {
      ctx.restore();
      ctx.khClipped = false;
    }
  };
  K.frame = function(v, p, n) {
    var f = HEAPF64;
    var i = p >> 3;
    var end = i + n;
    var main = v.ctx;
    v.waiting.clear();
    v.redraw = false;
    var g = main;
    var glow = null;
    while (i < end) {
      var op = f[i];
      if (op == 1) {
        var r = v.res.get(f[i + 1]);
        if (r && r.ready) {
          g.setTransform(f[i + 2], f[i + 3], f[i + 4], f[i + 5], f[i + 6], f[i + 7]);
          g.globalAlpha = f[i + 8];
          g.drawImage(r.img, f[i + 9], f[i + 10], f[i + 11], f[i + 12]);
        } else if (r && !r.failed) {
          v.waiting.add(f[i + 1]);
        }
        i += 13;
      } else if (op == 2) {
        var t = v.res.get(f[i + 1]);
        if (t) {
          g.setTransform(f[i + 2], f[i + 3], f[i + 4], f[i + 5], f[i + 6], f[i + 7]);
          g.globalAlpha = f[i + 8];
          g.drawImage(t.canvas, t.x, 0, t.w, t.h);
        }
        i += 9;
      } else if (op == 3) {
        var e = v.res.get(f[i + 1]);
        if (e) {
          var size = f[i + 9];
          var em = K.emojiMetrics();
          g.setTransform(f[i + 2], f[i + 3], f[i + 4], f[i + 5], f[i + 6], f[i + 7]);
          g.globalAlpha = f[i + 8];
          g.font = K.emojiPx * size / em.height + "px " + K.emojiFamily;
          g.textBaseline = "alphabetic";
          g.fillStyle = "#fff";
          g.fillText(e.text, 0, em.asc * size / em.height);
        }
        i += 10;
      } else if (op == 4) {
        glow = {x: f[i + 1], y: f[i + 2], w: f[i + 3], h: f[i + 4]};
        if (!v.scratch) {
          v.scratch = document.createElement("canvas");
          v.scratch.width = 1;
          v.scratch.height = 1;
          v.sctx = v.scratch.getContext("2d");
        }
        if (v.scratch.width < glow.w || v.scratch.height < glow.h) {
          v.scratch.width = Math.max(v.scratch.width, glow.w);
          v.scratch.height = Math.max(v.scratch.height, glow.h);
        }
        g = v.sctx;
        K.unclip(g);
        g.setTransform(1, 0, 0, 1, 0, 0);
        g.globalAlpha = 1;
        g.clearRect(0, 0, glow.w, glow.h);
        i += 5;
      } else if (op == 5) {
        if (glow) {
          g.setTransform(1, 0, 0, 1, 0, 0);
          g.globalAlpha = 1;
          g.globalCompositeOperation = "source-in";
          g.fillStyle = "rgb(" + f[i + 1] + "," + f[i + 2] + "," + f[i + 3] + ")";
          g.fillRect(0, 0, glow.w, glow.h);
          g.globalCompositeOperation = "source-over";
          main.setTransform(1, 0, 0, 1, 0, 0);
          main.globalAlpha = f[i + 5];
          K.glowCopies(main, v.scratch, glow.x, glow.y, glow.w, glow.h, f[i + 4], f[i + 6]);
        }
        g = main;
        glow = null;
        i += 7;
      } else if (op == 6) {
        main.save();
        main.setTransform(1, 0, 0, 1, 0, 0);
        main.globalAlpha = 1;
        main.globalCompositeOperation = "source-over";
        main.beginPath();
        main.rect(f[i + 1], f[i + 2], f[i + 3], f[i + 4]);
        main.clip();
        main.fillStyle = "#000";
        main.fillRect(f[i + 1], f[i + 2], f[i + 3], f[i + 4]);
        i += 5;
      } else if (op == 7) {
        main.restore();
        i += 1;
      } else if (op == 8) {
        K.unclip(g);
        if (f[i + 3] >= 0) {
          g.save();
          g.khClipped = true;
          g.setTransform(1, 0, 0, 1, 0, 0);
          g.beginPath();
          g.rect(f[i + 1], f[i + 2], f[i + 3], f[i + 4]);
          g.clip();
        }
        i += 5;
      } else if (op == 9) {
        K.unclip(main);
        main.setTransform(1, 0, 0, 1, 0, 0);
        main.globalAlpha = f[i + 5];
        main.lineWidth = 2;
        main.strokeStyle = "rgb(30,20,0)";
        main.strokeRect(f[i + 1] + 1, f[i + 2] + 1, f[i + 3] - 2, f[i + 4] - 2);
        main.lineWidth = 3;
        main.strokeStyle = "rgb(255,214,64)";
        main.strokeRect(f[i + 1] + 3.5, f[i + 2] + 3.5, f[i + 3] - 7, f[i + 4] - 7);
        i += 6;
      } else if (op == 10) {
        K.unclip(main);
        main.setTransform(1, 0, 0, 1, 0, 0);
        main.globalAlpha = f[i + 1];
        main.fillStyle = "rgb(255,250,210)";
        main.beginPath();
        main.moveTo(f[i + 2], f[i + 3]);
        for (var k = 1; k < 8; ++k) main.lineTo(f[i + 2 + 2 * k], f[i + 3 + 2 * k]);
        main.closePath();
        main.fill();
        i += 18;
      } else {
        break;
      }
    }
    return v.failed.length;
  };
});

EM_JS(int, kh_canvas_open, (const char* name), {
  var K = Module["khCanvas"];
  K.views.push({name: UTF8ToString(name), canvas: null, ctx: null, res: new Map(),
                waiting: new Set(), failed: [], readied: [], loads: [], loading: 0, skipped: 0,
                redraw: false, scratch: null, sctx: null});
  return K.views.length - 1;
});

EM_JS(void, kh_canvas_close, (int view), {
  Module["khCanvas"].views[view] = null;
});

EM_JS(int, kh_canvas_size, (int view, int fit), {
  var v = Module["khCanvas"].view(view);
  if (!v) return 0;
  var c = v.canvas;
  if (fit) {
    var dpr = window.devicePixelRatio || 1;
    var w = Math.max(1, Math.round(c.clientWidth * dpr));
    var h = Math.max(1, Math.round(c.clientHeight * dpr));
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
    }
  }
  return Math.min(c.width, 32767) * 32768 + Math.min(c.height, 32767);
});

EM_JS(void, kh_canvas_picture, (int view, int id, const char* doc, int len, double w, double h), {
  var K = Module["khCanvas"];
  K.picture(K.views[view], id, HEAPU8.slice(doc, doc + len), w, h);
});

EM_JS(int, kh_canvas_measure, (int face, int px, const char* text, int len), {
  var K = Module["khCanvas"];
  var t = K.textStyle(face, px);
  var s = UTF8ToString(text, len);
  var m = K.measureLine(t, s);
  if (K.measured.size > 64) K.measured.clear();
  K.measured.set(t.font + "|" + s, m);
  return m.width;
});

EM_JS(void, kh_canvas_text, (int view, int id, const char* text, const double* lines, int n,
                             int face, double size, int px, int r, int g, int b, int width,
                             int left, int maxSide), {
  var K = Module["khCanvas"];
  var color = "rgb(" + r + "," + g + "," + b + ")";
  var placed = [];
  for (var i = 0; i < n; ++i) {
    var at = (lines >> 3) + 3 * i;
    placed.push({text: UTF8ToString(text + HEAPF64[at], HEAPF64[at + 1]), x: HEAPF64[at + 2]});
  }
  K.views[view].res.set(id, K.makeText(placed, face, size, px, color, width, left, maxSide));
  K.measured.clear();
});

EM_JS(void, kh_canvas_emoji, (int view, int id, const char* text), {
  Module["khCanvas"].views[view].res.set(id, {text: UTF8ToString(text)});
});

EM_JS(void, kh_canvas_free, (int view, int id), {
  var K = Module["khCanvas"];
  var res = K.views[view].res;
  var r = res.get(id);
  if (r && r.canvas && K.canvases.length < 16) K.canvases.push(r.canvas);
  res.delete(id);
});

EM_JS(int, kh_canvas_frame, (int view, const double* cmds, int n), {
  var K = Module["khCanvas"];
  var v = K.view(view);
  return v ? K.frame(v, cmds, n) : 0;
});

EM_JS(int, kh_canvas_take_failed, (int view), {
  var f = Module["khCanvas"].views[view].failed;
  return f.length ? f.shift() : -1;
});

EM_JS(int, kh_canvas_take_ready, (int view), {
  var r = Module["khCanvas"].views[view].readied;
  return r.length ? r.shift() : -1;
});

EM_JS(int, kh_canvas_start_loads, (int view, double budget), {
  var K = Module["khCanvas"];
  var v = K.views[view];
  K.startLoads(v, budget);
  return v.loads.length + (v.loading > 0 ? 1 : 0);
});

EM_JS(int, kh_canvas_wants_redraw, (int view), {
  var v = Module["khCanvas"].views[view];
  return v && v.redraw ? 1 : 0;
});
// clang-format on

namespace kh {

namespace {

// A text or emoji string not drawn for this many frames, or for this long
// on the page's clock, is dropped: the loop rests when nothing moves, so
// draws alone could leave a screen left long ago in the caches. The caches
// are swept every kSweepEvery frames and at least every kSweepMs (a draw
// comes with each turn, and a resting loop still turns once a second).
constexpr std::uint64_t kMaxIdleFrames = 90;
constexpr double kMaxIdleMs = 3000;
// Pictures decode asynchronously (a frame needing one dropped waits for it
// again), so they are kept much longer: going back to a wall seen a little
// while ago draws at once.
constexpr std::uint64_t kMaxPictureIdleFrames = 1800;
constexpr double kMaxPictureIdleMs = 20000;
// At most this many pictures the shown stage does not use are kept, the
// longest unused going first.
constexpr std::size_t kMaxUnusedPictures = 128;
constexpr std::uint64_t kSweepEvery = 30;
constexpr double kSweepMs = 1000;
// Too many texts waiting for the sweep (a counter changing every frame)
// triggers an early one.
constexpr std::size_t kTextSweepAt = 256;
constexpr int kMaxCanvasSide = 4096;

enum Op : int {
  kPicture = 1,
  kText = 2,
  kEmoji = 3,
  kGlowBegin = 4,
  kGlowEnd = 5,
  kAreaBegin = 6,
  kAreaEnd = 7,
  kClip = 8,
  kRing = 9,
  kSparkleStar = 10
};

double toByteFraction(double v) { return std::round(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0; }

}  // namespace

struct CanvasRenderer::Impl : DrawWalk {
  explicit Impl(const std::string& canvasId) {
    kh_canvas_install();
    view = kh_canvas_open(canvasId.c_str());
  }
  ~Impl() { kh_canvas_close(view); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // When a cached thing was last drawn or found in use: the draw's number
  // and the page's clock then.
  struct Use {
    std::uint64_t frame{0};
    double ms{0};
  };
  struct Picture {
    int id{0};
    std::string doc;
    std::string what;  // how warnings name it
    bool failed{false};
    bool ready{false};  // decoded by the page
    Use lastUsed;
  };
  struct Entry {
    int id{0};
    Use lastUsed;
  };

  int view{0};
  int fittedSize{-1};  // the backing store's size at the last fitCanvas, packed
  int nextId{1};
  // What a draw draws. Making pictures and texts is spread over draws: at
  // most this long a draw (and at least one each), the frame waiting for the
  // rest; less once the turn has run kTurnMs.
  ChangePlan plan{emscripten_get_now};
  static constexpr double kBudgetMs = 6;
  static constexpr double kTurnMs = 16;
  // Pictures the page decodes between two animation frames: at most about
  // kLoadBudgetMs of the browser's work, and no more than the turn leaves of
  // kGapMs (none after a turn that long, for a few turns at most).
  static constexpr double kLoadBudgetMs = 8;
  static constexpr double kGapMs = 20;
  double turnStart{-1};
  std::uint64_t frame{0};
  double frameMs{0};      // the page's clock as this draw began
  double sweptMs{-1e18};  // ... and as the last sweep ran
  int maxSide{kMaxCanvasSide};
  std::vector<double> cmds;
  std::unordered_map<const void*, Picture> pictures;
  std::unordered_map<int, const void*> pictureById;
  std::unordered_map<std::string, Entry> texts;
  std::unordered_map<std::string, Entry> emoji;
  std::vector<std::string> warningList;
  // A preparing pass met a picture the page has not decoded yet.
  bool awaiting{false};

  void warn(const std::string& message) {
    if (std::find(warningList.begin(), warningList.end(), message) != warningList.end()) return;
    warningList.push_back(message);
    std::fprintf(stderr, "%s\n", message.c_str());
  }

  bool draw(const Stage& stage) {
    ++frame;
    frameMs = emscripten_get_now();
    cmds.clear();
    const int packed = kh_canvas_size(view, 0);
    const double ow = packed / 32768, oh = packed % 32768;
    setOutput({0, 0, ow, oh});
    maxSide = std::clamp(2 * static_cast<int>(std::max(ow, oh)), 512, kMaxCanvasSide);
    if (packed <= 0) return false;
    const bool sweepDue =
        frame % kSweepEvery == 0 || frameMs - sweptMs >= kSweepMs || texts.size() > kTextSweepAt;
    const Matrix base{ow / Stage::kWidth, 0, 0, oh / Stage::kHeight, 0, 0};
    const DisplayObject* root = stage.root().get();
    const std::vector<OverlayMark> marks = stage.focus().marks();
    ChangePlan::Frame f = plan.next(surveyFrame(root, marks, base), output());
    std::vector<Rect>& rects = f.rects;
    settle();
    if (f.mayWait && root && !rects.empty()) {
      // New pictures and texts first, within the budget; the frame waits for
      // the rest and for the page to decode its pictures (what this pass
      // would draw is thrown away), the canvas keeping the older frame.
      awaiting = false;
      plan.beginPreparing(std::clamp(kTurnMs - turnMs(), 0.01, kBudgetMs));
      for (const Rect& r : rects) {
        setCull(r);
        drawTree(*root, base, 1.0, Pass::Normal);
        if (plan.ranOut()) break;
      }
      plan.endPreparing();
      cmds.clear();
      if (plan.ranOut() || awaiting) {
        plan.wait(std::move(rects));
        if (sweepDue) {
          markInUse(root, base);
          sweep();
        }
        setCull(output());
        loadPictures();
        return false;
      }
    }
    for (const Rect& r : rects) {
      cmds.insert(cmds.end(), {static_cast<double>(kAreaBegin), r.x, r.y, r.w, r.h});
      setCull(r);
      if (root) drawTree(*root, base, 1.0, Pass::Normal);
      drawMarks(marks, base);
      cmds.push_back(static_cast<double>(kAreaEnd));
    }
    setCull(output());
    if (!rects.empty()) {
      const int failed = kh_canvas_frame(view, cmds.data(), static_cast<int>(cmds.size()));
      if (failed > 0) collectFailures();
    }
    if (sweepDue) {
      if (!(rects.size() == 1 && rects.front() == output())) markInUse(root, base);
      sweep();
    }
    loadPictures();
    return !rects.empty();
  }

  // Pictures the page decoded or could not decode since the last draw.
  void settle() {
    for (int id = kh_canvas_take_ready(view); id >= 0; id = kh_canvas_take_ready(view)) {
      const auto it = pictureById.find(id);
      if (it == pictureById.end()) continue;
      const auto pic = pictures.find(it->second);
      if (pic != pictures.end() && pic->second.id == id) pic->second.ready = true;
    }
    collectFailures();
  }

  // The page decodes pictures a few at a time (each SVG document costs the
  // browser a couple of milliseconds on the page's thread after the load is
  // started), so that no wait between two animation frames grows long.
  bool loadPictures() {
    loading = kh_canvas_start_loads(view, std::clamp(kGapMs - turnMs(), 0.0, kLoadBudgetMs)) > 0;
    return loading;
  }
  double turnMs() const { return turnStart < 0 ? 0 : emscripten_get_now() - turnStart; }
  bool loading{false};

  // The focus ring and the reveal's sparkles, above everything.
  void drawMarks(const std::vector<OverlayMark>& marks, const Matrix& base) {
    for (const OverlayMark& m : marks) {
      const Rect r = base.apply(m.rect);
      if (m.kind == OverlayMark::Kind::Ring) {
        cmds.insert(cmds.end(), {static_cast<double>(kRing), r.x, r.y, r.w, r.h, m.alpha});
        continue;
      }
      cmds.insert(cmds.end(), {static_cast<double>(kSparkleStar), m.alpha});
      for (const Point& p : sparkleOutline(r)) cmds.insert(cmds.end(), {p.x, p.y});
    }
  }

  void collectFailures() {
    for (int id = kh_canvas_take_failed(view); id >= 0; id = kh_canvas_take_failed(view)) {
      const auto it = pictureById.find(id);
      if (it == pictureById.end()) continue;
      const auto pic = pictures.find(it->second);
      if (pic == pictures.end() || pic->second.id != id) continue;
      pic->second.failed = true;
      warn(pic->second.what + ": the SVG document could not be drawn");
    }
  }

  void use(Use& u) const { u = {frame, frameMs}; }

  // What stays on the canvas without being drawn again is still in use: a
  // walk that draws nothing marks it before the caches are swept.
  void markInUse(const DisplayObject* root, const Matrix& base) {
    if (!root) return;
    const std::size_t drawn = cmds.size();
    setCull({});
    drawTree(*root, base, 1.0, Pass::Normal);
    cmds.resize(drawn);
    setCull(output());
  }

  // Drops what this draw did not use and has not been used for long, by
  // draws or by the clock, whichever comes first; then the pictures not in
  // use beyond kMaxUnusedPictures, the longest unused first.
  void sweep() {
    sweptMs = frameMs;
    const auto stale = [&](const Use& u, std::uint64_t frames, double ms) {
      return u.frame != frame && (frame - u.frame > frames || frameMs - u.ms > ms);
    };
    const auto dropPicture = [&](auto it) {
      release(it->second.id);
      pictureById.erase(it->second.id);
      return pictures.erase(it);
    };
    std::vector<double> unused;
    for (auto it = pictures.begin(); it != pictures.end();) {
      if (stale(it->second.lastUsed, kMaxPictureIdleFrames, kMaxPictureIdleMs)) {
        it = dropPicture(it);
        continue;
      }
      if (it->second.lastUsed.frame != frame) unused.push_back(it->second.lastUsed.ms);
      ++it;
    }
    if (unused.size() > kMaxUnusedPictures) {
      // Those last used before the kMaxUnusedPictures most recent ones go.
      const auto keep = unused.end() - static_cast<std::ptrdiff_t>(kMaxUnusedPictures);
      std::nth_element(unused.begin(), keep, unused.end());
      const double before = *keep;
      for (auto it = pictures.begin(); it != pictures.end();) {
        const Use& u = it->second.lastUsed;
        it = u.frame != frame && u.ms < before ? dropPicture(it) : std::next(it);
      }
    }
    const auto sweepEntries = [&](std::unordered_map<std::string, Entry>& map, std::uint64_t frames,
                                  double ms) {
      for (auto it = map.begin(); it != map.end();) {
        if (stale(it->second.lastUsed, frames, ms)) {
          release(it->second.id);
          it = map.erase(it);
        } else {
          ++it;
        }
      }
    };
    // Many fresh texts at once: keep only the ones of the last couple of frames.
    if (texts.size() > kTextSweepAt) {
      sweepEntries(texts, 2, kMaxIdleMs);
    } else {
      sweepEntries(texts, kMaxIdleFrames, kMaxIdleMs);
    }
    sweepEntries(emoji, kMaxIdleFrames, kMaxIdleMs);
  }

  void release(int id) const {
    if (id > 0) kh_canvas_free(view, id);
  }

  std::size_t count() const { return pictures.size() + texts.size() + emoji.size(); }

  void push(Op op, int id, const Matrix& m, double alpha) {
    cmds.insert(cmds.end(), {static_cast<double>(op), static_cast<double>(id), m.a, m.b, m.c, m.d,
                             m.tx, m.ty, alpha});
  }

  // --- SVG ------------------------------------------------------------------------

  void drawSvg(const Graphic& g, const void* key, const std::string& doc, const Rect& local,
               const Matrix& m, double alpha, SvgFit fit) override {
    if (local.empty() || !matrixAxes(m) || !m.apply(local).intersects(output())) return;
    if (!visibleOnOutput(local, m)) {
      // Outside the part being drawn: only marked as in use.
      const auto known = pictures.find(key);
      if (known != pictures.end() && known->second.doc == doc) use(known->second.lastUsed);
      return;
    }
    if (const auto known = pictures.find(key);
        (known == pictures.end() || known->second.doc != doc) && !plan.mayMake()) {
      return;
    }
    auto [it, fresh] = pictures.try_emplace(key);
    Picture& pic = it->second;
    if (!fresh && pic.doc != doc) {
      release(pic.id);
      pictureById.erase(pic.id);
      pic = Picture{};
      fresh = true;
    }
    use(pic.lastUsed);
    if (fresh) {
      pic.doc = doc;
      pic.what = describeGraphic(g);
      // The image's own size is the local rectangle's; drawing stretches it
      // to whatever that rectangle becomes on the canvas.
      const auto sized = sizedSvgDocument(doc, local.w, local.h, local, fit);
      if (!sized) {
        pic.failed = true;
        warn(pic.what + ": not an SVG document (no <svg> element)");
        return;
      }
      pic.id = nextId++;
      pictureById[pic.id] = key;
      kh_canvas_picture(view, pic.id, sized->data(), static_cast<int>(sized->size()), local.w,
                        local.h);
    }
    if (pic.failed) return;
    if (!pic.ready && plan.preparing()) {
      awaiting = true;
      return;
    }
    push(kPicture, pic.id, m, alpha);
    cmds.insert(cmds.end(), {local.x, local.y, local.w, local.h});
  }

  // --- emoji ------------------------------------------------------------------------

  void drawEmoji(const EmojiGlyphs& e, const Matrix& m, double alpha) override {
    if (e.text.empty() || !(e.size > 0)) return;
    const auto ax = matrixAxes(m);
    if (!ax || e.size * std::abs(ax->y) < 0.5) return;
    // Local bounds as the display list estimates them, a little wider: the
    // glyphs' real width is only known to the page.
    const Rect local = emojiBounds(e);
    if (!visibleOnOutput(local, m)) {
      const auto known = emoji.find(e.text);
      if (known != emoji.end() && m.apply(local).intersects(output())) {
        use(known->second.lastUsed);
      }
      return;
    }
    auto [it, fresh] = emoji.try_emplace(e.text);
    if (fresh) {
      it->second.id = nextId++;
      kh_canvas_emoji(view, it->second.id, e.text.c_str());
    }
    use(it->second.lastUsed);
    push(kEmoji, it->second.id, m, alpha);
    cmds.push_back(e.size);
  }

  static Rect emojiBounds(const EmojiGlyphs& e) {
    const std::size_t glyphs = codePointCount(e.text);
    return {0, 0, 1.25 * e.size * static_cast<double>(std::max<std::size_t>(1, glyphs)), e.size};
  }

  // --- text -------------------------------------------------------------------------

  void drawText(const TextStyle& style, const std::string& text, const Matrix& m,
                double alpha) override {
    if (text.empty() || !(style.size > 0) || style.color.a == 0) return;
    const int px = textPixels(style, m);
    if (px < 1) return;
    // Cull by the display list's estimate, widened for centred overflow.
    const Rect local = textBounds(style, text, m);
    if (!visibleOnOutput(local, m)) {
      if (m.apply(local).intersects(output())) {
        const auto known = texts.find(textCacheKey(style, text, px));
        if (known != texts.end()) use(known->second.lastUsed);
      }
      return;
    }
    std::string key = textCacheKey(style, text, px);
    if (texts.find(key) == texts.end() && !plan.mayMake()) return;
    auto [it, fresh] = texts.try_emplace(std::move(key));
    if (fresh) {
      it->second.id = nextId++;
      makeText(it->second.id, style, text, px);
    }
    use(it->second.lastUsed);
    push(kText, it->second.id, m, alpha * style.color.a / 255.0);
  }

  // Lays the text out with lines the page measures, and has the page draw it.
  void makeText(int id, const TextStyle& style, const std::string& text, int px) {
    const int face = static_cast<int>(style.face);
    const TextLayout layout = layoutText(style, text, px, [&](std::string_view line) {
      return kh_canvas_measure(face, px, line.data(), static_cast<int>(line.size()));
    });
    std::vector<double> lines;
    for (const TextLine& l : layout.lines) {
      lines.insert(lines.end(), {static_cast<double>(l.begin), static_cast<double>(l.size),
                                 static_cast<double>(l.x)});
    }
    kh_canvas_text(view, id, text.c_str(), lines.data(), static_cast<int>(layout.lines.size()),
                   face, style.size, px, style.color.r, style.color.g, style.color.b, layout.width,
                   layout.left, maxSide);
  }

  void applyClip(const std::optional<Rect>& pixels) override {
    if (pixels) {
      cmds.insert(cmds.end(),
                  {static_cast<double>(kClip), pixels->x, pixels->y, pixels->w, pixels->h});
    } else {
      cmds.insert(cmds.end(), {static_cast<double>(kClip), 0, 0, -1, -1});
    }
  }

  // --- glow ------------------------------------------------------------------------

  // The object's silhouette, tinted and spread by offset copies, drawn below it.
  void drawGlow(const DisplayObject& o, const Matrix& m, double alpha) override {
    // Laid out on the whole canvas, as a frame drawing all of it would.
    const auto plan = planGlow(o, m, output(), kMaxCanvasSide);
    if (!plan) return;
    const Rect& b = plan->area;
    const double reach = plan->blur + 1;
    if (!Rect{b.x - reach, b.y - reach, b.w + 2 * reach, b.h + 2 * reach}.intersects(cull())) {
      return;
    }
    cmds.insert(cmds.end(), {static_cast<double>(kGlowBegin), b.x, b.y, b.w, b.h});
    const std::size_t contentStart = cmds.size();
    drawSilhouette(o, m, b);
    if (cmds.size() == contentStart) {
      cmds.resize(contentStart - 5);  // nothing to glow
      return;
    }
    const Color c = o.glow->color;
    cmds.insert(cmds.end(), {static_cast<double>(kGlowEnd), static_cast<double>(c.r),
                             static_cast<double>(c.g), static_cast<double>(c.b), plan->blur,
                             toByteFraction(plan->each * alpha), static_cast<double>(plan->rings)});
  }
};

CanvasRenderer::CanvasRenderer(std::string canvasId) : impl_(std::make_unique<Impl>(canvasId)) {}
CanvasRenderer::~CanvasRenderer() = default;

bool CanvasRenderer::draw(const Stage& stage) { return impl_->draw(stage); }

void CanvasRenderer::invalidate() { impl_->plan.invalidate(); }

bool CanvasRenderer::fitCanvas() {
  const int packed = kh_canvas_size(impl_->view, 1);
  if (packed == impl_->fittedSize) return false;
  impl_->fittedSize = packed;
  invalidate();
  return true;
}

bool CanvasRenderer::frameWaiting() const { return impl_->plan.waiting(); }

bool CanvasRenderer::loadPictures() { return impl_->loadPictures(); }

void CanvasRenderer::turnStarted() { impl_->turnStart = emscripten_get_now(); }

bool CanvasRenderer::wantsRedraw() const { return kh_canvas_wants_redraw(impl_->view) != 0; }

std::size_t CanvasRenderer::cachedPictures() const {
  return static_cast<std::size_t>(
      std::count_if(impl_->pictures.begin(), impl_->pictures.end(),
                    [](const auto& entry) { return entry.second.id > 0; }));
}

const std::vector<std::string>& CanvasRenderer::warnings() const { return impl_->warningList; }

}  // namespace kh

// contact_sheet: lays out thumbnails of clip library frames, with captions,
// on one PNG, so every screen can be reviewed at a glance.
//
//   contact_sheet [--library DIR] [--columns N] [--thumb W] [--fit] [--title TEXT]
//                 OUT.png SYMBOL:FRAME[+SYMBOL:FRAME...][=CAPTION] ...
//
// FRAME is a frame number or a frame label. Each symbol is drawn at 0,0 on
// the 800 x 480 stage (or, with --fit, on its own bounds) and shrunk to a
// thumbnail W pixels wide; the caption (by default the item as written)
// goes below it. Symbols joined by "+" are drawn over each other, the first
// at the bottom, e.g. a curtain over the level it opens on.

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kh/platform/desktop/offscreen.h"
#include "kh/platform/library/library_loader.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/stage.h"

namespace {

// Exit status for both kinds of exception that main catches, so a library that cannot be loaded
// ends with the same status as a mistyped option.
constexpr int kUsageError = 2;
constexpr int kMaxColumns = 16;
constexpr int kMaxThumb = 2000;
constexpr int kMaxItems = 200;
constexpr int kGap = 16;
constexpr int kCaptionHeight = 30;
// Height kept free above the first row when there is a title. It takes the place of the top kGap
// and is not added to it.
constexpr int kTitleHeight = 56;
constexpr kh::Color kSheetColor{24, 19, 31, 255};
constexpr kh::Color kCellColor{58, 52, 66, 255};
constexpr kh::Color kCaptionColor{244, 227, 181, 255};

const char* const kUsage =
    "usage: contact_sheet [--library DIR] [--columns N] [--thumb W] [--fit] [--title TEXT]\n"
    "                     OUT.png SYMBOL:FRAME[+SYMBOL:FRAME...][=CAPTION] ...\n"
    "\n"
    "Draws each SYMBOL at FRAME (a number or a label) from the clip library as a\n"
    "thumbnail with a caption and writes them side by side as one PNG. Symbols\n"
    "joined by + are drawn over each other, the first at the bottom.\n"
    "  --library DIR  folder of *.clips files (default: the game's assets)\n"
    "  --columns N    thumbnails per row (default 3)\n"
    "  --thumb W      thumbnail width in pixels (default 320)\n"
    "  --fit          show each symbol's bounds instead of the whole stage\n"
    "  --title TEXT   a heading above the thumbnails\n";

// The frame stays as text here because it can only be told apart as a number or a label, and
// checked, once clipAt has the symbol.
struct Layer {
  std::string symbol;
  std::string frame;
};

struct Item {
  std::vector<Layer> layers;  // bottom first
  std::string caption;
};

// The defaults for columns and thumb are repeated in the kUsage text, so change both together.
struct Options {
  std::string library{KH_SOURCE_ASSETS};
  int columns{3};
  int thumb{320};
  bool fit{false};
  std::string title;
  std::string out;
  std::vector<Item> items;
};

// Thrown for anything the user has to fix; the message is printed as is.
struct Failure {
  std::string message;
  // Set where the shape of the command line is wrong. Out-of-range numbers and unknown symbols or
  // frames leave it false, as their message already says what to correct.
  bool showUsage{false};
};

// Accepts plain digits only, so signs and spaces give nullopt. The nine-digit limit keeps the
// largest value at 999999999, which fits a 32-bit int, so std::stoi cannot throw here.
std::optional<int> parseInt(const std::string& s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::stoi(s);
}

int parseBounded(const std::string& flag, const std::string& s, int lo, int hi) {
  const auto v = parseInt(s);
  if (!v || *v < lo || *v > hi) {
    throw Failure{flag + ": expected a number " + std::to_string(lo) + ".." + std::to_string(hi) +
                  ", got \"" + s + "\""};
  }
  return *v;
}

Item parseItem(const std::string& arg) {
  Item item;
  std::string written = arg;
  // The first "=" splits off the caption, so "A:1=x=y" has the caption "x=y", and a symbol or
  // frame name given here cannot contain "=".
  if (const auto eq = written.find('='); eq != std::string::npos) {
    item.caption = written.substr(eq + 1);
    written.resize(eq);
  }
  // Runs after the cut, so "A:1=" is captioned "A:1" and not "A:1=".
  if (item.caption.empty()) item.caption = written;
  size_t start = 0;
  for (;;) {
    const size_t plus = written.find('+', start);
    // With no further "+", npos is passed as the length and substr takes the rest of the text.
    const std::string part = written.substr(start, plus == std::string::npos ? plus : plus - start);
    const auto colon = part.find(':');
    // Both sides of the first colon must be non-empty. A trailing "+" fails here too, because it
    // leaves an empty last part. Later colons stay in the frame: "A:b:c" is symbol "A", frame
    // "b:c".
    if (colon == std::string::npos || colon == 0 || colon + 1 == part.size()) {
      throw Failure{"expected SYMBOL:FRAME[+SYMBOL:FRAME...][=CAPTION], got \"" + arg + "\"", true};
    }
    item.layers.push_back({part.substr(0, colon), part.substr(colon + 1)});
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return item;
}

Options parseArgs(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value and moves the loop's own i past it, so the
    // value is not read again as an option or a positional, even if it starts with "-".
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw Failure{a + ": missing value", true};
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (a == "--library") {
      o.library = value();
    } else if (a == "--columns") {
      o.columns = parseBounded(a, value(), 1, kMaxColumns);
    } else if (a == "--thumb") {
      o.thumb = parseBounded(a, value(), 16, kMaxThumb);
    } else if (a == "--fit") {
      o.fit = true;
    } else if (a == "--title") {
      o.title = value();
    } else if (a.size() > 1 && a[0] == '-') {
      throw Failure{"unknown option " + a, true};
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 2) throw Failure{"expected OUT.png and at least one SYMBOL:FRAME", true};
  if (positional.size() - 1 > kMaxItems) {
    throw Failure{"at most " + std::to_string(kMaxItems) + " thumbnails on one sheet"};
  }
  o.out = positional[0];
  // Items are parsed only after the whole command line has been read, so options may also stand
  // after them.
  for (size_t i = 1; i < positional.size(); ++i) o.items.push_back(parseItem(positional[i]));
  return o;
}

// A clip of the item's symbol, stopped at its frame.
std::shared_ptr<kh::Clip> clipAt(const kh::Library& library, const std::string& libraryDir,
                                 const Layer& item) {
  const auto symbol = library.find(item.symbol);
  if (!symbol) {
    throw Failure{libraryDir + ": no symbol \"" + item.symbol + "\" in the library (" +
                  std::to_string(library.symbols().size()) + " symbols)"};
  }
  // Each layer gets its own clip, so one symbol can appear on a sheet several times at different
  // frames.
  auto clip = std::make_shared<kh::Clip>(symbol);
  const std::string where =
      symbol->file + ":" + std::to_string(symbol->line) + ": symbol \"" + item.symbol + "\"";
  // Text made up of one to nine digits is taken as a frame number, so a label such as "12" cannot
  // be reached. Anything else, "-1" included, is looked up as a label.
  if (const auto n = parseInt(item.frame)) {
    if (*n < 1 || *n > clip->totalFrames()) {
      throw Failure{where + " has frames 1.." + std::to_string(clip->totalFrames()) + ", not " +
                    item.frame};
    }
    clip->gotoAndStop(*n);
  } else {
    // Frames count from 1, which leaves 0 to mean that the label was not found.
    if (clip->frameOf(item.frame) == 0) {
      throw Failure{where + " has no frame label \"" + item.frame + "\""};
    }
    clip->gotoAndStop(std::string_view(item.frame));
  }
  clip->stop();
  return clip;
}

// The stage, or with `fit` the clip's bounds widened to the thumbnail's shape
// (centred), so nothing is stretched.
kh::Rect viewOf(const std::vector<std::shared_ptr<kh::Clip>>& clips, const Item& item, bool fit) {
  if (!fit) return {0, 0, kh::Stage::kWidth, kh::Stage::kHeight};
  kh::Rect b;
  // The layers share one view made from the union of their bounds, which keeps their positions
  // relative to each other.
  for (const auto& clip : clips) b = b.united(clip->stageBounds());
  if (b.empty()) throw Failure{"\"" + item.caption + "\" draws nothing"};
  const double aspect = kh::Stage::kWidth / kh::Stage::kHeight;
  // The margin is 4 % of the width the view will need, whichever side decides it, and is the same
  // on all four sides.
  const double pad = 0.04 * std::max(b.w, b.h * aspect);
  b = {b.x - pad, b.y - pad, b.w + 2 * pad, b.h + 2 * pad};
  // Only the side that is too short grows, and the origin moves back by half the growth to keep
  // the content centred. For a 5:3 shape, bounds of 100 by 30 become 100 by 60, starting 15
  // higher.
  if (b.w / b.h > aspect) {
    const double h = b.w / aspect;
    return {b.x, b.y - (h - b.h) / 2, b.w, h};
  }
  const double w = b.h * aspect;
  return {b.x - (w - b.w) / 2, b.y, w, b.h};
}

void drawText(kh::OffscreenCanvas& sheet, const std::string& text, double x, double y, double w,
              double size, kh::FontFace face) {
  kh::TextStyle style;
  style.face = face;
  style.size = size;
  style.color = kCaptionColor;
  style.align = kh::TextAlign::Center;
  style.width = w;
  kh::TextField field(style, text);
  field.x = x;
  field.y = y;
  sheet.draw(field);
}

// Loads the library once, works out the grid, then draws each item on a canvas of its own and
// copies it to the sheet. The PNG is saved after the last item, so a bad symbol or frame throws
// before anything is written.
int run(const Options& o) {
  const kh::Library library = kh::loadLibraryFolder(o.library);
  const int count = static_cast<int>(o.items.size());
  // Fewer items than columns narrow the sheet. parseArgs guarantees at least one item, without
  // which the next line would divide by zero.
  const int columns = std::min(o.columns, count);
  // Rounds up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows.
  const int rows = (count + columns - 1) / columns;
  const int thumbW = o.thumb;
  // Keeps the stage's proportions: on the 800 x 480 stage a width of 320 gives a height of 192.
  const int thumbH = static_cast<int>(std::lround(thumbW * kh::Stage::kHeight / kh::Stage::kWidth));
  const int cellH = thumbH + kCaptionHeight;
  const int top = o.title.empty() ? kGap : kTitleHeight;
  // One gap at the left edge and one after each column: 3 thumbnails of 320 give 16 + 3 * 336 =
  // 1024.
  const int width = kGap + columns * (thumbW + kGap);
  const int height = top + rows * (cellH + kGap);

  kh::OffscreenCanvas sheet(width, height);
  sheet.clear(kSheetColor);
  // The view matches the sheet's size in pixels, so the positions passed to drawText are sheet
  // pixels.
  sheet.renderer().setView({0, 0, static_cast<double>(width), static_cast<double>(height)});
  if (!o.title.empty()) {
    drawText(sheet, o.title, 0, 12, width, 26, kh::FontFace::SerifBold);
  }
  for (int i = 0; i < count; ++i) {
    const Item& item = o.items[static_cast<size_t>(i)];
    std::vector<std::shared_ptr<kh::Clip>> clips;
    for (const Layer& layer : item.layers) clips.push_back(clipAt(library, o.library, layer));
    // Items fill the grid row by row. With 3 columns, item 4 (counted from 0) lands in column 1 of
    // row 1.
    const int x = kGap + (i % columns) * (thumbW + kGap);
    const int y = top + (i / columns) * (cellH + kGap);

    kh::OffscreenCanvas thumb(thumbW, thumbH);
    thumb.clear(kCellColor);
    thumb.renderer().setView(viewOf(clips, item, o.fit));
    for (const auto& clip : clips) thumb.draw(*clip);
    // Renderer warnings are passed on under the item's caption but do not stop the sheet.
    for (const auto& warning : thumb.renderer().warnings()) {
      std::cerr << "contact_sheet: " << item.caption << ": " << warning << "\n";
    }
    // Copies the thumbnail's pixels as they are. With blending on, transparent ones would let the
    // sheet's colour through.
    SDL_SetSurfaceBlendMode(thumb.surface(), SDL_BLENDMODE_NONE);
    SDL_Rect dst{x, y, thumbW, thumbH};
    if (SDL_BlitSurface(thumb.surface(), nullptr, sheet.surface(), &dst) != 0) {
      throw Failure{std::string("cannot place a thumbnail: ") + SDL_GetError()};
    }
    drawText(sheet, item.caption, x, y + thumbH + 6, thumbW, 15, kh::FontFace::Sans);
  }
  sheet.savePng(o.out);
  std::cout << o.out << ": " << width << "x" << height << ", " << count << " thumbnails\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Parsing happens inside the try as well, so a Failure from the arguments and one from drawing
    // are reported the same way.
    return run(parseArgs(argc, argv));
  } catch (const Failure& f) {
    std::cerr << "contact_sheet: " << f.message << "\n";
    if (f.showUsage) std::cerr << kUsage;
    return kUsageError;
  } catch (const std::exception& e) {
    std::cerr << "contact_sheet: " << e.what() << "\n";
    return kUsageError;
  }
}

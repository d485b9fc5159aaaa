// render: draws one frame of a clip library symbol into a PNG file.
//
//   render [--library DIR] [--size WxH] [--scale S] [--fit] [--transparent]
//          SYMBOL FRAME FILE.png
//
// FRAME is a frame number or a frame label. The symbol is drawn at 0,0 on the
// 800 x 480 stage (or, with --fit, on its own bounds), stretched onto a
// picture of --size pixels, or of the stage (bounds) size times --scale.

#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kh/platform/desktop/offscreen.h"
#include "kh/platform/library/library_loader.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/stage.h"

namespace {

// The command line becomes an Options value, run() loads the library, puts one clip on the wanted
// frame and paints it off screen, and main() turns the outcome into an exit status. Errors the
// user can fix travel as a thrown Failure, so the functions below main() only have to handle
// success. run() relies on parseArgs() having left exactly three positional arguments. It has to
// choose the frame before measuring, because with --fit the bounds of that frame decide both the
// view and the picture size.
constexpr int kUsageError = 2;
// Limits each side both for --size and for a size worked out from --scale.
constexpr int kMaxSide = 16384;

const char* const kUsage =
    "usage: render [--library DIR] [--size WxH] [--scale S] [--fit] [--transparent]\n"
    "              SYMBOL FRAME FILE.png\n"
    "\n"
    "Draws frame FRAME (a number or a label) of SYMBOL from the clip library and\n"
    "writes it as a PNG.\n"
    "  --library DIR  folder of *.clips files (default: the game's assets)\n"
    "  --size WxH     picture size in pixels (default: 800x480, or the bounds with --fit)\n"
    "  --scale S      pixels per stage unit when --size is not given (default 1)\n"
    "  --fit          show the symbol's bounds instead of the whole stage\n"
    "  --transparent  transparent background instead of white\n";

struct Options {
  std::string library{KH_SOURCE_ASSETS};
  std::optional<std::pair<int, int>> size;
  double scale{1};
  bool fit{false};
  bool transparent{false};
  std::vector<std::string> positional;
};

// Thrown for anything the user has to fix; the message is printed as is.
struct Failure {
  std::string message;
};

// Accepts plain digits only, so empty text, signs and spaces give nullopt. The cap of nine digits
// keeps std::stoi from overflowing a 32-bit int, as 999999999 still fits.
std::optional<int> parseInt(const std::string& s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::stoi(s);
}

std::pair<int, int> parseSize(const std::string& s) {
  // The split is at the first 'x': "800x480" gives 800 and 480, while "800x480x2" fails because
  // "480x2" is not all digits. Without an 'x' both halves stay empty and the check below throws.
  const auto x = s.find('x');
  const auto w = x == std::string::npos ? std::nullopt : parseInt(s.substr(0, x));
  const auto h = x == std::string::npos ? std::nullopt : parseInt(s.substr(x + 1));
  if (!w || !h || *w < 1 || *h < 1 || *w > kMaxSide || *h > kMaxSide) {
    throw Failure{"--size: expected WxH with sides 1.." + std::to_string(kMaxSide) + ", got \"" +
                  s + "\""};
  }
  return {*w, *h};
}

double parseScale(const std::string& s) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // Empty text needs its own test, since strtod then leaves end on the terminating zero as if all
  // had been read. A tail as in "2px" fails on *end, and !(v > 0) also turns away NaN, which v <=
  // 0 would let through.
  if (s.empty() || *end != '\0' || !(v > 0) || v > 64) {
    throw Failure{"--scale: expected a number above 0 and at most 64, got \"" + s + "\""};
  }
  return v;
}

Options parseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i onto the value, so the loop does not read it again as an option or a positional
    // argument.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw Failure{a + ": missing value"};
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (a == "--library") {
      o.library = value();
    } else if (a == "--size") {
      o.size = parseSize(value());
    } else if (a == "--scale") {
      o.scale = parseScale(value());
    } else if (a == "--fit") {
      o.fit = true;
    } else if (a == "--transparent") {
      o.transparent = true;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      throw Failure{"unknown option " + a};
    } else {
      // A lone "-" lands here too, whereas a frame such as "-1" has already been refused as an
      // unknown option.
      o.positional.push_back(a);
    }
  }
  if (o.positional.size() != 3) {
    throw Failure{"expected SYMBOL FRAME FILE.png, got " + std::to_string(o.positional.size()) +
                  " arguments"};
  }
  return o;
}

int run(const Options& o) {
  const std::string& symbolName = o.positional[0];
  const std::string& frame = o.positional[1];
  const std::string& out = o.positional[2];

  const kh::Library library = kh::loadLibraryFolder(o.library);
  const auto symbol = library.find(symbolName);
  if (!symbol) {
    throw Failure{o.library + ": no symbol \"" + symbolName + "\" in the library (" +
                  std::to_string(library.symbols().size()) + " symbols)"};
  }
  auto clip = std::make_shared<kh::Clip>(symbol);
  // Digits are tried as a frame number first, so a label of one to nine digits cannot be reached
  // by its name. A longer run of digits is looked up as a label.
  if (const auto n = parseInt(frame)) {
    if (*n < 1 || *n > clip->totalFrames()) {
      throw Failure{symbol->file + ":" + std::to_string(symbol->line) + ": symbol \"" + symbolName +
                    "\" has frames 1.." + std::to_string(clip->totalFrames()) + ", not " + frame};
    }
    clip->gotoAndStop(*n);
  } else {
    // Frame numbers start at 1, which leaves 0 free to mean that the label was not found.
    if (clip->frameOf(frame) == 0) {
      throw Failure{symbol->file + ":" + std::to_string(symbol->line) + ": symbol \"" + symbolName +
                    "\" has no frame label \"" + frame + "\""};
    }
    clip->gotoAndStop(std::string_view(frame));
  }
  clip->stop();

  kh::Rect view{0, 0, kh::Stage::kWidth, kh::Stage::kHeight};
  if (o.fit) {
    const kh::Rect b = clip->stageBounds();
    if (b.empty()) throw Failure{"symbol \"" + symbolName + "\" draws nothing on frame " + frame};
    // Rounds outward to whole units so that no edge is cut off: bounds from 10.4 to 20.2 become x
    // 10 and width 21 - 10 = 11.
    view = {std::floor(b.x), std::floor(b.y), std::ceil(b.right()) - std::floor(b.x),
            std::ceil(b.bottom()) - std::floor(b.y)};
  }
  int w = 0, h = 0;
  // An explicit size wins over --scale and is used as given, so a view of other proportions is
  // stretched to it.
  if (o.size) {
    w = o.size->first;
    h = o.size->second;
  } else {
    // A stage of 800 x 480 at scale 1.5 gives 1200 x 720. A narrow view at a small scale can round
    // to 0, and a large scale can pass kMaxSide, so both ends are checked before the canvas is
    // made.
    w = static_cast<int>(std::lround(view.w * o.scale));
    h = static_cast<int>(std::lround(view.h * o.scale));
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
      throw Failure{"picture would be " + std::to_string(w) + "x" + std::to_string(h) +
                    " pixels; use --size or a smaller --scale"};
    }
  }

  kh::OffscreenCanvas canvas(w, h);
  canvas.clear(o.transparent ? kh::Color{0, 0, 0, 0} : kh::Color{255, 255, 255, 255});
  canvas.renderer().setView(view);
  canvas.draw(*clip);
  // Warnings are read after drawing and do not stop the picture from being saved or change the
  // exit status.
  for (const auto& warning : canvas.renderer().warnings())
    std::cerr << "render: " << warning << "\n";
  canvas.savePng(out);
  std::cout << out << ": " << w << "x" << h << ", " << symbolName << " frame " << frame << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parseArgs(argc, argv));
  } catch (const Failure& f) {
    std::cerr << "render: " << f.message << "\n";
    // The usage text follows only errors about the shape of the command line, recognised by how
    // their message begins. Rewording those messages in parseArgs() means changing these prefixes
    // too.
    if (f.message.rfind("expected SYMBOL", 0) == 0 || f.message.rfind("unknown option", 0) == 0) {
      std::cerr << kUsage;
    }
    return kUsageError;
  } catch (const std::exception& e) {
    std::cerr << "render: " << e.what() << "\n";
    return kUsageError;
  }
}

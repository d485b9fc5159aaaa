/*
 * Turns the command line into an options record or a single error message, and supplies the help
 * text. Arguments are read left to right, and reading stops at the first error. Rules that involve
 * two options are checked after the loop, so their order on the command line does not matter. On
 * an error the record may be partly filled, so callers look at the error first.
 */
#include "kh/app/options.h"

#include <charconv>

namespace kh::app {

// The list is kept by hand, so a new branch in parseOptions needs its line here as well.
std::string helpText() {
  return "Usage: keyhole [OPTIONS]\n"
         "A point-and-click room-escape game.\n"
         "\n"
         "  --headless            run without a window, on a virtual clock\n"
         "  --script FILE         run a play script (with --headless) and exit with its result\n"
         "  --data-dir DIR        keep the save stores in DIR instead of the user's data folder\n"
         "  --assets DIR          read the clip library and settings from DIR\n"
         "  --ads absent|simulated  advertising services (default: absent)\n"
         "  --network up|down     pretend the network is up or down (default: the system's)\n"
         "  --mute                no sound\n"
         "  --fullscreen          start in full screen (F11 toggles)\n"
         "  --size WxH            window size in pixels (default 800x480)\n"
         "  --print-manifest      list every clip name and label the code needs, then exit\n"
         "  --version             print the version and exit\n"
         "  --help                print this help and exit\n"
         "\n"
         "Keys: Escape is Back, F1 is Menu, Ctrl+F is Search, F11 toggles full screen.\n";
}

ParsedOptions parseOptions(const std::vector<std::string>& args) {
  ParsedOptions out;
  Options& o = out.options;
  // Steps the caller's index onto the value, so the loop does not read it again as an option. The
  // next argument is taken as it stands, even if it begins with dashes. Null means the error is
  // already set.
  auto needValue = [&](size_t& i, const std::string& flag) -> const std::string* {
    if (i + 1 >= args.size()) {
      out.error = flag + " needs a value";
      return nullptr;
    }
    return &args[++i];
  };
  // A repeated option overwrites the earlier one, so the last value given wins.
  for (size_t i = 0; i < args.size() && out.error.empty(); ++i) {
    const std::string& a = args[i];
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--script") {
      if (auto v = needValue(i, a)) o.script = *v;
    } else if (a == "--data-dir") {
      if (auto v = needValue(i, a)) o.dataDir = *v;
    } else if (a == "--assets") {
      if (auto v = needValue(i, a)) o.assets = *v;
    } else if (a == "--ads") {
      if (auto v = needValue(i, a)) {
        if (*v == "absent") {
          o.ads = AdsChoice::Absent;
        } else if (*v == "simulated") {
          o.ads = AdsChoice::Simulated;
        } else {
          out.error = "--ads takes absent or simulated, not \"" + *v + "\"";
        }
      }
    } else if (a == "--network") {
      if (auto v = needValue(i, a)) {
        if (*v == "up") {
          o.network = NetworkChoice::Up;
        } else if (*v == "down") {
          o.network = NetworkChoice::Down;
        } else {
          out.error = "--network takes up or down, not \"" + *v + "\"";
        }
      }
    } else if (a == "--mute") {
      o.mute = true;
    } else if (a == "--fullscreen") {
      o.fullscreen = true;
    } else if (a == "--size") {
      if (auto v = needValue(i, a)) {
        const size_t x = v->find('x');
        int w = 0, h = 0;
        const char* s = v->data();
        // Each number must use up its whole side of the x. For 1280x768 the first parse has to
        // stop at index 4 and the second at the end, so 800x480x2 is refused at its second x. An
        // empty side or a number too big for an int leaves its variable at 0, which the lower
        // limits then reject.
        const bool ok = x != std::string::npos &&
                        std::from_chars(s, s + x, w).ptr == s + x &&
                        std::from_chars(s + x + 1, s + v->size(), h).ptr == s + v->size() &&
                        w >= 80 && h >= 48 && w <= 16384 && h <= 16384;
        if (ok) {
          o.windowWidth = w;
          o.windowHeight = h;
        } else {
          out.error = "--size takes WIDTHxHEIGHT, like 1280x768, not \"" + *v + "\"";
        }
      }
    } else if (a == "--print-manifest") {
      o.printManifest = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else {
      out.error = "unknown option \"" + a + "\" (see --help)";
    }
  }
  // Waiting until here lets --script come before --headless.
  if (out.error.empty() && !o.script.empty() && !o.headless) {
    out.error = "--script needs --headless";
  }
  return out;
}

}  // namespace kh::app

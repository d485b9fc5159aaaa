// walkthrough: turns a play script into a walkthrough page, each step in
// words with a screenshot of the game at the end of the step.
//
//   walkthrough --keyhole PATH [--assets DIR] [--title TEXT] [--intro TEXT]
//               [--width W] SCRIPT OUT.html
//
// In the script, a line "## words" starts a step and gives its words; the
// commands up to the next such line are the step. The picture is taken at
// the step's end, or where a line "#@" stands inside it. Lines before the
// first step are played first, without a picture; among them, "# title: ..."
// and "# intro: ..." give the page's title and opening paragraph (the
// options --title and --intro take their place). The game runs the script
// headless (keyhole --headless --script) on a fresh data folder; the page is
// written only when every check of the script passed. The pictures are
// scaled to W pixels wide (default 480) and embedded in the page as JPEG.
//
// Each step of the page carries an anchor (`#step-N`) and the hit flags and
// taken items that became set while it was played. The same is written to
// a table beside the page (OUT.steps for OUT.html), which the game reads to
// open the page at the player's step; the page folds the steps before the
// one its address names.

#include <SDL.h>
#include <SDL_image.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kUsageError = 2;
constexpr int kJpegQuality = 80;

const char* const kUsage =
    "usage: walkthrough --keyhole PATH [--assets DIR] [--title TEXT] [--intro TEXT]\n"
    "                   [--width W] SCRIPT OUT.html\n"
    "\n"
    "Plays SCRIPT in the game and writes a walkthrough page: each step (a line\n"
    "\"## words\" and the commands after it) in words, with a screenshot taken at\n"
    "its end or at a line \"#@\" inside it; each step with its anchor (#step-N) and\n"
    "the flags and items it sets, also written to OUT.steps beside the page.\n"
    "  --keyhole PATH  the game's executable\n"
    "  --assets DIR    the clip library and settings to play with (default: the game's)\n"
    "  --title TEXT    the page's title (default: the script's \"# title:\" line)\n"
    "  --intro TEXT    a paragraph before the steps (default: its \"# intro:\" line)\n"
    "  --width W       width of the pictures in pixels (default 480)\n";

// Something the user has to fix; the message is printed as is.
struct Failure {
  std::string message;
};

struct Options {
  std::string keyhole;
  std::string assets;
  std::optional<std::string> title;
  std::optional<std::string> intro;
  int width{480};
  std::vector<std::string> positional;
};

struct Step {
  std::string words;
  std::vector<std::string> commands;  // "#@" stays in as the place of the picture
  std::string flags;                  // set during the step, "1,5" (empty for none)
  std::string taken;
};

struct Script {
  std::string args;  // the options of a first line "# args: ..."
  std::string title{"Walkthrough"};
  std::string intro;
  std::vector<std::string> prelude;
  std::vector<Step> steps;
};

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw Failure{a + " needs a value"};
      return argv[++i];
    };
    if (a == "--keyhole") {
      o.keyhole = value();
    } else if (a == "--assets") {
      o.assets = value();
    } else if (a == "--title") {
      o.title = value();
    } else if (a == "--intro") {
      o.intro = value();
    } else if (a == "--width") {
      const std::string w = value();
      o.width = std::atoi(w.c_str());
      if (o.width < 16 || o.width > 4096) throw Failure{"--width must be 16..4096, not " + w};
    } else if (a == "--help") {
      std::cout << kUsage;
      std::exit(0);
    } else if (a.rfind("--", 0) == 0) {
      throw Failure{"unknown option " + a};
    } else {
      o.positional.push_back(a);
    }
  }
  if (o.keyhole.empty() || o.positional.size() != 2) throw Failure{kUsage};
  return o;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{path.string() + ": cannot be read"};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Script parseScript(const std::string& text, const std::string& fileName) {
  Script script;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = fileName + ":" + std::to_string(number) + ": ";
    if (number == 1 && line.rfind("# args:", 0) == 0) script.args = line.substr(7);
    if (script.steps.empty()) {
      for (auto [key, field] :
           {std::pair{"# title:", &script.title}, {"# intro:", &script.intro}}) {
        const std::string k = key;
        if (line.rfind(k, 0) != 0) continue;
        const size_t at = line.find_first_not_of(' ', k.size());
        *field = at == std::string::npos ? "" : line.substr(at);
      }
    }
    if (line.rfind("## ", 0) == 0 || line == "##") {
      const size_t start = line.find_first_not_of(' ', 2);
      if (start == std::string::npos) throw Failure{where + "a step needs words after \"##\""};
      script.steps.push_back({line.substr(start), {}, {}, {}});
      continue;
    }
    if (line == "#@") {
      if (script.steps.empty()) throw Failure{where + "\"#@\" stands before the first step"};
      for (const std::string& c : script.steps.back().commands) {
        if (c == "#@") throw Failure{where + "a step has one picture, and so one \"#@\""};
      }
    }
    (script.steps.empty() ? script.prelude : script.steps.back().commands).push_back(line);
  }
  if (script.steps.empty()) throw Failure{fileName + ": no steps (lines \"## words\")"};
  return script;
}

std::string picturePath(const fs::path& dir, size_t step) {
  return (dir / ("step-" + std::to_string(step + 1) + ".png")).string();
}

// The script as the game plays it: a step's picture is taken on its "#@"
// line, else on the next step's "##" line, and the last step's after the
// script's end; what is set is printed before the first step and at the end
// of each. `lines` gets, for each line played, the script's own line, so
// that failures can name it.
std::string playedScript(const Script& script, const fs::path& dir, std::vector<int>& lines) {
  std::string out;
  int source = 0;
  auto add = [&](const std::string& l, bool own) {
    if (own) ++source;
    out += l + "\n";
    lines.push_back(std::max(source, 1));
  };
  auto printState = [&] {
    add("print flags", false);
    add("print taken", false);
  };
  for (const std::string& l : script.prelude) add(l, true);
  printState();
  bool pending = false;  // the previous step still needs its picture
  for (size_t i = 0; i < script.steps.size(); ++i) {
    if (i > 0) printState();
    add(pending ? "screenshot " + picturePath(dir, i - 1) : "#", true);
    pending = true;
    for (const std::string& l : script.steps[i].commands) {
      if (l == "#@") {
        add("screenshot " + picturePath(dir, i), true);
        pending = false;
      } else {
        add(l, true);
      }
    }
  }
  printState();
  if (pending) add("screenshot " + picturePath(dir, script.steps.size() - 1), false);
  return out;
}

// The game's output with "FAIL line N" naming the script's own line.
std::string withSourceLines(const std::string& output, const std::vector<int>& lines) {
  const std::string mark = "FAIL line ";
  std::string out;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(mark, 0) == 0) {
      const size_t end = line.find(':', mark.size());
      const int played = std::atoi(line.substr(mark.size(), end - mark.size()).c_str());
      if (played >= 1 && played <= static_cast<int>(lines.size()) && end != std::string::npos) {
        line = mark + std::to_string(lines[static_cast<size_t>(played - 1)]) + line.substr(end);
      }
    }
    out += line + "\n";
  }
  return out;
}

std::vector<int> numbers(const std::string& list) {
  std::vector<int> out;
  if (list == "none") return out;
  std::istringstream in(list);
  std::string n;
  while (std::getline(in, n, ',')) out.push_back(std::atoi(n.c_str()));
  return out;
}

// The flags and items of `now` that `before` did not hold, "3,7".
std::string added(const std::string& before, const std::string& now) {
  const std::vector<int> old = numbers(before);
  std::string out;
  for (const int v : numbers(now)) {
    if (std::find(old.begin(), old.end(), v) == old.end()) {
      out += (out.empty() ? "" : ",") + std::to_string(v);
    }
  }
  return out;
}

// Reads the state printed around the steps into each step's flags and items.
void readChecks(Script& script, const std::string& output) {
  std::vector<std::string> flags, taken;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags = ", 0) == 0) flags.push_back(line.substr(8));
    if (line.rfind("taken = ", 0) == 0) taken.push_back(line.substr(8));
  }
  if (flags.size() != script.steps.size() + 1 || taken.size() != flags.size()) {
    throw Failure{"the game printed " + std::to_string(flags.size()) + " states for " +
                  std::to_string(script.steps.size()) + " steps"};
  }
  for (size_t i = 0; i < script.steps.size(); ++i) {
    script.steps[i].flags = added(flags[i], flags[i + 1]);
    script.steps[i].taken = added(taken[i], taken[i + 1]);
  }
}

std::string anchorOf(size_t step) { return "step-" + std::to_string(step + 1); }

// The table the game reads: one line a step, anchor, flags and items.
std::string stepTable(const Options& o, const Script& script) {
  std::string out = "# Made by tools/walkthrough from " +
                    fs::path(o.positional[0]).filename().string() + " beside " +
                    fs::path(o.positional[1]).filename().string() +
                    ": each step's anchor, then the hit flags and taken items\n"
                    "# set while it is played. The hint opens the page at the first step whose\n"
                    "# flags and items are not all set yet.\n";
  for (size_t i = 0; i < script.steps.size(); ++i) {
    out +=
        anchorOf(i) + " flags=" + script.steps[i].flags + " taken=" + script.steps[i].taken + "\n";
  }
  return out;
}

fs::path tablePath(const std::string& page) {
  fs::path p{page};
  return p.replace_extension(".steps");
}

std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string play(const Options& o, const Script& script, const fs::path& work) {
  const fs::path played = work / "played.khs";
  std::vector<int> lines;
  std::ofstream(played) << playedScript(script, work, lines);
  fs::create_directories(work / "data");
  std::string command = shellQuoted(o.keyhole) + " --headless --script " +
                        shellQuoted(played.string()) + " --data-dir " +
                        shellQuoted((work / "data").string());
  if (!o.assets.empty()) command += " --assets " + shellQuoted(o.assets);
  command += " " + script.args + " > " + shellQuoted((work / "output.txt").string()) + " 2>&1";
  const int status = std::system(command.c_str());
  if (status != 0) {
    std::string output;
    try {
      output = readFile(work / "output.txt");
    } catch (const Failure&) {
    }
    throw Failure{o.positional[0] + " did not pass in the game:\n" +
                  withSourceLines(output, lines)};
  }
  return readFile(work / "output.txt");
}

std::string base64(const std::string& bytes) {
  static const char* const digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += digits[(v >> shift) & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += two ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The screenshot scaled to `width`, as JPEG bytes.
std::string jpegOf(const std::string& png, int width, const fs::path& work) {
  SDL_Surface* loaded = IMG_Load(png.c_str());
  if (!loaded) throw Failure{png + ": " + IMG_GetError()};
  SDL_Surface* source = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!source) throw Failure{png + ": " + SDL_GetError()};
  const int height = source->h * width / source->w;
  SDL_Surface* scaled =
      SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  const bool ok = scaled && SDL_SoftStretchLinear(source, nullptr, scaled, nullptr) == 0;
  SDL_FreeSurface(source);
  const fs::path jpeg = work / "picture.jpg";
  const bool saved = ok && IMG_SaveJPG(scaled, jpeg.string().c_str(), kJpegQuality) == 0;
  SDL_FreeSurface(scaled);
  if (!saved) throw Failure{png + ": cannot be scaled and saved as JPEG: " + SDL_GetError()};
  return readFile(jpeg);
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string page(const Options& o, const Script& script, const fs::path& work) {
  const std::string title = o.title.value_or(script.title);
  const std::string intro = o.intro.value_or(script.intro);
  std::string html =
      "<!DOCTYPE html>\n<!-- Made by tools/walkthrough from " +
      escaped(fs::path(o.positional[0]).filename().string()) +
      "; make it again rather than editing it. -->\n<html lang=\"en\">\n<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      escaped(title) +
      "</title>\n<style>\n"
      "body { font-family: sans-serif; max-width: 44em; margin: 2em auto; padding: 0 1em;\n"
      "       line-height: 1.5; background: #f7f3ea; color: #2b2118; }\n"
      "ol { padding-left: 1.5em; }\n"
      "li { margin-bottom: 1.5em; }\n"
      "img { display: block; max-width: 100%; margin-top: .4em; border: 1px solid #8a7556; }\n"
      "summary { cursor: pointer; }\n"
      "details:not([open]) summary { color: #7a6a55; }\n"
      "li:target summary { font-weight: bold; }\n"
      "</style>\n"
      // An address with a step's anchor folds the steps before that step.
      "<script>\n"
      "function fold() {\n"
      "  var target = location.hash.slice(1), before = target !== '';\n"
      "  if (before && !document.getElementById(target)) before = false;\n"
      "  document.querySelectorAll('ol > li').forEach(function (li) {\n"
      "    if (li.id === target) before = false;\n"
      "    li.querySelector('details').open = !before;\n"
      "  });\n"
      "  var at = target && document.getElementById(target);\n"
      "  if (at) at.scrollIntoView();\n"
      "}\n"
      "addEventListener('DOMContentLoaded', fold);\n"
      "addEventListener('hashchange', fold);\n"
      "</script>\n</head>\n<body>\n<h1>" +
      escaped(title) + "</h1>\n" + (intro.empty() ? "" : "<p>" + escaped(intro) + "</p>\n") +
      "<ol>\n";
  for (size_t i = 0; i < script.steps.size(); ++i) {
    const std::string& words = script.steps[i].words;
    const Step& step = script.steps[i];
    html += "<li id=\"" + anchorOf(i) + "\" data-flags=\"" + step.flags + "\" data-taken=\"" +
            step.taken + "\"><details open><summary>" + escaped(words) + "</summary>\n<img alt=\"" +
            escaped(words) + "\" src=\"data:image/jpeg;base64," +
            base64(jpegOf(picturePath(work, i), o.width, work)) + "\"></details></li>\n";
  }
  return html + "</ol>\n</body>\n</html>\n";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work;
  try {
    const Options o = parseOptions(argc, argv);
    Script script = parseScript(readFile(o.positional[0]), o.positional[0]);
    work = fs::temp_directory_path() /
           ("walkthrough-" + std::to_string(static_cast<long long>(::getpid())));
    fs::remove_all(work);
    fs::create_directories(work);
    readChecks(script, play(o, script, work));
    if ((IMG_Init(IMG_INIT_JPG) & IMG_INIT_JPG) == 0) throw Failure{IMG_GetError()};
    const std::string html = page(o, script, work);
    IMG_Quit();
    std::ofstream out(o.positional[1], std::ios::binary);
    if (!(out << html)) throw Failure{o.positional[1] + ": cannot be written"};
    const fs::path table = tablePath(o.positional[1]);
    std::ofstream steps(table, std::ios::binary);
    if (!(steps << stepTable(o, script))) throw Failure{table.string() + ": cannot be written"};
    fs::remove_all(work);
    std::cout << o.positional[1] << ": " << script.steps.size() << " steps (and " << table.string()
              << ")\n";
    return 0;
  } catch (const Failure& f) {
    std::cerr << "walkthrough: " << f.message << "\n";
  } catch (const std::exception& e) {
    std::cerr << "walkthrough: " << e.what() << "\n";
  }
  if (!work.empty()) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
  return kUsageError;
}

// keys_script: turns a play script that presses and drags with the pointer
// into one that plays the same order with keys only. It plays the script
// headless and, at each `press PATH`, writes the shortest run of
// `key tab|shift-tab|left|right|up|down` that brings the focus ring onto
// PATH, then `key enter`; at each `drag ITEM PATH`, the same onto the item's
// panel slot, `key enter`, then onto PATH, `key enter`. Every other line is
// copied as it stands and played too, so the checks of the source script
// are checked again in the script written.
//
//   keys_script [--ads simulated] [--title TEXT] SOURCE.khs OUT.khs
//
// Fails, naming the source line, where no run of keys reaches the target.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "kh/app/game.h"
#include "kh/app/headless_host.h"
#include "kh/platform/runtime/key_focus.h"
#include "kh/platform/script/script.h"

namespace {

const char* keyName(kh::FocusKey k) {
  switch (k) {
    case kh::FocusKey::Tab:
      return "tab";
    case kh::FocusKey::ShiftTab:
      return "shift-tab";
    case kh::FocusKey::Left:
      return "left";
    case kh::FocusKey::Right:
      return "right";
    case kh::FocusKey::Up:
      return "up";
    case kh::FocusKey::Down:
      return "down";
    case kh::FocusKey::Enter:
      return "enter";
  }
  return "";
}

int usage() {
  std::cerr << "usage: keys_script [--ads simulated] SOURCE.khs OUT.khs\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kh::app::Options options;
  options.headless = true;
  std::string source, out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ads" && i + 1 < argc) {
      options.ads = std::string{argv[++i]} == "simulated" ? kh::app::AdsChoice::Simulated
                                                          : kh::app::AdsChoice::Absent;
    } else if (!a.empty() && a[0] != '-' && source.empty()) {
      source = a;
    } else if (!a.empty() && a[0] != '-' && out.empty()) {
      out = a;
    } else {
      return usage();
    }
  }
  if (out.empty()) return usage();
  std::ifstream in{source};
  if (!in) {
    std::cerr << "keys_script: cannot read " << source << "\n";
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();

  std::string pattern = (std::filesystem::temp_directory_path() / "kh-keys-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  options.dataDir = pattern;
  const std::string name = std::filesystem::path(source).filename().string();
  int status = 0;
  try {
    const kh::app::Assets assets = kh::app::loadAssets(KH_SOURCE_ASSETS, {});
    kh::app::HeadlessHost host{options, assets};
    std::ostringstream played;
    kh::ScriptRunner runner{host, played};
    std::ostringstream script;
    script << "# Written by tools/keys_script from " << name
           << ": the same order of play with keys only\n"
           << "# (the focus ring moved by Tab, Shift+Tab and the arrows; Enter presses and,\n"
           << "# on an item's slot, picks the item up to carry it to where Enter lets it go).\n"
           << "# Make it again after changing that script or the art the ring moves over, from\n"
           << "# the top of the checkout (B the build folder):\n"
           << "#   B/tools/keys_script tests/scripts/" << name << " tests/scripts/"
           << std::filesystem::path(out).filename().string() << "\n";

    auto play = [&](const std::string& line) {
      script << line << "\n";
      for (const kh::ScriptLine& l : kh::parseScript(line)) runner.runLine(l);
    };
    // Writes and plays the keys that bring the focus onto `path`, then Enter.
    auto reach = [&](const kh::ScriptLine& l, const std::string& path) {
      const kh::ObjectRef target = runner.resolve(path);
      if (!target)
        throw std::runtime_error("line " + std::to_string(l.line) + ": path " + path +
                                 " does not resolve");
      const auto keys = host.stage().focus().route(target);
      if (!keys) {
        throw std::runtime_error("line " + std::to_string(l.line) + ": no run of keys reaches " +
                                 path);
      }
      for (const kh::FocusKey k : *keys) play(std::string("key ") + keyName(k));
      if (runner.focusText() != path) {
        throw std::runtime_error("line " + std::to_string(l.line) + ": the focus came to " +
                                 runner.focusText() + ", not " + path);
      }
      play("key enter");
    };

    bool header = true;
    std::istringstream lines{text.str()};
    std::string raw;
    int number = 0;
    while (std::getline(lines, raw)) {
      ++number;
      const std::vector<kh::ScriptLine> parsed = kh::parseScript(raw);
      kh::ScriptLine l = parsed.empty() ? kh::ScriptLine{} : parsed.front();
      l.line = number;
      if (l.verb.empty()) {
        // The source's opening comments describe the source; "# args:" stays.
        if (!header || raw.rfind("# args:", 0) == 0) script << raw << "\n";
        continue;
      }
      header = false;
      if (l.verb == "press" && l.args.size() == 1) {
        reach(l, l.args[0]);
      } else if (l.verb == "drag" && l.args.size() == 2) {
        reach(l, "level.PAN_MC.CONT_MC.md" + l.args[0]);
        if (!host.stage().focus().holding()) {
          throw std::runtime_error("line " + std::to_string(l.line) + ": item " + l.args[0] +
                                   " was not picked up");
        }
        reach(l, l.args[1]);
      } else {
        play(raw);
      }
    }
    std::ofstream o{out};
    o << script.str();
    if (!o) throw std::runtime_error("cannot write " + out);
    const kh::ScriptResult& r = runner.result();
    std::cout << played.str() << r.passed << " passed, " << r.failed << " failed\n";
    if (r.failed != 0) status = 1;
  } catch (const std::exception& e) {
    std::cerr << "keys_script: " << source << ": " << e.what() << "\n";
    status = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(pattern, ec);
  return status;
}

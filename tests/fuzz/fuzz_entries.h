#pragma once

// The entry points the fuzzers drive, shared by the libFuzzer targets
// (tests/fuzz/fuzz_main.cpp, clang only) and by the corpus replay in the
// normal test binary (tests/fuzz/fuzz_replay_test.cpp). Each feeds one input to
// one reader and returns a description of what went wrong, empty when the
// reader behaved: accepted the input, or refused it with a clear error of
// its own kind naming the file and line. A crash, a hang or a sanitizer
// report is a finding too; the harness that calls these sees those itself.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kh/app/main_class.h"
#include "kh/engine/level_base.h"
#include "kh/platform/library/library_error.h"
#include "kh/platform/library/library_loader.h"
#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/stage.h"
#include "kh/platform/script/script.h"
#include "kh/platform/services/save_store.h"
#include "kh/platform/services/settings.h"
#include "recording_shell.h"

namespace kh::fuzz {

// The readers' names, also the names of the corpus folders.
inline constexpr const char* kTargets[] = {"library", "save_store", "level_save", "settings",
                                           "script"};

namespace detail {

inline int lineCount(std::string_view text) {
  return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// "FILE:LINE: PROBLEM" with LINE in 0..lines (0: the file as a whole), or
// "FILE: PROBLEM".
inline bool namesFileAndLine(std::string_view message, std::string_view file, int lines) {
  if (message.substr(0, file.size()) != file || message.size() < file.size() + 3) return false;
  std::string_view rest = message.substr(file.size());
  if (rest.substr(0, 2) == ": ") return rest.size() > 2;
  if (rest.front() != ':') return false;
  rest.remove_prefix(1);
  int line = 0;
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 9 && rest[digits] >= '0' && rest[digits] <= '9') {
    line = line * 10 + (rest[digits] - '0');
    ++digits;
  }
  if (digits == 0 || line > lines) return false;
  rest.remove_prefix(digits);
  return rest.size() > 2 && rest.substr(0, 2) == ": ";
}

// Same content in the form the store writes, so that NaN equals NaN and 0
// differs from -0.
inline std::string storeText(const std::map<std::string, StoreValue>& keys) {
  std::string out;
  for (const auto& [key, value] : keys) out += key + "=" + value.debugString() + "\n";
  return out;
}

inline void removeContents(const std::filesystem::path& dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it{dir, ec}, end; !ec && it != end; it.increment(ec)) {
    std::error_code removeEc;
    std::filesystem::remove_all(it->path(), removeEc);
  }
}

}  // namespace detail

// The clip library loader. An accepted library is also put on a stage: every
// symbol (up to a bound) as a clip, moved to each labelled frame and to its
// last, with its bounds taken, so that a library the loader lets through
// cannot break the runtime either. `assetRoot` is where svg file= paths
// point (a folder with a few pictures).
inline std::string library(std::string_view text, const std::filesystem::path& assetRoot) {
  const std::string file = "fuzz.clips";
  std::optional<Library> lib;
  try {
    lib = loadLibraryString(text, file, assetRoot);
  } catch (const LibraryError& e) {
    if (!detail::namesFileAndLine(e.what(), file, detail::lineCount(text)) || e.problem.empty()) {
      return std::string{"unclear error: "} + e.what();
    }
    return {};
  } catch (const std::exception& e) {
    return std::string{"exception other than LibraryError: "} + e.what();
  }
  constexpr int kMaxSymbols = 32;
  constexpr int kMaxLabels = 8;
  int symbols = 0;
  Stage stage;
  for (const auto& [name, symbol] : lib->symbols()) {
    if (++symbols > kMaxSymbols) break;
    auto clip = std::make_shared<Clip>(symbol);
    stage.root()->addChild(clip);
    int labels = 0;
    for (const FrameLabel& label : clip->labels()) {
      if (++labels > kMaxLabels) break;
      clip->gotoAndStop(label.frame);
      (void)clip->localBounds();
    }
    clip->gotoAndStop(clip->totalFrames());
    (void)clip->stageBounds();
    stage.step();
    stage.root()->removeChild(clip);
  }
  return {};
}

// The save store reader: the input is the store's file. Opening never
// fails; a file that reads fine must come back unchanged after the store
// writes it again, and a refused one must say why.
inline std::string saveStore(std::string_view text, const std::filesystem::path& dir) {
  detail::removeContents(dir);
  const std::string name = "Fuzz";
  {
    std::ofstream out{dir / (name + ".json"), std::ios::binary};
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  std::string problem;
  try {
    const SaveStoreDir stores{dir};
    SaveStore store = stores.open(name);
    if (store.openResult() == SaveStore::OpenResult::Damaged) {
      if (store.damage().empty()) problem = "a damaged store without a reason";
      if (store.size() != 0) problem = "a damaged store that is not empty";
    } else if (store.openResult() != SaveStore::OpenResult::Loaded) {
      problem = "the store file was not found";
    } else {
      const std::string before = detail::storeText(store.keys());
      if (!store.flush()) {
        problem = "writing the store back failed";
      } else {
        const SaveStore again = stores.open(name);
        if (again.openResult() != SaveStore::OpenResult::Loaded) {
          problem = "the store's own file does not read back: " + again.damage();
        } else if (detail::storeText(again.keys()) != before) {
          problem = "the store changed on writing it back:\n" + before + "--- became\n" +
                    detail::storeText(again.keys());
        }
      }
    }
  } catch (const std::exception& e) {
    problem = std::string{"opening threw: "} + e.what();
  }
  detail::removeContents(dir);
  return problem;
}

// The game reading a level's save: the first byte picks level 1, 2 or 3, the
// rest is that level's store file. The level object is built on it, shows
// its play page (which loads the store), goes on with Continue where that is
// offered and plays a few frame steps; then it saves, and a new level object
// must take that save back without refusing it. A store that was accepted
// must hold the level's own arrow table, so the saved scene shows the
// arrows the level's tables give it.
inline std::string levelSave(std::string_view input, const Library& library,
                             const std::filesystem::path& dir) {
  if (input.empty()) return {};
  static const char* const kStores[] = {"Game01", "trevolin", "Game03"};
  const int level = 1 + static_cast<unsigned char>(input.front()) % 3;
  const std::string store = kStores[level - 1];
  detail::removeContents(dir);
  {
    std::ofstream out{dir / (store + ".json"), std::ios::binary};
    out.write(input.data() + 1, static_cast<std::streamsize>(input.size() - 1));
  }
  std::string problem;
  try {
    Stage stage;
    test::RecordingShell shell;
    stage.root()->addChild(shell.rootClip());
    const SaveStoreDir saves{dir};
    engine::LevelContext context;
    context.stage = &stage;
    context.saves = &saves;
    const auto build = [&] {
      auto clip = std::make_shared<Clip>(library.find("Level" + std::to_string(level) + "Clip"));
      clip->name = "MainGameMc" + std::to_string(level);
      shell.rootClip()->addChild(clip);
      return app::makeLevel(level, clip, shell, context);
    };
    app::LevelRef object = build();
    for (int i = 0; i < 2; ++i) stage.advanceTo(stage.nextFrameUs());
    const ClipRef continueButton = object->GAME_LEVEL->childClip("LOADBTN");
    if (continueButton && continueButton->currentFrame() == 2) {
      const auto arrows = engine::arrowVisibilityTable(object->data());
      const int frame = object->GME_FRAME;
      if (!(object->GME_BTNARR == arrows) || !object->GME_BTNARR.has(frame) ||
          object->GME_BTNARR[frame] != arrows[frame]) {
        problem = "level " + std::to_string(level) +
                  " accepted a save whose arrows for scene frame " + std::to_string(frame) +
                  " are not the level's";
      }
      object->LOADBTN_Fun(Event{});
      for (int i = 0; i < 10; ++i) stage.advanceTo(stage.nextFrameUs());
    }
    object->SAVE_FUN();
    shell.rootClip()->removeChild(object->GAME_LEVEL);
    object.reset();
    app::LevelRef again = build();
    if (again->GAME_SO.size() == 0 || !again->loadProblem().empty()) {
      problem = "level " + std::to_string(level) + " refuses its own save: " + again->loadProblem();
    }
  } catch (const std::exception& e) {
    problem = std::string{"the level threw: "} + e.what();
  }
  detail::removeContents(dir);
  return problem;
}

// The settings reader, with and without every key required.
inline std::string settings(std::string_view text) {
  const std::string file = "fuzz.ini";
  for (const RequireAllKeys all : {RequireAllKeys::No, RequireAllKeys::Yes}) {
    Settings s;
    try {
      parseSettings(text, file, "assets", all, s);
    } catch (const SettingsError& e) {
      if (!detail::namesFileAndLine(e.what(), file, detail::lineCount(text))) {
        return std::string{"unclear error: "} + e.what();
      }
      continue;
    } catch (const std::exception& e) {
      return std::string{"exception other than SettingsError: "} + e.what();
    }
    const auto isPage = [](const std::string& page) {
      return page.empty() || page.rfind("http://", 0) == 0 || page.rfind("https://", 0) == 0 ||
             page.rfind("file://", 0) == 0;
    };
    if (!isPage(s.privacyPage)) return "accepted page address " + s.privacyPage;
    for (const auto& page : s.walkthroughPages) {
      if (!isPage(page)) return "accepted page address " + page;
    }
  }
  return {};
}

namespace detail {

// A stage with a button, a text and a two-frame root clip, for running
// fuzzed scripts through the runner without the game.
class ScriptFixture : public ScriptHost {
 public:
  ScriptFixture() {
    const Library lib = loadLibraryString(R"(
symbol Button
  shape * at 0,0
    rect 0 0 120 40 fill=#2a6
  end
end
symbol Root
  frames 2
  label 1 a1
  label 2 a2
  place go Button * at 300,200
  text msg * at 10,10 size=20 w=300 "idle"
end
)",
                                          "fixture.clips");
    root_ = std::make_shared<Clip>(lib.find("Root"));
    root_->stop();
    stage_.root()->addChild(root_);
    Clip* root = root_.get();
    root_->childClip("go")->addListener(EventType::Press, "GO", [root](const Event&) {
      root->gotoAndStop(root->currentFrame() == 1 ? 2 : 1);
    });
  }

  Stage& stage() override { return stage_; }
  ClipRef rootClip() override { return root_; }
  ClipRef levelClip() override { return root_->childClip("go"); }
  ObjectRef itemSlot(int item) override { return item == 1 ? root_->child("go") : nullptr; }
  std::optional<std::string> fact(std::string_view what, std::string_view) override {
    if (what == "level" || what == "flag" || what == "panel") return std::string{"0"};
    return std::nullopt;
  }
  std::string act(std::string_view action, std::string_view) override {
    if (action == "restart") {
      root_->gotoAndStop(1);
      return {};
    }
    if (action == "screenshot") return "no screenshots here";
    return {};
  }
  bool hasQuit() override { return false; }

 private:
  Stage stage_;
  ClipRef root_;
};

}  // namespace detail

// The play-script parser, and the runner on each parsed command against a
// small fixture. Waits and frame counts beyond a few seconds are left out:
// the runner allows a day of virtual time, which is no hang but too slow for
// a fuzzer.
inline std::string script(std::string_view text) {
  std::vector<ScriptLine> lines;
  try {
    lines = parseScript(text);
  } catch (const std::exception& e) {
    return std::string{"parseScript threw: "} + e.what();
  }
  if (static_cast<int>(lines.size()) != detail::lineCount(text)) {
    return "parsed " + std::to_string(lines.size()) + " lines of " +
           std::to_string(detail::lineCount(text));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ScriptLine& line = lines[i];
    if (line.line != static_cast<int>(i) + 1) return "line numbers out of order";
    if (line.text.size() > 4096) return "a line longer than the limit";
    if (line.verb.empty() != line.text.empty()) return "a command without a verb";
  }
  detail::ScriptFixture host;
  std::ostringstream out;
  ScriptRunner runner{host, out};
  try {
    for (const ScriptLine& line : lines) {
      const bool slow = (line.verb == "wait" || line.verb == "frames") &&
                        (line.args.size() != 1 || line.args[0].size() > 3);
      if (!slow) runner.runLine(line);
    }
  } catch (const std::exception& e) {
    return std::string{"the runner threw: "} + e.what();
  }
  return {};
}

}  // namespace kh::fuzz

#pragma once

// Play scripts: one command a line, run against a game through the same
// input path as a real pointer. They reproduce situations and test the game
// end to end; the language is documented in the README.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kh/platform/runtime/clip.h"
#include "kh/platform/runtime/stage.h"

namespace kh {

struct ScriptLine {
  int line{0};
  std::string verb;               // first word; empty for blank or comment lines
  std::vector<std::string> args;  // remaining words (for `expect`: WHAT's words)
  std::string value;              // `expect`: the text after " = "
  bool hasValue{false};
  std::string text;  // the command as written, comment stripped
};

// Splits a script into commands. Never fails: a malformed line becomes a
// command that fails when it runs. Lines over 4096 bytes are cut there.
std::vector<ScriptLine> parseScript(std::string_view text);

// What a script drives. The runner asks for the stage and the clips afresh
// for every command, since `restart` replaces them.
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  virtual Stage& stage() = 0;
  // The game's root clip: paths start here.
  virtual ClipRef rootClip() = 0;
  // The live level's clip, for paths that start with `level`; null when none.
  virtual ClipRef levelClip() { return nullptr; }
  // Item ITEM's panel slot, for `drag`; null when there is none.
  virtual ObjectRef itemSlot(int /*item*/) { return nullptr; }
  // Runs frame steps and timers up to `timeUs` (the host may pump its
  // services around them).
  virtual void advanceTo(std::int64_t timeUs) { stage().advanceTo(timeUs); }
  // A game fact for `expect` / `print` (level, flag N, taken N, complete N,
  // panel, url, sounds, store NAME, quit); nullopt when the host has none.
  virtual std::optional<std::string> fact(std::string_view what, std::string_view arg) = 0;
  // A host action (key, background, foreground, network, restart,
  // screenshot); returns an error text, empty on success.
  virtual std::string act(std::string_view action, std::string_view arg) = 0;
  virtual bool hasQuit() = 0;
};

struct ScriptResult {
  int passed{0};
  int failed{0};
};

class ScriptRunner {
 public:
  ScriptRunner(ScriptHost& host, std::ostream& out) : host_(host), out_(out) {}
  // Runs every line, printing failures, `print` output and the closing
  // "N passed, N failed" line.
  ScriptResult run(std::string_view scriptText);
  // Runs one parsed command (for tests); returns false when it failed.
  bool runLine(const ScriptLine& line);
  [[nodiscard]] const ScriptResult& result() const { return result_; }

  // Resolves a dotted path from the root clip (`level` leading means the
  // live level's clip); null when it does not resolve.
  ObjectRef resolve(std::string_view path);
  // Where `press PATH` would press, in stage units; nullopt when the path
  // does not resolve or no point of it can be pressed.
  std::optional<Point> pressPoint(std::string_view path);
  // The value `print WHAT` would show; nullopt when there is none.
  std::optional<std::string> value(std::string_view what);
  // What `print focus` shows: the focused object's path as a script writes
  // it (`level.RightBtn`), or "none" while no ring shows.
  std::string focusText();

 private:
  bool fail(const ScriptLine& line, std::string_view what, std::string_view expected,
            std::string_view got);
  std::optional<std::string> query(const ScriptLine& line, std::string& error);
  std::string doAction(const ScriptLine& line);
  std::optional<Point> pressPointOf(const ObjectRef& obj, std::string& error);
  std::string pressObject(const ObjectRef& obj, bool upToo);
  void frames(int n);
  void waitMs(std::int64_t ms);

  ScriptHost& host_;
  std::ostream& out_;
  ScriptResult result_;
};

}  // namespace kh

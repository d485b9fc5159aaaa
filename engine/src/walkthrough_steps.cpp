/*
 * Turns a text of walkthrough steps into a list and finds the step a player has reached in a
 * level. Each line gives an anchor, the flags set and the items taken once the step is done, as in
 * "door flags=1,2 taken=3". Parsing is strict and throws at the first bad line, so playerStep can
 * rely on numbers from 1 and distinct anchors. The order of the lines is the order of play.
 */
#include "kh/engine/walkthrough_steps.h"

#include <charconv>
#include <sstream>

#include "kh/engine/level_base.h"

namespace kh::engine {

namespace {

bool readList(std::string_view text, std::vector<int>& out) {
  out.clear();
  // "flags=" with nothing after it is a valid empty list, but an empty part within a list, as in
  // "3,,5" or "3,", fails below.
  if (text.empty()) return true;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(',', at);
    const std::string_view part =
        text.substr(at, comma == std::string_view::npos ? text.npos : comma - at);
    int v = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    // from_chars stops at the first character that is no digit, so "3x" is caught by the end test;
    // a number too large for int is caught by `ec`.
    if (part.empty() || ec != std::errc{} || end != part.data() + part.size() || v < 1)
      return false;
    out.push_back(v);
    if (comma == std::string_view::npos) return true;
    at = comma + 1;
  }
}

bool validAnchor(std::string_view a) {
  if (a.empty()) return false;
  for (const char c : a) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::vector<WalkthroughStep> parseWalkthroughSteps(std::string_view text,
                                                   const std::string& fileName) {
  std::vector<WalkthroughStep> steps;
  std::istringstream in{std::string{text}};
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counts blank and comment lines too, so the number in a message matches the file.
    ++number;
    // getline leaves the carriage return of a Windows line ending, which would make a blank line
    // look filled.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const auto fail = [&](const std::string& problem) {
      throw WalkthroughStepsError(fileName + ":" + std::to_string(number) + ": " + problem);
    };
    std::istringstream words{line};
    std::string anchor, flags, taken, extra;
    words >> anchor >> flags >> taken;
    if (!validAnchor(anchor)) fail("expected a step's anchor (letters, digits, '-', '_')");
    if (flags.rfind("flags=", 0) != 0) fail("expected flags=N,... after the anchor");
    if (taken.rfind("taken=", 0) != 0) fail("expected taken=N,... after the flags");
    // Lists take no spaces: "taken=1, 2" leaves "2" over and ends here.
    if (words >> extra) fail("unexpected \"" + extra + "\" after the taken items");
    WalkthroughStep step{anchor, {}, {}};
    // Both prefixes, "flags=" and "taken=", are six characters long.
    if (!readList(std::string_view{flags}.substr(6), step.flags)) {
      fail("the flags are not numbers from 1: \"" + flags.substr(6) + "\"");
    }
    if (!readList(std::string_view{taken}.substr(6), step.taken)) {
      fail("the taken items are not numbers from 1: \"" + taken.substr(6) + "\"");
    }
    for (const WalkthroughStep& s : steps) {
      if (s.anchor == step.anchor) fail("the anchor " + anchor + " is there twice");
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

std::string playerStep(const std::vector<WalkthroughStep>& steps, const LevelBase& level) {
  // The has() tests come first, so a slot the level never filled counts as not set.
  const auto flagSet = [&](int f) { return level.HIT_ID_ARR.has(f) && level.HIT_ID_ARR[f] == 1; };
  const auto itemTaken = [&](int i) {
    return level.OBJECTTAKE_ARR.has(i) && level.OBJECTTAKE_ARR[i].has(1) &&
           level.OBJECTTAKE_ARR[i][1] == 1;
  };
  for (const WalkthroughStep& step : steps) {
    for (const int f : step.flags) {
      // The first unmet condition decides: with steps needing flag 1, then flag 2, a player with
      // only flag 1 is at the second. Later steps are not looked at, even if already met.
      if (!flagSet(f)) return step.anchor;
    }
    for (const int i : step.taken) {
      if (!itemTaken(i)) return step.anchor;
    }
  }
  // Every step is done, or there are none.
  return {};
}

}  // namespace kh::engine

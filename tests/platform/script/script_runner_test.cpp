// The play-script runner against a small in-process host: commands go
// through the real input path, failures are reported line by line.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "built_symbols.h"
#include "fixture_library.h"
#include "kh/platform/library/library_loader.h"
#include "kh/platform/script/script.h"

namespace kh {
namespace {

using test::box;
using test::placed;

// The fixture root's hooks. The first is bound while the root shows its
// frame, outside any step, so it runs at the end of the first step; it wires
// the button `go`, which moves the root on to "a2".
void wireRoot(const ClipRef& root) {
  root->stop();
  Clip* r = root.get();
  root->setFrameHook(1, "ROOT_1", [r] {
    r->stop();
    std::static_pointer_cast<TextField>(r->child("msg"))->setText("hooked");
    r->childClip("go")->addListener(EventType::Press, "GO",
                                    [r](const Event&) { r->gotoAndStop("a2"); });
  });
  root->setFrameHook(2, "ROOT_2", [r] {
    std::static_pointer_cast<TextField>(r->child("msg"))->setText("second");
  });
}

// Root: frame 1 "a1" shows a button `go` and a text `msg`; frame 2 "a2"
// shows only the text. A cover over the right half of `go` hides it there.
struct FixtureHost : ScriptHost {
  Stage stageObj;
  ClipRef root;
  bool quit = false;
  std::vector<std::string> acts;

  FixtureHost() {
    auto button = std::make_shared<Symbol>();
    button->name = "Button";
    Placement face = placed(Placement::Kind::Shape, "", 0, 0, 1, 1);
    face.shape = box(100, 40);
    button->placements.push_back(face);

    auto rootSym = std::make_shared<Symbol>();
    rootSym->name = "Root";
    rootSym->frames = 2;
    rootSym->labels = {{1, "a1"}, {2, "a2"}};
    Placement go = placed(Placement::Kind::Clip, "go", 100, 100, 1, 1);
    go.symbol = button;
    Placement cover = placed(Placement::Kind::Shape, "", 150, 90, 1, 1);
    cover.shape = box(100, 60);
    Placement msg = placed(Placement::Kind::Text, "msg", 10, 10, 1, 2);
    msg.text = "idle";
    rootSym->placements = {go, cover, msg};

    root = std::make_shared<Clip>(rootSym);
    root->name = "root";
    stageObj.root()->addChild(root);
    wireRoot(root);
  }
  Stage& stage() override { return stageObj; }
  ClipRef rootClip() override { return root; }
  std::optional<std::string> fact(std::string_view what, std::string_view arg) override {
    if (what == "flag") return std::string(arg == "1" ? "1" : "0");
    return std::nullopt;
  }
  std::string act(std::string_view action, std::string_view arg) override {
    acts.push_back(std::string(action) + (arg.empty() ? "" : " " + std::string(arg)));
    if (action == "key" && arg == "back") quit = true;
    if (action == "restart") quit = false;
    return {};
  }
  bool hasQuit() override { return quit; }
};

struct Run {
  ScriptResult result;
  std::string out;
};

Run run(FixtureHost& host, const std::string& script) {
  std::ostringstream out;
  ScriptRunner runner(host, out);
  Run r{runner.run(script), ""};
  r.out = out.str();
  return r;
}

TEST(ScriptRunner, HookBoundToShownFrameRunsAtEndOfFirstStep) {
  FixtureHost host;
  auto r = run(host,
               "# before any step the hook has not run\n"
               "expect text msg = idle\n"
               "frames 1\n"
               "expect text msg = hooked   # trailing comment\n"
               "expect screen = a1\n");
  EXPECT_EQ(r.result.failed, 0) << r.out;
  EXPECT_EQ(r.result.passed, 3);
  EXPECT_EQ(r.out, "3 passed, 0 failed\n");
}

TEST(ScriptRunner, PressFindsAVisiblePartOfItsTarget) {
  // The centre of `go` (150,120) lies under the cover; the press must land
  // on its uncovered left half instead.
  FixtureHost host;
  auto r = run(host,
               "frames 1\n"
               "press go\n"
               "expect screen = a2\n"
               "expect text msg = second\n"
               "expect exists go = no\n");
  EXPECT_EQ(r.result.failed, 0) << r.out;
}

// What a page asks of the live game in the browser build: the point a press
// would use (the uncovered part, as above) and the value `print` would show,
// with nothing for what does not resolve and no input of their own.
TEST(ScriptRunner, PressPointAndValueAnswerWithoutActing) {
  FixtureHost host;
  std::ostringstream out;
  ScriptRunner runner(host, out);
  runner.runLine(parseScript("frames 1").front());
  const auto p = runner.pressPoint("go");
  ASSERT_TRUE(p.has_value());
  EXPECT_LT(p->x, 150);  // left of the cover
  EXPECT_EQ(host.stage().targetAt(*p)->name, "go");
  EXPECT_FALSE(runner.pressPoint("nothing.here").has_value());
  EXPECT_EQ(runner.value("screen"), std::optional<std::string>("a1"));
  EXPECT_EQ(runner.value("text msg"), std::optional<std::string>("hooked"));
  EXPECT_EQ(runner.value("flag 1"), std::optional<std::string>("1"));
  EXPECT_FALSE(runner.value("label nothing").has_value());
  EXPECT_FALSE(runner.value("screen\nexpect screen = a1").has_value());
  EXPECT_FALSE(host.stage().pointerIsDown());
  EXPECT_EQ(runner.value("screen"), std::optional<std::string>("a1"));
  EXPECT_EQ(out.str(), "");
}

TEST(ScriptRunner, FailuresNameLineWhatExpectedAndGot) {
  FixtureHost host;
  auto r = run(host,
               "frames 1\n"
               "expect text msg = nope\n"
               "frobnicate 3\n"
               "press missing\n"
               "expect label nothing = a1\n"
               "expect flag 1 = 1\n"
               "expect colour = red\n"
               "wait soon\n");
  EXPECT_EQ(r.result.failed, 6) << r.out;
  EXPECT_EQ(r.result.passed, 1);
  EXPECT_NE(r.out.find("FAIL line 2: text msg: expected nope, got hooked\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("FAIL line 3: frobnicate: expected a command"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FAIL line 4: press missing: expected success, got path missing "
                       "does not resolve"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("FAIL line 5: label nothing: expected a1, got path nothing does "
                       "not resolve"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("FAIL line 7: colour: expected red, got unknown check"), std::string::npos);
  EXPECT_NE(r.out.find("FAIL line 8: wait soon: expected success"), std::string::npos);
  EXPECT_NE(r.out.find("1 passed, 6 failed\n"), std::string::npos);
}

TEST(ScriptRunner, AfterQuitChecksRunAndActionsFailButRestart) {
  FixtureHost host;
  auto r = run(host,
               "key back\n"
               "expect quit = yes\n"
               "frames 1\n"
               "expect screen = a1\n"
               "restart\n"
               "expect quit = no\n"
               "frames 1\n");
  EXPECT_EQ(r.result.passed, 3) << r.out;
  EXPECT_EQ(r.result.failed, 1);
  EXPECT_NE(r.out.find("FAIL line 3: frames 1: expected a running app, got quit"),
            std::string::npos)
      << r.out;
}

TEST(ScriptRunner, WaitRunsFramesAndTimersOnTime) {
  FixtureHost host;
  int fired = 0;
  host.stageObj.timers().delay(250, [&] { ++fired; });
  std::ostringstream out;
  ScriptRunner runner(host, out);
  runner.run("wait 249\n");
  EXPECT_EQ(fired, 0);
  runner.run("wait 1\n");
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(host.stageObj.nowMs(), 250);
  EXPECT_EQ(host.stageObj.frameCount(), 7u);  // 30 frames a second
}

TEST(ScriptRunner, HostActionsAndEmptyValues) {
  FixtureHost host;
  auto r = run(host,
               "background\nforeground\nnetwork down\nkey menu\nscreenshot shot.png\n"
               "network sideways\n"
               "expect locked = no\n"
               "expect pos go = 100,100\n");
  EXPECT_EQ(host.acts, (std::vector<std::string>{"background", "foreground", "network down",
                                                 "key menu", "screenshot shot.png"}));
  EXPECT_EQ(r.result.failed, 1) << r.out;
  EXPECT_EQ(r.result.passed, 2);
}

TEST(ScriptParser, SplitsValuesAndKeepsLineNumbers) {
  auto lines =
      parseScript("  # only a comment\n\nexpect text a.b = two words \nexpect text a.b =\nup");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0].verb.empty());
  EXPECT_EQ(lines[2].line, 3);
  EXPECT_EQ(lines[2].args, (std::vector<std::string>{"text", "a.b"}));
  EXPECT_EQ(lines[2].value, "two words");
  EXPECT_TRUE(lines[3].hasValue);
  EXPECT_EQ(lines[3].value, "");
  EXPECT_EQ(lines[4].verb, "up");
}

}  // namespace
}  // namespace kh

namespace kh {
namespace {

// The same flow, from a library file and a script file on disk.
struct LibraryHost : ScriptHost {
  Stage stageObj;
  const Library& library = test::fixtureLibrary("script");
  ClipRef root = std::make_shared<Clip>(library.find("Root"));
  LibraryHost() {
    stageObj.root()->addChild(root);
    wireRoot(root);
  }
  Stage& stage() override { return stageObj; }
  ClipRef rootClip() override { return root; }
  std::optional<std::string> fact(std::string_view, std::string_view) override { return {}; }
  std::string act(std::string_view, std::string_view) override { return {}; }
  bool hasQuit() override { return false; }
};

TEST(ScriptRunner, FixtureLibraryScriptPasses) {
  LibraryHost host;
  std::ifstream in(KH_FIXTURES "/script/end_of_step.khs");
  std::stringstream text;
  text << in.rdbuf();
  std::ostringstream out;
  ScriptRunner runner(host, out);
  const ScriptResult r = runner.run(text.str());
  EXPECT_EQ(r.failed, 0) << out.str();
  EXPECT_EQ(r.passed, 6);
}

}  // namespace
}  // namespace kh

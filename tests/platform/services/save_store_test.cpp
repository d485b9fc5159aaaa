// Save stores: exact round trips, clearing, damaged files, interrupted writes,
// store names, the default directory.

#include "kh/platform/services/save_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace kh {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Keys = std::map<std::string, StoreValue>;
using namespace std::string_literals;

// Takes save stores through saving, reopening, damage and sudden death, with each test working on
// files in a temporary directory of its own. Most tests build a map of keys, write and flush it,
// then open the same name again and compare, so that the values come from the file and not from
// the first object's memory. Damage is made by writing raw bytes where the store expects its file,
// and the directory listing afterwards shows what was moved, kept or removed. The last test
// changes the process environment, which a guard object puts back.
void writeText(const fs::path& file, const std::string& text) {
  std::ofstream out{file, std::ios::binary};
  out << text;
}

// A file that cannot be opened gives the same empty text as an empty file.
std::string readText(const fs::path& file) {
  std::ifstream in{file, std::ios::binary};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> listDir(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator{dir}) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted to allow comparison with a
  // literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// Wraps a text in `depth` arrays: 0 gives the bare text, 2 gives ["", ["", "core"]]. This lets a
// test land exactly on the depth limit or one past it.
StoreValue nested(int depth) {
  StoreValue v = "core";
  for (int i = 0; i < depth; ++i) v = StoreValue::list({"", v});
  return v;
}

// Roughly what a level writes: flag tables with "" at index 0, rows, scalars.
Keys levelSave(int score) {
  StoreValue::Array hits{""};
  // An even score gives all zeros and an odd one alternates 1, 0, 1, so saves with scores of
  // different parity differ throughout the table and not just in the score.
  for (int i = 1; i <= 120; ++i) hits.emplace_back((i * score) % 2);
  StoreValue::Array taken{""};
  for (int i = 1; i <= 24; ++i) taken.push_back(StoreValue::list({"", (i + score) % 2}));
  // Seven keys, whatever the score; the size checks below count on that. A score of 100 gives a
  // TIMECNT of 380, and 201 gives 279.
  return {{"Score", score},
          {"TIMECNT", 480 - score % 480},
          {"GME_STARTED", true},
          {"GameComplete", false},
          {"HIT_ID_ARR", hits},
          {"OBJECTTAKE_ARR", taken},
          {"GME_ARRAY", StoreValue::list({9, 3, score})}};
}

// Keys already in the store but not in the map are left there, so a second save replaces the first
// only when both use the same names. A failed assertion here ends this helper, not the test that
// called it.
void saveAll(SaveStore& store, const Keys& keys) {
  for (const auto& [k, v] : keys) store.write(k, v);
  ASSERT_TRUE(store.flush());
}

TEST(SaveStore, EveryKindRoundTripsAcrossReopen) {
  TempDir tmp;
  const SaveStoreDir dir{tmp.path()};
  const double dmax = std::numeric_limits<double>::max();
  // The values sit on the edges of the format. exactLimit is 2^53, up to which a double holds
  // every whole number, and pastLimit is the next double above it. The long text has the s suffix
  // because a plain literal would end at its embedded NUL.
  const Keys keys{
      {"zero", 0},
      {"negZero", -0.0},
      {"neg", -17},
      {"fraction", 0.1},
      {"third", 1.0 / 3},
      {"tiny", std::numeric_limits<double>::denorm_min()},
      {"exactLimit", 9007199254740992.0},
      {"pastLimit", 9007199254740994.0},
      {"bigInt", 1e20},
      {"max", dmax},
      {"lowest", -dmax},
      {"inf", std::numeric_limits<double>::infinity()},
      {"negInf", -std::numeric_limits<double>::infinity()},
      {"yes", true},
      {"no", false},
      {"emptyText", ""},
      {"text", "quote \" backslash \\ newline \n tab \t NUL \0 end \u00e9\u4e2d\U0001F511"s},
      {"emptyArray", StoreValue::Array{}},
      {"flags", StoreValue::list({"", 0, 1, 1, 0})},
      {"rows", StoreValue::list({"", StoreValue::list({"", 1}), StoreValue::list({"", 0}),
                                 StoreValue::Array{}, StoreValue::list({StoreValue::Array{}})})},
      {"mixed", StoreValue::list({true, 1, "1", StoreValue::list({false, 0, ""})})},
      {"deepest", nested(SaveStore::kMaxDepth)},
      {"", "empty key"},
  };
  {
    SaveStore store = dir.open("Game01");
    EXPECT_EQ(store.openResult(), SaveStore::OpenResult::New);
    saveAll(store, keys);
    // Kept out of the map because NaN is not equal to itself and would fail the comparison of
    // whole maps; it is checked alone and erased before that comparison.
    store.write("nan", std::nan(""));
    ASSERT_TRUE(store.flush());
  }
  SaveStore again = dir.open("Game01");
  ASSERT_EQ(again.openResult(), SaveStore::OpenResult::Loaded) << again.damage();
  const auto* nan = again.read("nan");
  ASSERT_TRUE(nan != nullptr && nan->number() != nullptr);
  EXPECT_TRUE(std::isnan(*nan->number()));
  Keys got = again.keys();
  got.erase("nan");
  EXPECT_EQ(got, keys);
  // -0.0 compares equal to 0.0, so the map comparison cannot notice a lost sign.
  EXPECT_TRUE(std::signbit(*again.read("negZero")->number()));
  // Booleans and numbers stay apart, in memory and through the file.
  EXPECT_NE(StoreValue{true}, StoreValue{1});
  EXPECT_NE(StoreValue{""}, StoreValue{0});
  ASSERT_NE(again.read("yes")->boolean(), nullptr);
  // Each accessor gives null for a value of another kind, so a stored true must not be readable as
  // 1.
  EXPECT_EQ(again.read("yes")->number(), nullptr);
  EXPECT_EQ(again.read("missing"), nullptr);
  // The file stays readable: integral numbers without a fraction, flat arrays on one line.
  const std::string text = readText(again.file());
  // The comma is part of the search so that a number written as -17.0 would not match.
  EXPECT_NE(text.find("\"neg\": -17,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"flags\": [\"\", 0, 1, 1, 0]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"version\": 1"), std::string::npos) << text;
  EXPECT_EQ(StoreValue::list({"", 1.5, true, StoreValue::list({-0.0, "a\"b"})}).debugString(),
            R"(["", 1.5, true, [-0.0, "a\"b"]])");
}

TEST(SaveStore, ReadsHandWrittenFile) {
  TempDir tmp;
  // Works on a copy, because opening a store may move or rewrite its file and the fixture must
  // stay as it is.
  fs::copy_file(fs::path{KH_FIXTURES} / "save_store" / "Game01.json", tmp / "Game01.json");
  SaveStore store = SaveStoreDir{tmp.path()}.open("Game01");
  ASSERT_EQ(store.openResult(), SaveStore::OpenResult::Loaded) << store.damage();
  EXPECT_EQ(store.size(), 12U);
  EXPECT_EQ(*store.read("Score"), StoreValue{2541});
  EXPECT_EQ(*store.read("SameCount"), StoreValue{-0.5});
  EXPECT_EQ(*store.read("GME_STARTED"), StoreValue{true});
  EXPECT_EQ(*store.read("Odd"), StoreValue{-std::numeric_limits<double>::infinity()});
  EXPECT_EQ(*store.read("OBJECTTAKE_ARR"),
            StoreValue::list({"", StoreValue::list({"", 1}), StoreValue::list({"", 0})}));
  // at() checks the index, so a table that is too short throws instead of reading past its end.
  EXPECT_EQ(store.read("GME_BTNARR")->array()->at(3), StoreValue::list({"", 0, 2, 0, 0}));
}

TEST(SaveStore, SizeCountsKeysAndClearEmptiesStorage) {
  TempDir tmp;
  const SaveStoreDir dir{tmp.path()};
  SaveStore store = dir.open("trevolin");
  EXPECT_EQ(store.size(), 0U);
  saveAll(store, levelSave(5));
  EXPECT_EQ(store.size(), 7U);
  saveAll(store, levelSave(6));  // a second save replaces the first
  EXPECT_EQ(store.size(), 7U);
  // Opens the name a second time while the first store is still alive, to see what reached the
  // file.
  EXPECT_EQ(dir.open("trevolin").keys(), levelSave(6));

  EXPECT_TRUE(store.clear());
  EXPECT_EQ(store.size(), 0U);
  EXPECT_EQ(store.read("Score"), nullptr);
  SaveStore reopened = dir.open("trevolin");
  // Loaded rather than New: clearing leaves a valid file with no keys instead of deleting it, and
  // does so without a separate flush.
  EXPECT_EQ(reopened.openResult(), SaveStore::OpenResult::Loaded);
  EXPECT_EQ(reopened.size(), 0U);
}

TEST(SaveStore, WriteRejectsValuesTheFileCannotHold) {
  TempDir tmp;
  SaveStore store = SaveStoreDir{tmp.path()}.open("Game03");
  EXPECT_THROW(store.write("t", std::string{"\xff\xfe"}), SaveStoreError);
  // The bytes are an overlong encoding of a slash, placed inside a list to show that the check
  // goes down into nested values. The next case shows that keys are checked as well.
  EXPECT_THROW(store.write("t", StoreValue::list({"", std::string{"\xc0\xaf"}})), SaveStoreError);
  EXPECT_THROW(store.write(std::string{"\xed\xa0\x80"}, 1), SaveStoreError);  // surrogate
  EXPECT_THROW(store.write("deep", nested(SaveStore::kMaxDepth + 1)), SaveStoreError);
  // A refused write must leave nothing behind, not even the key.
  EXPECT_EQ(store.size(), 0U);
}

struct DamagedCase {
  const char* what;
  std::string content;
};

// The keys argument is pasted in as raw JSON, without escaping, so that callers can pass broken
// content. With "[]" the result ends in "keys": [], which parses but has the wrong type.
std::string wrap(const std::string& keys, int version = 1) {
  return R"({"format": "keyhole-save", "version": )" + std::to_string(version) + R"(, "keys": )" +
         keys + "}";
}

TEST(SaveStore, DamagedFileOpensEmptyIsKeptAsideAndSparesOtherStores) {
  const std::string valid = wrap(R"({"Score": 3, "HIT_ID_ARR": ["", 1, 0]})");
  // The brackets are balanced, so the text is well-formed JSON and only its depth can get it
  // refused. Their number must stay above SaveStore::kMaxDepth.
  std::string deep = wrap(R"({"a": )" + std::string(70, '[') + std::string(70, ']') + "}");
  // Every row must be refused as a whole, even where part of it could be read. The last one puts
  // kMaxFileBytes characters in a single text, so the format around it pushes the file over the
  // limit.
  const std::vector<DamagedCase> cases{
      {"empty file", ""},
      {"not JSON", "Score=3\n"},
      {"truncated", valid.substr(0, valid.size() / 2)},
      {"trailing garbage", valid + "x"},
      {"top level array", "[1, 2]"},
      {"other format", R"({"format": "other", "version": 1, "keys": {}})"},
      {"missing version", R"({"format": "keyhole-save", "keys": {}})"},
      {"newer version", wrap("{}", 2)},
      {"keys not an object", wrap("[]")},
      {"unknown field", R"({"format": "keyhole-save", "version": 1, "keys": {}, "x": 1})"},
      {"null value", wrap(R"({"a": null})")},
      {"object value", wrap(R"({"a": {"b": 1}})")},
      {"bad number object", wrap(R"({"a": {"number": "lots"}})")},
      {"non-UTF-8 text", wrap("{\"a\": \"\xff\xfe\"}")},
      {"overlong UTF-8", wrap("{\"a\": \"\xc0\xaf\"}")},
      {"nested too deep", deep},
      {"huge", wrap(R"({"a": ")" + std::string(SaveStore::kMaxFileBytes, 'x') + "\"}")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const SaveStoreDir dir{tmp.path()};
    {
      // Saved before the damage is done, so that the later comparison shows this store was not
      // touched.
      SaveStore other = dir.open("Game03");
      saveAll(other, levelSave(9));
    }
    writeText(tmp / "Game01.json", c.content);

    SaveStore store = dir.open("Game01");
    EXPECT_EQ(store.openResult(), SaveStore::OpenResult::Damaged);
    EXPECT_FALSE(store.damage().empty());
    EXPECT_EQ(store.size(), 0U);
    // The file is moved, not copied: the old name is free again and the bytes live on under the
    // new one.
    EXPECT_FALSE(fs::exists(tmp / "Game01.json"));
    ASSERT_FALSE(store.damagedCopy().empty());
    const std::string copyName = store.damagedCopy().filename().string();
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the name open.
    EXPECT_EQ(copyName.rfind("Game01.damaged-", 0), 0U) << copyName;
    EXPECT_EQ(readText(store.damagedCopy()), c.content);
    EXPECT_EQ(dir.open("Game03").keys(), levelSave(9));

    // The damaged store works normally from then on.
    saveAll(store, levelSave(1));
    EXPECT_EQ(dir.open("Game01").keys(), levelSave(1));
  }
}

TEST(SaveStore, AStoreItsUserRefusesIsSetAsideLikeADamagedOne) {
  TempDir tmp;
  const SaveStoreDir dir{tmp.path()};
  {
    SaveStore store = dir.open("Game01");
    saveAll(store, levelSave(4));
  }
  const std::string before = readText(tmp / "Game01.json");
  SaveStore store = dir.open("Game01");
  ASSERT_EQ(store.openResult(), SaveStore::OpenResult::Loaded);
  // The file itself is sound here; the caller rejects what it holds, and its reason becomes the
  // damage text.
  EXPECT_TRUE(store.setAside("Score out of range"));
  EXPECT_EQ(store.openResult(), SaveStore::OpenResult::Damaged);
  EXPECT_EQ(store.damage(), "Score out of range");
  EXPECT_EQ(store.size(), 0U);
  EXPECT_FALSE(fs::exists(tmp / "Game01.json"));
  EXPECT_EQ(store.damagedCopy().filename().string().rfind("Game01.damaged-", 0), 0U);
  EXPECT_EQ(readText(store.damagedCopy()), before);
  // Nothing was written in its place, and a second refusal finds no file to keep.
  EXPECT_EQ(listDir(tmp.path()), std::vector<std::string>{store.damagedCopy().filename().string()});
  // Success with an empty path means there was no file to move. The call also forgets the first
  // copy's path, so the listing above has to use it first.
  EXPECT_TRUE(store.setAside("again"));
  EXPECT_TRUE(store.damagedCopy().empty());
}

TEST(SaveStore, DirectoryInPlaceOfFileIsMovedAsideToo) {
  TempDir tmp;
  // A directory under the store's file name cannot be read as a save, but it can be renamed, so it
  // takes the same way out and frees the name for the next save.
  fs::create_directory(tmp / "Game01.json");
  SaveStore store = SaveStoreDir{tmp.path()}.open("Game01");
  EXPECT_EQ(store.openResult(), SaveStore::OpenResult::Damaged);
  EXPECT_TRUE(fs::is_directory(store.damagedCopy()));
  saveAll(store, levelSave(2));
  EXPECT_EQ(SaveStoreDir{tmp.path()}.open("Game01").keys(), levelSave(2));
}

TEST(SaveStore, LaterDamageNeverReplacesAnEarlierCopy) {
  TempDir tmp;
  const SaveStoreDir dir{tmp.path()};
  std::vector<fs::path> copies;
  for (int i = 0; i < 3; ++i) {
    writeText(tmp / "Game01.json", "broken " + std::to_string(i));
    // All three opens damage the same name in quick succession, so the copies need names that
    // differ even then.
    copies.push_back(dir.open("Game01").damagedCopy());
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(readText(copies[i]), "broken " + std::to_string(i));
}

// Returns the pid of a child that has already ended. It must be reaped, since a zombie still holds
// its pid, and it leaves through _exit so that it does not run the test program's exit handlers.
pid_t deadPid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(SaveStore, StrayTempFileOfACrashedWriteIsIgnoredAndRemoved) {
  TempDir tmp;
  const SaveStoreDir dir{tmp.path()};
  {
    SaveStore store = dir.open("Game01");
    saveAll(store, levelSave(4));
  }
  const std::string stray = "Game01.json.tmp-" + std::to_string(deadPid());
  // Cut off in the middle of a field name, as a write that was interrupted would leave it.
  writeText(tmp / stray, R"({"format": "keyhole-save", "vers)");
  // Temporaries of a live writer and of other stores are left alone.
  const std::string live = "Game01.json.tmp-" + std::to_string(::getppid());
  writeText(tmp / live, "");
  writeText(tmp / "Game03.json.tmp-1", "");

  // Opening the store is what removes the stray file, so this line must come before the listing.
  EXPECT_EQ(dir.open("Game01").keys(), levelSave(4));
  EXPECT_EQ(listDir(tmp.path()),
            (std::vector<std::string>{"Game01.json", live, "Game03.json.tmp-1"}));
}

// A child rewrites the store again and again, alternating two contents, and
// is killed at a random moment; the store must then read as one of the two.
// A fixed number of rounds, not a time: a loaded machine forks slowly.
TEST(SaveStore, WriteKilledAtAnyPointLeavesOldOrNewContent) {
  TempDir tmp;
  const SaveStoreDir dir{tmp.path()};
  const Keys a = levelSave(100);
  const Keys b = levelSave(201);
  {
    SaveStore store = dir.open("Game01");
    saveAll(store, a);
  }
  // The fixed seed repeats the delays, but where a kill lands still depends on the machine.
  std::mt19937 rng{12345};
  std::uniform_int_distribution<int> delayUs{0, 3000};
  int rounds = 0;
  int sawA = 0;
  int sawB = 0;
  constexpr int kRounds = 40;
  while (rounds < kRounds) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SaveStore store = dir.open("Game01");
      // The child leaves this loop only by being killed, so it never returns into the test
      // framework. It begins with b because the store starts out holding a.
      for (int i = 0;; ++i) {
        for (const auto& [k, v] : (i % 2 == 0 ? b : a)) store.write(k, v);
        store.flush();
      }
    }
    ::usleep(static_cast<useconds_t>(delayUs(rng)));
    ::kill(child, SIGKILL);
    // The child must be reaped before the store is opened, so that its pid belongs to no process
    // and its temporary file can be told from a live writer's.
    int status = 0;
    ::waitpid(child, &status, 0);
    ++rounds;

    SaveStore store = dir.open("Game01");
    ASSERT_EQ(store.openResult(), SaveStore::OpenResult::Loaded)
        << "round " << rounds << ": " << store.damage();
    // Compares the whole map, so a mixture of the two saves matches neither and fails.
    if (store.keys() == a) {
      ++sawA;
    } else if (store.keys() == b) {
      ++sawB;
    } else {
      FAIL() << "round " << rounds << ": neither old nor new content";
    }
  }
  EXPECT_EQ(listDir(tmp.path()), std::vector<std::string>{"Game01.json"});  // temps cleaned up
  // The split between old and new depends on timing, so it is only reported, not checked.
  RecordProperty("rounds", rounds);
  RecordProperty("old", sawA);
  RecordProperty("new", sawB);
}

TEST(SaveStore, NamesThatCouldEscapeTheDirectoryAreRejected) {
  TempDir tmp;
  const SaveStoreDir dir{tmp.path()};
  // The name with a NUL is built with an explicit length, as it would otherwise shrink to the
  // valid "a". The 65 characters here and the 64 in the valid list mark the two sides of the
  // length limit.
  const std::vector<std::string> bad{"",
                                     ".",
                                     "..",
                                     ".hidden",
                                     "../Game01",
                                     "a/b",
                                     "/etc/passwd",
                                     "a\\b",
                                     std::string{"a\0b", 3},
                                     "tab\there",
                                     "new\nline",
                                     std::string(65, 'x')};
  for (const auto& name : bad) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SaveStoreDir::validName(name));
    EXPECT_THROW((void)dir.open(name), SaveStoreError);
  }
  for (const std::string& name :
       std::vector<std::string>{"Game01", "trevolin", "Game03", "a.b", "x", std::string(64, 'x')}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(SaveStoreDir::validName(name));
  }
  // Neither the refused opens nor the name checks may create anything on disk.
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// Remembers one environment variable and restores it when the scope ends, also when an assertion
// leaves the test early. The environment belongs to the whole process, so later tests would
// otherwise see the changed value.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_{name} {
    // Copied into a string because the pointer from getenv may become invalid once the variable is
    // changed.
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  void set(const char* value) const { ::setenv(name_, value, 1); }
  void unset() const { ::unsetenv(name_); }

 private:
  // Not owned, and used again in the destructor, so the text must outlive the guard; string
  // literals do.
  const char* name_;
  // Empty means the variable was not set, which differs from being set to an empty text and is
  // restored by unsetting it.
  std::optional<std::string> old_;
};

TEST(SaveStore, DefaultDataDirFollowsXdgThenHome) {
  // Both guards are made before the first change, so they hold the values from outside the test.
  const EnvGuard xdg{"XDG_DATA_HOME"};
  const EnvGuard home{"HOME"};
  home.set("/home/player");
  xdg.set("/data/xdg");
  EXPECT_EQ(SaveStoreDir::defaultDataDir(), fs::path{"/data/xdg/keyhole"});
  // A relative path is passed over as if the variable were not set, and the directory under HOME
  // is used.
  xdg.set("relative/ignored");
  EXPECT_EQ(SaveStoreDir::defaultDataDir(), fs::path{"/home/player/.local/share/keyhole"});
  xdg.unset();
  EXPECT_EQ(SaveStoreDir::defaultDataDir(), fs::path{"/home/player/.local/share/keyhole"});
  home.unset();
  // With neither variable set, only the last part of the path is checked, as the test does not fix
  // where the fallback lies.
  EXPECT_EQ(SaveStoreDir::defaultDataDir().filename(), "keyhole");
}

}  // namespace
}  // namespace kh

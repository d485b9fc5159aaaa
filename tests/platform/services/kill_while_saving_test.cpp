// Loss of progress: the real game process is killed (SIGKILL) at random
// moments while it saves level 1 again and again, many times over. After
// every kill the store must read back as a whole save, the last one or a
// newer one, and the saves of levels 2 and 3 must be exactly as they were.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kh/platform/services/save_store.h"
#include "temp_dir.h"

extern char** environ;

namespace kh {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kKeyhole = std::string{KH_BUILD_DIR} + "/app/keyhole";

std::string readAll(const fs::path& file) {
  std::ifstream in{file, std::ios::binary};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// From the start of the app to level `level`'s play page.
std::string toPlayPage(int level) {
  return "wait 4000\npress play_btn\npress next_btns\npress L" + std::to_string(level) +
         "\nwait 3000\n";
}

// Starts the game on `script`, its output thrown away; returns its pid.
pid_t startGame(const fs::path& script, const fs::path& data) {
  const std::vector<std::string> args{kKeyhole,        "--headless", "--script",
                                      script.string(), "--data-dir", data.string()};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&io, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, kKeyhole.c_str(), &io, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&io);
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

double scoreOf(const SaveStore& store) {
  const StoreValue* score = store.read("Score");
  return score && score->number() ? *score->number() : -1;
}

TEST(KillWhileSaving, StoreHoldsTheLastOrANewerSaveAndOtherLevelsKeepTheirs) {
  ASSERT_TRUE(fs::exists(kKeyhole)) << kKeyhole << " is not built";
  test::TempDir dir;
  const fs::path data = dir / "data";
  fs::create_directories(data);

  // Levels 2 and 3 saved on their scenes, then level 1 once.
  const fs::path prep = dir / "prep.khs";
  std::ofstream{prep} << toPlayPage(2) << "press level.Play_level\nwait 3000\nbackground\nrestart\n"
                      << toPlayPage(3) << "press level.Play_level\nwait 5000\nbackground\nrestart\n"
                      << toPlayPage(1) << "press level.Play_level\nwait 1000\nbackground\n";
  const pid_t prepPid = startGame(prep, data);
  ASSERT_GT(prepPid, 0);
  const int prepStatus = waitFor(prepPid);
  ASSERT_TRUE(WIFEXITED(prepStatus) && WEXITSTATUS(prepStatus) == 0)
      << "the preparing script failed";
  const SaveStoreDir stores{data};
  const std::string level2 = readAll(data / "trevolin.json");
  const std::string level3 = readAll(data / "Game03.json");
  ASSERT_EQ(stores.open("trevolin").size(), 17u);
  ASSERT_EQ(stores.open("Game03").size(), 17u);
  double lastScore = scoreOf(stores.open("Game01"));
  ASSERT_GT(lastScore, 0);

  // Level 1 continued, then a second of play and a save, over and over.
  constexpr int kSaves = 60;
  const fs::path saver = dir / "saver.khs";
  {
    std::ofstream out{saver};
    out << toPlayPage(1) << "press level.LOADBTN\n";
    for (int i = 0; i < kSaves; ++i) out << "wait 1000\nbackground\nforeground\n";
  }
  // One run to the end measures how long the saving goes on.
  const auto begin = Clock::now();
  const pid_t fullPid = startGame(saver, data);
  ASSERT_GT(fullPid, 0);
  const int fullStatus = waitFor(fullPid);
  const auto fullRun = Clock::now() - begin;
  ASSERT_TRUE(WIFEXITED(fullStatus) && WEXITSTATUS(fullStatus) == 0) << "the saving script failed";
  const double fullScore = scoreOf(stores.open("Game01"));
  ASSERT_EQ(fullScore, lastScore + kSaves * 7.0) << "every second of play saved";
  lastScore = fullScore;

  // Kills at random moments of such a run, within a time budget.
  const unsigned seed = std::random_device{}();
  std::mt19937 random{seed};
  const auto fullUs = std::chrono::duration_cast<std::chrono::microseconds>(fullRun).count();
  std::uniform_int_distribution<long> delayUs{0, std::max<long>(fullUs, 1000)};
  constexpr int kMostKills = 60;
  const auto budget = std::chrono::seconds{4};
  const auto killsBegin = Clock::now();
  int kills = 0;
  int midWrite = 0;  // kills that left a temporary file behind
  int advanced = 0;  // kills after which the store held a newer save
  constexpr int kFewestKills = 5;
  for (; kills < kMostKills && (kills < kFewestKills || Clock::now() - killsBegin < budget);
       ++kills) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", kill " + std::to_string(kills + 1));
    const pid_t pid = startGame(saver, data);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds{delayUs(random)});
    ::kill(pid, SIGKILL);
    waitFor(pid);

    for (const auto& entry : fs::directory_iterator{data}) {
      const std::string name = entry.path().filename().string();
      ASSERT_EQ(name.find(".damaged-"), std::string::npos) << name;
      if (name.find(".json.tmp-") != std::string::npos) ++midWrite;
    }
    const SaveStore store = stores.open("Game01");
    ASSERT_TRUE(store.openResult() == SaveStore::OpenResult::Loaded)
        << "the store did not read back: " << store.damage();
    ASSERT_EQ(store.size(), 17u);
    const double score = scoreOf(store);
    ASSERT_GE(score, lastScore) << "an older save came back";
    if (score > lastScore) ++advanced;
    lastScore = score;
    ASSERT_EQ(readAll(data / "trevolin.json"), level2);
    ASSERT_EQ(readAll(data / "Game03.json"), level3);
  }
  for (const auto& entry : fs::directory_iterator{data}) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
        << "opening the store leaves no temporary file of a dead writer";
  }
  EXPECT_GT(advanced, 0) << "no kill came after a save";
  std::cout << "[ kills ] " << kills << " kills (seed " << seed << "), " << midWrite
            << " during a write, " << advanced << " after a newer save; a full run takes "
            << fullUs / 1000 << " ms\n";
}

}  // namespace
}  // namespace kh

// An executable that links the engine and nothing else, for the check that
// the engine's link needs no SDL2. It uses what the engine reaches of the
// platform's hosts (a save store on disk, the application object's
// screen-awake wish) and prints "ok" when they work.

#include <filesystem>
#include <iostream>

#include "kh/engine/saved_progress.h"
#include "kh/platform/services/application.h"
#include "kh/platform/services/save_store.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: engine_link_probe DIR\n";
    return 2;
  }
  const kh::SaveStoreDir dir{argv[1]};
  const kh::engine::SavedProgress progress;
  kh::SaveStore store = dir.open("probe");
  store.write("Score", kh::StoreValue{progress.Score + 1});
  if (!store.flush()) {
    std::cerr << "engine_link_probe: cannot write " << store.file() << '\n';
    return 1;
  }
  const kh::SaveStore again = dir.open("probe");
  const kh::StoreValue* score = again.read("Score");
  kh::HeadlessApplication app;
  app.keepAwake(true);  // no window: only recorded
  if (score == nullptr || !app.keepingAwake()) {
    std::cerr << "engine_link_probe: the store or the application lost what was set\n";
    return 1;
  }
  std::cout << "ok\n";
  return 0;
}

// The game's executable: a window by default, or headless play scripts.

#include <fstream>
#include <iostream>
#include <sstream>

#include "kh/app/game.h"
#include "kh/app/headless_host.h"
#include "kh/app/options.h"
#include "kh/app/version.h"
#include "kh/app/window_run.h"
#include "kh/platform/library/library_error.h"
#include "kh/platform/services/settings.h"

namespace {

// Gives the process its exit code: 0 when no step failed, 1 when at least one did, and 2 when the
// script could not be opened.
int runScript(const kh::app::Options& options, const kh::app::Assets& assets) {
  std::ifstream in(options.script);
  if (!in) {
    std::cerr << "keyhole: cannot read script " << options.script.string() << "\n";
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  kh::app::HeadlessHost host(options, assets);
  kh::ScriptRunner runner(host, std::cout);
  const kh::ScriptResult result = runner.run(text.str());
  return result.failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto parsed = kh::app::parseOptions(args);
  if (!parsed.error.empty()) {
    std::cerr << "keyhole: " << parsed.error << "\n";
    return 2;
  }
  const kh::app::Options& options = parsed.options;
  // These three answers come before any asset is looked for, so they work without a clip library
  // or a data folder.
  if (options.help) {
    std::cout << kh::app::helpText();
    return 0;
  }
  if (options.version) {
    std::cout << "keyhole " << kh::app::version() << "\n";
    return 0;
  }
  if (options.printManifest) {
    std::cout << kh::app::codeManifest().toText();
    return 0;
  }
  try {
    const auto assetsDir = kh::app::findAssetsDir(options, std::filesystem::absolute(argv[0]));
    // The data folder is settled before the assets load, because settings.ini is read from it.
    const auto dataDir =
        options.dataDir.empty() ? kh::SaveStoreDir::defaultDataDir() : options.dataDir;
    const kh::app::Assets assets = kh::app::loadAssets(assetsDir, dataDir / "settings.ini");
    if (options.headless) {
      // parseOptions already refuses a script without --headless; this is the opposite case,
      // headless with nothing to play.
      if (options.script.empty()) {
        std::cerr << "keyhole: --headless needs --script FILE\n";
        return 2;
      }
      return runScript(options, assets);
    }
    return kh::app::runWindow(options, assets);
  } catch (const kh::LibraryError& e) {
    std::cerr << "keyhole: " << e.what() << "\n";
  } catch (const kh::SettingsError& e) {
    std::cerr << "keyhole: " << e.what() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "keyhole: " << e.what() << "\n";
  }
  // Reached only from the handlers above, since each path through the try block returns. A failed
  // start therefore gives the same code as a bad option.
  return 2;
}

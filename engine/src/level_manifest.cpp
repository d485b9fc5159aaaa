#include "kh/engine/level_manifest.h"

#include <string>

namespace kh::engine {

void addLevelManifest(Manifest& manifest, const LevelData& data) {
  const std::string& sym = data.clipSymbol;
  const std::string origin = "level " + std::to_string(data.number) + " play cycle";
  auto need = [&](const std::string& path, const std::string& label = "") {
    manifest.need(sym, path, label, origin);
  };
  // Labels the level clip's hooks are bound to and moved to.
  need("", "PLAYPAGE");
  for (const SceneInfo& s : data.scenes) need("", s.label);
  need("", "FinalPage");
  // The play page.
  for (const char* name : {"Play_level", "LOADBTN", "rateBtn"}) need(name);
  // What play start and the timers reach on the scene frames.
  for (const char* name : {"RightBtn", "LeftBtn", "UpBtn", "DownBtn", "watch_vid", "HomeMc",
                           "popUp", "called", "PAN_MC.CONT_MC", "Scoretxt", "TimeTxt"}) {
    need(name);
  }
  need("IN_WIN_PAN", "empty");
  // The panel's slots, which the end of the level switches off.
  for (int i = 1; i <= data.items; ++i) need("PAN_MC.CONT_MC.md" + std::to_string(i));
  // The final page.
  for (const char* name : {"total_txt", "again_btn", "NextLevel"}) need(name);
  // The shell's level-complete advert clip, which the final page resets.
  manifest.need("LevelCompleteAd", "", "a1", origin);
}

}  // namespace kh::engine

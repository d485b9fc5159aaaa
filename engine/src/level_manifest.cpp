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
  // Scenes and navigation: each scene frame's clip, the close-up's close button.
  for (const SceneInfo& s : data.scenes) need("Clip" + std::to_string(s.scene));
  need("CloseBtn");
  // The panel's scroll buttons and the markers the slots are laid out on.
  need("PAN_MC.Up_Arr");
  need("PAN_MC.Down_Arr");
  for (int j = 0; j < data.items; ++j) need("PAN_MC.CONT_MC.nn" + std::to_string(j));
  // The inspection window: one labelled view per inspection view, each with its clip.
  for (int k = 1; k <= data.inspectionViews; ++k) {
    need("IN_WIN_PAN", "a" + std::to_string(k));
    need("IN_WIN_PAN.in_" + std::to_string(k));
  }
  // The in-level dialogs and their buttons.
  for (const char* name : {"HOME_BTN", "HomeMc.hmeYesBtn", "HomeMc.hmeNoBtn", "HINT_BTN",
                           "watch_vid.vid_Btn", "watch_vid.vidNo_Btn", "popUp.okBtn"}) {
    need(name);
  }
  // The panel's slots, which the end of the level switches off.
  for (int i = 1; i <= data.items; ++i) need("PAN_MC.CONT_MC.md" + std::to_string(i));
  // The final page.
  for (const char* name : {"total_txt", "again_btn", "NextLevel"}) need(name);
  // The shell's level-complete advert clip, which the final page resets.
  manifest.need("LevelCompleteAd", "", "a1", origin);
}

}  // namespace kh::engine

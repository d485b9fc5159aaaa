#pragma once

// Every clip name and label the level objects bind or move to, for all three
// levels.

#include "kh/engine/level_manifest.h"
#include "kh/platform/library/manifest.h"
#include "level1/level1.h"
#include "level2/level2.h"
#include "level3/level3.h"

namespace kh::levels {

inline void addLevelsManifest(Manifest& manifest) {
  engine::addLevelManifest(manifest, level1::levelData(), level1::content());
  engine::addLevelManifest(manifest, level2::levelData(), level2::content());
  engine::addLevelManifest(manifest, level3::levelData(), level3::content());
}

[[nodiscard]] inline Manifest levelsManifest() {
  Manifest m;
  addLevelsManifest(m);
  return m;
}

}  // namespace kh::levels

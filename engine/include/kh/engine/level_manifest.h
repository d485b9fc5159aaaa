#pragma once

#include "kh/engine/level_data.h"
#include "kh/platform/manifest.h"

namespace kh::engine {

// Adds what the level engine needs of the level clip of `data` (its symbol
// `data.clipSymbol`): the labels it binds or moves to and the instances it
// reaches by name.
void addLevelManifest(Manifest& manifest, const LevelData& data);

}  // namespace kh::engine

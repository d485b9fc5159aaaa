#pragma once

#include "kh/engine/level_content.h"
#include "kh/engine/level_data.h"
#include "kh/platform/library/manifest.h"

namespace kh::engine {

// Adds what the level engine needs of the level clip of `data` (its symbol
// `data.clipSymbol`): the labels it binds or moves to and the instances it
// reaches by name.
void addLevelManifest(Manifest& manifest, const LevelData& data);
// The same, then what the hooks of `content` bind, move to or reach: the
// stages of every zoom view, drop spot and inspection view, the items they
// offer, the press spots, the pieces of every lock and the drop area hitMc
// of every clip an item is used on.
void addLevelManifest(Manifest& manifest, const LevelData& data, const LevelContent& content);

}  // namespace kh::engine

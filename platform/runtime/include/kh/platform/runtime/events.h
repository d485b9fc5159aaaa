#pragma once

#include <functional>
#include <string>

#include "kh/platform/runtime/geometry.h"

namespace kh {

class DisplayObject;

enum class EventType {
  Press,      // pointer went down and up on the same target
  PressDown,  // pointer went down
  Release,    // pointer went up
  EnterFrame  // once per frame step, to objects on the stage
};

struct Event {
  EventType type{EventType::Press};
  DisplayObject* target{nullptr};         // where a pointer event landed
  DisplayObject* currentTarget{nullptr};  // the object whose handler runs (bubbling)
  Point stagePos{};
};

using Handler = std::function<void(const Event&)>;

}  // namespace kh

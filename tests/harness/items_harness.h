#pragma once

// A level in play on the items fixture (tests/fixtures/items), for the
// inventory panel, drag and drop and inspection window tests. The scene
// hooks only hold the level clip at their scene, so these steps are tested
// on their own; inspection views 1..3 carry the stage pattern of level 1's
// views (press spot, nothing, dropped item).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture_library.h"
#include "level1/level1.h"
#include "level3/level3.h"
#include "level_harness.h"

namespace kh::test {

inline const Library& itemsFixtureLibrary() { return fixtureLibrary("items"); }

template <class Base>
class ItemsLevel : public Base {
 public:
  using Base::Base;

  // Where the drag image was each time a pickup flight ended.
  std::vector<Point> flightEnds;

  void zoomfun1() override {
    if (this->GME_CAL_CLIP) flightEnds.push_back({this->GME_CAL_CLIP->x, this->GME_CAL_CLIP->y});
    Base::zoomfun1();
  }

 protected:
  void CLIP_SCENE_FUN(int scene) override {
    this->GAME_LEVEL->gotoAndStop("a" + std::to_string(scene));
  }

  void bindInspectionStages(int view, const ClipRef& in) override {
    std::weak_ptr<Clip> weak = in;
    auto stop = [weak](const char* label) {
      if (ClipRef c = weak.lock()) c->gotoAndStop(label);
    };
    std::vector<std::pair<std::string, FrameHook>> hooks;
    if (view == 1) {
      // Press spot at "a1"; flag 33; item 24 found at "a3".
      hooks.emplace_back("a1", this->hook("IN_1_FUN_1", [this, weak, stop] {
        if (this->HIT_ID_ARR[33] == 1) return stop("a3");
        stop("a1");
        ClipRef c = weak.lock();
        if (ClipRef spot = c ? c->childClip("clickmc") : nullptr) {
          this->wire(*spot, EventType::Press, "IN_1_CLICK", [weak](const Event&) {
            if (ClipRef v = weak.lock()) v->gotoAndPlay("a2");
          });
        }
      }));
      hooks.emplace_back("a2", this->hook("IN_1_FUN_2", [this] {
        this->DisabledFunc();
        this->HIT_ID_ARR[33] = 1;
      }));
      hooks.emplace_back("a3", this->hook("IN_1_FUN_3", [this, weak, stop] {
        stop("a3");
        this->EnabledFunc();
        this->SINGLE_OBJECT_PROC_FUN(weak.lock(), {24});
      }));
    } else if (view == 2) {
      // Looking is the action: flag 34.
      hooks.emplace_back("a1", this->hook("IN_2_FUN_1", [this, stop] {
        stop("a1");
        this->HIT_ID_ARR[34] = 1;
      }));
    } else if (view == 3) {
      // Waits for item 11 (flag 35).
      hooks.emplace_back("a1", this->hook("IN_3_FUN_1", [this, stop] {
        stop(this->HIT_ID_ARR[35] == 1 ? "a3" : "a1");
      }));
      hooks.emplace_back("a2", this->hook("IN_3_FUN_2", [this] {
        this->DisabledFunc();
        this->HIT_ID_ARR[35] = 1;
      }));
      hooks.emplace_back("a3", this->hook("IN_3_FUN_3", [this, stop] {
        stop("a3");
        this->EnabledFunc();
      }));
    }
    in->bindLabelHooks(hooks);
  }
};

using ItemsLevel1 = ItemsLevel<level1::Level1>;
using ItemsLevel3 = ItemsLevel<level3::Level3>;

// A new game of level L on the items fixture, on scene "a1" with its items
// 8 and 12 offered.
template <class L = ItemsLevel1>
struct ItemsHarness : LevelHarness {
  ItemsHarness() {
    useLevelClip(itemsFixtureLibrary().find("ItemsLevelClip"));
    level = build<L>();
    step();  // the play page
    level->Play_level_Fun(Event{});
    step();
    // As a scene hook offers the items lying in its scene.
    level->SINGLE_OBJECT_PROC_FUN(child("Clip1"), {8, 12});
  }

  [[nodiscard]] ClipRef slot(int item) const {
    return child("PAN_MC.CONT_MC.md" + std::to_string(item));
  }
  [[nodiscard]] ClipRef panel() const { return child("PAN_MC.CONT_MC"); }
  [[nodiscard]] ClipRef window() const { return child("IN_WIN_PAN"); }
  [[nodiscard]] static Point at(const ClipRef& c) { return {c->x, c->y}; }
  // Place of marker nn<j> inside the panel content.
  [[nodiscard]] Point marker(int j) const {
    return at(child("PAN_MC.CONT_MC.nn" + std::to_string(j)));
  }
  [[nodiscard]] Point centre(const std::string& path) const {
    return child(path)->stageBounds().center();
  }
  [[nodiscard]] bool locked() const { return !shell.rootClip()->mouseChildren; }

  // Puts `items` in the panel in this order (taken and laid out).
  void givePanel(const std::vector<int>& items) {
    for (int i : items) level->OBJECTTAKE_ARR[i] = engine::Table<int>({1});
    level->GME_ARRAY = items;
    level->OBJ_ARRANGE_FUN();
  }
  void pressDown(Point p) {
    stage.pointerDown(p.x, p.y);
    step();
  }
  void release(Point p) {
    stage.pointerUp(p.x, p.y);
    step();
  }
  // Drags item `item` from its slot to `to` and lets go there.
  void drag(int item, Point to, int steps = 12) {
    pressDown(centre("PAN_MC.CONT_MC.md" + std::to_string(item)));
    stage.pointerMove(to.x, to.y);
    for (int k = 0; k < steps; ++k) step();
    release(to);
  }
  // Zoom view n of scene 1 open with its close-up at `label`.
  void openCloseUp(int n, const std::string& label) {
    ClipRef zoom = child("Clip1.m" + std::to_string(n));
    zoom->gotoAndStop(2);
    child("Clip1.m" + std::to_string(n) + ".m" + std::to_string(n) + "_1")->gotoAndStop(label);
    level->GME_TOPCOUNT = n;
    level->GME_CLIP = zoom;
  }

  std::shared_ptr<L> level;
};

}  // namespace kh::test

// Keyed listeners: what a pass delivers when listeners change during it, for
// the list itself and for each object that sends events through one.

#include "kh/platform/runtime/keyed_listeners.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kh/platform/runtime/clip.h"
#include "kh/platform/services/ad_services.h"
#include "kh/platform/services/application.h"

namespace kh {
namespace {

using Log = std::vector<std::string>;

TEST(KeyedListeners, AKeyIsOneListenerCalledInTheOrderAdded) {
  KeyedListeners<Log&> list;
  EXPECT_TRUE(list.add("b", [](Log& log) { log.push_back("b"); }));
  EXPECT_TRUE(list.add("a", [](Log& log) { log.push_back("a"); }));
  EXPECT_FALSE(list.add("b", [](Log& log) { log.push_back("b again"); }));
  Log log;
  list.dispatch(log);
  EXPECT_EQ(log, (Log{"b", "a"}));
  EXPECT_TRUE(list.remove("b"));
  EXPECT_FALSE(list.remove("b"));
  EXPECT_FALSE(list.has("b"));
  EXPECT_TRUE(list.has("a"));
}

// A listener removed during a pass is not called later in it, not even when
// its key is added again; one added during a pass waits for the next; one
// that removes itself, or clears the list, runs to its end.
TEST(KeyedListeners, ChangesDuringAPass) {
  struct Case {
    const char* name;
    std::function<void(KeyedListeners<Log&>&, Log&)> first;  // runs before "second"
    Log firstPass;
    Log secondPass;
  };
  const auto note = [](std::string what) { return [what](Log& log) { log.push_back(what); }; };
  const Case cases[] = {
      {"removes a later listener",
       [](KeyedListeners<Log&>& l, Log&) { l.remove("second"); },
       {"first"},
       {"first"}},
      {"removes a later one and adds its key again",
       [&](KeyedListeners<Log&>& l, Log&) {
         l.remove("second");
         l.add("second", note("second anew"));
       },
       {"first"},
       {"first", "second anew"}},
      {"adds a listener",
       [&](KeyedListeners<Log&>& l, Log&) { l.add("third", note("third")); },
       {"first", "second"},
       {"first", "second", "third"}},
      {"removes itself",
       [](KeyedListeners<Log&>& l, Log& log) {
         l.remove("first");
         log.push_back("first still running");
       },
       {"first", "first still running", "second"},
       {"second"}},
      {"clears the list",
       [](KeyedListeners<Log&>& l, Log& log) {
         l.clear();
         log.push_back("first still running");
       },
       {"first", "first still running"},
       {}},
  };
  for (const Case& c : cases) {
    KeyedListeners<Log&> list;
    bool changed = false;
    list.add("first", [&](Log& log) {
      log.push_back("first");
      if (changed) return;
      changed = true;  // the change is made on the first pass only
      c.first(list, log);
    });
    list.add("second", note("second"));
    Log pass;
    list.dispatch(pass);
    EXPECT_EQ(pass, c.firstPass) << c.name;
    pass.clear();
    list.dispatch(pass);
    EXPECT_EQ(pass, c.secondPass) << c.name;
  }
}

TEST(KeyedListeners, AListenerMayDestroyTheListItRunsFrom) {
  auto list = std::make_unique<KeyedListeners<Log&>>();
  list->add("first", [&](Log& log) {
    log.push_back("first");
    list.reset();
  });
  list->add("second", [](Log& log) { log.push_back("second"); });
  Log log;
  KeyedListeners<Log&>* raw = list.get();
  raw->dispatch(log);
  EXPECT_EQ(log, (Log{"first"}));
}

// A video ad service that sends what it is told to.
class ScriptedVideo final : public VideoAdService {
 public:
  [[nodiscard]] bool isSupported() const override { return true; }
  void configure(const VideoAdOptions&, const std::string&,
                 const std::vector<std::string>&) override {}
  void requestInterstitial(const std::string& zoneId) override {
    emit(VideoAdEvent{VideoAdEventType::RequestNotFilled, nullptr, zoneId});
  }
  void show(const VideoAdRef&) override {}
};

// Display objects, the application object and the ad services all skip a
// listener that an earlier one removed in the same pass.
TEST(KeyedListeners, EverySenderSkipsAListenerRemovedInThePass) {
  struct Sender {
    const char* name;
    // Adds `fn` under `key`; removes `key`; sends one event.
    std::function<void(const std::string& key, std::function<void()> fn)> add;
    std::function<void(const std::string& key)> remove;
    std::function<void()> send;
  };
  auto clip = std::make_shared<Clip>();
  HeadlessApplication app;
  ScriptedVideo video;
  const Sender senders[] = {
      {"display object",
       [&](const std::string& key, std::function<void()> fn) {
         clip->addListener(EventType::Press, key, [fn](const Event&) { fn(); });
       },
       [&](const std::string& key) { clip->removeListener(EventType::Press, key); },
       [&] { clip->dispatch(Event{EventType::Press}); }},
      {"application",
       [&](const std::string& key, std::function<void()> fn) {
         app.addListener(AppEventType::Activate, key, [fn](AppEvent&) { fn(); });
       },
       [&](const std::string& key) { app.removeListener(AppEventType::Activate, key); },
       [&] { app.sendActivate(); }},
      {"video ads",
       [&](const std::string& key, std::function<void()> fn) {
         video.addListener(key, [fn](const VideoAdEvent&) { fn(); });
       },
       [&](const std::string& key) { video.removeListener(key); },
       [&] { video.requestInterstitial("zone"); }},
  };
  for (const Sender& s : senders) {
    Log log;
    s.add("first", [&] {
      log.push_back("first");
      s.remove("second");
    });
    s.add("second", [&] { log.push_back("second"); });
    s.send();
    EXPECT_EQ(log, (Log{"first"})) << s.name;
  }
}

}  // namespace
}  // namespace kh

#pragma once

// The application object as the game sees it: activation and deactivation,
// the Back, Menu and Search keys with a way to suppress their default
// action, keeping the screen awake, quitting, and the network interfaces
// with their change event.
//
// Events come in through the send...() calls. The SDL window backend makes
// them from SDL events; play scripts and tests call them directly. Intended
// desktop mapping:
//
//   SDL key / event                                   call
//   Escape, AC_Back                                   sendKey(AppKey::Back)
//   F1, Menu                                          sendKey(AppKey::Menu)
//   Ctrl+F, AC_Search                                 sendKey(AppKey::Search)
//   window minimized, focus lost                      sendDeactivate()
//   window restored, focus gained                     sendActivate()
//   SDL_APP_WILLENTERBACKGROUND (phones)              sendDeactivate()
//   SDL_APP_DIDENTERFOREGROUND (phones)               sendActivate()
//   network monitor readable (or once a frame)        pollNetwork()
//
// The default action of Back is to quit; Menu and Search have none here.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kh/platform/runtime/keyed_listeners.h"
#include "kh/platform/services/network.h"

namespace kh {

enum class AppKey { Back, Menu, Search };

enum class AppEventType { Activate, Deactivate, KeyDown, NetworkChange };

class AppEvent {
 public:
  explicit AppEvent(AppEventType type, AppKey key = AppKey::Back) : type_{type}, key_{key} {}
  [[nodiscard]] AppEventType type() const { return type_; }
  // The key of a KeyDown event.
  [[nodiscard]] AppKey key() const { return key_; }
  // Suppresses the default action of the event (for Back: quitting).
  void preventDefault() { prevented_ = true; }
  [[nodiscard]] bool defaultPrevented() const { return prevented_; }

 private:
  AppEventType type_;
  AppKey key_;
  bool prevented_{false};
};

class Application {
 public:
  using Listener = std::function<void(AppEvent&)>;

  // `network` must outlive the application object.
  explicit Application(NetworkState& network);
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Listeners are kept per event type under a key, as KeyedListeners keeps
  // them: called in the order they were added; adding a key that is already
  // there does nothing and returns false. An event goes to the listeners
  // present when it was sent, less those removed while it is delivered.
  bool addListener(AppEventType type, const std::string& key, Listener fn) {
    return listeners(type).add(key, std::move(fn));
  }
  bool removeListener(AppEventType type, const std::string& key) {
    return listeners(type).remove(key);
  }
  [[nodiscard]] bool hasListener(AppEventType type, const std::string& key) const {
    return listeners(type).has(key);
  }

  // Keeps the screen from blanking while on: the wish is recorded and handed
  // to the screen-awake handler, when there is one.
  void keepAwake(bool on);
  [[nodiscard]] bool keepingAwake() const { return keepAwake_; }
  // Who holds the screen awake: the window or page that shows the game
  // installs it (and removes it, with an empty one, before it goes). It is
  // called with the current wish at once and then with every keepAwake.
  // Without one (headless runs) the wish is only recorded.
  void setScreenAwakeHandler(std::function<void(bool)> hold);

  // Asks the main loop to end; it reads hasQuit() after each step.
  void quit() { quit_ = true; }
  [[nodiscard]] bool hasQuit() const { return quit_; }

  [[nodiscard]] std::vector<NetInterface> networkInterfaces() const {
    return network_.interfaces();
  }
  [[nodiscard]] virtual bool isAndroid() const { return false; }

  // Event entry points.
  void sendActivate();
  void sendDeactivate();
  // Delivers a key press, then runs its default action unless a listener
  // prevented it. Returns true when the default was prevented.
  bool sendKey(AppKey key);
  // Lets the network state look for changes; a change reaches the
  // NetworkChange listeners. Never blocks.
  bool pollNetwork() { return network_.poll(); }
  [[nodiscard]] int networkFd() const { return network_.fd(); }

 private:
  void dispatch(AppEvent& event) { listeners(event.type()).dispatch(event); }
  KeyedListeners<AppEvent&>& listeners(AppEventType type) {
    return listeners_[static_cast<int>(type)];
  }
  [[nodiscard]] const KeyedListeners<AppEvent&>& listeners(AppEventType type) const {
    return listeners_[static_cast<int>(type)];
  }

  NetworkState& network_;
  KeyedListeners<AppEvent&> listeners_[static_cast<int>(AppEventType::NetworkChange) + 1];
  std::function<void(bool)> holdScreenAwake_;
  bool keepAwake_{false};
  bool quit_{false};
};

namespace detail {
// Lets HeadlessApplication build its network before the Application base.
struct ScriptedNetworkMember {
  explicit ScriptedNetworkMember(Connection initial) : scriptedNetwork{initial} {}
  ScriptedNetwork scriptedNetwork;
};
}  // namespace detail

// An application object with a scripted network, for play scripts and tests.
class HeadlessApplication : private detail::ScriptedNetworkMember, public Application {
 public:
  explicit HeadlessApplication(Connection initial = Connection::Online)
      : detail::ScriptedNetworkMember{initial}, Application{scriptedNetwork} {}

  // Switches the network and fires the network-change event.
  void setNetwork(Connection connection) { scriptedNetwork.set(connection); }
  void setInterfaces(std::vector<NetInterface> list) {
    scriptedNetwork.setInterfaces(std::move(list));
  }
};

}  // namespace kh

#pragma once

// The services of the browser build: the network as the browser reports it,
// pages opened in a new tab, sound through Web Audio. Built only for the web.

#include <string>
#include <vector>

#include "kh/platform/services/browser.h"
#include "kh/platform/services/network.h"
#include "kh/platform/services/sound.h"

namespace kh {

// navigator.onLine and its online / offline events. Online is one active
// interface "web"; offline none but loopback, as ScriptedNetwork models them,
// so the game's interface scan reads the browser's word.
class WebNetwork : public NetworkState {
 public:
  WebNetwork();
  ~WebNetwork() override;
  WebNetwork(const WebNetwork&) = delete;
  WebNetwork& operator=(const WebNetwork&) = delete;

  [[nodiscard]] std::vector<NetInterface> interfaces() const override;
  // True (after reporting it) when an online / offline event came since the
  // last call.
  bool poll() override;
};

// Opens http: and https: addresses in a new tab. A file: address inside the
// packed assets folder (`file:///assets/pages/x.html`) is a page served
// beside the game and opens at its address relative to the game's page
// (`pages/x.html`); other file: addresses cannot be reached from a page and
// are refused.
class WebBrowser : public Browser {
 public:
  explicit WebBrowser(std::string assetsDir = "/assets") : assetsDir_{std::move(assetsDir)} {}
  bool open(const std::string& url) override;
  // The address handed to the browser for `url`; empty when refused.
  [[nodiscard]] std::string pageAddress(const std::string& url) const;

 private:
  std::string assetsDir_;
};

// The synthesised sounds played through Web Audio. Browsers start audio only
// after a user gesture: sounds asked for before the first press are dropped.
// Muted, it plays nothing.
class WebSound : public RecordingSound {
 public:
  explicit WebSound(Mute mute = Mute::Off);
  void play(const std::string& name) override;
  void stopAll() override;

 private:
  Mute mute_;
};

// Holds the browser's screen wake lock while `on` (taken again when the page
// is shown after being hidden): the web backend's screen-awake handler.
void holdWakeLock(bool on);

}  // namespace kh

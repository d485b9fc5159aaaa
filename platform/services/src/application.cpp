/*
 * Turns host events (network changes, activation, keys) into AppEvents and passes each to
 * dispatch; the network callback captures this, so the destructor clears it and network_ must
 * outlive the object.
 */
#include "kh/platform/services/application.h"

namespace kh {

Application::Application(NetworkState& network) : network_{network} {
  network_.setChangeCallback([this] {
    AppEvent event{AppEventType::NetworkChange};
    dispatch(event);
  });
}

Application::~Application() { network_.setChangeCallback({}); }

void Application::keepAwake(bool on) {
  keepAwake_ = on;
  if (holdScreenAwake_) holdScreenAwake_(on);
}

void Application::setScreenAwakeHandler(std::function<void(bool)> hold) {
  holdScreenAwake_ = std::move(hold);
  // A handler installed late is told the current wish at once, since keepAwake may have run before
  // it.
  if (holdScreenAwake_) holdScreenAwake_(keepAwake_);
}

void Application::sendActivate() {
  AppEvent event{AppEventType::Activate};
  dispatch(event);
}

void Application::sendDeactivate() {
  AppEvent event{AppEventType::Deactivate};
  dispatch(event);
}

bool Application::sendKey(AppKey key) {
  AppEvent event{AppEventType::KeyDown, key};
  dispatch(event);
  if (event.defaultPrevented()) return true;
  if (key == AppKey::Back) quit();
  return false;
}

}  // namespace kh

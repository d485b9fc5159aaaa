#include "kh/platform/services/application.h"

#include "kh/platform/services/screen_awake.h"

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
  detail::holdScreenAwake(on);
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

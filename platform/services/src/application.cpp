#include "kh/platform/services/application.h"

#include <algorithm>

#include "kh/platform/services/screen_awake.h"

namespace kh {

Application::Application(NetworkState& network) : network_{network} {
  network_.setChangeCallback([this] {
    AppEvent event{AppEventType::NetworkChange};
    dispatch(event);
  });
}

Application::~Application() { network_.setChangeCallback({}); }

std::vector<Application::Entry>& Application::listeners(AppEventType type) {
  return listeners_[static_cast<int>(type)];
}

const std::vector<Application::Entry>& Application::listeners(AppEventType type) const {
  return listeners_[static_cast<int>(type)];
}

bool Application::addListener(AppEventType type, const std::string& key, Listener fn) {
  if (hasListener(type, key)) return false;
  listeners(type).push_back({key, std::make_shared<Listener>(std::move(fn))});
  return true;
}

bool Application::removeListener(AppEventType type, const std::string& key) {
  auto& list = listeners(type);
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.key == key; });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

bool Application::hasListener(AppEventType type, const std::string& key) const {
  const auto& list = listeners(type);
  return std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.key == key; });
}

void Application::dispatch(AppEvent& event) {
  // A snapshot, so listeners may add or remove listeners while they run.
  const auto snapshot = listeners(event.type());
  for (const auto& entry : snapshot) (*entry.fn)(event);
}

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

/*
 * Answers whether an interface list holds an active one, and lets a script replace that list and
 * announce the change.
 */
#include "kh/platform/services/network.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kh {

bool anyActive(const std::vector<NetInterface>& list) {
  return std::any_of(list.begin(), list.end(), [](const NetInterface& n) { return n.active(); });
}

void ScriptedNetwork::set(Connection connection, Notify notify) {
  // The loopback entry stays when offline, so the list is never empty here.
  list_ = {{"lo", true, true, true}};
  if (connection == Connection::Online) list_.push_back({"eth0", true, true, false});
  if (notify == Notify::Yes) notifyChange();
}

void ScriptedNetwork::setInterfaces(std::vector<NetInterface> list) {
  list_ = std::move(list);
  notifyChange();
}

}  // namespace kh

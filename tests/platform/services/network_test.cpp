// Network interfaces: classification, the OS list, the change monitor, the
// scripted state.

#include "kh/platform/services/network.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace kh {
namespace {

// Checks the network layer from the plain record of one interface up to the objects that report
// changes. An interface counts as active when it is up, running and not loopback, and a list is
// connected when at least one entry is active. Tests on the real system accept whatever state the
// machine is in and check only what must hold anywhere, while the scripted network gives exact
// lists and exact callback counts.
NetInterface iface(std::string name, bool up, bool running, bool loopback) {
  return {std::move(name), up, running, loopback};
}

TEST(Network, Classification) {
  const NetInterface lo = iface("lo", true, true, true);
  const NetInterface down = iface("eth0", false, false, false);
  const NetInterface notRunning = iface("wlan0", true, false, false);  // up, no carrier
  const NetInterface runningNotUp = iface("eth1", false, true, false);
  const NetInterface active = iface("eth2", true, true, false);
  struct Case {
    const char* what;
    std::vector<NetInterface> list;
    // Expected result of anyActive for the list.
    bool connected;
  };
  const std::vector<Case> cases{
      {"empty list", {}, false},
      {"loopback only", {lo}, false},
      {"down", {down}, false},
      {"up but not running", {lo, notRunning}, false},
      {"running but not up", {runningNotUp}, false},
      {"up and running", {active}, true},
      {"first inactive, second active", {lo, down, active}, true},
      {"active then inactive", {active, down}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(anyActive(c.list), c.connected);
    // With a single entry the list's answer must equal that entry's own, so both levels are
    // checked from one row.
    if (c.list.size() == 1) {
      EXPECT_EQ(c.list[0].active(), c.connected);
    }
  }
}

TEST(Network, OsListHasLoopbackClassifiedInactive) {
  const auto list = listInterfaces();
  const auto lo =
      std::find_if(list.begin(), list.end(), [](const NetInterface& n) { return n.loopback; });
  // Stops the test here when no loopback is found, since the next lines dereference the iterator.
  ASSERT_NE(lo, list.end());
  EXPECT_TRUE(lo->up);
  EXPECT_FALSE(lo->active());
  // One entry per interface, although the OS reports one per address.
  for (const auto& n : list) {
    EXPECT_EQ(std::count_if(list.begin(), list.end(),
                            [&](const NetInterface& m) { return m.name == n.name; }),
              1)
        << n.name;
  }
}

TEST(Network, MonitorIsNonBlockingAndPollReturnsAtOnce) {
  NetworkMonitor monitor;
  // Has to stop the test on failure: fcntl on a bad descriptor returns -1, which has all bits set,
  // and both flag checks below would pass.
  ASSERT_GE(monitor.fd(), 0);
  EXPECT_NE(::fcntl(monitor.fd(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(monitor.fd(), F_GETFD) & FD_CLOEXEC, 0);
  const auto start = std::chrono::steady_clock::now();
  // The results are dropped because the machine's network may or may not have changed; only the
  // time for all three calls matters.
  for (int i = 0; i < 3; ++i) (void)monitor.poll();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds{200});

  SystemNetwork system;
  int changes = 0;
  system.setChangeCallback([&] { ++changes; });
  EXPECT_GE(system.fd(), 0);
  const bool changed = system.poll();
  // Either outcome is fine on a real machine, but poll must return true exactly when the callback
  // ran.
  EXPECT_EQ(changed, changes > 0);
}

TEST(Network, ScriptedNetworkSwitchesAndReports) {
  ScriptedNetwork net{Connection::Offline};
  int changes = 0;
  net.setChangeCallback([&] { ++changes; });
  ASSERT_EQ(net.interfaces().size(), 1U);
  EXPECT_TRUE(net.interfaces()[0].loopback);
  EXPECT_FALSE(anyActive(net.interfaces()));

  net.set(Connection::Online);
  EXPECT_EQ(changes, 1);
  // Online keeps the loopback at index 0 and adds eth0 after it; the size is asserted first
  // because index 1 is read next.
  ASSERT_EQ(net.interfaces().size(), 2U);
  EXPECT_EQ(net.interfaces()[1].name, "eth0");
  EXPECT_TRUE(anyActive(net.interfaces()));

  net.set(Connection::Online);  // reported again, as a device may
  EXPECT_EQ(changes, 2);
  // Replacing the list directly also reports a change, here to an interface that is up but not
  // running, so the count rises while the state is offline.
  net.setInterfaces({iface("wlan0", true, false, false)});
  EXPECT_EQ(changes, 3);
  EXPECT_FALSE(anyActive(net.interfaces()));
  // An empty callback detaches the old one, so the next switch leaves the count at 3.
  net.setChangeCallback({});
  net.set(Connection::Offline);
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace kh

/*
 * Lists the network interfaces and listens on a routing netlink socket for link and address
 * changes. SystemNetwork::poll drains the monitor and calls notifyChange once when anything
 * changed, however many messages came. A monitor without a socket reports no change.
 */
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kh/platform/services/network.h"

namespace kh {

std::vector<NetInterface> listInterfaces() {
  std::vector<NetInterface> out;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return out;
  // One entry comes per address (and one for the link itself); keep one per
  // interface name, in the order the names first appear.
  for (const ifaddrs* ifa = all; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_name == nullptr) continue;
    // An interface with a link entry, an IPv4 and an IPv6 address comes three times but gives one
    // element, its flags taken from the last entry.
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const NetInterface& n) { return n.name == ifa->ifa_name; });
    if (it == out.end()) {
      out.push_back({ifa->ifa_name});
      // push_back may have moved the elements, so the old iterator cannot be used.
      it = out.end() - 1;
    }
    it->up = (ifa->ifa_flags & IFF_UP) != 0;
    it->running = (ifa->ifa_flags & IFF_RUNNING) != 0;
    it->loopback = (ifa->ifa_flags & IFF_LOOPBACK) != 0;
  }
  ::freeifaddrs(all);
  return out;
}

// ---------------------------------------------------------------------------
// NetworkMonitor
// ---------------------------------------------------------------------------

NetworkMonitor::NetworkMonitor() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return;
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  // The kernel sends link and address messages only to sockets that joined these groups.
  addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

NetworkMonitor::~NetworkMonitor() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads until the socket is empty, so one call covers everything queued and the next reports only
// newer changes.
bool NetworkMonitor::poll() {
  if (fd_ < 0) return false;
  bool changed = false;
  alignas(nlmsghdr) char buf[16384];
  for (;;) {
    sockaddr_nl from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOBUFS) {  // the kernel dropped messages: assume a change
        changed = true;
        continue;
      }
      break;  // EAGAIN: drained; anything else: nothing more to read now
    }
    if (n == 0) break;
    if (from.nl_pid != 0) continue;  // only the kernel reports changes
    std::size_t off = 0;
    const auto len = static_cast<std::size_t>(n);
    // One datagram may carry several messages, so every header in it is visited.
    while (off + sizeof(nlmsghdr) <= len) {
      nlmsghdr hdr;
      std::memcpy(&hdr, buf + off, sizeof hdr);
      // A length below the header's size could stall the loop, and one beyond the remaining bytes
      // would run past the data. The loop condition keeps len - off from wrapping.
      if (hdr.nlmsg_len < sizeof hdr || hdr.nlmsg_len > len - off) break;
      switch (hdr.nlmsg_type) {
        case RTM_NEWLINK:
        case RTM_DELLINK:
        case RTM_NEWADDR:
        case RTM_DELADDR:
          changed = true;
          break;
        default:
          break;
      }
      // Messages start on 4-byte boundaries: one of 30 bytes moves off by 32. That may pass len
      // after the last message, which ends the loop.
      off += NLMSG_ALIGN(hdr.nlmsg_len);
    }
  }
  return changed;
}

// ---------------------------------------------------------------------------
// NetworkState implementations
// ---------------------------------------------------------------------------

bool SystemNetwork::poll() {
  if (!monitor_.poll()) return false;
  notifyChange();
  return true;
}

}  // namespace kh

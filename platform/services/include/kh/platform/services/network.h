#pragma once

// The machine's network interfaces, for the game's "is there a connection"
// check, and notice of when they change.

#include <functional>
#include <string>
#include <vector>

namespace kh {

struct NetInterface {
  std::string name;
  bool up{false};
  bool running{false};
  bool loopback{false};
  // An interface that can carry traffic off the machine.
  [[nodiscard]] bool active() const { return up && running && !loopback; }
};

// The interfaces the OS knows, one entry each, in the OS's order; empty when
// they cannot be listed.
std::vector<NetInterface> listInterfaces();

// True when any interface of `list` is active.
bool anyActive(const std::vector<NetInterface>& list);

// Notice of link and address changes from the kernel (a routing netlink
// socket), without polling the interface list: the main loop can wait on
// fd() alongside its other events and call poll() when it is readable, or
// just call poll() once a frame (it never blocks).
class NetworkMonitor {
 public:
  NetworkMonitor();
  ~NetworkMonitor();
  NetworkMonitor(const NetworkMonitor&) = delete;
  NetworkMonitor& operator=(const NetworkMonitor&) = delete;

  // The socket, or -1 when it could not be opened (then poll() is always false).
  [[nodiscard]] int fd() const { return fd_; }
  // Reads every pending message; true when any reported a change of a link or
  // an address (or when messages were lost, so something may have changed).
  bool poll();

 private:
  int fd_{-1};
};

// Where the interface list comes from: the OS, or a script. Whoever owns the
// state reports changes through the callback set here.
class NetworkState {
 public:
  virtual ~NetworkState() = default;
  [[nodiscard]] virtual std::vector<NetInterface> interfaces() const = 0;
  // Checks for changes and reports them; false when there was nothing new.
  // Never blocks.
  virtual bool poll() { return false; }
  // A descriptor that becomes readable when poll() has something, or -1.
  [[nodiscard]] virtual int fd() const { return -1; }

  // Called after the interfaces may have changed; one callback, replaced by
  // the next call (an empty function removes it).
  void setChangeCallback(std::function<void()> fn) { onChange_ = std::move(fn); }

 protected:
  void notifyChange() const {
    if (onChange_) onChange_();
  }

 private:
  std::function<void()> onChange_;
};

// The OS's interfaces, with changes from a NetworkMonitor.
class SystemNetwork : public NetworkState {
 public:
  [[nodiscard]] std::vector<NetInterface> interfaces() const override { return listInterfaces(); }
  bool poll() override;
  [[nodiscard]] int fd() const override { return monitor_.fd(); }

 private:
  NetworkMonitor monitor_;
};

enum class Connection { Offline, Online };

// Interfaces set by code, for tests and play scripts. Offline is the
// loopback interface alone; online adds an active "eth0".
class ScriptedNetwork : public NetworkState {
 public:
  explicit ScriptedNetwork(Connection initial = Connection::Online) { set(initial, Notify::No); }
  [[nodiscard]] std::vector<NetInterface> interfaces() const override { return list_; }

  // Changes the list and reports a change (also when it was already so, as
  // a device may report changes that leave the connection as it was).
  void set(Connection connection) { set(connection, Notify::Yes); }
  void setInterfaces(std::vector<NetInterface> list);

 private:
  enum class Notify { No, Yes };
  void set(Connection connection, Notify notify);
  std::vector<NetInterface> list_;
};

}  // namespace kh

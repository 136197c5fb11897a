// The logind inhibitor against a private message bus that stands in for the
// system bus (DBUS_SYSTEM_BUS_ADDRESS), with a fake logind on it that hands
// out the read end's partner of a pipe as the lock, as logind hands out a
// FIFO: the lock is held exactly while the other end is not hung up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "power/linux/LogindInhibitor.h"

extern char** environ;

namespace {

// dbus-daemon with the session configuration, for this test only.
class PrivateBus {
 public:
  PrivateBus() {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address"), nullptr};
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
    close(out[0]);
  }
  ~PrivateBus() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  std::string address;  // empty when the daemon did not start

 private:
  pid_t pid_ = -1;
};

// The system bus is whatever DBUS_SYSTEM_BUS_ADDRESS names, for one scope.
class SystemBusAddress {
 public:
  explicit SystemBusAddress(const std::string& address) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  }
  ~SystemBusAddress() { unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
};

struct InhibitCall {
  std::string what, who, why, mode;
};

// org.freedesktop.login1's Inhibit method, served from a thread of its own.
class FakeLogind {
 public:
  explicit FakeLogind(const std::string& address) {
    if (sd_bus_new(&bus_) < 0) return;
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    sd_bus_negotiate_fds(bus_, 1);
    if (sd_bus_start(bus_) < 0) return;
    if (sd_bus_add_object(bus_, nullptr, "/org/freedesktop/login1", &FakeLogind::onCall, this) < 0) return;
    if (sd_bus_request_name(bus_, "org.freedesktop.login1", 0) < 0) return;
    ready = true;
    thread_ = std::thread([this] {
      while (!stop_) {
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        sd_bus_wait(bus_, 50000);
      }
    });
  }
  ~FakeLogind() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_flush_close_unref(bus_);
    for (int fd : ends_) close(fd);
  }
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  std::vector<InhibitCall> calls() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  // The lock handed out by the index-th call is open somewhere.
  bool lockOpen(size_t index) { return !hungUp(index, 0); }

  // Waits for the last holder of that lock to close it: the fake's own copy
  // in its reply goes away on its thread, shortly after the client has it.
  bool lockClosed(size_t index) { return hungUp(index, 5000); }

  bool ready = false;

 private:
  bool hungUp(size_t index, int waitMs) {
    int fd = -1;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (index >= ends_.size()) return false;
      fd = ends_[index];
    }
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, waitMs) == 1 && (p.revents & POLLHUP) != 0;
  }

  static int onCall(sd_bus_message* m, void* userdata, sd_bus_error*) {
    if (!sd_bus_message_is_method_call(m, "org.freedesktop.login1.Manager", "Inhibit")) return 0;
    auto* self = static_cast<FakeLogind*>(userdata);
    const char *what = "", *who = "", *why = "", *mode = "";
    if (sd_bus_message_read(m, "ssss", &what, &who, &why, &mode) < 0) return -EINVAL;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -errno;
    {
      const std::lock_guard<std::mutex> lock(self->mutex_);
      self->calls_.push_back({what, who, why, mode});
      self->ends_.push_back(ends[0]);
    }
    const int r = sd_bus_reply_method_return(m, "h", ends[1]);
    close(ends[1]);
    return r;
  }

  sd_bus* bus_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<InhibitCall> calls_;
  std::vector<int> ends_;
};

TEST(LogindInhibitorTest, TakesASleepLockAndLetsItGoOnRelease) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
  FakeLogind logind(bus.address);
  ASSERT_TRUE(logind.ready);
  SystemBusAddress system(bus.address);

  LogindInhibitor inhibitor("updater-cli", "Writing firmware into the device");
  ASSERT_TRUE(inhibitor.acquire());
  const std::vector<InhibitCall> calls = logind.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "sleep");
  EXPECT_EQ(calls[0].who, "updater-cli");
  EXPECT_EQ(calls[0].why, "Writing firmware into the device");
  EXPECT_EQ(calls[0].mode, "block");
  EXPECT_TRUE(logind.lockOpen(0));

  inhibitor.release();
  EXPECT_TRUE(logind.lockClosed(0));
  inhibitor.release();  // nothing left to let go

  // A second update takes a new lock; destruction lets it go too.
  {
    LogindInhibitor again("updater-cli", "Writing firmware into the device");
    ASSERT_TRUE(again.acquire());
    EXPECT_TRUE(logind.lockOpen(1));
  }
  EXPECT_TRUE(logind.lockClosed(1));
}

TEST(LogindInhibitorTest, GrantsNothingWithoutLogindOrWithoutABus) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
  struct Case {
    const char* name;
    std::string address;
  };
  const Case cases[] = {
      {"a bus without logind", bus.address},
      {"no bus at all", "unix:path=/nonexistent/system_bus_socket"},
  };
  for (const Case& c : cases) {
    SystemBusAddress system(c.address);
    LogindInhibitor inhibitor("updater-cli", "Writing firmware into the device");
    EXPECT_FALSE(inhibitor.acquire()) << c.name;
    inhibitor.release();
  }
}

}  // namespace

#include "power/linux/LogindInhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

namespace {

// logind answers at once; a bus that does not must not hold up the update.
constexpr uint64_t kCallTimeoutUs = 2000000;

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

class BusError {
 public:
  ~BusError() { sd_bus_error_free(&error_); }
  sd_bus_error* get() { return &error_; }

 private:
  sd_bus_error error_{};  // what SD_BUS_ERROR_NULL spells, without its C99 compound literal
};

}  // namespace

bool LogindInhibitor::acquire() {
  release();
  sd_bus* opened = nullptr;
  if (sd_bus_open_system(&opened) < 0) return false;
  const std::unique_ptr<sd_bus, BusCloser> bus(opened);
  sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutUs);

  BusError error;
  sd_bus_message* answered = nullptr;
  if (sd_bus_call_method(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.login1.Manager", "Inhibit", error.get(), &answered,
                         "ssss", "sleep", who_, why_, "block") < 0) {
    return false;
  }
  const std::unique_ptr<sd_bus_message, MessageUnref> reply(answered);
  int lock = -1;
  if (sd_bus_message_read(reply.get(), "h", &lock) < 0 || lock < 0) return false;
  // The descriptor belongs to the reply, which goes away here.
  fd_ = fcntl(lock, F_DUPFD_CLOEXEC, 3);
  return fd_ >= 0;
}

void LogindInhibitor::release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::unique_ptr<IPowerRequest> createSystemPowerRequest() {
  return std::make_unique<LogindInhibitor>("updater-cli", "Writing firmware into the device");
}

// usb-gadget-device: the simulated device's loader behind a real USB stack.
// Runs inside the test guest as root: makes a HID gadget with the
// configuration's ids, plugs it into a dummy USB device controller and
// answers the host's reports on /dev/hidgN with CSimDevice, faults included.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/usb_vm/DeviceConfig.h"
#include "tests/usb_vm/UsbGadget.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimDevice.h"
#include "transport/sim/SimFaults.h"
#include "stdio/StandardStreams.h"

namespace {

// From the last reply to leaving the bus, when the loader unplugs itself.
constexpr int kRestartMs = 200;

const char* const kUsage =
    "Usage: usb-gadget-device [OPTIONS] [FAULT OPTIONS]\n"
    "  --config FILE          the UpdaterInfo document (default: the built-in one)\n"
    "  --name NAME            the gadget's configfs directory (default: loader)\n"
    "  --udc UDC              the device controller to plug into (default: the first)\n"
    "  --serial TEXT          the serial number string (default: 0001)\n"
    "  --image FILE           start with this image's sections in the flash\n"
    "  --dump FILE            write the flash, laid out as an image, to FILE on\n"
    "                         SIGUSR1 and when ending (SIGTERM, SIGINT)\n"
    "  --unplug-after K       unplug after answering K reports\n"
    "  --unplug-on-end        unplug after accepting the end code\n"
    "  --replug-after-ms T    after unplugging, plug back in T ms later as a\n"
    "                         restarted device: same flash, no faults\n"
    "  --replug-pid PID       plug back in with this product id (hexadecimal),\n"
    "                         as a device that restarts into another firmware\n"
    "Fault options are those of `updater-cli simulate`.\n";

struct GadgetOptions {
  std::string configPath;
  std::string name = "loader";
  std::string udc;
  std::string serial = "0001";
  std::string imagePath;
  std::string dumpPath;
  int unplugAfter = -1;
  bool unplugOnEnd = false;
  int replugAfterMs = -1;
  int replugPid = -1;
  SimFaults faults;
};

bool parseCount(const char* text, int& value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < 0 || parsed > 1000000000) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool parseProductId(const char* text, int& value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 16);
  if (errno != 0 || end == text || *end != '\0' || parsed < 1 || parsed > 0xFFFF) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool parseOptions(int argc, char** argv, GadgetOptions& options, std::string& error) {
  const std::vector<std::string> args(argv, argv + argc);
  for (int i = 1; i < argc;) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    auto text = [&](std::string& field) {
      if (!hasValue) return false;
      field = argv[i + 1];
      i += 2;
      return true;
    };
    auto count = [&](int& field) {
      if (!hasValue || !parseCount(argv[i + 1], field)) return false;
      i += 2;
      return true;
    };
    bool ok = true;
    if (arg == "--config") ok = text(options.configPath);
    else if (arg == "--name") ok = text(options.name);
    else if (arg == "--udc") ok = text(options.udc);
    else if (arg == "--serial") ok = text(options.serial);
    else if (arg == "--image") ok = text(options.imagePath);
    else if (arg == "--dump") ok = text(options.dumpPath);
    else if (arg == "--unplug-after") ok = count(options.unplugAfter);
    else if (arg == "--replug-after-ms") ok = count(options.replugAfterMs);
    else if (arg == "--replug-pid") {
      ok = hasValue && parseProductId(argv[i + 1], options.replugPid);
      i += 2;
    }
    else if (arg == "--unplug-on-end") {
      options.unplugOnEnd = true;
      ++i;
    } else {
      const int used = parseSimFaultOption(args, static_cast<size_t>(i), options.faults, error);
      if (used < 0) return false;
      if (used == 0) {
        error = "unknown option '" + arg + "'";
        return false;
      }
      i += used;
    }
    if (!ok) {
      error = arg + " needs a valid value";
      return false;
    }
  }
  return true;
}

// The image's sections copied into the flash, as if that firmware had been
// written earlier; bytes past the file's end stay erased.
bool loadFlash(CSimDevice& device, const UpdaterConfig& config, const std::string& path,
               std::string& error) {
  std::vector<unsigned char> image;
  if (!readFileBytes(path, image, error)) return false;
  for (const BinSection& section : config.m_BinSection) {
    const int64_t start = section.binStartAddr;
    const int64_t end = std::min<int64_t>(start + section.size, static_cast<int64_t>(image.size()));
    if (start < 0 || end <= start) continue;
    if (!device.writeFlash(static_cast<uint32_t>(section.mcuStartAddr), image.data() + start,
                           static_cast<uint32_t>(end - start))) {
      error = "a section of " + path + " lies outside the flash";
      return false;
    }
  }
  return true;
}

// The flash laid out as an image file, so that a test compares it with the
// image it wrote byte for byte.
bool dumpFlash(const CSimDevice& device, const UpdaterConfig& config, const std::string& path) {
  std::vector<unsigned char> image(config.m_BinSize, 0xFF);
  for (const BinSection& section : config.m_BinSection) {
    const int64_t start = section.binStartAddr;
    if (start < 0 || section.size <= 0 || start + section.size > int64_t{config.m_BinSize}) continue;
    device.readFlash(static_cast<uint32_t>(section.mcuStartAddr), image.data() + start,
                     static_cast<uint32_t>(section.size));
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  out.flush();
  if (!out) std::fprintf(stderr, "usb-gadget-device: can't write %s\n", path.c_str());
  return static_cast<bool>(out);
}

// The signals that end the program or ask for a dump, read as events
// beside the gadget's node instead of interrupting it.
class SignalEvents {
 public:
  SignalEvents() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGUSR1);
    sigprocmask(SIG_BLOCK, &set_, nullptr);
    fd_ = signalfd(-1, &set_, SFD_CLOEXEC);
  }
  ~SignalEvents() {
    if (fd_ >= 0) close(fd_);
  }
  SignalEvents(const SignalEvents&) = delete;
  SignalEvents& operator=(const SignalEvents&) = delete;

  int fd() const { return fd_; }
  // The signal that arrived, 0 when none did.
  int take() {
    signalfd_siginfo info{};
    return read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)
               ? static_cast<int>(info.ssi_signo)
               : 0;
  }

 private:
  sigset_t set_{};
  int fd_ = -1;
};

class GadgetRun {
 public:
  GadgetRun(const GadgetOptions& options, const UpdaterConfig& config)
      : options_(options), config_(config) {}

  ~GadgetRun() { closeNode(); }
  GadgetRun(const GadgetRun&) = delete;
  GadgetRun& operator=(const GadgetRun&) = delete;

  int run() {
    device_ = std::make_unique<CSimDevice>(simSettingsFor(config_));
    std::string error;
    if (!options_.imagePath.empty() && !loadFlash(*device_, config_, options_.imagePath, error))
      return fail(error);
    device_->setFaults(options_.faults);
    if (signals_.fd() < 0) return fail("no signalfd");

    GadgetIdentity identity;
    identity.vid = config_.m_iVID;
    identity.pid = config_.m_iPID;
    identity.manufacturer = "Updater test gadget";
    identity.product = config_.m_DeviceName;
    identity.serial = options_.serial;
    udc_ = options_.udc.empty() ? firstUdc() : options_.udc;
    if (udc_.empty()) return fail("no USB device controller in /sys/class/udc");
    if (!gadget_.create(options_.name, identity, error) || !plug(error)) return fail(error);

    int exitCode = 0;
    while (!done_) {
      if (!step(error)) {
        exitCode = fail(error);
        break;
      }
    }
    if (!options_.dumpPath.empty() && !dumpFlash(*device_, config_, options_.dumpPath)) exitCode = 1;
    closeNode();
    gadget_.unplug();
    return exitCode;
  }

 private:
  int fail(const std::string& error) {
    std::fprintf(stderr, "usb-gadget-device: %s\n", error.c_str());
    return 1;
  }

  bool plug(std::string& error) {
    if (!gadget_.plug(udc_, error)) return false;
    node_ = open(gadget_.node().c_str(), O_RDWR | O_CLOEXEC);
    if (node_ < 0) {
      error = "can't open " + gadget_.node() + ": " + std::strerror(errno);
      return false;
    }
    std::printf("gadget %s plugged into %s as %s\n", options_.name.c_str(), udc_.c_str(),
                gadget_.node().c_str());
    std::fflush(stdout);
    return true;
  }

  void unplug() {
    closeNode();
    gadget_.unplug();
    std::printf("gadget %s unplugged after %d reports\n", options_.name.c_str(), reports_);
    std::fflush(stdout);
  }

  void closeNode() {
    if (node_ >= 0) close(node_);
    node_ = -1;
  }

  // Waits up to `ms` (-1: for ever) for a signal or, when plugged and
  // `forReport`, for a report. True when a report is there to read.
  bool wait(int ms, bool forReport = true) {
    pollfd fds[2] = {{signals_.fd(), POLLIN, 0}, {node_, POLLIN, 0}};
    const int count = forReport && node_ >= 0 ? 2 : 1;
    if (poll(fds, count, ms) <= 0) return false;
    if (fds[0].revents & POLLIN) {
      const int signal = signals_.take();
      if (signal == SIGUSR1) {
        if (!options_.dumpPath.empty()) dumpFlash(*device_, config_, options_.dumpPath);
      } else if (signal != 0) {
        done_ = true;
      }
      return false;
    }
    return count == 2 && (fds[1].revents & POLLIN);
  }

  // Sleeps `ms`, reports left queued, but ends early when asked to stop.
  void pause(int ms) {
    for (int left = ms; left > 0 && !done_; left -= 10) wait(std::min(left, 10), false);
  }

  bool step(std::string& error) {
    if (node_ < 0) {  // unplugged for good: only a signal ends this
      wait(-1);
      return true;
    }
    if (!wait(-1)) return true;
    unsigned char report[64];
    const ssize_t got = read(node_, report, sizeof report);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) return true;
      error = "read " + gadget_.node() + ": " + std::strerror(errno);
      return false;
    }
    ++reports_;
    const SimAnswer answer = device_->handleReport(report, static_cast<int>(got));
    if (answer.kind == SimAnswer::Kind::Reply) {
      // A late reply: the loader takes its time while the host has given up.
      pause(answer.delayMs);
      if (done_) return true;
      if (write(node_, answer.reply.data(), answer.reply.size()) !=
          static_cast<ssize_t>(answer.reply.size())) {
        error = "write " + gadget_.node() + ": " + std::strerror(errno);
        return false;
      }
    }
    const bool endAccepted = answer.kind == SimAnswer::Kind::Reply && report[2] == 0xC3 &&
                             answer.reply[2] == 0xF3;
    const bool leave = answer.kind == SimAnswer::Kind::Gone ||
                       (options_.unplugAfter >= 0 && reports_ >= options_.unplugAfter) ||
                       (options_.unplugOnEnd && endAccepted);
    if (!leave) return true;
    waitForReplyTaken();
    unplug();
    if (options_.replugAfterMs < 0) return true;
    pause(options_.replugAfterMs);
    if (done_) return true;
    restart();
    if (options_.replugPid >= 0 &&
        !gadget_.setProductId(static_cast<unsigned>(options_.replugPid), error))
      return false;
    return plug(error);
  }

  // f_hid reports the node writable again once the host controller has taken
  // the last input report. That is not enough: hidapi's read gives up on a
  // node that has gone away before it looks at the reports still queued, so
  // a reply the host program has not read yet would be lost with the device.
  // A loader that restarts takes a moment; so does this one.
  void waitForReplyTaken() {
    pollfd fd = {node_, POLLOUT, 0};
    poll(&fd, 1, 1000);
    pause(kRestartMs);
  }

  // The loader starts again from its flash: out of upgrade mode, and without
  // the faults, which belonged to the run before.
  void restart() {
    auto fresh = std::make_unique<CSimDevice>(simSettingsFor(config_));
    fresh->copyFlashFrom(*device_);
    device_ = std::move(fresh);
    options_.unplugAfter = -1;
    options_.unplugOnEnd = false;
  }

  GadgetOptions options_;
  const UpdaterConfig& config_;
  std::unique_ptr<CSimDevice> device_;
  SignalEvents signals_;
  CUsbGadget gadget_;
  std::string udc_;
  int node_ = -1;
  int reports_ = 0;
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // Before the gadget's files and /dev/hidgN are opened: a closed standard
  // stream's number would make one of them the log.
  if (!openMissingStandardStreams()) {
    std::fprintf(stderr, "usb-gadget-device: can't open /dev/null for a closed standard stream: %s\n",
                 std::strerror(errno));
    return 1;
  }
  GadgetOptions options;
  std::string error;
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "usb-gadget-device: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  UpdaterConfig config;
  if (!loadDeviceConfig(options.configPath, config, error)) {
    std::fprintf(stderr, "usb-gadget-device: %s\n", error.c_str());
    return 3;
  }
  GadgetRun run(options, config);
  return run.run();
}

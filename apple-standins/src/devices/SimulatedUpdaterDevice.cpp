/*
 * Presents the updater's device model as a HID device, with identity and settings taken from the
 * built-in configuration. An output report goes to the model under the device's mutex, and the
 * answer goes back as an input report before the call returns.
 */
#include <AppleStandins/SimulatedUpdaterDevice.h>

#include "core/config/ConfigLoader.h"
#include "core/log/MessageLog.h"
#include "transport/sim/SimConfig.h"

namespace {
standin::HIDIdentity identityOf(const SimDeviceSettings& settings, const std::string& product,
                                const std::string& serial) {
  standin::HIDIdentity identity;
  identity.vendorID = settings.vid;
  identity.productID = settings.pid;
  identity.product = product;
  identity.serial = serial;
  return identity;
}

// Satisfies the config loader, which wants a log, and drops its messages; the caller learns of a
// failure from the null device.
class DiscardLog : public IMessageLog {
 public:
  void showLog(const std::string&) override {}
};
}  // namespace

SimulatedUpdaterDevice::SimulatedUpdaterDevice(const SimDeviceSettings& settings, const std::string& product,
                                               const std::string& serial)
    : standin::SimulatedHIDDevice(identityOf(settings, product, serial)), model_(settings) {}

std::shared_ptr<SimulatedUpdaterDevice> SimulatedUpdaterDevice::forBuiltinConfig(const std::string& serial) {
  UpdaterConfig config = initialConfig(Platform::Mac);
  DiscardLog log;
  const std::string& document = builtinConfigDocument();
  if (!loadConfig(document, Platform::Mac, config, log)) return nullptr;
  return std::make_shared<SimulatedUpdaterDevice>(simSettingsFor(config), config.m_DeviceName, serial);
}

// The model's report time is not spent here: the reply is there at once. A
// model that went away after its answer is unplugged right after it; a report
// that finds it gone is not taken.
bool SimulatedUpdaterDevice::setReport(IOHIDReportType type, uint32_t reportID, const uint8_t* data,
                                       size_t length) {
  if (type != kIOHIDReportTypeOutput || reportID != 0) return false;
  SimAnswer answer;
  // Presence is read under the same lock as the answer, so both belong to this report and not to
  // one sent from another thread.
  bool present;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    answer = model_.handleReport(data, static_cast<int>(length));
    present = model_.isPresent();
  }
  // The reply has to go before the unplugging, since a host marked as removed no longer takes
  // input reports.
  if (answer.kind == SimAnswer::Kind::Reply) sendInputReport(answer.reply.data(), answer.reply.size());
  if (!present) standin::unplugDevice(*this);
  return answer.kind != SimAnswer::Kind::Gone;
}

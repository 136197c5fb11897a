// The simulated device for the browser tests' navigator.hid double: the
// loader model the other suites use, for the page's own built-in
// configuration, with its faults given as the command line gives them. The
// double (hid-double.js) hands it each output report and dispatches what it
// answers as input reports, so the page meets the same device as
// updater-cli's --device sim.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/config/ConfigLoader.h"
#include "core/image/BinBuffer.h"
#include "core/image/ImageMaker.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimDevice.h"
#include "transport/sim/SimFaults.h"

namespace {

class NoLog : public IMessageLog {
 public:
  void showLog(const std::string&) override {}
};

struct Simulation {
  UpdaterConfig config = initialConfig(Platform::Windows);
  std::unique_ptr<CSimDevice> device;
  SimAnswer last;
  std::string error;
  CBinBuffer image;
};

Simulation& simulation() {
  static Simulation sim;
  return sim;
}

}  // namespace

extern "C" {

// A fresh device with the faults in `faultWords` (options separated by
// spaces, as "--refuse erase:1"). 1 when made; 0 with sim_error() saying why.
EMSCRIPTEN_KEEPALIVE int sim_start(const char* faultWords) {
  Simulation& sim = simulation();
  NoLog log;
  if (!loadConfig(builtinConfigDocument(), Platform::Windows, sim.config, log)) {
    sim.error = "the built-in configuration does not load";
    return 0;
  }
  std::vector<std::string> words;
  std::istringstream in(faultWords);
  for (std::string word; in >> word;) words.push_back(word);
  SimFaults faults;
  if (!parseSimFaults(words, 0, faults, sim.error)) return 0;
  sim.device = std::make_unique<CSimDevice>(simSettingsFor(sim.config));
  sim.device->setFaults(faults);
  return 1;
}

EMSCRIPTEN_KEEPALIVE const char* sim_error() { return simulation().error.c_str(); }
EMSCRIPTEN_KEEPALIVE int sim_vid() { return simulation().device->vid(); }
EMSCRIPTEN_KEEPALIVE int sim_pid() { return simulation().device->pid(); }

// What the device does with one output report: 0 a reply (32 bytes into
// `reply`, due after sim_delay() ms), 1 no answer, 2 the device went away.
EMSCRIPTEN_KEEPALIVE int sim_handle(const uint8_t* report, int len, uint8_t* reply) {
  Simulation& sim = simulation();
  sim.last = sim.device->handleReport(report, len);
  if (sim.last.kind == SimAnswer::Kind::Reply) {
    for (size_t i = 0; i < sim.last.reply.size(); ++i) reply[i] = sim.last.reply[i];
    return 0;
  }
  return sim.last.kind == SimAnswer::Kind::Silent ? 1 : 2;
}

EMSCRIPTEN_KEEPALIVE int sim_delay() { return simulation().last.delayMs; }

// 1 when every section of the configuration holds in the flash what the
// image holds (`image` of `len` bytes); 0 otherwise.
EMSCRIPTEN_KEEPALIVE int sim_flash_holds(const uint8_t* image, int len) {
  Simulation& sim = simulation();
  for (const BinSection& section : sim.config.m_BinSection) {
    if (section.binStartAddr < 0 || section.size < 0 || section.binStartAddr + section.size > len) return 0;
    std::vector<uint8_t> flash(static_cast<size_t>(section.size));
    if (!sim.device->readFlash(static_cast<uint32_t>(section.mcuStartAddr), flash.data(),
                               static_cast<uint32_t>(flash.size())))
      return 0;
    for (size_t i = 0; i < flash.size(); ++i) {
      if (flash[i] != image[section.binStartAddr + static_cast<int32_t>(i)]) return 0;
    }
  }
  return 1;
}

// How many bytes of the flash differ from their erased value (0xFF), so a
// test can tell an untouched flash from a half-written one.
EMSCRIPTEN_KEEPALIVE int sim_flash_written() {
  Simulation& sim = simulation();
  int written = 0;
  for (const BinSection& section : sim.config.m_BinSection) {
    std::vector<uint8_t> flash(static_cast<size_t>(section.size));
    if (!sim.device->readFlash(static_cast<uint32_t>(section.mcuStartAddr), flash.data(),
                               static_cast<uint32_t>(flash.size())))
      continue;
    for (uint8_t byte : flash) written += byte != 0xFF ? 1 : 0;
  }
  return written;
}

// An image that passes verification for the configuration, with the given
// version bytes ("" for 01 each); its bytes at sim_image(), sim_image_size()
// long. 0 with sim_error() when it cannot be made.
EMSCRIPTEN_KEEPALIVE int sim_make_image(const uint8_t* version, int len) {
  Simulation& sim = simulation();
  return makeImage(sim.config, std::vector<uint8_t>(version, version + len), sim.image, sim.error) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* sim_image() { return simulation().image.m_pBuffer; }
EMSCRIPTEN_KEEPALIVE int sim_image_size() { return simulation().image.m_iBufferSize; }

}  // extern "C"

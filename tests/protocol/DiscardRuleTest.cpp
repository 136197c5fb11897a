// When a connection pays for a discard before a send: before the first one,
// then only once an exchange has missed, and from then on before every one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/protocol/Handshake.h"
#include "core/protocol/UpdateSequence.h"
#include "tests/protocol/ProtocolRig.h"

namespace {

// Passes every call through and writes down its order: 'O' open, 'D' a
// discard, 'S' a send, 'R' a read, 'C' close.
class CallOrder : public CHIDDevice {
 public:
  explicit CallOrder(CHIDDevice& inner) : inner_(inner) {}
  int open(int vid, int pid, int timeoutMs) override {
    calls += 'O';
    return inner_.open(vid, pid, timeoutMs);
  }
  int send(const unsigned char* report, int len) override {
    calls += 'S';
    return inner_.send(report, len);
  }
  int recv(unsigned char* buffer, int len) override {
    calls += 'R';
    return inner_.recv(buffer, len);
  }
  int discardPending(int waitMs) override {
    calls += 'D';
    return inner_.discardPending(waitMs);
  }
  void close() override {
    calls += 'C';
    inner_.close();
  }

  // The sends, in order, each marked whether a discard came right before it.
  std::vector<bool> discardedBeforeSend() const {
    std::vector<bool> marks;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == 'S') marks.push_back(i > 0 && calls[i - 1] == 'D');
    }
    return marks;
  }

  std::string calls;

 private:
  CHIDDevice& inner_;
};

// Connect and the whole update on one device, as the front-ends run them.
bool connectAndUpdate(ProtocolRig& rig, CHIDDevice& device) {
  if (!connectDevice(rig.session, device, rig.window)) return false;
  beginUpdate(rig.session);
  return runUpdate(rig.session, device, rig.window, [](int) {});
}

TEST(DiscardRule, OnlyBeforeTheFirstSendUntilAnExchangeMisses) {
  struct Case {
    const char* name;
    Platform platform;
    std::vector<std::string> faults;
    // The send after which every send is preceded by a discard, 0-based;
    // -1: only the first send of each open is.
    int missedAt;
  };
  // Sends: 0 start, 1 erase, 2.. data (88 blocks), then get version, end.
  const Case cases[] = {
      {"clean, windows", Platform::Windows, {}, -1},
      {"clean, mac (the worker opens again)", Platform::Mac, {}, -1},
      {"a refused report is a recognised answer", Platform::Windows, {"--refuse", "data:1"}, -1},
      {"a late reply to the erase", Platform::Windows, {"--late", "erase:1"}, 1},
      {"a late reply to a data report, mac", Platform::Mac, {"--late", "data:1"}, 2},
      {"a silent data report", Platform::Windows, {"--silent", "data:1"}, 2},
      {"an unrecognised reply to a data report", Platform::Windows, {"--other-status", "data:1"}, 2},
  };
  for (const Case& c : cases) {
    ProtocolRig rig(c.platform);
    rig.setFaults(c.faults);
    CallOrder device(rig.device);
    ASSERT_TRUE(connectAndUpdate(rig, device)) << c.name;
    EXPECT_EQ(rig.flashOf(rig.session.config.m_BinSection[0]), rig.imageOf(rig.session.config.m_BinSection[0]))
        << c.name;

    // Which sends follow an open directly (their discard is the fresh
    // connection's).
    std::vector<bool> firstAfterOpen;
    bool opened = false;
    for (char call : device.calls) {
      if (call == 'O') opened = true;
      if (call == 'S') {
        firstAfterOpen.push_back(opened);
        opened = false;
      }
    }
    const std::vector<bool> discarded = device.discardedBeforeSend();
    ASSERT_EQ(discarded.size(), firstAfterOpen.size()) << c.name;
    for (size_t i = 0; i < discarded.size(); ++i) {
      const bool expected = firstAfterOpen[i] || (c.missedAt >= 0 && static_cast<int>(i) > c.missedAt);
      EXPECT_EQ(discarded[i], expected) << c.name << ": send " << i << " of " << discarded.size() << ", calls "
                                        << device.calls.substr(0, 40);
    }
  }
}

// A connection opened again starts unsettled again, even after a clean run
// had settled the one before.
TEST(DiscardRule, EveryOpenStartsUnsettled) {
  ProtocolRig rig(Platform::Windows);
  CallOrder device(rig.device);
  ASSERT_TRUE(connectDevice(rig.session, device, rig.window));
  ASSERT_TRUE(connectDevice(rig.session, device, rig.window));
  EXPECT_EQ(device.calls, "ODSRODSR");
}

}  // namespace

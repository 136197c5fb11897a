// On the user-interface thread, recv runs the application's own run loop:
// the application's timers keep firing while it waits. A worker thread gets
// a loop of its own.
#include <gtest/gtest.h>

#import <Foundation/Foundation.h>

#include <thread>

#include "tests/mac_backend/ScriptedDevice.h"
#include "tests/mac_backend/StdoutCapture.h"
#include "transport/mac/MacHIDDevice.h"

// Stands for a timer of the application: when it fires, the device answers.
@interface AnsweringTimerTarget : NSObject {
 @public
  void* device;  // ScriptedDevice*; gcc cannot encode C++ classes in ivars
  int fires;
}
- (void)fire:(NSTimer*)timer;
@end

@implementation AnsweringTimerTarget
- (void)fire:(NSTimer*)timer {
  (void)timer;
  ++fires;
  static_cast<ScriptedDevice*>(device)->send(countingBytes(32, 0x60));
}
@end

namespace {

constexpr int kVid = 0x5A3C;
constexpr int kPid = 0x7C21;

class RunLoopSharingTest : public ::testing::Test {
 protected:
  void TearDown() override { standin::unplugAllDevices(); }
};

TEST_F(RunLoopSharingTest, TheApplicationsTimersRunWhileRecvWaitsOnTheMainThread) {
  ASSERT_TRUE([NSThread isMainThread]);
  auto hid = ScriptedDevice::plugged(kVid, kPid, [](ScriptedDevice&, const Bytes&) { return true; });
  CMacHIDDevice device;
  {
    StdoutCapture quiet;
    ASSERT_EQ(device.open(kVid, kPid, 60000), 1);
  }
  NSAutoreleasePool* pool = [NSAutoreleasePool new];
  AnsweringTimerTarget* target = [[AnsweringTimerTarget new] autorelease];
  target->device = hid.get();
  NSTimer* timer = [[NSTimer scheduledTimerWithTimeInterval:0.01
                                                     target:target
                                                   selector:@selector(fire:)
                                                   userInfo:nil
                                                    repeats:NO] retain];
  const Bytes report = countingBytes(32);
  ASSERT_EQ(device.send(report.data(), 32), 32);
  Bytes buffer(32, 0);
  StdoutCapture out;
  EXPECT_EQ(device.recv(buffer.data(), 32), 32);
  EXPECT_EQ(out.lines(), std::vector<std::string>{});
  EXPECT_EQ(buffer, countingBytes(32, 0x60));
  EXPECT_EQ(target->fires, 1);
  [timer invalidate];
  [timer release];
  [pool release];
}

TEST_F(RunLoopSharingTest, AReportThatArrivesWhileTheApplicationRunsItsLoopIsQueuedForTheNextRecv) {
  auto hid = ScriptedDevice::plugged(kVid, kPid, [](ScriptedDevice&, const Bytes&) { return true; });
  CMacHIDDevice device;
  {
    StdoutCapture quiet;
    ASSERT_EQ(device.open(kVid, kPid, 0), 1);
  }
  hid->send(countingBytes(32, 0x70));
  // The application's run loop, not ours, delivers it.
  NSAutoreleasePool* pool = [NSAutoreleasePool new];
  [[NSRunLoop currentRunLoop] runMode:NSDefaultRunLoopMode beforeDate:[NSDate dateWithTimeIntervalSinceNow:0.05]];
  [pool release];
  Bytes buffer(32, 0);
  StdoutCapture out;
  EXPECT_EQ(device.recv(buffer.data(), 32), 32);
  EXPECT_EQ(buffer, countingBytes(32, 0x70));
  EXPECT_EQ(out.lines(), std::vector<std::string>{}) << "no timer: the report was already queued";
}

TEST_F(RunLoopSharingTest, AWorkerThreadOpensAndReadsOnItsOwnLoop) {
  auto hid = ScriptedDevice::plugged(kVid, kPid);
  int opened = 0, sent = 0, received = 0;
  Bytes buffer(32, 0);
  const Bytes report = countingBytes(32, 0x30);
  StdoutCapture out;
  std::thread worker([&] {
    CMacHIDDevice device;
    opened = device.open(kVid, kPid, 60000);
    sent = device.send(report.data(), 32);
    received = device.recv(buffer.data(), 32);
    device.close();
  });
  worker.join();
  EXPECT_EQ(out.lines(), (std::vector<std::string>{"run loop", "attach callback"}));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(sent, 32);
  EXPECT_EQ(received, 32);
  EXPECT_EQ(buffer, report);
}

}  // namespace

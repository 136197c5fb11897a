// The hold over a power request: whatever order the ends of an update come
// in, the platform gets back exactly what it granted, once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "power/PowerRequest.h"

namespace {

// Answers every acquire with the same grant, and appends both calls to one string, so a single
// comparison checks their number and their order.
class RecordingPowerRequest : public IPowerRequest {
 public:
  explicit RecordingPowerRequest(bool grant) : grant_(grant) {}
  bool acquire() override {
    calls += "acquire ";
    return grant_;
  }
  void release() override { calls += "release "; }
  std::string calls;

 private:
  bool grant_;
};

TEST(AwakeHoldTest, ReleasesWhatWasGrantedExactlyOnce) {
  struct Case {
    bool grant;
    std::vector<std::string> steps;  // start, stop, destroy
    std::string calls;
  };
  // A second start while held, or a second stop, adds no call. After a refusal nothing is owed, so
  // stop and destruction add nothing, yet the next start asks again: start, stop, start, destroy
  // gives two acquires and no release.
  const Case cases[] = {
      {true, {"start", "stop", "destroy"}, "acquire release "},
      {true, {"start", "destroy"}, "acquire release "},
      {true, {"start", "start", "stop", "stop"}, "acquire release "},
      {true, {"stop", "destroy"}, ""},
      {true, {"start", "stop", "start", "stop"}, "acquire release acquire release "},
      {false, {"start", "stop", "destroy"}, "acquire "},
      {false, {"start", "stop", "start", "destroy"}, "acquire acquire "},
  };
  for (const Case& c : cases) {
    RecordingPowerRequest request(c.grant);
    std::string trace;
    {
      // The inner scope ends the hold before the calls are compared. The destroy step does nothing
      // in the loop: this scope destroys the hold in every row, listed or not.
      AwakeHold hold(request);
      for (const std::string& step : c.steps) {
        trace += step + " ";
        if (step == "start") hold.start();
        if (step == "stop") hold.stop();
      }
    }
    EXPECT_EQ(request.calls, c.calls) << (c.grant ? "granted: " : "refused: ") << trace;
  }
}

TEST(AwakeHoldTest, HeldOnlyWhileTheGrantLasts) {
  RecordingPowerRequest granting(true);
  AwakeHold hold(granting);
  EXPECT_FALSE(hold.held());
  hold.start();
  EXPECT_TRUE(hold.held());
  hold.stop();
  EXPECT_FALSE(hold.held());

  RecordingPowerRequest refusing(false);
  AwakeHold refused(refusing);
  refused.start();
  EXPECT_FALSE(refused.held());
}

}  // namespace

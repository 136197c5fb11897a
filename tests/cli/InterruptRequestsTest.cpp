#include <gtest/gtest.h>

#include <vector>

#include "cli/run/InterruptRequests.h"

namespace {

using Answer = InterruptRequests::Answer;
using std::chrono::milliseconds;

// Requests at the given times after the start: a second one soon after a
// refused one aborts; one that comes later is refused again and starts a
// new window.
TEST(InterruptRequests, ASecondRequestWithinTheWindowAborts) {
  struct Case {
    const char* name;
    std::vector<int> atMs;
    std::vector<Answer> answers;
  };
  const int window = static_cast<int>(milliseconds(InterruptRequests::kAbortWindow).count());
  const Case cases[] = {
      {"one", {0}, {Answer::Refuse}},
      {"two at once", {0, 0}, {Answer::Refuse, Answer::Abort}},
      {"two at the window's end", {0, window}, {Answer::Refuse, Answer::Abort}},
      {"two just too far apart", {0, window + 1}, {Answer::Refuse, Answer::Refuse}},
      {"late, then soon", {0, window + 1, window + 2}, {Answer::Refuse, Answer::Refuse, Answer::Abort}},
  };
  for (const Case& c : cases) {
    InterruptRequests requests;
    const InterruptRequests::Clock::time_point start{};
    std::vector<Answer> answers;
    for (int at : c.atMs) answers.push_back(requests.arrived(start + milliseconds(at)));
    EXPECT_EQ(answers, c.answers) << c.name;
  }
}

TEST(InterruptRequests, TheRefusalNamesTheWindowThatAbortWaitsFor) {
  EXPECT_EQ(interruptRefusedLine(),
            "an update is running and cannot be interrupted; Ctrl-C again within 5 seconds aborts it");
  EXPECT_EQ(InterruptRequests::kAbortWindow, std::chrono::seconds(5));
}

TEST(InterruptRequests, TheAbortLineSaysHowFarTheDeviceWasWritten) {
  const std::string tail =
      "%: the device is left half-written in upgrade mode and will not start until it is flashed again";
  EXPECT_EQ(abortedUpdateLine(0), "update aborted at 0" + tail);
  EXPECT_EQ(abortedUpdateLine(379), "update aborted at 37" + tail);
  EXPECT_EQ(abortedUpdateLine(1200), "update aborted at 100" + tail);
}

}  // namespace

/*
 * Checks how an update that is running answers interrupt requests, and what the user is told about
 * the device when the run fails or is aborted. The first test feeds made-up arrival times to an
 * InterruptRequests object and compares the sequence of answers, so nothing sleeps or raises a
 * real signal. The last one passes a phase, a position and a way of ending to deviceStateAt and
 * compares both texts it returns word for word.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cli/run/DeviceState.h"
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
  // Taken from the constant so the boundary rows follow it. At 5 seconds this is 5000: a gap of
  // 5000 ms still aborts, one of 5001 ms is refused.
  const int window = static_cast<int>(milliseconds(InterruptRequests::kAbortWindow).count());
  const Case cases[] = {
      {"one", {0}, {Answer::Refuse}},
      {"two at once", {0, 0}, {Answer::Refuse, Answer::Abort}},
      {"two at the window's end", {0, window}, {Answer::Refuse, Answer::Abort}},
      {"two just too far apart", {0, window + 1}, {Answer::Refuse, Answer::Refuse}},
      {"late, then soon", {0, window + 1, window + 2}, {Answer::Refuse, Answer::Refuse, Answer::Abort}},
  };
  for (const Case& c : cases) {
    // A fresh object for each row, since arrived() depends on earlier requests: a refusal at 0
    // left over from one row would turn the next row's first request into an abort.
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
  // The sentence above spells out 5 seconds, so this check fails if the constant changes and the
  // expected wording is left behind.
  EXPECT_EQ(InterruptRequests::kAbortWindow, std::chrono::seconds(5));
}

// Each phase leaves the device in one state, which the line after a failure,
// the line after an abort and the outcome all name.
TEST(DeviceStateAt, EachPhaseLeavesTheDeviceInOneState) {
  struct Case {
    UpdatePhase phase;
    // In thousandths, shown as a whole percent rounded down and capped: 379 gives 37, 1200 gives
    // 100.
    int position;
    const char* brief;
    const char* failed;  // the line after a failure; the abort's line is "update aborted: " and this
  };
  const std::string untouched = "not started: its firmware untouched";
  const std::string handshake =
      "the device did not enter upgrade mode and still runs its old firmware: switch it off, hold MODE while "
      "switching it on, and run flash again";
  const std::string erased =
      "the device is in upgrade mode and may be partly erased: run flash again without switching it off";
  const std::string written =
      "the image is written, but the device did not confirm the end of the update: switch it off and on; if it "
      "does not start, run flash again";
  const Case cases[] = {
      {UpdatePhase::Erase, 0, "in upgrade mode and maybe partly erased", erased.c_str()},
      {UpdatePhase::Writing, 379, "written up to 37 %",
       "the device is erased and written up to 37%, still in upgrade mode: it will not start until it is flashed; "
       "run flash again"},
      {UpdatePhase::Writing, 1200, "written up to 100 %",
       "the device is erased and written up to 100%, still in upgrade mode: it will not start until it is flashed; "
       "run flash again"},
      {UpdatePhase::Version, 1000, "written but end not confirmed", written.c_str()},
      {UpdatePhase::End, 1000, "written but end not confirmed", written.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(phaseName(c.phase));
    const DeviceState failed = deviceStateAt(c.phase, c.position, RunEnd::Failed);
    const DeviceState aborted = deviceStateAt(c.phase, c.position, RunEnd::Aborted);
    EXPECT_EQ(failed.brief, c.brief);
    EXPECT_EQ(aborted.brief, c.brief);
    EXPECT_EQ(failed.line, c.failed);
    EXPECT_EQ(aborted.line, std::string("update aborted: ") + c.failed);
  }
  // These phases need their own loop because the abort line is not the failure line with a prefix:
  // a failure gives steps for entering upgrade mode by hand, an abort only says the firmware is
  // untouched.
  for (const UpdatePhase phase : {UpdatePhase::None, UpdatePhase::Verify, UpdatePhase::Connect}) {
    SCOPED_TRACE(phaseName(phase));
    EXPECT_EQ(deviceStateAt(phase, 0, RunEnd::Failed).brief, untouched);
    EXPECT_EQ(deviceStateAt(phase, 0, RunEnd::Failed).line, handshake);
    EXPECT_EQ(deviceStateAt(phase, 0, RunEnd::Aborted).brief, untouched);
    EXPECT_EQ(deviceStateAt(phase, 0, RunEnd::Aborted).line,
              "update aborted before it started: the device's firmware is untouched");
  }
}

}  // namespace

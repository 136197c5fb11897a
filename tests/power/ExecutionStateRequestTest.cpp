// Windows' execution state, through a recording double of
// SetThreadExecutionState: continuous "system required" while held, and
// continuous alone (nothing required) once released.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "power/win/ExecutionStateRequest.h"

namespace {

std::vector<EXECUTION_STATE> g_calls;
EXECUTION_STATE g_previous = ES_CONTINUOUS;  // what the call answers; 0 means it failed

EXECUTION_STATE WINAPI recordState(EXECUTION_STATE state) {
  g_calls.push_back(state);
  return g_previous;
}

TEST(ExecutionStateRequestTest, SystemRequiredUntilReleased) {
  g_calls.clear();
  g_previous = ES_CONTINUOUS;
  ExecutionStateRequest request(&recordState);
  EXPECT_TRUE(request.acquire());
  request.release();
  const std::vector<EXECUTION_STATE> expected = {ES_CONTINUOUS | ES_SYSTEM_REQUIRED, ES_CONTINUOUS};
  EXPECT_EQ(g_calls, expected);
}

TEST(ExecutionStateRequestTest, ClearedEvenWhenTheCallAnsweredZero) {
  // Zero is both "failed" and "no state before": clearing is harmless, a
  // state left set would keep the computer awake until the program ends.
  g_calls.clear();
  g_previous = 0;
  ExecutionStateRequest request(&recordState);
  AwakeHold hold(request);
  hold.start();
  hold.stop();
  const std::vector<EXECUTION_STATE> expected = {ES_CONTINUOUS | ES_SYSTEM_REQUIRED, ES_CONTINUOUS};
  EXPECT_EQ(g_calls, expected);
}

// The call answers with the state it replaces, so setting a state again
// reads the one the request left on this thread.
TEST(ExecutionStateRequestTest, TheRealCallHoldsTheThreadsStateUntilReleased) {
  ExecutionStateRequest request;
  ASSERT_TRUE(request.acquire());
  EXPECT_EQ(::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  request.release();
  EXPECT_EQ(::SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS) << "nothing required after the release";
}

}  // namespace

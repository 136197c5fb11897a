#pragma once

#include <windows.h>

#include "power/PowerRequest.h"

// Windows' "system required" execution state. It belongs to the thread
// that sets it and lasts until that thread clears it or ends, so acquire()
// and release() must run on one thread that outlives the update (the
// user-interface thread, the command line's main thread).
class ExecutionStateRequest : public IPowerRequest {
 public:
  using SetStateFn = EXECUTION_STATE(WINAPI*)(EXECUTION_STATE);

  // `setState` is SetThreadExecutionState; tests record the calls instead.
  explicit ExecutionStateRequest(SetStateFn setState = &::SetThreadExecutionState)
      : setState_(setState) {}

  // ES_CONTINUOUS | ES_SYSTEM_REQUIRED: the system stays on until release().
  // The call's answer (the previous state, 0 on failure) cannot tell a
  // failure from a thread that had no state before, and clearing the state
  // is harmless, so it counts as granted: release() then always runs.
  bool acquire() override {
    setState_(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    return true;
  }
  // ES_CONTINUOUS alone clears what acquire() set.
  void release() override { setState_(ES_CONTINUOUS); }

 private:
  SetStateFn setState_;
};

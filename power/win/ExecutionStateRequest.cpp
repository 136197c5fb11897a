/*
 * Builds the Windows request with its default argument, the real SetThreadExecutionState.
 */
#include "power/win/ExecutionStateRequest.h"

std::unique_ptr<IPowerRequest> createSystemPowerRequest() {
  return std::make_unique<ExecutionStateRequest>();
}

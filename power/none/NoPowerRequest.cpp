#include "power/PowerRequest.h"

namespace {

// A platform without a power service the program knows: nothing is held.
class NoPowerRequest : public IPowerRequest {
 public:
  bool acquire() override { return false; }
  void release() override {}
};

}  // namespace

std::unique_ptr<IPowerRequest> createSystemPowerRequest() {
  return std::make_unique<NoPowerRequest>();
}

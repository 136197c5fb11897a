#pragma once

#include "power/PowerRequest.h"

// A systemd-logind "sleep" inhibitor lock, taken over the system bus: logind
// holds off suspend while the lock's file descriptor is open, and drops the
// lock when it is closed, also when the program ends without releasing it.
// A host without a system bus or without logind (a container, a system with
// another init) simply grants nothing.
class LogindInhibitor : public IPowerRequest {
 public:
  // `who` and `why` are what `systemd-inhibit --list` shows.
  LogindInhibitor(const char* who, const char* why) : who_(who), why_(why) {}
  ~LogindInhibitor() override { release(); }
  LogindInhibitor(const LogindInhibitor&) = delete;
  LogindInhibitor& operator=(const LogindInhibitor&) = delete;

  bool acquire() override;
  void release() override;

 private:
  const char* who_;
  const char* why_;
  int fd_ = -1;
};

#pragma once

// What the update is doing, as the reports it sends tell. The command line
// shows it; the core knows nothing of it.
enum class UpdatePhase { None, Verify, Connect, Erase, Writing, Version, End };

// The word the progress line and the JSON events use for a phase ("" for
// None).
const char* phaseName(UpdatePhase phase);

// The report an update is sending now, as the device's worker publishes it:
// a plain value, so that whoever draws it never reads the device itself.
// Aligned to its size, so that std::atomic<UpdateStep> is lock-free with
// every compiler, not a call into libatomic.
struct alignas(8) UpdateStep {
  UpdatePhase phase = UpdatePhase::None;
  // 1 the first time a report is sent, 2 when the same report is sent
  // again, and so on.
  int attempt = 1;
};

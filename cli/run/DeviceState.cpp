/*
 * Maps the phase an update had reached, its position and whether the run failed or was aborted to
 * a short state for the summary and a full line that tells the user what to do next. The wording
 * follows how far the firmware had been touched; from the erase on, an abort only adds words in
 * front of the same advice.
 */
#include "cli/run/DeviceState.h"

#include <algorithm>

DeviceState deviceStateAt(UpdatePhase phase, int position, RunEnd end) {
  const bool aborted = end == RunEnd::Aborted;
  // Position counts thousandths and the division drops the rest: 405 gives 40, and 1200 is clamped
  // to 1000 and gives 100.
  const std::string percent = std::to_string(std::clamp(position, 0, 1000) / 10);
  switch (phase) {
    case UpdatePhase::None:
    case UpdatePhase::Verify:
    case UpdatePhase::Connect:
      return {"not started: its firmware untouched",
              aborted ? "update aborted before it started: the device's firmware is untouched"
                      : "the device did not enter upgrade mode and still runs its old firmware: switch it off, "
                        "hold MODE while switching it on, and run flash again"};
    case UpdatePhase::Erase: break;
    case UpdatePhase::Writing:
      return {"written up to " + percent + " %",
              std::string(aborted ? "update aborted: " : "") + "the device is erased and written up to " + percent +
                  "%, still in upgrade mode: it will not start until it is flashed; run flash again"};
    case UpdatePhase::Version:
    case UpdatePhase::End:
      return {"written but end not confirmed",
              std::string(aborted ? "update aborted: " : "") +
                  "the image is written, but the device did not confirm the end of the update: switch it off "
                  "and on; if it does not start, run flash again"};
  }
  return {"in upgrade mode and maybe partly erased",
          std::string(aborted ? "update aborted: " : "") +
              "the device is in upgrade mode and may be partly erased: run flash again without switching it off"};
}

#pragma once

// The kinds of line the command line writes. Text shows most of them as
// plain lines; --json names each in its "event" field.
enum class LineKind {
  Log,         // the updater's log
  Message,     // the updater's message boxes
  Error,       // the command line's own complaints
  Diagnostic,  // the HID backend's own diagnostics
  Phase,       // the update moved on (an event only)
  Progress,    // at each tenth of the image
  Waiting,     // --wait: the time left
  Device,      // list: a device present
  Timing,      // -v: the round trips summed up
  Outcome,     // how one device among several fared (an event only)
  Summary,     // the table after several devices (text only)
  Result,      // the end of the command (an event only)
};

// The "event" of a line of this kind with --json; the one place these
// names are written.
const char* eventName(LineKind kind);

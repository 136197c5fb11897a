#pragma once

// Whether what a device connection has waiting can still be taken for the
// answer to the next report. Replies carry nothing that names their report,
// so a reply read is the answer to the report sent last only while nothing
// else can be queued ahead of it.
//
// A connection starts unsettled: the device may have queued replies before
// we opened it (a run that ended mid-command, another program), so the first
// send is preceded by a discard. Once an exchange ends in a recognised answer
// read in time, every reply so far has been its own report's answer, nothing
// waits that answers nothing, and sends go out without a discard: each data
// report then costs only its own send and read. Anything else (a read that
// brought nothing in time, an unrecognised reply, a send or a read that
// failed) may leave a reply on its way that answers no report yet to be
// sent; from then on, for the rest of the connection, every send is preceded
// by the discard, as the first one was. Only a new open starts afresh.
//
// The rule lives here, in the core, once: every backend gets the same
// pairing, and none keeps a state of its own for it.
class ExchangeState {
 public:
  // The device was just opened.
  void opened() { state_ = State::Unsettled; }
  // Drop what is waiting before the next send.
  bool discardBeforeSend() const { return state_ != State::Settled; }
  // The exchange ended in a recognised answer (accepted or refused) read in
  // time.
  void answered() {
    if (state_ == State::Unsettled) state_ = State::Settled;
  }
  // Anything else ended the exchange.
  void missed() { state_ = State::Lost; }

 private:
  enum class State { Unsettled, Settled, Lost };
  State state_ = State::Unsettled;
};

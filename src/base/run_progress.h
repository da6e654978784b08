// The seam through which a paced run of commands (admitting, removing or
// moving nodes, announcing pictures or data) tells a front end how far it
// has got, and learns that the operator wants it stopped. The run keeps its
// pacing and its texts; the front end only watches, and may keep its window
// painted while the run waits out its pacing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shelvane {

class RunProgress {
 public:
  virtual ~RunProgress() = default;
  // A run of `total` nodes starts, one node every `pace_ms` milliseconds.
  // `what` says what it does ("Adding nodes").
  virtual void Begin(std::string_view /*what*/, int /*total*/, uint32_t /*pace_ms*/) {}
  // `done` nodes of the run are done. False when the operator has asked for
  // the run to stop: it then ends here, after the current node.
  virtual bool Advance(int /*done*/) { return true; }
  // The run waits `remaining_ms` more for its pacing. Returns how long it may
  // sleep before asking again: all of it, unless the front end wants to do
  // something in between. Must not run a poll cycle.
  virtual uint32_t WaitSlice(uint32_t remaining_ms) { return remaining_ms; }
  // The run has ended, by itself or stopped, after `done` nodes.
  virtual void End(int /*done*/) {}
};

// The progress of a context that nobody watches. It holds no state.
inline RunProgress& NoRunProgress() {
  static RunProgress none;
  return none;
}

// The interaction log's line for a run that the operator stopped.
inline std::string StoppedRunText(int done, int total) {
  return "Stopped by the operator after " + std::to_string(done) + " of " + std::to_string(total) +
         " nodes";
}

// Begin on construction, End on leaving the scope, whichever way the run ends.
class RunProgressScope {
 public:
  RunProgressScope(RunProgress& progress, std::string_view what, int total, uint32_t pace_ms)
      : progress_(progress) {
    progress_.Begin(what, total, pace_ms);
  }
  ~RunProgressScope() { progress_.End(done_); }
  RunProgressScope(const RunProgressScope&) = delete;
  RunProgressScope& operator=(const RunProgressScope&) = delete;

  // One more node is done; false when the run is to stop.
  bool Advance() { return progress_.Advance(++done_); }
  int done() const { return done_; }

 private:
  RunProgress& progress_;
  int done_ = 0;
};

}  // namespace shelvane

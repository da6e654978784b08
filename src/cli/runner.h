// Runs parsed script lines: each verb fills a dialog and presses OK, or
// presses a main-window button, or lets time pass with poll cycles.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "cli/script.h"
#include "cli/tag_content_verbs.h"
#include "host/host.h"
#include "link/clock.h"
#include "link/context.h"
#include "ui/refresh_tag.h"

namespace shelvane {

class Simulator;

// The poll cycle's timer interval.
inline constexpr uint32_t kTimerIntervalMs = 20;

class ScriptRunner {
 public:
  // `manual_clock` is the context's clock when time is simulated, null when
  // it is wall-clock time. `sim` is the built-in simulator, null when a
  // vendor library is in use.
  ScriptRunner(Host& host, PictureDecoder& decoder, ManualClock* manual_clock, Simulator* sim)
      : host_(host),
        ctx_(host.context()),
        decoder_(decoder),
        manual_clock_(manual_clock),
        sim_(sim) {}

  // Runs one line, an operator action as one Host::Call and each timer tick
  // as one Host::Tick. What the operator would see goes to the host's log; an
  // error that escapes an action is shown as a message box, as the program's
  // window would. Returns false, with the reason, only for a line that cannot
  // be carried out at all (a verb the language does not have, a simulator verb
  // without the simulator or naming a dongle it does not have), and for an
  // open-picture whose picture could not be taken (see picture_refused).
  bool Execute(const ScriptLine& line, std::string& error);

  // The Refresh Tag dialog's state, which lasts from line to line.
  const RefreshTagState& refresh_tag() const { return refresh_tag_; }

  // Where notes for the script's author go (standard error); none by default.
  void SetNotes(std::ostream& notes) { notes_ = &notes; }
  // What each tag shows (the tag inventory), for deliver's skipping.
  void SetShownFrames(ShownFrameDigest shown) { tag_content_.SetShownFrames(std::move(shown)); }
  // True when the line that returned false was an open-picture whose picture
  // could not be taken: a missing or special file, or one that the decoder
  // refused. The script then ends with the status of a refused picture.
  bool picture_refused() const { return picture_refused_; }

  // The runner's own steps, which the verb table calls: "Open File..." of
  // Refresh Tag, and time passing with a timer tick every 20 ms.
  bool OpenPicture(const ScriptLine& line, std::string& error);
  void Run(uint32_t ms);

 private:
  Host& host_;
  Context& ctx_;
  PictureDecoder& decoder_;
  ManualClock* manual_clock_;
  Simulator* sim_;
  RefreshTagState refresh_tag_;
  TagContentVerbs tag_content_;
  std::ostream* notes_ = nullptr;
  bool picture_opened_ = false;
  bool picture_refused_ = false;
  uint32_t since_tick_ms_ = 0;  // run time since the last timer tick
};

}  // namespace shelvane

// The operator's actions of a script, done as the main window and its dialogs
// do them.
#include "cli/runner.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "base/file_name.h"
#include "base/status.h"
#include "cli/verbs.h"
#include "cli/watched_decoder.h"

namespace shelvane {

// "Open File..." can only pick an existing regular file, so anything else is
// the script's error; and a picture the decoder refuses must not leave the
// script going on to send the previous one.
bool ScriptRunner::OpenPicture(const ScriptLine& line, std::string& error) {
  const std::string path = line.Get("file").value_or("");
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(FilePath(path), ec);
  if (!std::filesystem::is_regular_file(status)) {
    const bool missing = !std::filesystem::exists(status);
    error = "cannot open the picture " + path + ": " +
            (missing ? std::generic_category().message(ENOENT) : std::string("not a regular file"));
    picture_refused_ = true;
    return false;
  }
  if (!PictureFormatOf(path) && notes_ != nullptr) {
    *notes_ << "open-picture: " << path << " is read only by an extension holding jpg or bmp; the "
            << (picture_opened_ ? "picture opened before" : "blank picture") << " stays\n";
  }
  WatchedDecoder watched(decoder_);
  try {
    OpenPictureFile(ctx_, refresh_tag_, watched, path);
  } catch (const std::exception& e) {
    ctx_.log.ShowMessage(e.what());
    return true;
  }
  if (watched.failed()) {
    error = "the picture " + path + " was refused";
    picture_refused_ = true;
    return false;
  }
  picture_opened_ = picture_opened_ || PictureFormatOf(path).has_value();
  return true;
}

bool ScriptRunner::Execute(const ScriptLine& line, std::string& error) {
  const VerbEntry* entry = FindVerb(line.verb);
  if (entry == nullptr) {
    error = UnknownVerbText(line.verb);
    return false;
  }
  if (const auto* step = std::get_if<RunnerVerb>(&entry->run)) return (*step)(*this, line, error);
  if (const auto* hook = std::get_if<SimulatorVerb>(&entry->run)) {
    if (sim_ == nullptr) {
      error = line.verb + " needs the built-in simulator";
      return false;
    }
    return (*hook)(*sim_, line, error);
  }
  const OperatorVerb& action = std::get<OperatorVerb>(entry->run);
  host_.Call([&](Context& ctx) {
    try {
      DialogScope scope{ctx, refresh_tag_, tag_content_};
      action(scope, line);
    } catch (const std::exception& e) {
      ctx.log.ShowMessage(e.what());
    }
    return kStatusOk;
  });
  return true;
}

// The 20 ms timer fires only while the program runs; a run that ends between
// two ticks leaves the rest of the interval to the next run.
void ScriptRunner::Run(uint32_t ms) {
  const uint32_t start = ctx_.clock.GetTickCount();
  uint32_t elapsed = 0;
  while (elapsed < ms) {
    const uint32_t step = std::min(kTimerIntervalMs - since_tick_ms_, ms - elapsed);
    if (manual_clock_ != nullptr) {
      manual_clock_->Advance(step);
    } else {
      // Wall-clock time: wait for the tick's due moment, not a fixed sleep,
      // so the time that poll cycles take is not added on top.
      const uint32_t passed = ctx_.clock.GetTickCount() - start;
      if (passed < elapsed + step) ctx_.clock.Sleep(elapsed + step - passed);
    }
    elapsed += step;
    since_tick_ms_ += step;
    if (since_tick_ms_ == kTimerIntervalMs) {
      since_tick_ms_ = 0;
      try {
        host_.Tick();
      } catch (const std::exception& e) {
        ctx_.log.ShowMessage(e.what());
      }
    }
  }
}

}  // namespace shelvane

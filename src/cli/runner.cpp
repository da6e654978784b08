// The operator's actions of a script, done as the main window and its dialogs
// do them.
#include "cli/runner.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/file_name.h"
#include "base/status.h"
#include "cli/verbs.h"
#include "cli/watched_decoder.h"
#include "operations/listings.h"
#include "sim/simulator.h"
#include "ui/dialogs.h"

namespace shelvane {
namespace {

// A field takes the text written in the script, or keeps the initial text of
// the dialog's field when the key is not given.
void Take(const ScriptLine& line, std::string_view key, std::string& field) {
  if (auto value = line.Get(key)) field = *value;
}

void Take(const ScriptLine& line, std::string_view key, bool& ticked) {
  if (auto value = line.Get(key)) ticked = *value == "yes";
}

}  // namespace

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
  if (IsSimulatorVerb(line.verb)) {
    if (sim_ == nullptr) {
      error = line.verb + " needs the built-in simulator";
      return false;
    }
    return RunSimulatorVerb(*sim_, line, error);
  }
  if (line.verb == "open-picture") return OpenPicture(line, error);
  if (line.verb == "run") {
    Run(static_cast<uint32_t>(std::stoul(line.Get("ms").value_or("0"))));
    return true;
  }
  host_.Call([&](Context& ctx) {
    try {
      RunDialogVerb(line);
    } catch (const std::exception& e) {
      ctx.log.ShowMessage(e.what());
    }
    return kStatusOk;
  });
  return true;
}

void ScriptRunner::RunDialogVerb(const ScriptLine& line) {
  const std::string& verb = line.verb;
  if (IsTagContentVerb(verb)) {
    tag_content_.Run(ctx_, line);
  } else if (verb == "add-gateway") {
    GatewaySettingFields fields;
    Take(line, "gateway", fields.gateway_id);
    Take(line, "pan", fields.pan_id);
    Take(line, "channel", fields.channel);
    Take(line, "usb", fields.usb_id);
    if (auto second = line.Get("second")) {
      fields.second_usb_ticked = true;
      fields.second_usb_id = *second;
    }
    GatewaySettingOk(ctx_, fields);
  } else if (verb == "remove-gateway") {
    RemoveGatewayFields fields;
    Take(line, "gateway", fields.gateway_id);
    RemoveGatewayOk(ctx_, fields);
  } else if (verb == "add-node") {
    NodeSettingFields fields;
    Take(line, "ieee", fields.ieee_addr);
    Take(line, "number", fields.number);
    if (auto screen = line.Get("screen")) {
      fields.screen_index = -1;  // typed into the combo box
      fields.screen_text = *screen;
    }
    Take(line, "gateway", fields.gateway_id);
    NodeSettingOk(ctx_, fields);
  } else if (verb == "remove-node") {
    RemoveNodeFields fields;
    Take(line, "gateway", fields.gateway_id);
    Take(line, "node", fields.node_id);
    Take(line, "number", fields.number);
    RemoveNodeOk(ctx_, fields);
  } else if (verb == "immigrate-node") {
    ImmigrateNodeFields fields;
    Take(line, "from", fields.from_gateway_id);
    Take(line, "node", fields.node_id);
    Take(line, "to", fields.to_gateway_id);
    ImmigrateNodeOk(ctx_, fields);
  } else if (verb == "threshold") {
    // The track bar cannot leave its range; a larger number is its end.
    const unsigned long position = std::stoul(line.Get("value").value_or("0"));
    ThresholdChanged(ctx_, refresh_tag_,
                     position > static_cast<unsigned long>(kThresholdMax)
                         ? kThresholdMax
                         : static_cast<int>(position));
  } else if (verb == "refresh-tag") {
    // The fields are filled afresh; the picture and the threshold stay.
    const RefreshTagState initial;
    refresh_tag_.gateway_id = initial.gateway_id;
    refresh_tag_.node_id = initial.node_id;
    refresh_tag_.number = initial.number;
    refresh_tag_.image_id = initial.image_id;
    refresh_tag_.delay = initial.delay;
    refresh_tag_.all = initial.all;
    Take(line, "gateway", refresh_tag_.gateway_id);
    Take(line, "node", refresh_tag_.node_id);
    Take(line, "number", refresh_tag_.number);
    Take(line, "image", refresh_tag_.image_id);
    Take(line, "delay", refresh_tag_.delay);
    Take(line, "all", refresh_tag_.all);
    RefreshTagOk(ctx_, refresh_tag_);
  } else if (verb == "send-data") {
    CustomizedDataFields fields;
    Take(line, "data", fields.data);
    Take(line, "gateway", fields.gateway_id);
    Take(line, "node", fields.node_id);
    Take(line, "number", fields.number);
    Take(line, "broadcast", fields.broadcast);
    CustomizedDataOk(ctx_, fields);
  } else if (verb == "purge-data") {
    PurgeDataFields fields;
    Take(line, "gateway", fields.gateway_id);
    Take(line, "node", fields.node_id);
    PurgeDataOk(ctx_, fields);
  } else if (verb == "node-table") {
    NodeTblFields fields;
    Take(line, "pan", fields.pan_id);
    NodeTblOk(ctx_, fields);
  } else if (verb == "change-channel") {
    ChangeChannelFields fields;
    Take(line, "gateway", fields.gateway_id);
    Take(line, "channel", fields.channel);
    ChangeChannelOk(ctx_, fields);
  } else if (verb == "node-statistic") {
    NodeStatisticFields fields;
    Take(line, "gateway", fields.gateway_id);
    NodeStatisticOk(ctx_, fields);
  } else if (verb == "recover-pan") {
    RecoverPanFields fields;
    Take(line, "pan", fields.pan_id);
    Take(line, "usb", fields.usb_id);
    RecoverPanOk(ctx_, fields);
  } else if (verb == "show-pan") {
    ListGatewayTable(ctx_);
    ctx_.log.SelectLastLine(Pane::kTable);
  } else if (verb == "adding-node-table") {
    ListAddingNodeTable(ctx_);
    ctx_.log.SelectLastLine(Pane::kTable);
  } else if (verb == "auto-channel") {
    ctx_.registry.auto_channel = 1;
  } else if (verb == "manual-channel") {
    ctx_.registry.auto_channel = 0;
  }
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

// The windows over the deterministic simulator on a manual clock, with
// message boxes answered by the test, and helpers that drive the widgets by
// their object names.
#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

#include "link/context.h"
#include "picture_qt/qt_picture_decoder.h"
#include "sim/simulator.h"
#include "store/program_state.h"
#include "support/forwarding_usb.h"
#include "ui/qt/qt_operator_log.h"
#include "ui/qt/run_progress_dialog.h"
#include "ui/qt/shelvane_windows.h"

namespace shelvane {

// Passes every call on to the simulator; armed, a call throws instead.
class ThrowingUsb final : public ForwardingUsb {
 public:
  using ForwardingUsb::ForwardingUsb;
  const char* armed = nullptr;  // the error's text when armed

 private:
  void BeforeCall() override {
    if (armed != nullptr) throw std::runtime_error(armed);
  }
};

struct Launch {
  QString program;
  QStringList arguments;
};

class GuiRig {
 public:
  // With `watch_runs`, paced runs show the progress dialog, as in the program.
  // `settings` keeps the windows' places between rigs, as between runs. With
  // `state_dir` the windows keep their state there, as the program's do.
  explicit GuiRig(bool watch_runs = false, std::shared_ptr<QSettings> settings = nullptr,
                  const std::string& state_dir = {});
  ~GuiRig();

  // One tick of Timer1 with the clock moved on by its interval.
  void Tick(int count = 1);
  // A widget of a window (TForm1 ... TForm15) by object name; fails the test
  // through a null result when it is missing.
  template <typename T>
  T* Find(const char* form, const char* name) const {
    QWidget* window = Window(form);
    return window != nullptr ? window->findChild<T*>(name) : nullptr;
  }
  QWidget* Window(const char* form) const;
  void Click(const char* form, const char* button);
  void SetText(const char* form, const char* edit, const QString& text);
  // Opens a dialog with its main window button.
  void Open(const char* main_button) { Click("TForm1", main_button); }
  // Gateway Setting with these texts (the other fields initial).
  void AddGateway(const char* gw_id, const char* pan_id, const char* usb_id);
  // Node Setting for `count` tags from aabbccddeeff0001 on gateway 1, ticking
  // until the gateway has admitted them; false when it did not.
  bool AddNodes(int count, const char* gw_id = "1");
  // Ticks until the open batch has ended (300 ticks at most), then
  // `more_ticks` more.
  void TickUntilBatchEnds(int more_ticks = 0);
  // Selects these rows of the Tags window, and only these.
  void SelectTagRows(std::initializer_list<int> rows);
  // Clicks `button`; every text the progress dialog showed meanwhile.
  std::vector<QString> ClickWatchingProgress(QAbstractButton* button);
  QStringList Lines(Pane pane) const { return log.model(pane).Lines(); }
  SimDongle& Dongle(uint16_t usb_id) { return *sim->FindDongle(usb_id); }

  ManualClock clock;
  std::unique_ptr<Simulator> sim;
  ThrowingUsb usb;
  QTemporaryDir snapshots;
  QStringList messages;  // every text presented as a box, in order
  // What a box does while "open"; by default it is answered at once.
  std::function<void(const QString&)> on_message;
  std::vector<Launch> launches;
  bool launch_result = true;
  QString next_picture;  // what the file chooser answers
  QtOperatorLog log;
  QtRunProgress progress;
  Host host;
  Registry& registry;
  Context& ctx;
  QtPictureDecoder decoder;
  std::unique_ptr<ProgramState> state;  // with a state folder
  std::unique_ptr<ShelvaneWindows> windows;
};

}  // namespace shelvane

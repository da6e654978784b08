// The test rig of the windows.
#include "qt/gui_rig.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QMetaObject>
#include <QProgressDialog>
#include <QTimer>

namespace shelvane {

// Later members are built from earlier ones: the USB side from the simulator, the host from USB,
// clock and log, and the registry and context from the host. The header has to declare them in
// that order, because C++ initialises members in declaration order.
GuiRig::GuiRig(bool watch_runs, std::shared_ptr<QSettings> settings, const std::string& state_dir)
    : sim(Simulator::MakeDefault(clock, SimMode::kDeterministic)),
      usb(*sim),
      log([this](const QString& text) {
        // Recorded before the hook is called, so a hook already finds the message in the list.
        messages << text;
        if (on_message) on_message(text);
      }),
      host(usb, clock, log),
      registry(host.registry()),
      ctx(host.context()) {
  ctx.settings.snapshot_dir = snapshots.path().toStdString();
  WindowSeams seams;
  // Programs are only recorded here, not started; the test decides the answer through
  // launch_result.
  seams.launcher = [this](const QString& program, const QStringList& arguments) {
    launches.push_back({program, arguments});
    return launch_result;
  };
  // Read at each call, so a test can set the picture after the rig is built.
  seams.chooser = [this](QWidget*) { return next_picture; };
  seams.settings = std::move(settings);
  // Opened before the windows are made, because they take the inventory pointer from the seams.
  if (!state_dir.empty()) {
    std::string error;
    state = ProgramState::Open(state_dir, host, "window", error);
    if (state == nullptr) throw std::runtime_error(error);
    seams.inventory = &state->inventory();
  }
  if (watch_runs) {
    // The host and the windows must share this one object.
    host.SetRunProgress(progress);
    seams.progress = &progress;
  }
  windows = std::make_unique<ShelvaneWindows>(host, log, decoder, sim.get(), std::move(seams));
  // Ticks are given by the tests, one at a time.
  windows->main_window().timer()->stop();
}

GuiRig::~GuiRig() = default;

void GuiRig::Tick(int count) {
  for (int i = 0; i < count; ++i) {
    // The clock moves first, so the tick finds a full poll interval passed.
    clock.Advance(kPollIntervalMs);
    // Through Timer1's own connection, as a real tick would go.
    QMetaObject::invokeMethod(windows->main_window().timer(), "timeout");
    // No event loop runs between ticks, so calls queued for the main window are delivered here.
    QCoreApplication::sendPostedEvents(&windows->main_window(), QEvent::MetaCall);
  }
}

QWidget* GuiRig::Window(const char* form) const {
  if (QString(form) == "TForm1") return &windows->main_window();
  return windows->form(form);
}

void GuiRig::Click(const char* form, const char* button) {
  auto* widget = Find<QAbstractButton>(form, button);
  if (widget == nullptr) throw std::logic_error(std::string("no button ") + form + "." + button);
  // Handlers connected directly have finished when this returns.
  widget->click();
}

void GuiRig::SetText(const char* form, const char* edit, const QString& text) {
  auto* widget = Find<QLineEdit>(form, edit);
  if (widget == nullptr) throw std::logic_error(std::string("no edit ") + form + "." + edit);
  widget->setText(text);
}

// Sets three fields only; the others keep their texts. A refusal shows in messages, not here.
void GuiRig::AddGateway(const char* gw_id, const char* pan_id, const char* usb_id) {
  Open("Button1");
  SetText("TForm2", "Edit1", gw_id);
  SetText("TForm2", "Edit2", pan_id);
  SetText("TForm2", "Edit4", usb_id);
  Click("TForm2", "Button1");
}

bool GuiRig::AddNodes(int count, const char* gw_id) {
  Open("Button3");
  SetText("TForm3", "Edit2", QString::number(count));
  SetText("TForm3", "Edit3", gw_id);
  Click("TForm3", "Button1");
  // Gives up after 200 ticks, and the return value then tells whether nodes are still waiting.
  for (int i = 0; i < 200 && registry.adding_node_tbl_len() > 0; ++i) Tick();
  return registry.adding_node_tbl_len() == 0;
}

void GuiRig::TickUntilBatchEnds(int more_ticks) {
  // The batch must already be active, or this ends at once.
  for (int i = 0; i < 300 && registry.batch.batch_active != 0; ++i) Tick();
  Tick(more_ticks);
}

void GuiRig::SelectTagRows(std::initializer_list<int> rows) {
  TagsWindow& tags = windows->tags();
  QItemSelectionModel* selection = tags.table()->selectionModel();
  // Select adds to the selection, so the old one is cleared first.
  selection->clearSelection();
  for (int row : rows) {
    // Rows count as the filter shows them, not as the source model holds them.
    selection->select(tags.filter().index(row, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

std::vector<QString> GuiRig::ClickWatchingProgress(QAbstractButton* button) {
  std::vector<QString> labels;
  QTimer watch;
  // With interval 0 the timer fires each time events are processed while the click is still
  // running. The same label can therefore be recorded many times.
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
    QProgressDialog* dialog = progress.dialog();
    if (dialog != nullptr && dialog->isVisible()) labels.push_back(dialog->labelText());
  });
  watch.start();
  button->click();
  watch.stop();
  return labels;
}

}  // namespace shelvane

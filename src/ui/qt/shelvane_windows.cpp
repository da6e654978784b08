// Making the windows and wiring the main window's buttons to the dialogs.
// clang-format off
// First, before any Qt header defines its `slots` keyword.
#include "inventory/tag_inventory.h"
// clang-format on
#include "ui/qt/shelvane_windows.h"

#include <QLocale>
#include <QScreen>
#include <algorithm>

#include "ui/qt/operation_dialogs.h"

namespace shelvane {

// Builds the main window with its dialogs as children, ties each dialog to a button by object
// name, and keeps the window places between sessions. Tag data reaches the Tags window through an
// inventory: either one handed in, or one made here that listens to the host and has its snapshot
// published by this listener at the end of each step. Show restores or works out the places before
// the windows appear, and SaveGeometry, run before the main window closes, stores those that
// changed.
class ShelvaneWindows::PublishAtStepEnd final : public StepListener {
 public:
  explicit PublishAtStepEnd(TagInventory& inventory) : inventory_(inventory) {}
  void OnStepEnd(std::span<const NetworkEvent>) override { inventory_.PublishSnapshot(); }

 private:
  TagInventory& inventory_;
};

// Takes the seams by value and moves parts out of them, so a moved member must not be read again
// further down; settings_ stands in for seams.settings from here on.
ShelvaneWindows::ShelvaneWindows(Host& host, QtOperatorLog& log, PictureDecoder& decoder,
                                 Simulator* sim, WindowSeams seams)
    : main_window_(std::make_unique<MainWindow>(host, log, std::move(seams.launcher))),
      settings_(std::move(seams.settings)) {
  MainWindow* main = main_window_.get();
  // The progress object shows no dialog until it has a window, so it gets one before the main
  // window starts using it.
  if (seams.progress != nullptr) {
    seams.progress->SetWindow(main);
    main->SetRunProgress(seams.progress);
  }
  // The main window is the parent of every dialog: Qt deletes them with it, and form() finds them
  // among its direct children.
  DialogForm* gateway_setting = MakeGatewaySettingForm(host, main);
  DialogForm* node_setting = MakeNodeSettingForm(host, main);
  DialogForm* immigrate_node = MakeImmigrateNodeForm(host, main);
  refresh_tag_ = new RefreshTagForm(host, decoder, main, std::move(seams.chooser));
  DialogForm* customized_data = MakeCustomizedDataForm(host, main);
  DialogForm* remove_gateway = MakeRemoveGatewayForm(host, main);
  DialogForm* remove_node = MakeRemoveNodeForm(host, main);
  DialogForm* node_tbl = MakeNodeTblForm(host, main);
  DialogForm* purge_data = MakePurgeDataForm(host, main);
  DialogForm* recover_pan = MakeRecoverPanForm(host, main);
  DialogForm* change_channel = MakeChangeChannelForm(host, main);
  DialogForm* node_statistic = MakeNodeStatisticForm(host, main);

  main->OpensDialog("Button1", gateway_setting, [] {
    // The thread locale of the user-interface thread: English (United States).
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  });
  main->OpensDialog("Button2", remove_gateway);
  main->OpensDialog("Button3", node_setting);
  main->OpensDialog("Button4", remove_node);
  main->OpensDialog("Button7", immigrate_node);
  main->OpensDialog("Button8", refresh_tag_);
  main->OpensDialog("Button9", customized_data);
  main->OpensDialog("Button10", purge_data);
  main->OpensDialog("Button13", node_tbl);
  main->OpensDialog("Button15", change_channel);
  main->OpensDialog("Button16", node_statistic);
  main->OpensDialog("Button17", recover_pan);

  // Without a simulator sim_tags_ stays null, which Show and SaveGeometry both check.
  if (sim != nullptr) sim_tags_ = new SimTagsWindow(*sim, main);
  shown_inventory_ = seams.inventory;
  // An inventory handed in is only displayed: it is neither registered with the host nor published
  // from here, so its supplier has to do both.
  if (shown_inventory_ == nullptr) {
    // The clock is passed without a move because the Tags window needs it again below.
    inventory_ = std::make_unique<TagInventory>(seams.wall_clock);
    publisher_ = std::make_unique<PublishAtStepEnd>(*inventory_);
    host.AddListener(*inventory_);
    host.AddStepListener(*publisher_);
    shown_inventory_ = inventory_.get();
  }
  tags_ = new TagsWindow(*shown_inventory_, seams.wall_clock, settings_, main);
  tags_->SetSending(host, std::move(seams.tags_chooser), std::move(seams.tags_template_chooser));
  main->OpensDialog("ButtonTags", tags_, [this] { tags_->Refresh(); });
  main->SetBeforeClose([this] { SaveGeometry(); });
}

// Looks a dialog up by object name, such as "TForm5" for Refresh Tag. The main window's own name,
// a name without the "TForm" prefix and an unknown name all give null.
QWidget* ShelvaneWindows::form(const QString& name) const {
  if (!name.startsWith("TForm") || name == "TForm1") return nullptr;
  return main_window_->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

namespace {

// Changing a key makes the places already saved under it unreachable.
constexpr const char* kMainGeometryKey = "windows/main";
constexpr const char* kSimTagsGeometryKey = "windows/simulated-tags";

}  // namespace

ShelvaneWindows::~ShelvaneWindows() = default;

void ShelvaneWindows::Show() {
  MainWindow* main = main_window_.get();
  if (settings_ != nullptr && settings_->contains(kMainGeometryKey)) {
    main->restoreGeometry(settings_->value(kMainGeometryKey).toByteArray());
  }
  main->show();
  if (sim_tags_ == nullptr) return;
  if (settings_ != nullptr && settings_->contains(kSimTagsGeometryKey)) {
    sim_tags_->restoreGeometry(settings_->value(kSimTagsGeometryKey).toByteArray());
  } else {
    // With no screen the area is empty, and PlaceBeside then puts the window to the right without
    // any bounds.
    const QScreen* screen = main->screen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    // The frame's borders are the window manager's; before the window is
    // shown they are taken to be those of the main window.
    const QRect frame = main->frameGeometry();
    const QSize borders = frame.size() - main->size();
    // Sizes include the borders because move() below places the frame's corner, not the inner
    // area's.
    const QRect place = PlaceBeside(frame, sim_tags_->size() + borders, area);
    sim_tags_->move(place.topLeft());
  }
  sim_tags_->show();
  // Taken after show(), as the reference SaveGeometry compares with to see whether the operator
  // moved or resized this window.
  sim_tags_shown_at_ = sim_tags_->geometry();
}

// Tries the right side, then the left, then settles for overlapping. On a 1920 wide screen with
// main at 293 and 800 wide, beside is 1101: a window 700 wide ends at 1801 and fits. One 900 wide
// fits on neither side and is clamped to between 0 and 1020, so it lands at 293, over main.
QRect ShelvaneWindows::PlaceBeside(const QRect& main, const QSize& size, const QRect& screen) {
  constexpr int kGap = 8;
  // Uses left plus width because QRect::right() is one pixel less than the true edge; the + 1
  // terms below correct for the same thing.
  const int beside = main.left() + main.width() + kGap;
  if (screen.isEmpty()) return QRect(QPoint(beside, main.top()), size);
  // The inner maximum keeps the upper bound from falling below the lower one, which std::clamp
  // does not allow. A window taller than the screen thus starts at its top edge.
  const int top = std::clamp(main.top(), screen.top(),
                             std::max(screen.top(), screen.bottom() + 1 - size.height()));
  if (beside + size.width() <= screen.left() + screen.width()) {
    return QRect(QPoint(beside, top), size);
  }
  if (main.left() - kGap - size.width() >= screen.left()) {
    return QRect(QPoint(main.left() - kGap - size.width(), top), size);
  }
  const int left = std::clamp(main.left(), screen.left(),
                              std::max(screen.left(), screen.right() + 1 - size.width()));
  return QRect(QPoint(left, top), size);
}

void ShelvaneWindows::SaveGeometry() {
  if (settings_ == nullptr) return;
  // Only what the operator has changed: a window still at its start place
  // and size leaves the settings as they are.
  MainWindow* main = main_window_.get();
  // The position here has to match the main window's start place, or an untouched window would be
  // saved as moved.
  const bool main_moved = main->pos() != QPoint(293, 110) || main->size() != MainWindow::kStartSize;
  if (main_moved) settings_->setValue(kMainGeometryKey, main->saveGeometry());
  // This window's start place depends on the main window, so it is compared with where it was
  // shown, not with a constant. A hidden one is not saved.
  if (sim_tags_ != nullptr && sim_tags_->isVisible() &&
      sim_tags_->geometry() != sim_tags_shown_at_) {
    settings_->setValue(kSimTagsGeometryKey, sim_tags_->saveGeometry());
  }
  // Writes the values out now, since the program may end soon after the window closes.
  settings_->sync();
}

}  // namespace shelvane

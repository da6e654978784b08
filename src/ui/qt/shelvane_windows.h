// Every window of the program, made in start-up order: TForm1 first (the main
// window), then the dialogs, all hidden; "Simulated tags" when on the simulator.
#pragma once

#include <QRect>
#include <QSettings>
#include <QString>
#include <memory>

#include "host/host.h"
#include "sim/simulator.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_operator_log.h"
#include "ui/qt/refresh_tag_form.h"
#include "ui/qt/sim_tags_window.h"
#include "ui/qt/tags_window.h"

namespace shelvane {

struct WindowSeams {
  Launcher launcher = StartDetached;
  PictureFileChooser chooser = ChoosePictureFile;
  // The progress of the context's runs, shown over the main window; null
  // when the context's runs are not watched.
  QtRunProgress* progress = nullptr;
  // Where the windows' sizes and places are kept between runs once the
  // operator has changed them; null keeps nothing.
  std::shared_ptr<QSettings> settings;
  // The wall clock of the tags' times and health.
  TagsModel::WallClock wall_clock = WallNowMs;
  // The inventory the Tags window shows, already told of the host's events
  // and published at each step's end (the program state's); null makes one
  // for the windows.
  TagInventory* inventory = nullptr;
  // The Tags window's file-open dialog for a picture.
  TagsFileChooser tags_chooser = ChooseTagsPicture;
  // Its file-open dialog for a label template.
  TagsFileChooser tags_template_chooser = ChooseTagsTemplate;
};

class ShelvaneWindows {
 public:
  // `sim` is null when the program runs on a vendor library.
  ShelvaneWindows(Host& host, QtOperatorLog& log, PictureDecoder& decoder, Simulator* sim,
                  WindowSeams seams = {});
  ~ShelvaneWindows();

  MainWindow& main_window() { return *main_window_; }
  // A dialog by its name, "TForm2" ... "TForm15"; null for any other name.
  QWidget* form(const QString& name) const;
  RefreshTagForm& refresh_tag() const { return *refresh_tag_; }
  SimTagsWindow* sim_tags() const { return sim_tags_; }
  TagsWindow& tags() const { return *tags_; }
  TagInventory& inventory() { return *shown_inventory_; }

  // Shows the main window (where the operator left it, if the settings say),
  // and the simulated tags window beside it.
  void Show();
  // Keeps the windows' sizes and places that differ from the start ones.
  void SaveGeometry();
  // Where the simulated tags window goes: within the screen area `screen`
  // that holds the main window's frame `main`, beside it where there is
  // room (right, else left), else over it.
  static QRect PlaceBeside(const QRect& main, const QSize& size, const QRect& screen);

 private:
  std::unique_ptr<MainWindow> main_window_;
  std::shared_ptr<QSettings> settings_;
  // What the Tags window shows: the inventory, fed by the host's events and
  // published at the end of every step.
  class PublishAtStepEnd;
  std::unique_ptr<TagInventory> inventory_;
  std::unique_ptr<PublishAtStepEnd> publisher_;
  TagInventory* shown_inventory_ = nullptr;
  TagsWindow* tags_ = nullptr;
  QRect sim_tags_shown_at_;
  RefreshTagForm* refresh_tag_ = nullptr;
  SimTagsWindow* sim_tags_ = nullptr;
};

}  // namespace shelvane

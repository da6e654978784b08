// Making the windows and wiring the main window's buttons to the dialogs.
#include "ui/qt/shelvane_windows.h"

#include <QLocale>

#include "ui/qt/operation_dialogs.h"

namespace shelvane {

ShelvaneWindows::ShelvaneWindows(Host& host, QtOperatorLog& log, PictureDecoder& decoder,
                                 Simulator* sim, WindowSeams seams)
    : main_window_(std::make_unique<MainWindow>(host, log, std::move(seams.launcher))) {
  MainWindow* main = main_window_.get();
  if (seams.progress != nullptr) {
    seams.progress->SetWindow(main);
    main->SetRunProgress(seams.progress);
  }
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

  if (sim != nullptr) sim_tags_ = new SimTagsWindow(*sim, main);
}

ShelvaneWindows::~ShelvaneWindows() = default;

QWidget* ShelvaneWindows::form(const QString& name) const {
  if (!name.startsWith("TForm") || name == "TForm1") return nullptr;
  return main_window_->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

void ShelvaneWindows::Show() {
  main_window_->show();
  if (sim_tags_ != nullptr) {
    const QRect frame = main_window_->frameGeometry();
    sim_tags_->move(frame.right() + 8, frame.top());
    sim_tags_->show();
  }
}

}  // namespace shelvane

// TForm1: controls at their fixed places, handlers that call the logic.
#include "ui/qt/main_window.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <algorithm>

#include "base/status.h"
#include "operations/listings.h"
#include "ui/qt/child_widget.h"
#include "ui/qt/handler_guard.h"

namespace shelvane {

struct ButtonPlace {
  const char* name;
  const char* caption;
  int left;
  int top;
  int width;
  int height;
};

namespace {

constexpr ButtonPlace kNetworkButtons[] = {
    {"Button1", "Add Gateway", 16, 24, 89, 49},
    {"Button2", "Remove Gateway", 16, 96, 89, 49},
    {"Button12", "ADD NODE Tbl", 16, 158, 89, 49},
    {"Button3", "Add Node", 128, 24, 89, 49},
    {"Button4", "Remove Node", 128, 96, 89, 49},
    {"Button13", "NODE Tbl", 128, 158, 89, 49},
    {"Button17", "Recover Pan", 240, 24, 89, 49},
    {"Button16", "Node Statistic", 240, 96, 89, 49},
    {"Button5", "Auto  Channel", 240, 158, 89, 46},
    {"Button6", "Manual ", 240, 155, 89, 49},
    {"Button7", "Immigrate Node", 352, 24, 89, 49},
    {"Button11", "Show PAN", 352, 96, 89, 49},
    {"Button15", "Change Channel", 352, 158, 89, 46},
};

constexpr ButtonPlace kDataButtons[] = {
    {"Button8", "Refresh Tag", 16, 24, 97, 49},
    {"Button9", "Send Data", 16, 96, 97, 49},
    {"Button10", "Purge Request", 136, 24, 89, 49},
    // Not one of the original controls: the free place of the group's grid.
    {"ButtonTags", "Tags", 136, 96, 89, 49},
};

}  // namespace

bool StartDetached(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

MainWindow::MainWindow(Host& host, QtOperatorLog& log, Launcher launcher)
    : host_(host), log_(log), launcher_(std::move(launcher)) {
  setObjectName("TForm1");
  setWindowTitle("Veltrane Shelvane v1.1");
  move(293, 110);
  resize(kStartSize);
  // Small enough for the longest caption to fit its 89-pixel button.
  QFont small = font();
  small.setPixelSize(11);
  setFont(small);

  auto* network = new QGroupBox("Network Management", this);
  network->setObjectName("GroupBox1");
  network->setGeometry(0, 0, 457, 207);
  auto* data = new QGroupBox("Data Interaction", this);
  data->setObjectName("GroupBox2");
  data->setGeometry(463, 0, 242, 153);

  for (const ButtonPlace& place : kNetworkButtons) AddButton(network, place);
  for (const ButtonPlace& place : kDataButtons) AddButton(data, place);
  QPushButton* restart = AddButton(this, {"Button14", "Restart", 613, 163, 75, 36});
  button("Button6")->hide();

  AddPane(Pane::kInteraction, "Label1", "Interaction Log:", "ListBox1", 8, 213, 0, 232, 409, 129);
  AddPane(Pane::kLowPower, "Label2", "Low Power Prompt:", "ListBox2", 479, 213, 479, 232, 209, 129);
  AddPane(Pane::kTable, "Label3", "Show Tbl:", "ListBox3", 8, 367, 0, 386, 409, 87);
  AddPane(Pane::kPanStatus, "Label5", "Pan Statues:", "ListBox4", 479, 367, 479, 386, 209, 87);

  connect(button("Button5"), &QPushButton::clicked, this,
          Guarded(log_, [this] { SetAutoChannel(true); }));
  connect(button("Button6"), &QPushButton::clicked, this,
          Guarded(log_, [this] { SetAutoChannel(false); }));
  ListsTable("Button11", ListGatewayTable);
  ListsTable("Button12", ListAddingNodeTable);
  connect(restart, &QPushButton::clicked, this, Guarded(log_, [this] { Restart(); }));

  timer_ = new QTimer(this);
  timer_->setObjectName("Timer1");
  timer_->setInterval(kPollIntervalMs);
  // A precise timer, so that the 20 ms tick is not rounded to a coarse slot.
  timer_->setTimerType(Qt::PreciseTimer);
  // Qt never activates a timer again while its own timeout is still being
  // handled, and a message box opened inside a poll cycle keeps it handled.
  // Running the cycle from a queued call lets Timer1 go on ticking, so that
  // poll cycles nest inside the box's event loop.
  connect(timer_, &QTimer::timeout, this, [this] {
    QMetaObject::invokeMethod(this,
                              Guarded(log_,
                                      [this] {
                                        // A run waiting out its pacing lets the window
                                        // paint, but no poll cycle runs inside it.
                                        if (run_progress_ != nullptr && run_progress_->waiting())
                                          return;
                                        host_.Tick();
                                      }),
                              Qt::QueuedConnection);
  });
  timer_->start();
}

void MainWindow::ListsTable(const char* name, void (*list)(Context& ctx)) {
  connect(button(name), &QPushButton::clicked, this, Guarded(log_, [this, name, list] {
            host_.Call({"", button(name)->text().toStdString()}, [list](Context& ctx) {
              list(ctx);
              return kStatusOk;
            });
            log_.SelectLastLine(Pane::kTable);
          }));
}

QPushButton* MainWindow::AddButton(QWidget* parent, const ButtonPlace& place) {
  auto* button = new QPushButton(place.caption, parent);
  button->setObjectName(place.name);
  button->setGeometry(place.left, place.top, place.width, place.height);
  // A caption wider than its button gets a smaller font rather than clipped.
  QFont fitted = button->font();
  while (fitted.pixelSize() > 8 &&
         QFontMetrics(fitted).horizontalAdvance(button->text()) > place.width - 10) {
    fitted.setPixelSize(fitted.pixelSize() - 1);
  }
  button->setFont(fitted);
  return button;
}

void MainWindow::AddPane(Pane pane, const char* label_name, const char* caption,
                         const char* list_name, int label_left, int label_top, int left, int top,
                         int width, int height) {
  auto* label = new QLabel(caption, this);
  label->setObjectName(label_name);
  label->move(label_left, label_top);
  label->adjustSize();
  auto* view = new LogPane(log_.model(pane), this);
  view->setObjectName(list_name);
  // A fixed size, set again on every resize of the window: a pane whose size
  // may change would ask its parent for a new layout on every line.
  view->setFixedSize(width, height);
  view->move(left, top);
  panes_[static_cast<std::size_t>(pane)] = view;
  places_[static_cast<std::size_t>(pane)] = {label, QPoint(label_left, label_top),
                                             QRect(left, top, width, height)};
  log_.AttachView(pane, view);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (before_close_) before_close_();
  QWidget::closeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlacePanes();
}

void MainWindow::PlacePanes() {
  if (places_.front().label == nullptr) return;  // not all made yet
  // What the window has beyond its start size goes to the panes: the width
  // to the left and right columns and the height to the upper and lower
  // rows, each in proportion to its start size.
  const int extra_width = std::max(0, width() - kStartSize.width());
  const int extra_height = std::max(0, height() - kStartSize.height());
  const PanePlace& left_top = places_[static_cast<std::size_t>(Pane::kInteraction)];
  const PanePlace& right_top = places_[static_cast<std::size_t>(Pane::kLowPower)];
  const PanePlace& left_bottom = places_[static_cast<std::size_t>(Pane::kTable)];
  const int left_width = left_top.at.width();
  const int right_width = right_top.at.width();
  const int top_height = left_top.at.height();
  const int bottom_height = left_bottom.at.height();
  const int to_left = extra_width * left_width / (left_width + right_width);
  const int to_top = extra_height * top_height / (top_height + bottom_height);
  for (Pane pane : kAllPanes) {
    const PanePlace& place = places_[static_cast<std::size_t>(pane)];
    const bool right = place.at.left() >= right_top.at.left();
    const bool bottom = place.at.top() >= left_bottom.at.top();
    const int dx = right ? to_left : 0;
    const int dy = bottom ? to_top : 0;
    const int grow_x = right ? extra_width - to_left : to_left;
    const int grow_y = bottom ? extra_height - to_top : to_top;
    place.label->move(place.label_at + QPoint(dx, dy));
    LogPane* view = panes_[static_cast<std::size_t>(pane)];
    const QSize size(place.at.width() + grow_x, place.at.height() + grow_y);
    if (view->size() != size) view->setFixedSize(size);
    view->move(place.at.topLeft() + QPoint(dx, dy));
  }
}

QPushButton* MainWindow::button(const char* name) const {
  return &ChildWidget<QPushButton>(*this, name);
}

LogPane* MainWindow::pane(Pane pane) const {
  return panes_[static_cast<std::size_t>(pane)];
}

void MainWindow::OpensDialog(const char* name, QWidget* dialog, std::function<void()> after) {
  connect(button(name), &QPushButton::clicked, this, Guarded(log_, [dialog, after] {
            dialog->setEnabled(true);
            dialog->show();
            if (after) after();
          }));
}

void MainWindow::SetAutoChannel(bool on) {
  button(on ? "Button5" : "Button6")->hide();
  button(on ? "Button6" : "Button5")->show();
  // The caption of the button pressed, its blanks closed up ("Auto Channel").
  const std::string what = button(on ? "Button5" : "Button6")->text().simplified().toStdString();
  host_.Call({"", what}, [on](Context& ctx) {
    ctx.registry.auto_channel = on ? 1 : 0;
    return kStatusOk;
  });
}

void MainWindow::Restart() {
  // By the program's own absolute path, so that no other program of the same
  // name on the search path is started instead.
  const QString program = QCoreApplication::applicationFilePath();
  if (!launcher_(program, QCoreApplication::arguments().mid(1))) {
    log_.ShowMessage("Cannot restart: " + program + " could not be started.");
    return;
  }
  close();
}

}  // namespace shelvane

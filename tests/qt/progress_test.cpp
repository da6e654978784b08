// The progress dialog of paced runs, driven through the widgets: its texts
// and k of n during an admission run and an image batch, its end, Cancel
// after the current node, the other windows blocked behind it with a busy
// cursor, no poll cycle inside the run, and the run's texts in their order.
#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "operations/tag_content_operations.h"
#include "qt/gui_rig.h"
#include "qt/suites.h"

namespace shelvane {

// What the dialog showed each time the run let the event loop turn.
struct Seen {
  QString label;
  int value = 0;
  int maximum = 0;
  bool modal = false;
  bool busy_cursor = false;
  int status_lines = 0;
};

class ProgressTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    rig_ = std::make_unique<GuiRig>(true);
    seen_.clear();
    cancel_at_ = -1;
    watch_ = std::make_unique<QTimer>();
    watch_->setInterval(0);
    connect(watch_.get(), &QTimer::timeout, this, [this] { Look(); });
  }
  void cleanup() {
    watch_.reset();
    rig_.reset();
  }

  void AdmissionRunShowsNodeKOfN() {
    rig_->AddGateway("1", "1", "CC01");
    rig_->Open("Button3");
    rig_->SetText("TForm3", "Edit2", "4");
    watch_->start();
    rig_->Click("TForm3", "Button1");
    watch_->stop();
    QVERIFY(!seen_.empty());
    QCOMPARE(seen_.front().label, QString("Adding nodes: node 1 of 4, about 0.6 s left"));
    QCOMPARE(seen_.back().label, QString("Adding nodes: node 4 of 4, about 0.2 s left"));
    QStringList labels;
    for (const Seen& s : seen_) {
      if (labels.isEmpty() || labels.last() != s.label) labels << s.label;
      QVERIFY(s.modal);
      QVERIFY(s.busy_cursor);
      QCOMPARE(s.maximum, 4);
    }
    QCOMPARE(labels.size(), 4);
    // Over: the dialog is gone, the cursor is back, the run's texts are as
    // they always were, in their order, and the dialog's own box follows.
    QVERIFY(!rig_->progress.dialog()->isVisible());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QStringList adding;
    for (int k = 1; k <= 4; ++k) {
      adding << QString("Node(0xAABBCCDDEEFF000%1 )is adding to gateway ID = 0x0001").arg(k);
    }
    QCOMPARE(rig_->Lines(Pane::kInteraction).mid(rig_->Lines(Pane::kInteraction).size() - 4),
             adding);
    QCOMPARE(rig_->messages.last(), QString("Adding Node sucess!"));
    for (int i = 0; i < 50 && rig_->registry.adding_node_tbl_len() > 0; ++i) rig_->Tick();
    QCOMPARE(rig_->registry.gateway_tbl.front()->node_tbl_len(), 4);
  }

  void NoPollCycleRunsInsideTheRun() {
    rig_->AddGateway("1", "1", "CC01");
    const int status_before = static_cast<int>(rig_->Lines(Pane::kPanStatus).size());
    rig_->Open("Button3");
    rig_->SetText("TForm3", "Edit2", "3");
    tick_inside_ = true;
    watch_->start();
    rig_->Click("TForm3", "Button1");
    watch_->stop();
    tick_inside_ = false;
    QVERIFY(seen_.size() > 3);
    for (const Seen& s : seen_) QCOMPARE(s.status_lines, status_before);
    // The answers wait in the ring until the run is over; then the poll
    // cycles take them.
    QCOMPARE(static_cast<int>(rig_->Lines(Pane::kPanStatus).size()), status_before);
    QCOMPARE(rig_->registry.adding_node_tbl_len(), 3);
    for (int i = 0; i < 50 && rig_->registry.adding_node_tbl_len() > 0; ++i) rig_->Tick();
    QVERIFY(static_cast<int>(rig_->Lines(Pane::kPanStatus).size()) > status_before);
    QCOMPARE(rig_->registry.gateway_tbl.front()->node_tbl_len(), 3);
  }

  void CancelStopsAfterTheCurrentNode() {
    rig_->AddGateway("1", "1", "CC01");
    rig_->Open("Button3");
    rig_->SetText("TForm3", "Edit2", "6");
    cancel_at_ = 1;  // while the second node waits
    watch_->start();
    rig_->Click("TForm3", "Button1");
    watch_->stop();
    const QStringList lines = rig_->Lines(Pane::kInteraction);
    QCOMPARE(lines.mid(lines.size() - 3),
             QStringList({"Node(0xAABBCCDDEEFF0001 )is adding to gateway ID = 0x0001",
                          "Node(0xAABBCCDDEEFF0002 )is adding to gateway ID = 0x0001",
                          "Stopped by the operator after 2 of 6 nodes"}));
    QCOMPARE(rig_->registry.adding_node_tbl_len(), 2);
    QVERIFY(!rig_->progress.dialog()->isVisible());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void ImageBatchShowsItsProgressAndEnds() {
    rig_->AddGateway("1", "1", "CC01");
    QVERIFY(rig_->AddNodes(3));
    seen_.clear();
    watch_->start();
    QCOMPARE(RefreshTags(rig_->ctx, 1, 1, 3, 2, 0, false), 0);
    watch_->stop();
    QVERIFY(!seen_.empty());
    QCOMPARE(seen_.front().label, QString("Announcing pictures: node 1 of 3, about 0.6 s left"));
    QCOMPARE(seen_.back().label, QString("Announcing pictures: node 3 of 3, about 0.2 s left"));
    QCOMPARE(rig_->Lines(Pane::kInteraction).last(), QString("3 nodes need to be update..."));
    QVERIFY(!rig_->progress.dialog()->isVisible());
    rig_->TickUntilBatchEnds();
    QCOMPARE(rig_->Lines(Pane::kInteraction).last(),
             QString("All nodes have been updated, toatal retry times = 0"));
  }

  void AShortRunShowsNoDialog() {
    rig_->AddGateway("1", "1", "CC01");
    rig_->Open("Button3");
    rig_->SetText("TForm3", "Edit2", "1");  // one node: no pacing
    watch_->start();
    rig_->Click("TForm3", "Button1");
    watch_->stop();
    QVERIFY(seen_.empty());
    QVERIFY(rig_->progress.dialog() == nullptr);
  }

 private:
  void Look() {
    QProgressDialog* dialog = rig_->progress.dialog();
    if (dialog == nullptr || !dialog->isVisible()) return;
    Seen s;
    s.label = dialog->labelText();
    s.value = dialog->value();
    s.maximum = dialog->maximum();
    s.modal = QApplication::activeModalWidget() == dialog &&
              dialog->windowModality() == Qt::ApplicationModal;
    const QCursor* cursor = QApplication::overrideCursor();
    s.busy_cursor = cursor != nullptr && cursor->shape() == Qt::BusyCursor;
    s.status_lines = static_cast<int>(rig_->Lines(Pane::kPanStatus).size());
    seen_.push_back(s);
    if (tick_inside_) {
      // A tick of Timer1 while the run waits: its poll cycle must not run.
      rig_->clock.Advance(0);
      QMetaObject::invokeMethod(rig_->windows->main_window().timer(), "timeout");
    }
    if (cancel_at_ >= 0 && s.value == cancel_at_) {
      cancel_at_ = -1;
      QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    }
  }

  std::unique_ptr<GuiRig> rig_;
  std::unique_ptr<QTimer> watch_;
  std::vector<Seen> seen_;
  int cancel_at_ = -1;
  bool tick_inside_ = false;
};

int RunProgressTests(int argc, char** argv) {
  ProgressTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace shelvane

#include "progress_test.moc"

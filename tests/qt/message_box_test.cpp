// Message boxes while the 20 ms timer runs: a real box left open while poll
// cycles append lines, and the bound on boxes under a stream of bad reports.
#include <QAbstractButton>
#include <QEventLoop>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "qt/gui_rig.h"
#include "qt/suites.h"

namespace shelvane {

class MessageBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { rig_ = std::make_unique<GuiRig>(); }
  void cleanup() { rig_.reset(); }

  void PollCyclesRunWhileABoxIsOpen() {
    rig_->on_message = [](const QString& text) { ShowMessageBox(text); };
    rig_->windows->Show();
    rig_->windows->main_window().timer()->start();

    int lines_while_open = 0;
    QString box_text;
    bool application_modal = false;
    LineModel& status = rig_->log.model(Pane::kPanStatus);
    connect(&status, &QAbstractItemModel::rowsInserted, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      box_text = box->text();
      application_modal = box->windowModality() == Qt::ApplicationModal;
      if (++lines_while_open == 5) box->button(QMessageBox::Ok)->click();
    });
    // Should the box never close, end the test instead of hanging.
    QTimer safety;
    safety.setSingleShot(true);
    connect(&safety, &QTimer::timeout, this, [] {
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    safety.start(20000);

    rig_->Open("Button1");
    rig_->Click("TForm2", "Button1");
    QCOMPARE(lines_while_open, 5);
    QCOMPARE(box_text, QString("Add Gateway Success!"));
    QVERIFY(application_modal);
    QVERIFY(status.Lines().last().size() > 0);
    QVERIFY(!rig_->Window("TForm2")->isVisible());  // hidden once the box closed
    disconnect(&status, nullptr, this, nullptr);
  }

  void BoxesStayBoundedUnderBadReports() {
    rig_->AddGateway("1", "1", "CC01");
    QVERIFY(rig_->messages.size() == 1);
    rig_->messages.clear();
    // Admission reports for tags that nobody asked to admit.
    constexpr int kBadReports = 14;
    for (int k = 0; k < kBadReports; ++k) {
      ReportFrame frame{};
      frame[kRptCode] = GW_RESU_RSP_ADD_NODE;
      const IeeeAddr addr = SimDefaultTagAddr(20 + k);
      std::copy(addr.begin(), addr.end(), frame.begin() + kRptNodeAddr);
      QVERIFY(rig_->Dongle(0xCC01).InjectReport(frame));
    }

    bool released = false;
    int deepest = 0;
    std::vector<QEventLoop*> open_loops;
    // A box stays open, its event loop running, until the test releases all.
    rig_->on_message = [&](const QString&) {
      if (released) return;
      deepest = std::max(deepest, rig_->log.open_boxes());
      QEventLoop loop;
      open_loops.push_back(&loop);
      loop.exec();
      open_loops.erase(std::find(open_loops.begin(), open_loops.end(), &loop));
    };
    int diverted = 0;
    LineModel& interaction = rig_->log.model(Pane::kInteraction);
    connect(&interaction, &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex&, int first) {
              if (!interaction.line(first).startsWith(kDivertedMessagePrefix)) return;
              if (++diverted < 3) return;
              released = true;
              for (QEventLoop* loop : open_loops) loop->quit();
            });
    // Should the bound never be reached, open the boxes' loops instead of hanging.
    QTimer safety;
    safety.setSingleShot(true);
    connect(&safety, &QTimer::timeout, this, [&] {
      released = true;
      for (QEventLoop* loop : open_loops) loop->quit();
    });
    safety.start(20000);
    rig_->windows->main_window().timer()->start();
    QTRY_VERIFY_WITH_TIMEOUT(released && rig_->log.open_boxes() == 0, 30000);
    rig_->windows->main_window().timer()->stop();
    disconnect(&interaction, nullptr, this, nullptr);
    rig_->Tick(kBadReports);  // what is left of the stream, answered at once

    QCOMPARE(deepest, kMaxOpenMessageBoxes);
    QVERIFY(rig_->messages.size() >= kMaxOpenMessageBoxes);
    for (const QString& text : rig_->messages)
      QCOMPARE(text, QString("Invalid GW_RESU_RSP_ADD_NODE!"));
    int prefixed = 0;
    for (const QString& line : interaction.Lines()) {
      if (!line.startsWith(kDivertedMessagePrefix)) continue;
      QCOMPARE(line, QString("[message] Invalid GW_RESU_RSP_ADD_NODE!"));
      ++prefixed;
    }
    QVERIFY(prefixed >= 3);
    // Every bad report was told to the operator one way or the other.
    QCOMPARE(rig_->messages.size() + prefixed, kBadReports);
  }

 private:
  std::unique_ptr<GuiRig> rig_;
};

int RunMessageBoxTests(int argc, char** argv) {
  MessageBoxTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace shelvane

#include "message_box_test.moc"

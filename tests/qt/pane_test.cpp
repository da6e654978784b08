// The log panes: capped models, selecting the last line, copy and save, and
// the bound on nested message boxes.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "qt/suites.h"
#include "ui/qt/log_pane.h"
#include "ui/qt/qt_operator_log.h"

namespace shelvane {

class PaneTest : public QObject {
  Q_OBJECT

 private slots:
  void ModelDropsOldestAtCap() {
    LineModel model(3);
    for (const char* line : {"a", "b", "c", "d", "e"}) model.Append(line);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.Lines(), QStringList({"c", "d", "e"}));
    QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), QString("c"));
  }

  void OperatorLogCapsEachPane() {
    QtOperatorLog log([](const QString&) {});
    struct Case {
      Pane pane;
      int cap;
    };
    for (const Case& c : {Case{Pane::kPanStatus, 20000}, Case{Pane::kInteraction, 100000},
                          Case{Pane::kLowPower, 100000}, Case{Pane::kTable, 100000}}) {
      for (int i = 0; i <= c.cap; ++i) log.AppendLine(c.pane, std::to_string(i));
      const LineModel& model = log.model(c.pane);
      QCOMPARE(model.rowCount(), c.cap);
      QCOMPARE(model.line(0), QString("1"));
      QCOMPARE(model.line(c.cap - 1), QString::number(c.cap));
    }
  }

  void SelectLastLineSelectsAndScrolls() {
    QtOperatorLog log([](const QString&) {});
    LogPane view(log.model(Pane::kInteraction), nullptr);
    view.resize(200, 60);
    view.show();
    log.AttachView(Pane::kInteraction, &view);

    log.SelectLastLine(Pane::kInteraction);  // an empty pane: nothing happens
    QVERIFY(!view.currentIndex().isValid());
    QVERIFY(!view.selectionModel()->hasSelection());

    for (int i = 0; i < 200; ++i) log.AppendLine(Pane::kInteraction, "line " + std::to_string(i));
    log.SelectLastLine(Pane::kInteraction);
    QCOMPARE(view.currentIndex().row(), 199);
    QCOMPARE(view.selectionModel()->selectedIndexes().size(), 1);
    QVERIFY(view.viewport()->rect().intersects(view.visualRect(view.currentIndex())));
    QVERIFY(view.verticalScrollBar()->value() > 0);
  }

  void CopiesSelectionAndSavesPane() {
    LineModel model(100);
    for (const char* line : {"first", "second", "third", "fourth"}) model.Append(line);
    LogPane view(model, nullptr);
    view.show();
    view.selectionModel()->select(model.index(3), QItemSelectionModel::Select);
    view.selectionModel()->select(model.index(1), QItemSelectionModel::Select);
    view.setFocus();
    QTest::keySequence(&view, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QString("second\nfourth"));

    QTemporaryDir dir;
    const QString path = dir.filePath("pane.txt");
    QVERIFY(view.SaveToFile(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(QString::fromLatin1(file.readAll()), QString("first\nsecond\nthird\nfourth\n"));
    QVERIFY(!view.SaveToFile(dir.filePath("missing/folder/pane.txt")));
  }

  void ContextMenuOffersCopyAndSave() {
    LineModel model(10);
    model.Append("only");
    LogPane view(model, nullptr);
    view.show();
    QStringList offered;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (QAction* action : menu->actions()) offered << action->text();
      menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view.viewport(), &event);
    QCOMPARE(offered, QStringList({"Copy", "Save to file..."}));
  }

  void NestedBoxesAreBounded() {
    QtOperatorLog* log_ptr = nullptr;
    int deepest = 0;
    int presented = 0;
    bool nest = true;
    // Each box, while open, makes the program want another one, as a poll
    // cycle running under a box would on a stream of bad reports.
    QtOperatorLog log([&](const QString& text) {
      ++presented;
      deepest = std::max(deepest, log_ptr->open_boxes());
      if (nest) log_ptr->ShowMessage(text + "+");
    });
    log_ptr = &log;
    log.ShowMessage(std::string_view("bad"));
    QCOMPARE(presented, kMaxOpenMessageBoxes);
    QCOMPARE(deepest, kMaxOpenMessageBoxes);
    QCOMPARE(log.open_boxes(), 0);
    // The ninth text went to the interaction log instead of a box.
    QCOMPARE(log.model(Pane::kInteraction).Lines(),
             QStringList({"[message] bad" + QString(kMaxOpenMessageBoxes, '+')}));
    nest = false;
    log.ShowMessage(std::string_view("again"));  // boxes open again once closed
    QCOMPARE(presented, kMaxOpenMessageBoxes + 1);
  }
};

int RunPaneTests(int argc, char** argv) {
  PaneTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace shelvane

#include "pane_test.moc"

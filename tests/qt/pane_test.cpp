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

// Checks the log panes from the bottom up, without the program's windows or simulator. LineModel
// keeps a bounded list of lines, LogPane is a view on one such model, and QtOperatorLog holds a
// model for each pane and hands message texts to a callback, which here records them or asks for
// more. Each test builds its own objects, declaring a model or log before the view on it so that
// the view is destroyed first.
class PaneTest : public QObject {
  Q_OBJECT

 private slots:
  void ModelDropsOldestAtCap() {
    LineModel model(3);
    // Five lines into room for three: "a" and "b" are dropped, and row 0 now means "c". Row
    // numbers are positions, not lasting names of lines.
    for (const char* line : {"a", "b", "c", "d", "e"}) model.Append(line);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.Lines(), QStringList({"c", "d", "e"}));
    QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), QString("c"));
  }

  void TextsAreUtf8InPanesAndBoxes() {
    // "Straße" in UTF-8, as the logic writes every text.
    const std::string text =
        "Can't write the PAN snapshot file /srv/Stra\xC3\x9F"
        "e/pan1.bin";
    // The bytes C3 9F must become the single character U+00DF; read as Latin-1 they would give
    // two. The literal above is split before "e/pan1.bin" because a hex escape takes in every hex
    // digit that follows, and "e" is one.
    const QString shown = QString("Can't write the PAN snapshot file /srv/Stra") + QChar(0x00DF) +
                          QString("e/pan1.bin");
    QStringList boxes;
    QtOperatorLog log([&boxes](const QString& box) { boxes << box; });
    log.AppendLine(Pane::kInteraction, text);
    log.ShowMessage(text);
    QCOMPARE(log.model(Pane::kInteraction).line(0), shown);
    QCOMPARE(boxes, QStringList({shown}));
  }

  void OperatorLogCapsEachPane() {
    QtOperatorLog log([](const QString&) {});
    struct Case {
      Pane pane;
      int cap;
    };
    for (const Case& c : {Case{Pane::kPanStatus, 20000}, Case{Pane::kInteraction, 100000},
                          Case{Pane::kLowPower, 100000}, Case{Pane::kTable, 100000}}) {
      // Runs to the cap inclusive, which is one line too many. For a cap of 20000 the texts are
      // "0" to "20000", so "0" is dropped, "1" comes first and "20000" last.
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
    // Far too low for 200 lines, so the last one can only be seen if selecting it also scrolls.
    view.resize(200, 60);
    view.show();
    // Links the view to the log, which selects the last line through it below.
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

  void LongLineIsShownWholeWithAScrollBar() {
    LineModel model(10);
    const QString tail = "...gateway(0x0001) Success!";
    const std::string line = "Node(0xAABBCCDDEEFF0001 )Update Label Success, retry = 0, " +
                             std::string(40, 'x') + tail.toStdString();
    model.Append("short");
    model.Append(line);
    LogPane view(model, nullptr);
    view.resize(209, 87);
    view.show();
    QCoreApplication::processEvents();
    const int text_width = view.fontMetrics().horizontalAdvance(QString::fromStdString(line));
    QVERIFY(text_width > view.viewport()->width());
    QVERIFY(view.content_width() >= text_width);
    QScrollBar* bar = view.horizontalScrollBar();
    QVERIFY(bar->isVisible());
    // The scroll range has to cover at least the part of the line that doesn't fit in the
    // viewport.
    QVERIFY(bar->maximum() >= text_width - view.viewport()->width());
    // Scrolled to its end, the line's last characters are inside the pane.
    bar->setValue(bar->maximum());
    const QRect row = view.visualRect(model.index(1));
    // Scrolled, the text ends at its width minus the scroll value; the further 1 is there because
    // QRect::right() names the last pixel inside the rectangle.
    QVERIFY(row.right() >= text_width - bar->value() - 1);
    QVERIFY(row.left() + text_width <= view.viewport()->width() + row.width());
    QCOMPARE(model.data(model.index(1), Qt::ToolTipRole).toString(), QString::fromStdString(line));
    QVERIFY(view.textElideMode() == Qt::ElideNone);
    // Only short lines: no scroll bar.
    LineModel short_model(10);
    short_model.Append("short");
    LogPane short_view(short_model, nullptr);
    short_view.resize(209, 87);
    short_view.show();
    QCoreApplication::processEvents();
    QCOMPARE(short_view.horizontalScrollBar()->maximum(), 0);
  }

  void AtTheCapTheLastLineStaysSelected() {
    LineModel model(50);
    LogPane view(model, nullptr);
    view.resize(209, 87);
    view.show();
    for (int i = 0; i < 120; ++i) {
      model.Append("line " + std::to_string(i));
      view.SelectLastLine();
      // Events are handled only after every seventh line, so the selection has to hold both with
      // and without a layout pass between appends.
      if (i % 7 == 0) QCoreApplication::processEvents();
    }
    QCOMPARE(model.rowCount(), 50);
    QCOMPARE(view.currentIndex().row(), 49);
    QCOMPARE(view.selectionModel()->selectedIndexes().size(), 1);
    QCOMPARE(view.SelectedText(), QString("line 119"));
    const int visible = view.viewport()->height() / view.row_height();
    // The scroll bar counts rows, not pixels: with the last row at the bottom, the top row is the
    // 50 lines minus those that fit whole.
    QCOMPARE(view.verticalScrollBar()->value(), 50 - visible);
    QVERIFY(view.viewport()->rect().contains(view.visualRect(view.currentIndex())));
    // An operator who scrolled up keeps the same lines in view while the
    // oldest lines are dropped.
    view.verticalScrollBar()->setValue(10);
    const QString shown = model.line(view.indexAt(QPoint(2, 2)).row());
    model.Append("line 120");
    model.Append("line 121");
    QCOMPARE(model.line(view.indexAt(QPoint(2, 2)).row()), shown);
    QCOMPARE(view.verticalScrollBar()->value(), 8);
  }

  void ClickAndShiftClickSelectLines() {
    LineModel model(100);
    for (int i = 0; i < 20; ++i) model.Append("line " + std::to_string(i));
    LogPane view(model, nullptr);
    view.resize(209, 129);
    view.show();
    QCoreApplication::processEvents();
    const int h = view.row_height();
    // Aims at the middle of a row: h + h / 2 falls in row 1, and 3 * h + h / 2 in row 3. The
    // shift-click extends the selection from the first click, so rows 1 to 3 are taken.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, h + h / 2));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 3 * h + h / 2));
    QCOMPARE(view.SelectedText(), QString("line 1\nline 2\nline 3"));
    QTest::keyClick(&view, Qt::Key_End);
    QCOMPARE(view.currentIndex().row(), 19);
  }

  void CopiesSelectionAndSavesPane() {
    LineModel model(100);
    for (const char* line : {"first", "second", "third", "fourth"}) model.Append(line);
    LogPane view(model, nullptr);
    view.show();
    view.selectionModel()->select(model.index(3), QItemSelectionModel::Select);
    // Selected after row 3 although it comes earlier; the copied text must follow the order of the
    // pane, not that of selecting.
    view.selectionModel()->select(model.index(1), QItemSelectionModel::Select);
    view.setFocus();
    QTest::keySequence(&view, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QString("second\nfourth"));

    QTemporaryDir dir;
    const QString path = dir.filePath("pane.txt");
    QVERIFY(view.SaveToFile(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Each line ends in a newline, the last one too. Opening the file as text makes the comparison
    // independent of the platform's line endings.
    QCOMPARE(QString::fromLatin1(file.readAll()), QString("first\nsecond\nthird\nfourth\n"));
    // Missing folders are not created: saving reports failure.
    QVERIFY(!view.SaveToFile(dir.filePath("missing/folder/pane.txt")));
  }

  void ContextMenuOffersCopyAndSave() {
    LineModel model(10);
    model.Append("only");
    LogPane view(model, nullptr);
    view.show();
    QStringList offered;
    // Queued before the event is sent, because sending it doesn't return while the menu is open.
    // The timer fires inside the menu's own event loop, reads the entries and closes the menu,
    // which lets the test go on.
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
    // The callback needs the log that is being constructed with it, so it goes through a pointer
    // set right after construction and before the first message.
    QtOperatorLog* log_ptr = nullptr;
    int deepest = 0;
    int presented = 0;
    bool nest = true;
    // Each box, while open, makes the program want another one, as a poll
    // cycle running under a box would on a stream of bad reports.
    QtOperatorLog log([&](const QString& text) {
      ++presented;
      deepest = std::max(deepest, log_ptr->open_boxes());
      // Called while the current box still counts as open, so each level goes one deeper and adds
      // one "+" to the text. The ending comes from the log's own bound, not from the test.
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
    // Without this the next message would start the whole nesting again; now it opens exactly one
    // box.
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

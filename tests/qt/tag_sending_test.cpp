// "Send picture..." in the "Tags" window: the selected tags each get the
// picture made for their own screen in one label update batch, shown with the
// progress dialog; a second send of the same picture skips them; a picture
// that cannot be read is told and nothing is sent.
// clang-format off
// First, before any Qt header defines its `slots` keyword.
#include "inventory/tag_inventory.h"
// clang-format on
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "picture/screen_picture.h"
#include "picture/screens.h"
#include "picture_qt/qt_picture_reader.h"
#include "qt/gui_rig.h"
#include "qt/suites.h"

namespace shelvane {

class TagSendingTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    rig_ = std::make_unique<GuiRig>(true);
    rig_->AddGateway("1", "1", "CC01");
    QVERIFY(rig_->AddNodes(3));
    rig_->Open("ButtonTags");
    tags().Refresh();
    rig_->messages.clear();
    asked_ = 0;
    tags().SetSending(rig_->host, [this](QWidget*) {
      ++asked_;
      return file_;
    });
  }
  void cleanup() { rig_.reset(); }

  void APictureGoesToEachSelectedTagInOneBatch() {
    file_ = dir_.filePath("half.bmp");
    QVERIFY(WritePicture(file_));
    QPushButton* send = tags().findChild<QPushButton*>("TagsSendPicture");
    QVERIFY(send != nullptr);
    QVERIFY(!send->isEnabled());  // nothing selected yet
    rig_->SelectTagRows({0, 2});
    QVERIFY(send->isEnabled());

    const std::vector<QString> labels = rig_->ClickWatchingProgress(send);
    QCOMPARE(asked_, 1);
    QVERIFY(!labels.empty());
    QCOMPARE(labels.front(), QString("Announcing pictures: node 1 of 2, about 0.4 s left"));
    QCOMPARE(labels.back(), QString("Announcing pictures: node 2 of 2, about 0.2 s left"));
    QCOMPARE(rig_->Lines(Pane::kInteraction).last(), QString("2 nodes need to be update..."));
    EndBatch();

    // The frame the runner's picture-tag makes for a 2.9-inch tag.
    RgbRaster source;
    std::string error;
    QVERIFY(ReadAnyPicture(file_.toStdString(), source, error));
    PictureChoices choices;
    choices.fit = Fit::kScale;
    const auto geometry = PictureGeometry("2.9", error);
    QVERIFY(geometry.has_value());
    const std::vector<uint8_t> expected =
        FrameOf(PictureForScreen(source, choices, *geometry), *geometry);
    // Black and white both: the picture is not blank.
    QVERIFY(std::adjacent_find(expected.begin(), expected.end(), std::not_equal_to<>()) !=
            expected.end());
    QVERIFY(rig_->sim->FindTag(SimDefaultTagAddr(0))->image == expected);
    QVERIFY(rig_->sim->FindTag(SimDefaultTagAddr(1))->image.empty());
    QVERIFY(rig_->sim->FindTag(SimDefaultTagAddr(2))->image == expected);
    QCOMPARE(rig_->Lines(Pane::kInteraction).last(),
             QString("All nodes have been updated, toatal retry times = 0"));

    // The same picture again: both tags show it already.
    tags().Refresh();
    const qsizetype before = rig_->Lines(Pane::kInteraction).size();
    send->click();
    EndBatch();
    const QStringList again = rig_->Lines(Pane::kInteraction).mid(before);
    QVERIFY2(again.contains("Node(0x0001) skipped: it shows this picture already"),
             qPrintable(again.join("\n")));
    QVERIFY(again.contains("Node(0x0003) skipped: it shows this picture already"));
    QVERIFY(!again.contains("It's the 1th updated node"));
    QVERIFY(rig_->sim->FindTag(SimDefaultTagAddr(1))->image.empty());
    QVERIFY(rig_->messages.isEmpty());
  }

  void SendLabelIsOfferedWhereLabelsAreBuilt() {
    QPushButton* label = tags().findChild<QPushButton*>("TagsSendLabel");
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), QString("Send label..."));
    rig_->SelectTagRows({0});
#ifdef SHELVANE_LABELS
    QVERIFY(label->isEnabled());
#else
    QVERIFY(!label->isEnabled());
    QCOMPARE(label->toolTip(), QString(kNoLabelsText));
#endif
  }

  void AHalfReadPictureIsRefusedAndNothingSent() {
    const QString whole = dir_.filePath("whole.bmp");
    QVERIFY(WritePicture(whole));
    QFile in(whole);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    file_ = dir_.filePath("cut.bmp");
    QFile out(file_);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() / 2));
    out.close();
    rig_->SelectTagRows({0, 1});
    tags().findChild<QPushButton*>("TagsSendPicture")->click();
    QCOMPARE(rig_->messages.size(), 1);
    QVERIFY2(rig_->messages.front().startsWith("Can't read the picture " + file_ + ": "),
             qPrintable(rig_->messages.front()));
    EndBatch();
    QVERIFY(rig_->sim->FindTag(SimDefaultTagAddr(0))->image.empty());
    QVERIFY(rig_->sim->FindTag(SimDefaultTagAddr(1))->image.empty());
  }

 private:
  TagsWindow& tags() const {
    return rig_->windows->tags();
  }

  void EndBatch() {
    rig_->TickUntilBatchEnds(2);
  }

  // A picture black on its left half, white on its right.
  static bool WritePicture(const QString& path) {
    QImage image(120, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, 60, 60, Qt::black);
    painter.end();
    return image.save(path, "BMP");
  }

  std::unique_ptr<GuiRig> rig_;
  QTemporaryDir dir_;
  QString file_;
  int asked_ = 0;
};

int RunTagSendingTests(int argc, char** argv) {
  TagSendingTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace shelvane

#include "tag_sending_test.moc"

// Refresh Tag through its widgets: the file dialog, opening a BMP, the track
// bar, OK sending image 0 to simulated tags, and the simulated tags window.
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <vector>

#include "operations/tag_content_operations.h"
#include "picture/picture_conversion.h"
#include "qt/gui_rig.h"
#include "qt/suites.h"

namespace shelvane {
namespace {

// A picture whose grey level rises from left to right and whose lower half
// is darker, so that each threshold cuts it in its own place.
QImage Gradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Integer division sets the steps: in a 400 x 300 picture column 295 gives 295 * 255 / 399 =
      // 188 in the upper half and 94 from row 150 down. A width of 1 would divide by zero.
      const int level = x * 255 / (width - 1) / (y < height / 2 ? 1 : 2);
      image.setPixel(x, y, qRgb(level, (level + 40) % 256, level / 2));
    }
  }
  return image;
}

// What the preview must show: white where the grey level is above the
// threshold, white outside the picture.
bool PreviewMatches(const QImage& shown, const QImage& picture, int threshold, int rows) {
  // The width must match exactly, but extra rows are allowed, so one check serves both the 129-row
  // preview and the 128-row frame.
  if (shown.width() != kConversionWidth || shown.height() < rows) return false;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < kConversionWidth; ++x) {
      bool white = true;
      if (x < picture.width() && y < picture.height()) {
        const QRgb rgb = picture.pixel(x, y);
        // The comparison is strict: at threshold 160 a grey of 160 must be black and 161 white.
        white = GreyLevel(qRed(rgb), qGreen(rgb), qBlue(rgb)) > threshold;
      }
      if ((shown.pixel(x, y) == qRgb(255, 255, 255)) != white) return false;
    }
  }
  return true;
}

// Unpacks the packed bytes back into pixels, so that PreviewMatches can judge a frame by the same
// rule as the preview on screen.
QImage FrameImage(std::span<const uint8_t> frame) {
  return ToImage(UnpackFrame(frame, GeometryOf(kTagImageScreenType)));
}

}  // namespace

// Every test gets a new rig and a freshly written shelf.bmp, while the temporary folder lives as
// long as the suite. Expected pixels come from picture_, the copy in memory, not from reading the
// file back.
class RefreshTagTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    rig_ = std::make_unique<GuiRig>();
    picture_ = Gradient(400, 300);
    path_ = dir_.filePath("shelf.bmp");
    QVERIFY(picture_.save(path_, "BMP"));
    // The path that BitBtn1 will open. Tests that need another picture overwrite it before they
    // click.
    rig_->next_picture = path_;
  }
  void cleanup() { rig_.reset(); }

  void FileDialogOffersBmpAndJpg() {
    QString name;
    QStringList filters;
    // Answers the file dialog from inside its event loop, again on every
    // tick until it has closed.
    auto choose = [&](bool accept) {
      QTimer answer;
      // The timer must run before ChoosePictureFile, which blocks in its own event loop until the
      // dialog closes. The captured locals outlive the timer, which is destroyed when choose
      // returns.
      connect(&answer, &QTimer::timeout, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) {
          if (modal != nullptr) modal->close();  // not ours: do not hang on it
          return;
        }
        name = dialog->objectName();
        filters = dialog->nameFilters();
        if (!accept) return dialog->reject();
        // Typed into the file name box, as an operator would; the dialog's
        // background folder reader cannot drop a typed name.
        auto* file_name = dialog->findChild<QLineEdit*>("fileNameEdit");
        // The box may not be there yet on an early tick; the next tick, 10 ms later, tries again.
        if (file_name == nullptr) return;
        file_name->setText(path_);
        // Accepts only once the dialog itself reports the typed path as its single selection;
        // until then each tick types it again.
        if (dialog->selectedFiles() == QStringList{path_}) {
          // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call
          // is virtual, so the file dialog's own version still runs.
          static_cast<QDialog*>(dialog)->accept();
        }
      });
      answer.start(10);
      return ChoosePictureFile(nullptr);
    };
    QCOMPARE(choose(true), path_);
    QCOMPARE(name, QString("OpenDialog1"));
    QCOMPARE(filters, QStringList({"*.bmp", "*.jpg"}));
    // A cancelled dialog must give an empty path, which a null QString equals.
    QCOMPARE(choose(false), QString());
  }

  void OpeningABmpConvertsShowsAndPacks() {
    rig_->Open("Button8");
    rig_->Click("TForm5", "BitBtn1");
    QVERIFY(rig_->messages.isEmpty());
    const QImage source = rig_->Find<QLabel>("TForm5", "Image1")->pixmap().toImage();
    QCOMPARE(source.size(), QSize(296, 129));
    // The 400 x 300 picture is cropped from its top left corner, not scaled. Both sides are
    // brought to one format because QImage equality fails on differing formats.
    QCOMPARE(source.convertToFormat(QImage::Format_RGB32),
             picture_.copy(0, 0, 296, 129).convertToFormat(QImage::Format_RGB32));
    const QImage preview = rig_->Find<QLabel>("TForm5", "Image2")->pixmap().toImage();
    QCOMPARE(preview.size(), QSize(296, 129));
    QVERIFY(PreviewMatches(preview, picture_, 160, 129));
    const DataRef frame = rig_->registry.image_bank.Frame(0, kTagImageScreenType);
    // The frame holds 128 rows, one fewer than the preview, so the last preview row is never sent
    // to a tag.
    QVERIFY(PreviewMatches(FrameImage({frame.bytes.get(), frame.size}), picture_, 160, 128));
  }

  // A name beyond ASCII reaches the file calls and the decoder intact.
  void OpeningAPictureNamedBeyondAscii() {
    const QString named =
        dir_.filePath(QString::fromUtf8("\xC3\xA9tag\xC3\xA8re \xE2\x82\xAC.jpg"));
    QVERIFY(picture_.save(named, "JPG"));
    rig_->next_picture = named;
    const DataRef frame = rig_->registry.image_bank.Frame(0, kTagImageScreenType);
    // A copy is needed because the same frame reference is read again after opening, when its
    // bytes must have changed.
    const std::vector<uint8_t> built_in(frame.bytes.get(), frame.bytes.get() + frame.size);
    rig_->Open("Button8");
    rig_->Click("TForm5", "BitBtn1");
    QVERIFY(rig_->messages.isEmpty());
    const QImage source = rig_->Find<QLabel>("TForm5", "Image1")->pixmap().toImage();
    QCOMPARE(source.size(), QSize(296, 129));
    const std::vector<uint8_t> packed(frame.bytes.get(), frame.bytes.get() + frame.size);
    // JPEG is lossy, so the pixels cannot be held against picture_ exactly; the test asks only
    // that the built-in image was replaced.
    QVERIFY(packed != built_in);
  }

  void MovingTheTrackBarReconverts() {
    rig_->Open("Button8");
    rig_->Click("TForm5", "BitBtn1");
    auto* track_bar = rig_->Find<QSlider>("TForm5", "TrackBar1");
    QCOMPARE(track_bar->minimum(), 10);
    QCOMPARE(track_bar->maximum(), 250);
    QCOMPARE(track_bar->value(), 160);
    QCOMPARE(rig_->Find<QLineEdit>("TForm5", "Edit6")->text(), QString("160"));
    // Each value differs from the one before it, starting from 160, since a slider sends no change
    // signal when set to its current value. 250 and 10 are the two ends of its range.
    for (int threshold : {60, 250, 10}) {
      track_bar->setValue(threshold);
      QCOMPARE(rig_->Find<QLineEdit>("TForm5", "Edit6")->text(), QString::number(threshold));
      const QImage preview = rig_->Find<QLabel>("TForm5", "Image2")->pixmap().toImage();
      QVERIFY2(PreviewMatches(preview, picture_, threshold, 129),
               qPrintable(QString::number(threshold)));
      const DataRef frame = rig_->registry.image_bank.Frame(0, kTagImageScreenType);
      QVERIFY(
          PreviewMatches(FrameImage({frame.bytes.get(), frame.size}), picture_, threshold, 128));
    }
    QVERIFY(rig_->messages.isEmpty());
  }

  void Edit6ChangesOnlyWithTheTrackBar() {
    // Edit6 is written by the track bar alone; what the operator types there
    // stays through opening pictures, good or too small, until the next move.
    const QString small = dir_.filePath("small.bmp");
    QVERIFY(Gradient(200, 100).save(small, "BMP"));
    rig_->Open("Button8");
    auto* edit6 = rig_->Find<QLineEdit>("TForm5", "Edit6");
    edit6->setText("typed");
    rig_->Click("TForm5", "BitBtn1");
    QCOMPARE(edit6->text(), QString("typed"));
    rig_->next_picture = small;
    rig_->Click("TForm5", "BitBtn1");
    // The exact list also proves that the first, large enough picture raised no box.
    QCOMPARE(rig_->messages, QStringList({"image shold be larger than 296 x 128 !"}));
    QCOMPARE(edit6->text(), QString("typed"));
    rig_->Find<QSlider>("TForm5", "TrackBar1")->setValue(99);
    QCOMPARE(edit6->text(), QString("99"));
  }

  void SmallPictureIsShownButNotPacked() {
    const QString small = dir_.filePath("small.bmp");
    // One column short of 296 while 200 rows are enough, so the width alone causes the refusal.
    QVERIFY(Gradient(295, 200).save(small, "BMP"));
    rig_->next_picture = small;
    const DataRef frame = rig_->registry.image_bank.Frame(0, kTagImageScreenType);
    const std::vector<uint8_t> before(frame.bytes.get(), frame.bytes.get() + frame.size);
    bool preview_shown_with_box = false;
    bool source_shown_with_box = false;
    // Runs at the moment the box is raised, so it proves that both labels were updated before the
    // message. The flags start false, so a box that never comes fails the test too.
    rig_->on_message = [&](const QString&) {
      const QPixmap shown = rig_->Find<QLabel>("TForm5", "Image2")->pixmap();
      // The preview is still 296 wide here: column 295 lies outside the picture and must be white.
      // Rows 100 to 128 come from the darker half.
      preview_shown_with_box = PreviewMatches(shown.toImage(), Gradient(295, 200), 160, 129);
      const QImage source = rig_->Find<QLabel>("TForm5", "Image1")->pixmap().toImage();
      source_shown_with_box =
          source.convertToFormat(QImage::Format_RGB32) == Gradient(295, 200).copy(0, 0, 295, 129);
    };
    rig_->Open("Button8");
    rig_->Click("TForm5", "BitBtn1");
    QCOMPARE(rig_->messages, QStringList({"image shold be larger than 296 x 128 !"}));
    QVERIFY(preview_shown_with_box);
    QVERIFY(source_shown_with_box);
    QCOMPARE(std::vector<uint8_t>(frame.bytes.get(), frame.bytes.get() + frame.size), before);
  }

  void OkSendsImageZeroToTheTags() {
    rig_->AddGateway("1", "1", "CC01");
    QVERIFY(rig_->AddNodes(2));
    // Drops what adding the nodes reported, so that the list below can be compared whole.
    rig_->messages.clear();
    rig_->Open("Button8");
    rig_->Click("TForm5", "BitBtn1");
    rig_->Find<QSlider>("TForm5", "TrackBar1")->setValue(120);
    // Taken before OK, as the tags must later show exactly what the operator saw at threshold 120.
    const QImage preview = rig_->Find<QLabel>("TForm5", "Image2")->pixmap().toImage();
    rig_->SetText("TForm5", "Edit3", "2");
    rig_->Click("TForm5", "Button1");
    QCOMPARE(rig_->messages, QStringList({"Image Loading_gateway Success!"}));
    QVERIFY(!rig_->Window("TForm5")->isVisible());

    std::vector<const SimTag*> tags;
    for (int k = 0; k < 2; ++k) tags.push_back(rig_->sim->FindTag(SimDefaultTagAddr(k)));
    auto delivered = [&] {
      return std::all_of(tags.begin(), tags.end(),
                         [](const SimTag* t) { return t->deliveries > 0; });
    };
    // The bound turns a lost delivery into a failed check instead of an endless loop.
    for (int i = 0; i < 500 && !delivered(); ++i) rig_->Tick();
    QVERIFY(delivered());
    // The third simulated tag exists but was never added to the gateway, so nothing may reach it.
    QCOMPARE(rig_->sim->FindTag(SimDefaultTagAddr(2))->deliveries, 0);

    const QImage tag_view = preview.copy(0, 0, 296, 128);
    for (const SimTag* tag : tags) QCOMPARE(ToImage(tag->Picture()), tag_view);
    // The simulated tags window catches up by itself.
    SimTagsWindow* window = rig_->windows->sim_tags();
    // Looks the label up on each call, because the window may have made its boxes anew since the
    // last one.
    auto shown = [&](const SimTag* tag) {
      auto* label = window->findChild<QLabel*>(SimTagsWindow::PictureName(tag->ieee_addr));
      return label != nullptr && label->pixmap().toImage() == tag_view;
    };
    // Refresh is not called here: the macro keeps the event loop turning for up to 10 seconds, so
    // the window has to update on its own.
    QTRY_VERIFY_WITH_TIMEOUT(shown(tags[0]) && shown(tags[1]), 10000);
  }

  void SimulatedTagsRedrawOnlyTheTilesThatChanged() {
    rig_->AddGateway("1", "1", "CC01");
    QVERIFY(rig_->AddNodes(3));
    SimTagsWindow* window = rig_->windows->sim_tags();
    // Brings the window up to date first, so that the counters read next already include building
    // the three boxes.
    window->Refresh();
    const int rebuilds = window->rebuilds();
    const int updates = window->tile_updates();
    auto picture_of = [&](int k) {
      auto* label = window->findChild<QLabel*>(SimTagsWindow::PictureName(SimDefaultTagAddr(k)));
      // A missing label and a label without a picture both give a null image.
      return label != nullptr ? label->pixmap().toImage() : QImage();
    };
    QVERIFY(picture_of(0).isNull());

    // Built-in image 3 to the second tag only.
    const SimTag* tag = rig_->sim->FindTag(SimDefaultTagAddr(1));
    // Relies on the second table entry being the tag with default address 1, whose deliveries are
    // watched below.
    const uint16_t node_id = rig_->registry.gateway_tbl.front()->node_tbl[1]->node_id;
    QCOMPARE(RefreshTags(rig_->ctx, 1, node_id, 1, 3, 0, false), 0);
    for (int i = 0; i < 200 && tag->deliveries == 0; ++i) rig_->Tick();
    QCOMPARE(tag->deliveries, 1);
    window->Refresh();
    QCOMPARE(window->rebuilds(), rebuilds);
    // Exactly one more tile update and no rebuild: the two tags without a new picture were left
    // alone.
    QCOMPARE(window->tile_updates(), updates + 1);
    QCOMPARE(picture_of(1), ToImage(tag->Picture()));
    QVERIFY(picture_of(0).isNull());
    QVERIFY(picture_of(2).isNull());
    window->Refresh();  // nothing changed since
    QCOMPARE(window->tile_updates(), updates + 1);

    // A tag that leaves its PAN changes the make-up: the boxes are made again.
    rig_->Open("Button4");
    rig_->SetText("TForm9", "Edit2", QString::number(node_id));
    rig_->Click("TForm9", "Button1");
    rig_->Tick(20);
    window->Refresh();
    QCOMPARE(window->rebuilds(), rebuilds + 1);
  }

  void OkWithALetterSendsNothing() {
    rig_->AddGateway("1", "1", "CC01");
    QVERIFY(rig_->AddNodes(1));
    rig_->Tick();
    // Counted after one poll cycle, so only commands sent after this point can make the final
    // comparison fail.
    const std::size_t commands = rig_->Dongle(0xCC01).commands().size();
    rig_->Open("Button8");
    // The text begins with a valid digit, so reading only the leading number would accept it as 1;
    // the whole field must be refused.
    rig_->SetText("TForm5", "Edit2", "1b");
    rig_->Click("TForm5", "Button1");
    QCOMPARE(rig_->messages.last(), QString("Error Input!"));
    QVERIFY(rig_->Window("TForm5")->isVisible());
    // Twenty more cycles give a command queued by mistake time to reach the dongle.
    rig_->Tick(20);
    QCOMPARE(rig_->Dongle(0xCC01).commands().size(), commands);
  }

 private:
  std::unique_ptr<GuiRig> rig_;
  // Shared by all tests of the suite. Two of them write small.bmp in different sizes, which works
  // because each saves its own before opening it.
  QTemporaryDir dir_;
  QImage picture_;
  QString path_;
};

int RunRefreshTagTests(int argc, char** argv) {
  RefreshTagTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace shelvane

#include "refresh_tag_test.moc"

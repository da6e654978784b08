// shelvane-screenshot: the windows of shelvane on the simulator, taken
// through a short session (a gateway, six tags, a picture sent to them) by
// their own widgets, then photographed from the screen into a PNG file.
// Run it on a display of its own (scripts/screenshot.sh uses Xvfb).
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <exception>
#include <iostream>
#include <memory>

#include "host/host.h"
#include "picture_qt/qt_picture_decoder.h"
#include "sim/simulator.h"
#include "ui/qt/child_widget.h"
#include "ui/qt/qt_operator_log.h"
#include "ui/qt/shelvane_windows.h"

namespace shelvane {
namespace {

constexpr int kTags = 6;

// A shelf label: a frame, a product name and a price.
QImage ShelfPicture() {
  QImage image(296, 128, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(QPen(Qt::black, 3));
  painter.drawRect(2, 2, 291, 123);
  painter.setFont(QFont("DejaVu Sans", 16, QFont::Bold));
  painter.drawText(QRect(12, 10, 272, 36), Qt::AlignLeft, "Shelvane tea");
  painter.setFont(QFont("DejaVu Sans", 34, QFont::Bold));
  painter.drawText(QRect(12, 48, 272, 70), Qt::AlignRight | Qt::AlignBottom, "1.99");
  painter.fillRect(12, 60, 90, 50, QColor(90, 90, 90));
  return image;
}

class Session {
 public:
  explicit Session(const QString& picture)
      : sim_(Simulator::MakeDefault(clock_, SimMode::kDeterministic)),
        log_([](const QString&) {}),  // every box answered at once
        host_(*sim_, clock_, log_) {
    host_.context().settings.snapshot_dir = dir_.path().toStdString();
    WindowSeams seams;
    seams.launcher = [](const QString&, const QStringList&) { return false; };
    seams.chooser = [picture](QWidget*) { return picture; };
    windows_ = std::make_unique<ShelvaneWindows>(host_, log_, decoder_, sim_.get(), seams);
    windows_->main_window().timer()->stop();
    sim_->FindDongle(kSimPrimaryUsbId)->SetNodeDataPeriod(400);
  }

  void Play() {
    Click("TForm1", "Button1");
    Click("TForm2", "Button1");
    Click("TForm1", "Button3");
    Set("TForm3", "Edit2", QString::number(kTags));
    Click("TForm3", "Button1");
    Tick(100);
    Click("TForm1", "Button8");
    Click("TForm5", "BitBtn1");
    Set("TForm5", "Edit3", QString::number(kTags));
    Click("TForm5", "Button1");
    Tick(600);
    Click("TForm1", "Button11");
    Click("TForm1", "Button13");
    Click("TForm10", "Button1");
    Click("TForm10", "Button2");
    Tick(40);
    windows_->sim_tags()->Refresh();
  }

  void Show() {
    windows_->Show();
    windows_->main_window().timer()->start();
  }

  // The Tags window after the session, drawn by itself.
  QPixmap TagsShot() {
    TagsWindow& tags = windows_->tags();
    tags.resize(1180, 560);
    tags.show();
    tags.Refresh();
    QCoreApplication::processEvents();
    return tags.grab();
  }

  QRect Area() const {
    return windows_->main_window().frameGeometry().united(windows_->sim_tags()->frameGeometry());
  }

 private:
  QWidget* Window(const char* form) const {
    if (QString(form) == "TForm1") return &windows_->main_window();
    return windows_->form(form);
  }
  void Click(const char* form, const char* name) {
    ChildWidget<QAbstractButton>(*Window(form), name).click();
  }
  void Set(const char* form, const char* name, const QString& text) {
    ChildWidget<QLineEdit>(*Window(form), name).setText(text);
  }
  void Tick(int count) {
    for (int i = 0; i < count; ++i) {
      clock_.Advance(kPollIntervalMs);
      host_.Tick();
    }
  }

  ManualClock clock_;
  std::unique_ptr<Simulator> sim_;
  QTemporaryDir dir_;
  QtOperatorLog log_;
  Host host_;
  QtPictureDecoder decoder_;
  std::unique_ptr<ShelvaneWindows> windows_;
};

}  // namespace
}  // namespace shelvane

static int RunScreenshot(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Shelvane");
  if (argc != 2 && argc != 3) {
    std::cerr << "Usage: shelvane-screenshot OUTPUT.png [TAGS.png]\n";
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir dir;
  const QString picture = dir.filePath("shelf.bmp");
  if (!shelvane::ShelfPicture().save(picture, "BMP")) return 1;

  shelvane::Session session(picture);
  session.Play();
  session.Show();
  int status = 1;
  // Let the windows be drawn and a few poll cycles run before the photograph.
  QTimer::singleShot(1500, [&] {
    const QRect area = session.Area();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(),
                                                                      area.width(), area.height());
    status = shot.save(output, "PNG") ? 0 : 1;
    if (status != 0) std::cerr << "shelvane-screenshot: cannot write " << argv[1] << "\n";
    if (status == 0 && argc == 3 &&
        !session.TagsShot().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
      std::cerr << "shelvane-screenshot: cannot write " << argv[2] << "\n";
      status = 1;
    }
    QApplication::quit();
  });
  app.exec();
  return status;
}

int main(int argc, char** argv) {
  // Whatever escapes is told, never left to end the program unexplained.
  try {
    return RunScreenshot(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "shelvane-screenshot: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "shelvane-screenshot: an unknown error ended the program\n";
  }
  return 1;
}

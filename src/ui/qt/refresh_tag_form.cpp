// The Refresh Tag dialog: widgets over RefreshTagState, handlers calling the
// Refresh Tag logic.
#include "ui/qt/refresh_tag_form.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QPushButton>

#include "base/status.h"
#include "ui/qt/dialog_form.h"
#include "ui/qt/handler_guard.h"

namespace shelvane {
namespace {

// Runs the picture dialog over one RefreshTagState: handlers copy widget values into the state,
// call the Refresh Tag logic on it, and ShowState copies the results back to the widgets. Opening
// a file and moving the track bar run in a local Context whose log is a ShowingLog, so a message
// box raised midway finds the pictures already drawn. OK goes through the host instead and gets
// the host's Context. The two ToImage overloads turn the logic's rasters into the QImages that the
// labels show.
constexpr int kLabelLeft = 16;
constexpr int kFieldLeft = 150;
constexpr int kFieldWidth = 160;
constexpr int kRowTop = 20;
constexpr int kRowHeight = 34;

// One target field: its two widgets' object names, its caption, and the state member it shows and
// fills. The pointer to member lets the constructor, Ok and the text passed to the host share one
// table, so a new row needs no further code there. It does push the rows below it down, while the
// track bar and buttons stay at fixed rows 7 and 8.
struct TargetRow {
  const char* label_name;
  const char* label;
  const char* name;
  std::string RefreshTagState::*text;
};

// Top to bottom.
constexpr TargetRow kTargetRows[] = {
    {"Label1", "Target Gateway ID", "Edit1", &RefreshTagState::gateway_id},
    {"Label2", "Target Node ID", "Edit2", &RefreshTagState::node_id},
    {"Label3", "Number", "Edit3", &RefreshTagState::number},
    {"Label4", "Image ID", "Edit4", &RefreshTagState::image_id},
    {"Label5", "Delay(mS)", "Edit5", &RefreshTagState::delay},
};

}  // namespace

// Blocks in a nested event loop until the dialog closes. Cancelling, or an empty selection, gives
// an empty string, which OpenFile takes as "leave everything as it is".
QString ChoosePictureFile(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setObjectName("OpenDialog1");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({"*.bmp", "*.jpg"});
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

// Expects width * height * 3 bytes in raster.rgb, row after row without gaps.
QImage ToImage(const RgbRaster& raster) {
  QImage image(raster.width, raster.height, QImage::Format_RGB888);
  const int row_bytes = raster.width * 3;
  for (int y = 0; y < raster.height; ++y) {
    // QImage pads each scan line to a multiple of four bytes, so one copy of the whole raster
    // would shear the picture: a width of 295 gives 885 bytes a row here but 888 in the image.
    std::copy_n(raster.rgb.begin() + static_cast<std::ptrdiff_t>(y) * row_bytes, row_bytes,
                image.scanLine(y));
  }
  return image;
}

// Expects one byte per pixel in raster.white, not packed bits; zero is black and any other value
// is white.
QImage ToImage(const MonoRaster& raster) {
  QImage image(raster.width, raster.height, QImage::Format_RGB32);
  // Row by row through scanLine: setPixel per pixel costs a millisecond a
  // picture, which the simulated tags window pays for every delivery.
  for (int y = 0; y < raster.height; ++y) {
    // Format_RGB32 stores each pixel as one 32-bit QRgb, which is what makes this cast valid;
    // another image format would need a different loop.
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    const uint8_t* white = raster.white.data() + static_cast<std::size_t>(y) * raster.width;
    for (int x = 0; x < raster.width; ++x) {
      row[x] = white[x] != 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
  }
  return image;
}

class RefreshTagForm::ShowingLog final : public OperatorLog {
 public:
  ShowingLog(OperatorLog& inner, RefreshTagForm& form) : inner_(inner), form_(form) {}
  void AppendLine(Pane pane, std::string_view text) override { inner_.AppendLine(pane, text); }
  void SelectLastLine(Pane pane) override { inner_.SelectLastLine(pane); }
  void ShowMessage(std::string_view text) override {
    // The order matters: the inner ShowMessage may hold control until its box is closed, and the
    // form would show the old picture all that time.
    form_.ShowState();
    inner_.ShowMessage(text);
  }
  void WriteStdout(std::string_view line) override { inner_.WriteStdout(line); }

 private:
  OperatorLog& inner_;
  RefreshTagForm& form_;
};

RefreshTagForm::RefreshTagForm(Host& host, PictureDecoder& decoder, QWidget* parent,
                               PictureFileChooser chooser)
    : QDialog(parent),
      host_(host),
      ctx_(host.context()),
      decoder_(decoder),
      chooser_(std::move(chooser)),
      showing_log_(std::make_unique<ShowingLog>(ctx_.log, *this)) {
  setObjectName("TForm5");
  setWindowTitle("Refresh Tag");
  setModal(false);
  move(390, 160);
  resize(789, 396);
  setEnabled(false);

  // Rows count from 0: the five target fields take 0 to 4, the check box 5 and the threshold field
  // 6.
  int row = 0;
  for (const TargetRow& target : kTargetRows) {
    QLineEdit* edit =
        AddRow(row++, target.label_name, target.label, target.name, (state_.*target.text).c_str());
    // Only fields entered here are read back by Ok; the threshold field is not among them.
    target_edits_.emplace_back(edit, target.text);
  }
  all_check_ = new QCheckBox("All Refresh", this);
  all_check_->setObjectName("CheckBox1");
  all_check_->setLayoutDirection(Qt::RightToLeft);
  all_check_->setChecked(state_.all);
  all_check_->setGeometry(kLabelLeft, kRowTop + row++ * kRowHeight, 120, 24);
  threshold_edit_ =
      AddRow(row, "Label6", "threshold(1~255): ", "Edit6", state_.threshold_text.c_str());
  threshold_shown_ = state_.threshold_text;
  // Kept for ShowState, which compares against it to tell whether a picture has been opened, so it
  // must be taken before any handler can change the source.
  blank_source_ = state_.source;

  track_bar_ = new QSlider(Qt::Horizontal, this);
  track_bar_->setObjectName("TrackBar1");
  // The range comes before the value, since a slider clamps its value to the range it has at that
  // moment.
  track_bar_->setRange(kThresholdMin, kThresholdMax);
  track_bar_->setValue(state_.threshold);
  track_bar_->setGeometry(kLabelLeft, kRowTop + 7 * kRowHeight, kFieldLeft + kFieldWidth, 28);

  const int buttons_top = kRowTop + 8 * kRowHeight + 16;
  auto* open = new QPushButton("Open File...", this);
  open->setObjectName("BitBtn1");
  open->setGeometry(kLabelLeft, buttons_top, 100, 30);
  const auto [ok, cancel] = AddOkCancel(*this);
  ok->setGeometry(kLabelLeft + 116, buttons_top, 80, 30);
  cancel->setGeometry(kLabelLeft + 212, buttons_top, 80, 30);

  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setFrameShape(QFrame::StyledPanel);
  // Two boxes of 129 with margins of 12 above, between and below: 2 * 129 + 36 = 294. The second
  // box starts at 153 and ends at 282, leaving the last 12.
  panel->setGeometry(440, 40, 296 + 24, 2 * 129 + 36);
  source_box_ = new QLabel(panel);
  source_box_->setObjectName("Image1");
  source_box_->setGeometry(12, 12, 296, 129);
  source_box_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  preview_box_ = new QLabel(panel);
  preview_box_->setObjectName("Image2");
  preview_box_->setGeometry(12, 12 + 129 + 12, 296, 129);
  preview_box_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // The slider's lambda captures this reference, which stays valid after the constructor returns
  // because it names the log object itself. The connections come after setValue above, so the
  // initial slider position does not run MoveThreshold.
  OperatorLog& log = ctx_.log;
  connect(open, &QPushButton::clicked, this, Guarded(log, [this] { OpenFile(); }));
  connect(track_bar_, &QSlider::valueChanged, this,
          [this, &log](int position) { RunGuarded(log, [&] { MoveThreshold(position); }); });
  connect(ok, &QPushButton::clicked, this, Guarded(log, [this] { Ok(); }));
}

// Defined here, where ShowingLog is a complete type, as the unique_ptr that deletes it requires.
RefreshTagForm::~RefreshTagForm() = default;

// Places a label and its field at a row counted from 0; row 2 has its top at 20 + 2 * 34 = 88.
// Both widgets are children of the form, which deletes them.
QLineEdit* RefreshTagForm::AddRow(int row, const char* label_name, const char* label,
                                  const char* name, const char* text) {
  const int top = kRowTop + row * kRowHeight;
  auto* label_widget = new QLabel(label, this);
  label_widget->setObjectName(label_name);
  label_widget->setGeometry(kLabelLeft, top, kFieldLeft - kLabelLeft - 8, 24);
  auto* edit = new QLineEdit(text, this);
  edit->setObjectName(name);
  edit->setGeometry(kFieldLeft, top, kFieldWidth, 24);
  return edit;
}

// The host's services with only the log exchanged. The result refers to showing_log_, so it must
// not outlive the form.
Context RefreshTagForm::LocalContext() {
  return Context{ctx_.registry, ctx_.usb, *showing_log_, ctx_.clock, ctx_.settings, ctx_.events};
}

void RefreshTagForm::OpenFile() {
  // Read before the chooser opens, so the picture is converted with the slider's present position;
  // a cancelled choice still leaves this value in the state.
  state_.threshold = track_bar_->value();
  const QString path = chooser_(this);
  if (path.isEmpty()) return;
  Context ctx = LocalContext();
  // File names below the window are UTF-8 on every system (base/file_name.h).
  OpenPictureFile(ctx, state_, decoder_, path.toUtf8().toStdString());
  ShowState();
}

void RefreshTagForm::MoveThreshold(int position) {
  Context ctx = LocalContext();
  ThresholdChanged(ctx, state_, position);
  ShowState();
}

void RefreshTagForm::Ok() {
  // All widget values are copied first, because both the description below and RefreshTagOk read
  // the state, not the widgets.
  for (const auto& [edit, text] : target_edits_) state_.*text = edit->text().toStdString();
  state_.all = all_check_->isChecked();
  std::string what = "Refresh Tag:";
  for (const TargetRow& row : kTargetRows)
    what += std::string(" ") + row.label + "=" + state_.*row.text + ",";
  what += std::string(" All=") + (state_.all ? "yes" : "no");
  host_.Call({"", what}, [this](Context& ctx) {
    // The dialog hides only if RefreshTagOk calls the callback; the status returned to the host is
    // kStatusOk either way.
    RefreshTagOk(ctx, state_, [this] { hide(); });
    return kStatusOk;
  });
}

void RefreshTagForm::ShowState() {
  // Only a move of the track bar changes the threshold text; otherwise a text
  // typed into its field stays.
  if (state_.threshold_text != threshold_shown_) {
    // With "90" last shown and "120" typed by hand, the typed text survives each call until the
    // state's own text is no longer "90".
    threshold_edit_->setText(QString::fromStdString(state_.threshold_text));
    threshold_shown_ = state_.threshold_text;
  }
  // Image1 stays empty until a picture has replaced the blank start; checked
  // here, so that a box opened while the picture is handled shows it already.
  const RgbRaster& source = state_.source;
  // Once true it stays true, which also spares later calls the comparison of all the pixels.
  picture_opened_ = picture_opened_ || source.width != blank_source_.width ||
                    source.height != blank_source_.height || source.rgb != blank_source_.rgb;
  if (picture_opened_) {
    // Crops to the part that is converted. The minimum keeps a smaller picture at its own size, as
    // QImage::copy would fill the area beyond its edges with black.
    source_box_->setPixmap(
        QPixmap::fromImage(ToImage(state_.source)
                               .copy(0, 0, std::min(state_.source.width, kConversionWidth),
                                     std::min(state_.source.height, kConversionHeight))));
  }
  if (state_.preview.width > 0)
    preview_box_->setPixmap(QPixmap::fromImage(ToImage(state_.preview)));
}

}  // namespace shelvane

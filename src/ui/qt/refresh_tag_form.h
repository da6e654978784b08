// TForm5, "Refresh Tag": the target fields, the threshold track bar, the
// source and black-and-white pictures, "Open File..." and OK.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "ui/refresh_tag.h"

namespace shelvane {

// Asks the operator for a picture file; empty when cancelled.
using PictureFileChooser = std::function<QString(QWidget* parent)>;
// The file-open dialog (OpenDialog1) with its two filters, "*.bmp" and "*.jpg".
QString ChoosePictureFile(QWidget* parent);

QImage ToImage(const RgbRaster& raster);
QImage ToImage(const MonoRaster& raster);

class RefreshTagForm final : public QDialog {
  Q_OBJECT

 public:
  RefreshTagForm(Host& host, PictureDecoder& decoder, QWidget* parent,
                 PictureFileChooser chooser = ChoosePictureFile);
  ~RefreshTagForm() override;

  const RefreshTagState& state() const { return state_; }

 private:
  // The logic's lines and boxes, with the pictures and the threshold's field
  // brought up to date before any box opens, so the operator sees what the
  // box is about.
  class ShowingLog;

  QLineEdit* AddRow(int row, const char* label_name, const char* label, const char* name,
                    const char* text);
  void OpenFile();
  void MoveThreshold(int position);
  void Ok();
  void ShowState();
  Context LocalContext();

  Host& host_;
  Context& ctx_;
  PictureDecoder& decoder_;
  PictureFileChooser chooser_;
  RefreshTagState state_;
  std::unique_ptr<ShowingLog> showing_log_;
  QLabel* source_box_;
  QLabel* preview_box_;
  QSlider* track_bar_;
  // The target fields that OK reads, each with the text it fills.
  std::vector<std::pair<QLineEdit*, std::string RefreshTagState::*>> target_edits_;
  QCheckBox* all_check_;
  QLineEdit* threshold_edit_;
  std::string threshold_shown_;  // the threshold text last put into its field
  RgbRaster blank_source_;       // the source before any picture is opened
  bool picture_opened_ = false;
};

}  // namespace shelvane

// Building and laying out a parameter dialog.
#include "ui/qt/dialog_form.h"

#include <QLabel>
#include <algorithm>

namespace shelvane {
namespace {

// Pixel measures shared by the whole layout. Rows step by kRowHeight, so two stacked fields of
// kFieldHeight leave 30 - 24 = 6 pixels between them.
constexpr int kMargin = 16;
constexpr int kRowHeight = 30;
constexpr int kFieldHeight = 24;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

}  // namespace

DialogForm::DialogForm(const char* name, const char* caption, FormPlace place, bool starts_disabled,
                       QWidget* parent)
    : QDialog(parent) {
  setObjectName(name);
  setWindowTitle(caption);
  setModal(false);
  // move places the window with its frame, while resize sets the area inside the frame. Widgets
  // added to a disabled form later are disabled along with it.
  move(place.left, place.top);
  resize(place.client_width, place.client_height);
  setEnabled(!starts_disabled);
}

QWidget* DialogForm::AddLabel(const char* label) {
  if (label == nullptr || *label == '\0') return nullptr;
  auto* widget = new QLabel(label, this);
  // Runs before the row is pushed, so size() + 1 is the row's number from 1: a label on the third
  // row is Label3 even if the rows above have none.
  widget->setObjectName(QString("Label%1").arg(rows_.size() + 1));
  return widget;
}

QLineEdit* DialogForm::AddEdit(const char* label, const char* name, const char* text) {
  QWidget* label_widget = AddLabel(label);
  auto* edit = new QLineEdit(text, this);
  edit->setObjectName(name);
  rows_.push_back({label_widget, edit});
  return edit;
}

QComboBox* DialogForm::AddCombo(const char* label, const char* name, const QStringList& items,
                                int selected) {
  QWidget* label_widget = AddLabel(label);
  auto* combo = new QComboBox(this);
  combo->setObjectName(name);
  combo->setEditable(true);
  // The operator may type a text that is not among the items; NoInsert keeps Enter from adding it
  // to the list.
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->addItems(items);
  combo->setCurrentIndex(selected);
  rows_.push_back({label_widget, combo});
  return combo;
}

QCheckBox* DialogForm::AddCheck(const char* name, const char* text, bool text_left) {
  auto* check = new QCheckBox(text, this);
  check->setObjectName(name);
  if (text_left) check->setLayoutDirection(Qt::RightToLeft);
  rows_.push_back({nullptr, check});
  return check;
}

// Two passes: the widest label fixes one common left edge for the fields, then each row is placed
// 30 pixels below the last.
void DialogForm::Finish() {
  int label_width = 0;
  for (const Row& row : rows_) {
    if (row.label != nullptr) label_width = std::max(label_width, row.label->sizeHint().width());
  }
  // With a widest label of 80 in a form 300 wide, fields start at 16 + 80 + 8 = 104 and are 300 -
  // 104 - 16 = 180 wide. Without labels they start at the margin.
  const int field_left = kMargin + label_width + (label_width > 0 ? 8 : 0);
  const int field_width = std::max(40, width() - field_left - kMargin);
  int top = kMargin;
  for (const Row& row : rows_) {
    if (row.label != nullptr) {
      row.label->setGeometry(kMargin, top, label_width, kFieldHeight);
    }
    if (qobject_cast<QCheckBox*>(row.field) != nullptr) {
      // A check box starts where the labels do; its text is its label.
      const int hint = row.field->sizeHint().width();
      row.field->setGeometry(kMargin, top, std::min(hint, width() - 2 * kMargin), kFieldHeight);
    } else {
      row.field->setGeometry(field_left, top, field_width, kFieldHeight);
    }
    top += kRowHeight;
  }
  const auto [ok, cancel] = AddOkCancel(*this);
  ok_ = ok;
  // Measured up from the bottom edge without regard to the rows, so the form's height must leave
  // room for both.
  const int buttons_top = height() - kMargin - kButtonHeight;
  const int gap = 16;
  const int buttons_left = (width() - 2 * kButtonWidth - gap) / 2;
  ok_->setGeometry(buttons_left, buttons_top, kButtonWidth, kButtonHeight);
  cancel->setGeometry(buttons_left + kButtonWidth + gap, buttons_top, kButtonWidth, kButtonHeight);
}

OkCancel AddOkCancel(QDialog& dialog) {
  auto* ok = new QPushButton("OK", &dialog);
  ok->setObjectName("Button1");
  auto* cancel = new QPushButton("Cancel", &dialog);
  cancel->setObjectName("Button2");
  // Hiding keeps the dialog and whatever was typed in it. OK gets no handler here; callers reach
  // it through ok_button().
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QWidget::hide);
  return {ok, cancel};
}

}  // namespace shelvane

// A parameter dialog: a caption, a fixed client size and screen place, rows
// of labelled fields top to bottom, and OK (Button1) left of Cancel (Button2).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <vector>

namespace shelvane {

struct FormPlace {
  int client_width;
  int client_height;
  int left;
  int top;
};

class DialogForm : public QDialog {
  Q_OBJECT

 public:
  // Modeless, hidden; disabled too when `starts_disabled`.
  DialogForm(const char* name, const char* caption, FormPlace place, bool starts_disabled,
             QWidget* parent);

  // Rows, in order from the top. An empty label leaves the row unlabelled.
  QLineEdit* AddEdit(const char* label, const char* name, const char* text);
  QComboBox* AddCombo(const char* label, const char* name, const QStringList& items, int selected);
  QCheckBox* AddCheck(const char* name, const char* text, bool text_left);
  // Makes OK and Cancel and places them with the rows; call once, after the
  // last row.
  void Finish();

  // Null until Finish.
  QPushButton* ok_button() const { return ok_; }

 private:
  struct Row {
    QWidget* label;  // null when unlabelled
    QWidget* field;
  };
  QWidget* AddLabel(const char* label);

  std::vector<Row> rows_;
  QPushButton* ok_ = nullptr;
};

// OK (Button1) and Cancel (Button2), which hides `dialog`, not yet placed.
// Made after the fields, so that Tab goes down the fields, then OK, Cancel.
struct OkCancel {
  QPushButton* ok;
  QPushButton* cancel;
};
OkCancel AddOkCancel(QDialog& dialog);

}  // namespace shelvane

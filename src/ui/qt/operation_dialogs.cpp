// The operation dialogs: their rows, each bound to a field of the dialog's OK
// texts, and OK handing those texts to the dialog's OK sequence, which hides
// the window when the sequence says so.
#include "ui/qt/operation_dialogs.h"

#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/status.h"
#include "ui/dialogs.h"
#include "ui/qt/child_widget.h"
#include "ui/qt/handler_guard.h"

namespace shelvane {
namespace {

// A line edit holding one text field.
template <typename Fields>
struct EditRow {
  // The label may be empty; RowText then falls back on the object name.
  const char* label;
  const char* name;
  // A pointer to member names the field inside `Fields`, not in one object, so the same row fills
  // the widget from the initial values and later writes to a fresh set on each click.
  std::string Fields::*text;
};

// A check box holding one flag.
template <typename Fields>
struct CheckRow {
  const char* name;
  const char* text;
  bool text_left;
  bool Fields::*ticked;
};

// An editable combo box: the selected item's index, or -1 when the typed text
// differs from it, and the text.
template <typename Fields>
struct ComboRow {
  const char* label;
  const char* name;
  // A view, not a copy: the array behind it has to outlive the row.
  std::span<const char* const> items;
  int Fields::*index;
  std::string Fields::*text;
};

// One type for the three kinds lets a dialog list its rows in a single vector. A new kind needs
// its own branch in AddRow and in RowText, since both treat whatever is neither an edit nor a
// check as a combo.
template <typename Fields>
using Row = std::variant<EditRow<Fields>, CheckRow<Fields>, ComboRow<Fields>>;

template <typename Fields>
Row<Fields> Edit(const char* label, const char* name, std::string Fields::*text) {
  return EditRow<Fields>{label, name, text};
}

// The object name comes first and the visible text second, the other way round from Edit. Both are
// plain strings, so swapping them still compiles.
template <typename Fields>
Row<Fields> Check(const char* name, const char* text, bool text_left, bool Fields::*ticked) {
  return CheckRow<Fields>{name, text, text_left, ticked};
}

struct FormLook {
  const char* name;
  const char* caption;
  FormPlace place;
  // MainWindow::OpensDialog enables a dialog before showing it, so a form that starts disabled can
  // be used once opened that way.
  bool starts_disabled;
};

// A plain function, so a form keeps no state for it. MakeForm does not look at the returned bool;
// the form is hidden only when the sequence calls the HideDialog it is given.
template <typename Fields>
using OkSequence = bool (*)(Context&, const Fields&, const HideDialog&);

// Puts a row's widget on the form with the field's initial text; returns
// what reads the widget back into the fields.
template <typename Fields>
std::function<void(Fields&)> AddRow(DialogForm& form, const Row<Fields>& row,
                                    const Fields& initial) {
  if (const auto* edit = std::get_if<EditRow<Fields>>(&row)) {
    QLineEdit* widget = form.AddEdit(edit->label, edit->name, (initial.*edit->text).c_str());
    // Captures the widget and the member pointer by value, never `edit`: that points into the
    // caller's row list, which is gone by the time OK is clicked.
    return [widget, text = edit->text](Fields& fields) {
      fields.*text = widget->text().toStdString();
    };
  }
  if (const auto* check = std::get_if<CheckRow<Fields>>(&row)) {
    QCheckBox* widget = form.AddCheck(check->name, check->text, check->text_left);
    widget->setChecked(initial.*check->ticked);
    return
        [widget, ticked = check->ticked](Fields& fields) { fields.*ticked = widget->isChecked(); };
  }
  // Only a combo is left here; std::get would throw for another kind.
  const auto& combo = std::get<ComboRow<Fields>>(row);
  QStringList items;
  for (const char* item : combo.items) items << item;
  // Only the initial index decides what is shown first; the row's initial text field is not read.
  QComboBox* widget = form.AddCombo(combo.label, combo.name, items, initial.*combo.index);
  return [widget, index = combo.index, text = combo.text](Fields& fields) {
    // Typing into an editable combo box leaves its current index alone, so the index by itself
    // could name an item the operator has overwritten. With item 1 selected and a character added,
    // currentIndex() is still 1 but the texts differ, and the field gets -1.
    const int selected = widget->currentIndex();
    fields.*index =
        selected >= 0 && widget->itemText(selected) == widget->currentText() ? selected : -1;
    // Stored in both cases, so a typed text that matches no item still reaches the OK sequence
    // beside the -1.
    fields.*text = widget->currentText().toStdString();
  };
}

// "Label=text" of a row as the operator left it, for the audit log.
template <typename Fields>
std::string RowText(const DialogForm& form, const Row<Fields>& row) {
  if (const auto* edit = std::get_if<EditRow<Fields>>(&row)) {
    // The unlabelled second USB field of Gateway Setting is thus logged as "Edit5=...".
    const char* label = edit->label[0] != '\0' ? edit->label : edit->name;
    return std::string(label) + "=" + ChildWidget<QLineEdit>(form, edit->name).text().toStdString();
  }
  if (const auto* check = std::get_if<CheckRow<Fields>>(&row)) {
    // Widgets are found by object name here, so names have to be unique within a form.
    const bool ticked = ChildWidget<QCheckBox>(form, check->name).isChecked();
    return std::string(check->text) + "=" + (ticked ? "yes" : "no");
  }
  const auto& combo = std::get<ComboRow<Fields>>(row);
  return std::string(combo.label) + "=" +
         ChildWidget<QComboBox>(form, combo.name).currentText().toStdString();
}

// The dialog with its rows, top to bottom, and OK running `ok` on the texts of
// the rows as one operator action of the host; errors that escape become a
// box.
template <typename Fields>
DialogForm* MakeForm(Host& host, QWidget* parent, const FormLook& look,
                     const std::vector<Row<Fields>>& rows, OkSequence<Fields> ok) {
  auto* form = new DialogForm(look.name, look.caption, look.place, look.starts_disabled, parent);
  // The default member values of `Fields` are what a new form shows.
  const Fields initial;
  std::vector<std::function<void(Fields&)>> readers;
  for (const Row<Fields>& row : rows) readers.push_back(AddRow(*form, row, initial));
  form->Finish();
  // The handler outlives this call, so it holds copies of the rows and readers. The host is held
  // by reference and has to outlive the form. With the form as context object, the connection ends
  // when the form is destroyed.
  QObject::connect(form->ok_button(), &QPushButton::clicked, form,
                   Guarded(host.context().log, [&host, form, rows, readers, ok] {
                     // The caption and the rows' texts name the action.
                     std::string what = form->windowTitle().toStdString() + ":";
                     // For Remove Node with 1, 2 and 3 typed in, this gives "Remove Node: Gateway
                     // ID=1, Node ID=2, Number=3".
                     for (std::size_t i = 0; i < rows.size(); ++i)
                       what += (i == 0 ? " " : ", ") + RowText(*form, rows[i]);
                     host.Call({"", what}, [&](Context& ctx) {
                       // A fresh set for each click: nothing carries over from an earlier OK, and
                       // a field without a row keeps its default.
                       Fields fields;
                       for (const auto& read : readers) read(fields);
                       // Hiding keeps the form and its widgets, and nothing here resets them, so
                       // the texts last entered are still there when it is shown again.
                       ok(ctx, fields, HideDialog([form] { form->hide(); }));
                       // Reported whatever the sequence returned.
                       return kStatusOk;
                     });
                   }));
  return form;
}

}  // namespace

DialogForm* MakeGatewaySettingForm(Host& host, QWidget* parent) {
  using F = GatewaySettingFields;
  return MakeForm<F>(
      host, parent, {"TForm2", "Gateway Setting", {212, 258, 439, 274}, true},
      {Edit<F>("Gateway ID", "Edit1", &F::gateway_id), Edit<F>("PAN ID", "Edit2", &F::pan_id),
       Edit<F>("Channel", "Edit3", &F::channel), Edit<F>("USB ID", "Edit4", &F::usb_id),
       Check<F>("CheckBox1", "Second USB ID", false, &F::second_usb_ticked),
       Edit<F>("", "Edit5", &F::second_usb_id)},
      GatewaySettingOk);
}

// The combo row is written out as there is no helper for it; it fills two fields, the index and
// the text.
DialogForm* MakeNodeSettingForm(Host& host, QWidget* parent) {
  using F = NodeSettingFields;
  return MakeForm<F>(
      host, parent, {"TForm3", "Node Setting", {298, 237, 488, 219}, true},
      {Edit<F>("Node IEEE Addr", "Edit1", &F::ieee_addr), Edit<F>("Number", "Edit2", &F::number),
       ComboRow<F>{"Screen Size", "ComboBox1", kScreenSizeItems, &F::screen_index, &F::screen_text},
       Edit<F>("Gateway ID", "Edit3", &F::gateway_id)},
      NodeSettingOk);
}

// The object names go from Edit2 to Edit4; the binding to fields does not depend on the numbering.
DialogForm* MakeImmigrateNodeForm(Host& host, QWidget* parent) {
  using F = ImmigrateNodeFields;
  return MakeForm<F>(host, parent, {"TForm4", "Immigrate Node", {318, 239, 488, 274}, true},
                     {Edit<F>("Emigration Gateway ID", "Edit1", &F::from_gateway_id),
                      Edit<F>("Node ID", "Edit2", &F::node_id),
                      Edit<F>("Immigration Gateway ID", "Edit4", &F::to_gateway_id)},
                     ImmigrateNodeOk);
}

DialogForm* MakeCustomizedDataForm(Host& host, QWidget* parent) {
  using F = CustomizedDataFields;
  return MakeForm<F>(
      host, parent, {"TForm6", "Customized Data", {316, 287, 390, 219}, true},
      {Edit<F>("Target Gatewy ID", "Edit1", &F::gateway_id),
       Edit<F>("Target Node ID", "Edit2", &F::node_id), Edit<F>("Number", "Edit3", &F::number),
       Edit<F>("Data", "Edit4", &F::data), Check<F>("CheckBox1", "Broadcast", true, &F::broadcast)},
      CustomizedDataOk);
}

DialogForm* MakeRemoveGatewayForm(Host& host, QWidget* parent) {
  using F = RemoveGatewayFields;
  return MakeForm<F>(host, parent, {"TForm8", "Remove Gateway", {274, 154, 439, 274}, false},
                     {Edit<F>("Gateway ID", "Edit1", &F::gateway_id)}, RemoveGatewayOk);
}

DialogForm* MakeRemoveNodeForm(Host& host, QWidget* parent) {
  using F = RemoveNodeFields;
  return MakeForm<F>(
      host, parent, {"TForm9", "Remove Node", {274, 202, 390, 274}, false},
      {Edit<F>("Gateway ID", "Edit1", &F::gateway_id), Edit<F>("Node ID", "Edit2", &F::node_id),
       Edit<F>("Number", "Edit3", &F::number)},
      RemoveNodeOk);
}

DialogForm* MakeNodeTblForm(Host& host, QWidget* parent) {
  using F = NodeTblFields;
  return MakeForm<F>(host, parent, {"TForm10", "NODE Tbl", {274, 163, 488, 274}, false},
                     {Edit<F>("PAN ID", "Edit1", &F::pan_id)}, NodeTblOk);
}

DialogForm* MakePurgeDataForm(Host& host, QWidget* parent) {
  using F = PurgeDataFields;
  return MakeForm<F>(
      host, parent, {"TForm11", "Purge Data", {366, 202, 439, 274}, false},
      {Edit<F>("Gateway ID", "Edit1", &F::gateway_id), Edit<F>("Node ID", "Edit2", &F::node_id)},
      PurgeDataOk);
}

DialogForm* MakeRecoverPanForm(Host& host, QWidget* parent) {
  using F = RecoverPanFields;
  return MakeForm<F>(host, parent, {"TForm13", "Recover Pan Info", {302, 188, 439, 274}, false},
                     {Edit<F>("Recover Pan ID", "Edit1", &F::pan_id),
                      Edit<F>("Recover USB ID", "Edit2", &F::usb_id)},
                     RecoverPanOk);
}

// Its gateway field comes first but is Edit2.
DialogForm* MakeChangeChannelForm(Host& host, QWidget* parent) {
  using F = ChangeChannelFields;
  // The member pointers, not the numbers in the names, decide the field: Edit2 fills gateway_id
  // and Edit1 fills channel.
  return MakeForm<F>(
      host, parent, {"TForm14", "Change Channel", {362, 186, 439, 274}, false},
      {Edit<F>("Gateway ID", "Edit2", &F::gateway_id), Edit<F>("Channel", "Edit1", &F::channel)},
      ChangeChannelOk);
}

DialogForm* MakeNodeStatisticForm(Host& host, QWidget* parent) {
  using F = NodeStatisticFields;
  return MakeForm<F>(host, parent, {"TForm15", "Node Statistic", {329, 169, 488, 219}, false},
                     {Edit<F>("Gateway ID", "Edit1", &F::gateway_id)}, NodeStatisticOk);
}

}  // namespace shelvane

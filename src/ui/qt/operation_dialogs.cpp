// The operation dialogs: their fields, and OK handing the texts to the
// dialog's OK sequence, which hides the window when the sequence says so.
#include "ui/qt/operation_dialogs.h"

#include "base/status.h"
#include "ui/dialogs.h"
#include "ui/qt/handler_guard.h"

namespace shelvane {
namespace {

std::string Text(const DialogForm* form, const char* edit) {
  return form->text(edit).toStdString();
}

// Connects OK to `run(ctx, form, hide)`, one operator action of the host;
// errors that escape become a box.
template <typename Run>
DialogForm* WireOk(Host& host, DialogForm* form, Run run) {
  form->Finish();
  QObject::connect(form->ok_button(), &QPushButton::clicked, form,
                   Guarded(host.context().log, [&host, form, run] {
                     host.Call([&](Context& ctx) {
                       run(ctx, form, HideDialog([form] { form->hide(); }));
                       return kStatusOk;
                     });
                   }));
  return form;
}

}  // namespace

DialogForm* MakeGatewaySettingForm(Host& host, QWidget* parent) {
  const GatewaySettingFields initial;
  auto* form = new DialogForm("TForm2", "Gateway Setting", {212, 258, 439, 274}, true, parent);
  form->AddEdit("Gateway ID", "Edit1", initial.gateway_id.c_str());
  form->AddEdit("PAN ID", "Edit2", initial.pan_id.c_str());
  form->AddEdit("Channel", "Edit3", initial.channel.c_str());
  form->AddEdit("USB ID", "Edit4", initial.usb_id.c_str());
  form->AddCheck("CheckBox1", "Second USB ID", false)->setChecked(initial.second_usb_ticked);
  form->AddEdit("", "Edit5", initial.second_usb_id.c_str());
  return WireOk(host, form, [](Context& c, DialogForm* f, const HideDialog& hide) {
    GatewaySettingFields fields;
    fields.gateway_id = Text(f, "Edit1");
    fields.pan_id = Text(f, "Edit2");
    fields.channel = Text(f, "Edit3");
    fields.usb_id = Text(f, "Edit4");
    fields.second_usb_ticked = f->ticked("CheckBox1");
    fields.second_usb_id = Text(f, "Edit5");
    GatewaySettingOk(c, fields, hide);
  });
}

DialogForm* MakeNodeSettingForm(Host& host, QWidget* parent) {
  const NodeSettingFields initial;
  auto* form = new DialogForm("TForm3", "Node Setting", {298, 237, 488, 219}, true, parent);
  form->AddEdit("Node IEEE Addr", "Edit1", initial.ieee_addr.c_str());
  form->AddEdit("Number", "Edit2", initial.number.c_str());
  QStringList items;
  for (const char* item : kScreenSizeItems) items << item;
  form->AddCombo("Screen Size", "ComboBox1", items, initial.screen_index);
  form->AddEdit("Gateway ID", "Edit3", initial.gateway_id.c_str());
  return WireOk(host, form, [](Context& c, DialogForm* f, const HideDialog& hide) {
    const QComboBox* combo = f->findChild<QComboBox*>("ComboBox1");
    NodeSettingFields fields;
    fields.ieee_addr = Text(f, "Edit1");
    fields.number = Text(f, "Edit2");
    // A typed text that differs from the selected item selects no item.
    const int index = combo->currentIndex();
    fields.screen_index = index >= 0 && combo->itemText(index) == combo->currentText() ? index : -1;
    fields.screen_text = combo->currentText().toStdString();
    fields.gateway_id = Text(f, "Edit3");
    NodeSettingOk(c, fields, hide);
  });
}

DialogForm* MakeImmigrateNodeForm(Host& host, QWidget* parent) {
  const ImmigrateNodeFields initial;
  auto* form = new DialogForm("TForm4", "Immigrate Node", {318, 239, 488, 274}, true, parent);
  form->AddEdit("Emigration Gateway ID", "Edit1", initial.from_gateway_id.c_str());
  form->AddEdit("Node ID", "Edit2", initial.node_id.c_str());
  form->AddEdit("Immigration Gateway ID", "Edit4", initial.to_gateway_id.c_str());
  return WireOk(host, form, [](Context& c, DialogForm* f, const HideDialog& hide) {
    ImmigrateNodeFields fields;
    fields.from_gateway_id = Text(f, "Edit1");
    fields.node_id = Text(f, "Edit2");
    fields.to_gateway_id = Text(f, "Edit4");
    ImmigrateNodeOk(c, fields, hide);
  });
}

DialogForm* MakeCustomizedDataForm(Host& host, QWidget* parent) {
  const CustomizedDataFields initial;
  auto* form = new DialogForm("TForm6", "Customized Data", {316, 287, 390, 219}, true, parent);
  form->AddEdit("Target Gatewy ID", "Edit1", initial.gateway_id.c_str());
  form->AddEdit("Target Node ID", "Edit2", initial.node_id.c_str());
  form->AddEdit("Number", "Edit3", initial.number.c_str());
  form->AddEdit("Data", "Edit4", initial.data.c_str());
  form->AddCheck("CheckBox1", "Broadcast", true)->setChecked(initial.broadcast);
  return WireOk(host, form, [](Context& c, DialogForm* f, const HideDialog& hide) {
    CustomizedDataFields fields;
    fields.gateway_id = Text(f, "Edit1");
    fields.node_id = Text(f, "Edit2");
    fields.number = Text(f, "Edit3");
    fields.data = Text(f, "Edit4");
    fields.broadcast = f->ticked("CheckBox1");
    CustomizedDataOk(c, fields, hide);
  });
}

DialogForm* MakeRemoveGatewayForm(Host& host, QWidget* parent) {
  const RemoveGatewayFields initial;
  auto* form = new DialogForm("TForm8", "Remove Gateway", {274, 154, 439, 274}, false, parent);
  form->AddEdit("Gateway ID", "Edit1", initial.gateway_id.c_str());
  return WireOk(host, form, [](Context& c, DialogForm* f, const HideDialog& hide) {
    RemoveGatewayOk(c, {Text(f, "Edit1")}, hide);
  });
}

DialogForm* MakeRemoveNodeForm(Host& host, QWidget* parent) {
  const RemoveNodeFields initial;
  auto* form = new DialogForm("TForm9", "Remove Node", {274, 202, 390, 274}, false, parent);
  form->AddEdit("Gateway ID", "Edit1", initial.gateway_id.c_str());
  form->AddEdit("Node ID", "Edit2", initial.node_id.c_str());
  form->AddEdit("Number", "Edit3", initial.number.c_str());
  return WireOk(host, form, [](Context& c, DialogForm* f, const HideDialog& hide) {
    RemoveNodeOk(c, {Text(f, "Edit1"), Text(f, "Edit2"), Text(f, "Edit3")}, hide);
  });
}

DialogForm* MakeNodeTblForm(Host& host, QWidget* parent) {
  const NodeTblFields initial;
  auto* form = new DialogForm("TForm10", "NODE Tbl", {274, 163, 488, 274}, false, parent);
  form->AddEdit("PAN ID", "Edit1", initial.pan_id.c_str());
  return WireOk(host, form, [](Context& c, DialogForm* f, const HideDialog& hide) {
    NodeTblOk(c, {Text(f, "Edit1")}, hide);
  });
}

DialogForm* MakePurgeDataForm(Host& host, QWidget* parent) {
  const PurgeDataFields initial;
  auto* form = new DialogForm("TForm11", "Purge Data", {366, 202, 439, 274}, false, parent);
  form->AddEdit("Gateway ID", "Edit1", initial.gateway_id.c_str());
  form->AddEdit("Node ID", "Edit2", initial.node_id.c_str());
  return WireOk(host, form, [](Context& c, DialogForm* f, const HideDialog& hide) {
    PurgeDataOk(c, {Text(f, "Edit1"), Text(f, "Edit2")}, hide);
  });
}

DialogForm* MakeRecoverPanForm(Host& host, QWidget* parent) {
  const RecoverPanFields initial;
  auto* form = new DialogForm("TForm13", "Recover Pan Info", {302, 188, 439, 274}, false, parent);
  form->AddEdit("Recover Pan ID", "Edit1", initial.pan_id.c_str());
  form->AddEdit("Recover USB ID", "Edit2", initial.usb_id.c_str());
  return WireOk(host, form, [](Context& c, DialogForm* f, const HideDialog& hide) {
    RecoverPanOk(c, {Text(f, "Edit1"), Text(f, "Edit2")}, hide);
  });
}

DialogForm* MakeChangeChannelForm(Host& host, QWidget* parent) {
  const ChangeChannelFields initial;
  auto* form = new DialogForm("TForm14", "Change Channel", {362, 186, 439, 274}, false, parent);
  form->AddEdit("Gateway ID", "Edit2", initial.gateway_id.c_str());
  form->AddEdit("Channel", "Edit1", initial.channel.c_str());
  return WireOk(host, form, [](Context& c, DialogForm* f, const HideDialog& hide) {
    ChangeChannelOk(c, {Text(f, "Edit2"), Text(f, "Edit1")}, hide);
  });
}

DialogForm* MakeNodeStatisticForm(Host& host, QWidget* parent) {
  const NodeStatisticFields initial;
  auto* form = new DialogForm("TForm15", "Node Statistic", {329, 169, 488, 219}, false, parent);
  form->AddEdit("Gateway ID", "Edit1", initial.gateway_id.c_str());
  return WireOk(host, form, [](Context& c, DialogForm* f, const HideDialog& hide) {
    NodeStatisticOk(c, {Text(f, "Edit1")}, hide);
  });
}

}  // namespace shelvane

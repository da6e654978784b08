// The parameter dialogs of the operations (all but Refresh Tag): each built
// with its caption, size, place, fields and initial texts, and its OK wired to
// the dialog's OK sequence.
#pragma once

#include "host/host.h"
#include "ui/qt/dialog_form.h"

namespace shelvane {

DialogForm* MakeGatewaySettingForm(Host& host, QWidget* parent);  // TForm2
DialogForm* MakeNodeSettingForm(Host& host, QWidget* parent);     // TForm3
DialogForm* MakeImmigrateNodeForm(Host& host, QWidget* parent);   // TForm4
DialogForm* MakeCustomizedDataForm(Host& host, QWidget* parent);  // TForm6
DialogForm* MakeRemoveGatewayForm(Host& host, QWidget* parent);   // TForm8
DialogForm* MakeRemoveNodeForm(Host& host, QWidget* parent);      // TForm9
DialogForm* MakeNodeTblForm(Host& host, QWidget* parent);         // TForm10
DialogForm* MakePurgeDataForm(Host& host, QWidget* parent);       // TForm11
DialogForm* MakeRecoverPanForm(Host& host, QWidget* parent);      // TForm13
DialogForm* MakeChangeChannelForm(Host& host, QWidget* parent);   // TForm14
DialogForm* MakeNodeStatisticForm(Host& host, QWidget* parent);   // TForm15

}  // namespace shelvane

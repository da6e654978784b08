// The parameter dialogs of the operations (all but Refresh Tag): each built
// with its caption, size, place, fields and initial texts, and its OK wired to
// the dialog's OK sequence.
#pragma once

#include "link/context.h"
#include "ui/qt/dialog_form.h"

namespace shelvane {

DialogForm* MakeGatewaySettingForm(Context& ctx, QWidget* parent);  // TForm2
DialogForm* MakeNodeSettingForm(Context& ctx, QWidget* parent);     // TForm3
DialogForm* MakeImmigrateNodeForm(Context& ctx, QWidget* parent);   // TForm4
DialogForm* MakeCustomizedDataForm(Context& ctx, QWidget* parent);  // TForm6
DialogForm* MakeRemoveGatewayForm(Context& ctx, QWidget* parent);   // TForm8
DialogForm* MakeRemoveNodeForm(Context& ctx, QWidget* parent);      // TForm9
DialogForm* MakeNodeTblForm(Context& ctx, QWidget* parent);         // TForm10
DialogForm* MakePurgeDataForm(Context& ctx, QWidget* parent);       // TForm11
DialogForm* MakeRecoverPanForm(Context& ctx, QWidget* parent);      // TForm13
DialogForm* MakeChangeChannelForm(Context& ctx, QWidget* parent);   // TForm14
DialogForm* MakeNodeStatisticForm(Context& ctx, QWidget* parent);   // TForm15

}  // namespace shelvane

// The OK buttons of the operation dialogs, without widgets: each reads its
// dialog's field texts in order, refuses a bad field with "Error Input!",
// calls its operation and tells the operator the outcome.
#pragma once

#include <functional>
#include <string>

#include "link/context.h"

namespace shelvane {

// Hides the dialog. An OK function calls it (when given) at the exact point of
// its sequence where the dialog hides, and then returns true; the GUI passes
// the window's hide, the headless runner may pass nothing and use the result.
using HideDialog = std::function<void()>;

// Field texts of each dialog, with their initial texts.

struct GatewaySettingFields {
  std::string gateway_id = "1";
  std::string pan_id = "1";
  std::string channel = "80";
  std::string usb_id = "CC01";
  bool second_usb_ticked = false;
  std::string second_usb_id = "CC02";
};

struct RemoveGatewayFields {
  std::string gateway_id = "1";
};

// "Screen Size" is a combo box whose items are kScreenSizeItems. The GUI
// passes the selected item's index, or -1 when the operator has typed a text;
// with an index outside 0..3 the text is matched against the items, and a
// text that matches none is refused with "Error Input!".
inline constexpr const char* kScreenSizeItems[] = {"2.1", "2.9", "4.2", "7.9"};

struct NodeSettingFields {
  std::string ieee_addr = "aabbccddeeff0001";
  std::string number = "1";
  int screen_index = 1;
  std::string screen_text = "2.9";
  std::string gateway_id = "1";
};

struct RemoveNodeFields {
  std::string gateway_id = "1";
  std::string node_id = "1";
  std::string number = "1";
};

struct ImmigrateNodeFields {
  std::string from_gateway_id;
  std::string node_id;
  std::string to_gateway_id;
};

struct CustomizedDataFields {
  std::string gateway_id = "1";
  std::string node_id = "1";
  std::string number = "1";
  std::string data = "12345";
  bool broadcast = false;
};

struct PurgeDataFields {
  std::string gateway_id = "1";
  std::string node_id = "1";
};

// The field is labelled "PAN ID" but holds the gateway ID to list.
struct NodeTblFields {
  std::string pan_id = "1";
};

struct ChangeChannelFields {
  std::string gateway_id = "1";
  std::string channel;
};

struct NodeStatisticFields {
  std::string gateway_id = "1";
};

struct RecoverPanFields {
  std::string pan_id = "1";  // "Recover Pan ID": matched against gw_id
  std::string usb_id = "CC01";
};

// The text shown for any refused field.
inline constexpr const char* kErrorInputText = "Error Input!";

// Each returns true when the dialog is to hide (after calling `hide`).
bool GatewaySettingOk(Context& ctx, const GatewaySettingFields& fields,
                      const HideDialog& hide = {});
bool RemoveGatewayOk(Context& ctx, const RemoveGatewayFields& fields, const HideDialog& hide = {});
bool NodeSettingOk(Context& ctx, const NodeSettingFields& fields, const HideDialog& hide = {});
bool RemoveNodeOk(Context& ctx, const RemoveNodeFields& fields, const HideDialog& hide = {});
bool ImmigrateNodeOk(Context& ctx, const ImmigrateNodeFields& fields, const HideDialog& hide = {});
bool CustomizedDataOk(Context& ctx, const CustomizedDataFields& fields,
                      const HideDialog& hide = {});
bool PurgeDataOk(Context& ctx, const PurgeDataFields& fields, const HideDialog& hide = {});
// Never hides: the listing dialog closes only by Cancel.
bool NodeTblOk(Context& ctx, const NodeTblFields& fields, const HideDialog& hide = {});
bool ChangeChannelOk(Context& ctx, const ChangeChannelFields& fields, const HideDialog& hide = {});
bool NodeStatisticOk(Context& ctx, const NodeStatisticFields& fields, const HideDialog& hide = {});
// Moves the gateway to the dongle of the new USB ID and starts the restore of
// its PAN. When the recover command cannot be placed, the operator is told
// DoesNotAnswerText (the dialog has already hidden by then).
bool RecoverPanOk(Context& ctx, const RecoverPanFields& fields, const HideDialog& hide = {});

}  // namespace shelvane

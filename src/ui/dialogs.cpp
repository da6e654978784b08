// The OK sequences of the operation dialogs.
#include "ui/dialogs.h"

#include <memory>
#include <optional>
#include <string_view>

#include "link/mailbox.h"
#include "link/senders.h"
#include "operations/gateway_operations.h"
#include "operations/listings.h"
#include "operations/node_operations.h"
#include "operations/recover_pan.h"
#include "operations/tag_content_operations.h"
#include "registry/network_changes.h"
#include "registry/pan_snapshot.h"
#include "ui/field_reading.h"

namespace shelvane {
namespace {

// Carries an operator's OK from the field texts of a dialog to an operation, and the operation's
// status back to the dialog. Texts are converted first and the main operation is called last, so a
// refused field stops the sequence before it; the standby dongle is the one thing stored on the
// way. The helpers here give the common endings: a message and false to keep the dialog open, or
// the hide callback and true. The functions keep no state of their own and reach the registry and
// the log through the context.
bool RefuseInput(Context& ctx) {
  ctx.log.ShowMessage(kErrorInputText);
  return false;
}

// Calling an empty std::function would throw, so a caller that passes no callback is served by the
// test; the result is true either way.
bool Hide(const HideDialog& hide) {
  if (hide) hide();
  return true;
}

// The message of a success, then the dialog hides.
bool ShowAndHide(Context& ctx, std::string_view text, const HideDialog& hide) {
  ctx.log.ShowMessage(text);
  return Hide(hide);
}

// " Success!" and hide, or " Error!" and stay.
bool SuccessOrError(Context& ctx, int status, const HideDialog& hide) {
  if (status == kStatusOk) return ShowAndHide(ctx, " Success!", hide);
  ctx.log.ShowMessage(" Error!");
  return false;
}

// Gives the position in kScreenSizeItems as the screen type. An index in range wins and the text
// is then not looked at: index 1 gives 1. With index -1 the text must equal an item exactly, so
// "4.2" gives 2 while "4.20" gives nothing and the caller refuses the input.
std::optional<uint8_t> ScreenTypeOf(const NodeSettingFields& fields) {
  constexpr int kItems = static_cast<int>(std::size(kScreenSizeItems));
  if (fields.screen_index >= 0 && fields.screen_index < kItems) {
    return static_cast<uint8_t>(fields.screen_index);
  }
  for (int i = 0; i < kItems; ++i) {
    if (fields.screen_text == kScreenSizeItems[i]) return static_cast<uint8_t>(i);
  }
  return std::nullopt;
}

}  // namespace

// The second USB ID is read only when its box is ticked, so bad text in an unticked field does no
// harm. Both USB IDs are tested before the standby dongle is set. When AddGateway fails, the
// dialog stays open and no message is added here.
bool GatewaySettingOk(Context& ctx, const GatewaySettingFields& fields, const HideDialog& hide) {
  const std::optional<uint16_t> usb_id = UsbIdFromText(fields.usb_id);
  if (!usb_id) return RefuseInput(ctx);
  if (fields.second_usb_ticked) {
    const std::optional<uint16_t> second = UsbIdFromText(fields.second_usb_id);
    if (!second) return RefuseInput(ctx);
    // Stored at once, whatever the later fields and AddGateway give.
    SetStandbyDongle(ctx.registry, ctx.events, *second);
  }
  const auto read = ReadIntegers(fields.gateway_id, fields.pan_id, fields.channel);
  if (!read) return RefuseInput(ctx);
  const auto& [gateway_id, pan_id, channel] = *read;
  if (AddGateway(ctx, GatewayId{Cut16(gateway_id)}, PanId{Cut16(pan_id)}, Cut8(channel),
                 UsbId{*usb_id}) != kStatusOk) {
    return false;
  }
  return ShowAndHide(ctx, "Add Gateway Success!", hide);
}

bool RemoveGatewayOk(Context& ctx, const RemoveGatewayFields& fields, const HideDialog& hide) {
  const IntReading gateway_id = ReadInteger(fields.gateway_id);
  if (!gateway_id.valid) return RefuseInput(ctx);
  if (RemoveGateway(ctx, Cut16(gateway_id)) != kStatusOk) return false;
  return ShowAndHide(ctx, "Remove Gateway Success!", hide);
}

// The address, the screen type and the numbers must all be accepted before AddNodes runs, so a
// refused field adds no node. Unlike the endings in SuccessOrError, a failure here has its own
// text.
bool NodeSettingOk(Context& ctx, const NodeSettingFields& fields, const HideDialog& hide) {
  std::optional<IeeeAddr> ieee_addr = IeeeAddrFromText(fields.ieee_addr);
  if (!ieee_addr) return RefuseInput(ctx);
  const std::optional<uint8_t> screen_type = ScreenTypeOf(fields);
  if (!screen_type) return RefuseInput(ctx);
  const auto read = ReadIntegers(fields.number, fields.gateway_id);
  if (!read) return RefuseInput(ctx);
  const auto& [number, gateway_id] = *read;
  if (AddNodes(ctx, Cut16(gateway_id), *ieee_addr, Whole32(number), *screen_type) != kStatusOk) {
    ctx.log.ShowMessage("Add Node Error!");
    return false;
  }
  // This dialog hides before its message.
  Hide(hide);
  ctx.log.SelectLastLine(Pane::kInteraction);
  ctx.log.ShowMessage("Adding Node sucess!");
  return true;
}

bool RemoveNodeOk(Context& ctx, const RemoveNodeFields& fields, const HideDialog& hide) {
  const auto read = ReadIntegers(fields.gateway_id, fields.node_id, fields.number);
  if (!read) return RefuseInput(ctx);
  const auto& [gateway_id, node_id, number] = *read;
  return SuccessOrError(ctx, RemoveNodes(ctx, Cut16(gateway_id), Cut16(node_id), Whole32(number)),
                        hide);
}

bool ImmigrateNodeOk(Context& ctx, const ImmigrateNodeFields& fields, const HideDialog& hide) {
  const auto read = ReadIntegers(fields.from_gateway_id, fields.node_id, fields.to_gateway_id);
  if (!read) return RefuseInput(ctx);
  const auto& [from_gateway_id, node_id, to_gateway_id] = *read;
  return SuccessOrError(
      ctx, ImmigrateNode(ctx, Cut16(from_gateway_id), Cut16(node_id), Cut16(to_gateway_id)), hide);
}

// The data text is tested before the numbers. The length must be taken before the bytes move into
// the shared buffer, since the vector they leave can no longer be relied on for its size.
bool CustomizedDataOk(Context& ctx, const CustomizedDataFields& fields, const HideDialog& hide) {
  std::optional<std::vector<uint8_t>> bytes = DataFromText(fields.data);
  if (!bytes) return RefuseInput(ctx);
  const auto read = ReadIntegers(fields.gateway_id, fields.node_id, fields.number);
  if (!read) return RefuseInput(ctx);
  const auto& [gateway_id, node_id, number] = *read;
  const bool broadcast = fields.broadcast;
  // DataFromText keeps the text within 65535 bytes, so the length fits.
  const auto length = static_cast<uint16_t>(bytes->size());
  // A new buffer for every OK: the nodes of the batch keep referring to it.
  const CustomData data = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
  if (SendCustomData(ctx, Cut16(gateway_id), Cut16(node_id), Whole32(number), data, length,
                     broadcast) != kStatusOk) {
    return false;
  }
  return ShowAndHide(ctx, "Customized data Loading_gateway Success!", hide);
}

bool PurgeDataOk(Context& ctx, const PurgeDataFields& fields, const HideDialog& hide) {
  const auto read = ReadIntegers(fields.gateway_id, fields.node_id);
  if (!read) return RefuseInput(ctx);
  const auto& [gateway_id, node_id] = *read;
  return SuccessOrError(ctx, PurgeNodeData(ctx, Cut16(gateway_id), Cut16(node_id)), hide);
}

// Here false does not mean failure: it is returned after a listing too, so that the dialog stays
// open for the next one. The last line is selected after ListNodeTable, so lines the listing adds
// to the table pane are already there.
bool NodeTblOk(Context& ctx, const NodeTblFields& fields, const HideDialog& /*hide*/) {
  const IntReading gateway_id = ReadInteger(fields.pan_id);
  if (!gateway_id.valid) return RefuseInput(ctx);
  ListNodeTable(ctx, Cut16(gateway_id));
  ctx.log.SelectLastLine(Pane::kTable);
  return false;
}

bool ChangeChannelOk(Context& ctx, const ChangeChannelFields& fields, const HideDialog& hide) {
  // Both fields are read before either is tested.
  const IntReading channel = ReadInteger(fields.channel);
  const IntReading gateway_id = ReadInteger(fields.gateway_id);
  if (!channel.valid || !gateway_id.valid) return RefuseInput(ctx);
  // A success is shown only by the dialog hiding; a failure leaves it open, with no message added
  // here.
  if (ChangeChannel(ctx, GatewayId{Cut8(gateway_id)}, Cut8(channel)) != kStatusOk) return false;
  return Hide(hide);
}

bool NodeStatisticOk(Context& ctx, const NodeStatisticFields& fields, const HideDialog& hide) {
  const IntReading gateway_id = ReadInteger(fields.gateway_id);
  if (!gateway_id.valid) return RefuseInput(ctx);
  if (RequestNodeStatistic(ctx, Cut8(gateway_id)) != kStatusOk) return false;
  return Hide(hide);
}

// The gateway is looked up before the USB ID is read, so with an unknown gateway and a bad USB ID
// the operator sees the message about the gateway, not the one about the input.
bool RecoverPanOk(Context& ctx, const RecoverPanFields& fields, const HideDialog& hide) {
  const IntReading wanted = ReadInteger(fields.pan_id);
  if (!wanted.valid) return RefuseInput(ctx);
  // Compared as whole numbers: a value outside 0..65535 matches no gateway.
  GatewayEntry* gateway = nullptr;
  for (const auto& entry : ctx.registry.gateway_tbl) {
    if (entry->gw_id == wanted.value) {
      // Only a plain pointer is taken while the table keeps the entry. The entry must stay in the
      // table through RecoverPan, because its text may be needed afterwards.
      gateway = entry.get();
      break;
    }
  }
  if (gateway == nullptr) {
    ctx.log.ShowMessage("Can't find a gateway, ID = 0x" +
                        Hex4(static_cast<uint32_t>(Whole32(wanted))));
    return false;
  }
  const std::optional<uint16_t> usb_id = UsbIdFromText(fields.usb_id);
  if (!usb_id) return RefuseInput(ctx);
  // Hiding is handed to RecoverPan because it belongs in the middle of that operation. The lambda
  // refers to the caller's callback without copying it, so it must not be kept for use after this
  // function returns. The result is true even for kNotTaken, since the dialog is gone by then and
  // only the message remains to be shown.
  if (RecoverPan(ctx, *gateway, *usb_id, [&hide] { Hide(hide); }) == Recovery::kNotTaken) {
    ctx.log.ShowMessage(DoesNotAnswerText(*gateway));
  }
  return true;
}

}  // namespace shelvane

// The verb table: the operator's dialogs and buttons, the running of time, and
// the simulator's hooks.
#include "cli/verbs.h"

#include <optional>
#include <string>
#include <utility>

#include "cli/runner.h"
#include "cli/sim_verbs.h"
#include "cli/tag_content_verbs.h"
#include "operations/listings.h"
#include "ui/dialogs.h"
#include "ui/refresh_tag.h"

namespace shelvane {
namespace {

// Builds the table of script verbs once and answers lookups and the help text from it. Each entry
// joins a verb and its keys to a handler of one of three kinds: an operator action on the
// DialogScope, a step of the runner, or a simulator hook. Dialog entries come from lists of
// FieldKey, which serve twice: KeysOf turns them into the keys the table declares, and Fill uses
// them at run time to move a line's values into the fields before the dialog's OK function is
// called. State that must last from line to line lives in the scope, not in the handlers.
constexpr ValueKind kField = ValueKind::kField;
constexpr ValueKind kFlag = ValueKind::kFlag;
constexpr ValueKind kNumber = ValueKind::kNumber;
constexpr ValueKind kUsbId = ValueKind::kUsbId;

// A key of a dialog and the field it fills: a text field takes the text
// written, a check box is ticked by yes, and a few keys fill more than one
// field.
template <typename Fields>
struct FieldKey {
  std::string_view name;
  // The alternative held here decides the treatment in KeysOf and Fill. A further alternative
  // would land in the last branch of Fill, where std::get throws for anything but the function
  // pointer.
  std::variant<std::string Fields::*, bool Fields::*, void (*)(Fields&, const std::string&)> field;
};

// Fills the fields whose keys the line gives; the others take their texts
// from `initial` (a key that fills several fields keeps them as they are).
template <typename Fields>
void Fill(const ScriptLine& line, const std::vector<FieldKey<Fields>>& keys, const Fields& initial,
          Fields& fields) {
  // The loop runs over the dialog's keys, not the line's, so a field without a key in the list is
  // left untouched. RefreshTag depends on this to keep its picture and threshold.
  for (const FieldKey<Fields>& key : keys) {
    const std::optional<std::string> value = line.Get(key.name);
    if (const auto* text = std::get_if<std::string Fields::*>(&key.field)) {
      // Written even when the key is missing: a node given on one refresh-tag line is replaced by
      // the initial text on the next line that leaves it out.
      fields.*(*text) = value ? *value : initial.*(*text);
    } else if (const auto* ticked = std::get_if<bool Fields::*>(&key.field)) {
      // Only the exact text yes ticks the box; another value clears it, even where the box is
      // ticked initially.
      fields.*(*ticked) = value ? *value == "yes" : initial.*(*ticked);
    } else if (value) {
      std::get<void (*)(Fields&, const std::string&)>(key.field)(fields, *value);
    }
  }
}

// Derives the declared keys from the same list that Fill uses, in the same order. None is
// required, because Fill gives a missing key a defined result.
template <typename Fields>
std::vector<KeyEntry> KeysOf(const std::vector<FieldKey<Fields>>& keys) {
  std::vector<KeyEntry> entries;
  for (const FieldKey<Fields>& key : keys) {
    entries.push_back(
        {key.name, std::holds_alternative<bool Fields::*>(key.field) ? kFlag : kField, false});
  }
  return entries;
}

// A dialog filled from the line's keys, over the dialog's initial texts, and
// its OK pressed.
template <typename Fields>
VerbEntry Dialog(std::string_view verb, std::vector<FieldKey<Fields>> keys,
                 bool (*ok)(Context&, const Fields&, const HideDialog&), std::string_view help) {
  // Made before the lambda takes keys by move; built afterwards, the entries would come from an
  // emptied list.
  std::vector<KeyEntry> entries = KeysOf(keys);
  return {verb, std::move(entries), help,
          OperatorVerb([keys = std::move(keys), ok](DialogScope& scope, const ScriptLine& line) {
            // Both are new for each line, so nothing typed by one line reaches the next.
            // RefreshTag differs here: it fills a state that lasts.
            const Fields initial;
            Fields fields;
            Fill(line, keys, initial, fields);
            // The result is dropped, since an OperatorVerb returns nothing and a refused dialog
            // does not make the script line itself fail.
            ok(scope.ctx, fields, {});
          })};
}

// A main-window button, or a verb of its own with `keys`.
VerbEntry Operator(std::string_view verb, std::vector<KeyEntry> keys, std::string_view help,
                   void (*run)(DialogScope&, const ScriptLine&)) {
  // Takes a plain function pointer, so a lambda passed here cannot capture; whatever it acts on
  // has to come through the DialogScope.
  return {verb, std::move(keys), help, OperatorVerb(run)};
}

// The fields of Refresh Tag that each line fills afresh; the picture and the
// threshold stay from line to line.
const std::vector<FieldKey<RefreshTagState>>& RefreshTagKeys() {
  // One list for the table entry and for RefreshTag, so the keys a line may give and the fields
  // that are filled cannot drift apart.
  static const std::vector<FieldKey<RefreshTagState>> keys = {
      {"gateway", &RefreshTagState::gateway_id}, {"node", &RefreshTagState::node_id},
      {"number", &RefreshTagState::number},      {"image", &RefreshTagState::image_id},
      {"delay", &RefreshTagState::delay},        {"all", &RefreshTagState::all},
  };
  return keys;
}

void RefreshTag(DialogScope& scope, const ScriptLine& line) {
  // The target is the lasting state, and the temporary supplies initial texts for the listed
  // fields alone.
  Fill(line, RefreshTagKeys(), RefreshTagState(), scope.refresh_tag);
  RefreshTagOk(scope.ctx, scope.refresh_tag);
}

void Threshold(DialogScope& scope, const ScriptLine& line) {
  // The track bar cannot leave its range; a larger number is its end.
  const unsigned long position = std::stoul(line.Get("value").value_or("0"));
  // Compared before narrowing to int: 300 becomes kThresholdMax, and so does 3000000000, which a
  // cast made first would turn into a negative position.
  ThresholdChanged(scope.ctx, scope.refresh_tag,
                   position > static_cast<unsigned long>(kThresholdMax)
                       ? kThresholdMax
                       : static_cast<int>(position));
}

// The selection follows the listing, so that it lands on the last line the pane has once the table
// is written.
void ShowPan(DialogScope& scope, const ScriptLine& /*line*/) {
  ListGatewayTable(scope.ctx);
  scope.ctx.log.SelectLastLine(Pane::kTable);
}

void AddingNodeTable(DialogScope& scope, const ScriptLine& /*line*/) {
  ListAddingNodeTable(scope.ctx);
  scope.ctx.log.SelectLastLine(Pane::kTable);
}

// One key stands for two controls, the check box and its text. Fill calls this only when the line
// gives the key, so without it both keep their values.
void SecondUsbId(GatewaySettingFields& fields, const std::string& text) {
  fields.second_usb_ticked = true;
  fields.second_usb_id = text;
}

// Sets index and text together, so that no earlier list choice stays beside a typed screen.
void TypedScreen(NodeSettingFields& fields, const std::string& text) {
  fields.screen_index = -1;  // typed into the combo box
  fields.screen_text = text;
}

// Adapts the runner's member function to the plain pointer type RunnerVerb; the runner's reason
// for a refusal passes through in error.
bool OpenPicture(ScriptRunner& runner, const ScriptLine& line, std::string& error) {
  return runner.OpenPicture(line, error);
}

// Time passing has no failure to report, so error stays untouched and the result is true. A line
// without ms runs for 0 ms.
bool RunFor(ScriptRunner& runner, const ScriptLine& line, std::string& /*error*/) {
  runner.Run(static_cast<uint32_t>(std::stoul(line.Get("ms").value_or("0"))));
  return true;
}

using Gs = GatewaySettingFields;
using Ns = NodeSettingFields;
using Rn = RemoveNodeFields;
using In = ImmigrateNodeFields;
using Cd = CustomizedDataFields;

// The order of the push_back calls is the order of the help. FindVerb stops at the first match, so
// a verb entered twice would be reached only through its earlier entry.
std::vector<VerbEntry> MakeVerbs() {
  std::vector<VerbEntry> verbs;
  verbs.push_back(Dialog<Gs>("add-gateway",
                             {{"gateway", &Gs::gateway_id},
                              {"pan", &Gs::pan_id},
                              {"channel", &Gs::channel},
                              {"usb", &Gs::usb_id},
                              {"second", &SecondUsbId}},
                             GatewaySettingOk,
                             "fills \"Gateway Setting\"; second= ticks \"Second USB ID\""));
  verbs.push_back(Dialog<RemoveGatewayFields>("remove-gateway",
                                              {{"gateway", &RemoveGatewayFields::gateway_id}},
                                              RemoveGatewayOk, "fills \"Remove Gateway\""));
  // screen= goes through TypedScreen rather than straight to a text member, because the list index
  // has to change with it.
  verbs.push_back(Dialog<Ns>("add-node",
                             {{"ieee", &Ns::ieee_addr},
                              {"number", &Ns::number},
                              {"screen", &TypedScreen},
                              {"gateway", &Ns::gateway_id}},
                             NodeSettingOk,
                             "fills \"Node Setting\"; screen= is typed into \"Screen Size\""));
  verbs.push_back(
      Dialog<Rn>("remove-node",
                 {{"gateway", &Rn::gateway_id}, {"node", &Rn::node_id}, {"number", &Rn::number}},
                 RemoveNodeOk, "fills \"Remove Node\""));
  verbs.push_back(Dialog<In>(
      "immigrate-node",
      {{"from", &In::from_gateway_id}, {"node", &In::node_id}, {"to", &In::to_gateway_id}},
      ImmigrateNodeOk, "fills \"Immigrate Node\""));
  // A runner step rather than an operator action: it needs the ScriptRunner and can reject the
  // line with a reason, which an OperatorVerb has no way to return.
  verbs.push_back({"open-picture",
                   {{"file", kField, true}},
                   "presses \"Open File...\" in \"Refresh Tag\" and picks that file",
                   RunnerVerb(OpenPicture)});
  // Required and declared as a number because Threshold hands the text to std::stoul, which throws
  // when it finds no digits.
  verbs.push_back(Operator("threshold", {{"value", kNumber, true}},
                           "moves the track bar to that position (held to 10..250)", Threshold));
  // Not made with Dialog, whose handler starts from new fields on each line; this one must see the
  // threshold set by earlier lines.
  verbs.push_back(Operator("refresh-tag", KeysOf(RefreshTagKeys()),
                           "fills \"Refresh Tag\"; the picture and threshold stay", RefreshTag));
  verbs.push_back(Dialog<Cd>("send-data",
                             {{"data", &Cd::data},
                              {"gateway", &Cd::gateway_id},
                              {"node", &Cd::node_id},
                              {"number", &Cd::number},
                              {"broadcast", &Cd::broadcast}},
                             CustomizedDataOk, "fills \"Customized Data\""));
  verbs.push_back(Dialog<PurgeDataFields>(
      "purge-data",
      {{"gateway", &PurgeDataFields::gateway_id}, {"node", &PurgeDataFields::node_id}}, PurgeDataOk,
      "fills \"Purge Data\""));
  verbs.push_back(Dialog<NodeTblFields>("node-table", {{"pan", &NodeTblFields::pan_id}}, NodeTblOk,
                                        "fills \"NODE Tbl\" (its \"PAN ID\" is a gateway ID)"));
  verbs.push_back(Dialog<ChangeChannelFields>(
      "change-channel",
      {{"gateway", &ChangeChannelFields::gateway_id}, {"channel", &ChangeChannelFields::channel}},
      ChangeChannelOk, "fills \"Change Channel\""));
  verbs.push_back(Dialog<NodeStatisticFields>("node-statistic",
                                              {{"gateway", &NodeStatisticFields::gateway_id}},
                                              NodeStatisticOk, "fills \"Node Statistic\""));
  verbs.push_back(Dialog<RecoverPanFields>(
      "recover-pan", {{"pan", &RecoverPanFields::pan_id}, {"usb", &RecoverPanFields::usb_id}},
      RecoverPanOk, "fills \"Recover Pan Info\""));
  verbs.push_back(Operator("show-pan", {}, "presses \"Show PAN\"", ShowPan));
  verbs.push_back(Operator("adding-node-table", {}, "presses \"ADD NODE Tbl\"", AddingNodeTable));
  // Changes only the registry's flag, with no dialog and no command sent from here; manual-channel
  // sets the same flag back to 0.
  verbs.push_back(
      Operator("auto-channel", {}, "presses \"Auto  Channel\"",
               [](DialogScope& scope, const ScriptLine&) { scope.ctx.registry.auto_channel = 1; }));
  verbs.push_back(
      Operator("manual-channel", {}, "presses \"Manual \"",
               [](DialogScope& scope, const ScriptLine&) { scope.ctx.registry.auto_channel = 0; }));
  // Each tag its own content, collected line by line and sent in one batch.
  verbs.push_back(Operator("picture-tag",
                           {{"file", kField, true},
                            {"gateway", kField, false},
                            {"node", kField, false},
                            {"dither", kField, false},
                            {"fit", kField, false}},
                           "makes the picture for that node's screen, kept for deliver",
                           [](DialogScope& scope, const ScriptLine& line) {
                             // The collector belongs to the scope, not to this lambda, because its
                             // frames have to outlast the line until deliver.
                             scope.tag_content.PictureTag(scope.ctx, line);
                           }));
  // The table requires only the template. A line whose node cannot be resolved passes the key
  // check and is answered with a message box.
  verbs.push_back(Operator("label-tag",
                           {{"template", kField, true},
                            {"fields", kField, false},
                            {"gateway", kField, false},
                            {"node", kField, false}},
                           "draws the label template for that node's screen, kept for deliver",
                           [](DialogScope& scope, const ScriptLine& line) {
                             scope.tag_content.LabelTag(scope.ctx, line);
                           }));
  // Works on what earlier picture-tag and label-tag lines left in the scope's collector, so it has
  // to follow them in a script. Its own line gives no node, just the delay.
  verbs.push_back(Operator("deliver", {{"delay", kField, false}},
                           "sends every kept frame to its node, one batch per gateway",
                           [](DialogScope& scope, const ScriptLine& line) {
                             scope.tag_content.Deliver(scope.ctx, line);
                           }));
  verbs.push_back({"run",
                   {{"ms", kNumber, true}},
                   "lets the program run that long, a poll cycle every 20 ms",
                   RunnerVerb(RunFor)});
  // The simulator's hooks. A missing usb= means the primary dongle CC01.
  const auto sim = [&verbs](std::string_view verb, std::vector<KeyEntry> keys,
                            std::string_view help, SimulatorVerb run) {
    // Passing run as a SimulatorVerb selects the variant alternative that IsSimulatorVerb tests
    // for. A hook entered as another handler kind would not count as a simulator verb.
    verbs.push_back({verb, std::move(keys), help, run});
  };
  // Attaching and detaching must name the dongle, so usb= is required for both and neither goes
  // through OnDongle.
  sim("sim-attach", {{"usb", kUsbId, true}}, "plugs in a new dongle, or the unplugged one again",
      SimAttach);
  sim("sim-detach", {{"usb", kUsbId, true}}, "unplugs the dongle", SimDetach);
  sim("sim-report-usb-id", {{"usb", kUsbId, false}, {"as", kUsbId, true}},
      "the dongle shows another USB ID", OnDongle<SimReportUsbId>);
  sim("sim-refuse-parameters", {{"usb", kUsbId, false}, {"count", kNumber, true}},
      "refuses the next count parameter commands", OnDongle<SimRefuseParameters>);
  // The refusal lasts until a line with on=no, unlike sim-refuse-parameters, which is limited by a
  // count.
  sim("sim-refuse",
      {{"usb", kUsbId, false}, {"command", ValueKind::kParameter, true}, {"on", kFlag, false}},
      "refuses every pan, gw or channel command, or stops with on=no", OnDongle<SimRefuse>);
  sim("sim-fail-deliveries", {{"usb", kUsbId, false}, {"count", kNumber, true}},
      "the next count deliveries fail", OnDongle<SimFailDeliveries>);
  sim("sim-fail-node", {{"usb", kUsbId, false}, {"node", kNumber, true}, {"count", kNumber, true}},
      "the next count deliveries to that node fail", OnDongle<SimFailNode>);
  sim("sim-failure-rate", {{"usb", kUsbId, false}, {"percent", kNumber, true}},
      "each delivery fails with that chance", OnDongle<SimFailureRate>);
  sim("sim-inject", {{"usb", kUsbId, false}, {"report", ValueKind::kBytes, true}},
      "places a report frame in the upstream ring", OnDongle<SimInject>);
  // The two directions are separate optional flags, so a line can name one and leave the other
  // out.
  sim("sim-stall",
      {{"usb", kUsbId, false}, {"upstream", kFlag, false}, {"downstream", kFlag, false}},
      "the firmware stops (or resumes) producing reports or consuming commands",
      OnDongle<SimStall>);
  sim("sim-node-data", {{"usb", kUsbId, false}, {"period", kNumber, true}},
      "every period ms a tag reports its battery and its clock", OnDongle<SimNodeData>);
  sim("sim-node-statistic",
      {{"usb", kUsbId, false}, {"node", kNumber, true}, {"value", kNumber, true}},
      "sets the statistic that the gateway reports for a node", OnDongle<SimNodeStatistic>);
  // Registered without OnDongle: here a missing usb= means all dongles, not the primary one.
  sim("sim-add-tag",
      {{"ieee", ValueKind::kIeee, true}, {"screen", kNumber, false}, {"usb", kUsbId, false}},
      "a tag in range of that dongle, or of all dongles", SimAddTag);
  sim("sim-out-of-range", {{"ieee", ValueKind::kIeee, true}, {"usb", kUsbId, false}},
      "the tag leaves the dongle's range", SimOutOfRange);
  return verbs;
}

}  // namespace

// Compares names exactly and returns null for a key the verb does not take. The pointer leads into
// this entry's own vector, so it is valid only as long as the entry and its keys stay unchanged.
const KeyEntry* VerbEntry::Key(std::string_view name) const {
  for (const KeyEntry& key : keys) {
    if (key.name == name) return &key;
  }
  return nullptr;
}

// Built on the first call and never changed afterwards, so the span, and pointers that FindVerb
// takes from it, stay valid while the program runs.
std::span<const VerbEntry> AllVerbs() {
  static const std::vector<VerbEntry> verbs = MakeVerbs();
  return verbs;
}

// A linear search for the exact text. The loop variable must stay a reference, as the address
// returned has to be that of the table's entry and not of a copy.
const VerbEntry* FindVerb(std::string_view verb) {
  for (const VerbEntry& entry : AllVerbs()) {
    if (entry.verb == verb) return &entry;
  }
  return nullptr;
}

// An empty verb gets its own wording, since the general text would end with nothing after "unknown
// verb".
std::string UnknownVerbText(std::string_view verb) {
  if (verb.empty()) return "a line without a verb";
  return "unknown verb " + std::string(verb);
}

// Decided by the handler's type, not by the sim- prefix. An unknown verb also gives false, so
// callers that must tell the two apart need FindVerb.
bool IsSimulatorVerb(std::string_view verb) {
  const VerbEntry* entry = FindVerb(verb);
  return entry != nullptr && std::holds_alternative<SimulatorVerb>(entry->run);
}

std::string VerbsHelp() {
  std::string help = "\nScript verbs (KEY=VALUE after the verb; [KEY] may be left out):\n";
  for (const VerbEntry& entry : AllVerbs()) {
    help += "  " + std::string(entry.verb);
    for (const KeyEntry& key : entry.keys) {
      const std::string word = std::string(key.name) + "=";
      // Brackets mark the optional keys: sim-refuse is listed as "sim-refuse [usb=] command=
      // [on=]".
      help += key.required ? " " + word : " [" + word + "]";
    }
    help += "\n      " + std::string(entry.help) + "\n";
  }
  return help;
}

}  // namespace shelvane

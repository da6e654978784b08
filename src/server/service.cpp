// The transport-neutral service: field checks, jobs, the published state and
// the event stream.
#include "server/service.h"

#include <chrono>
#include <ctime>
#include <map>

#include "base/sha256.h"
#include "base/status.h"
#include "operations/gateway_operations.h"
#include "operations/node_operations.h"
#include "operations/tag_content_operations.h"
#include "picture/label_template.h"
#include "server/field_check.h"
#include "server/local_host.h"
#include "server/tag_frames.h"
#include "ui/dialogs.h"

namespace shelvane {
namespace {

// Answers reads from the last published snapshot and turns changes to the network into jobs for
// the host thread. A request's fields are checked on the caller's thread; Queue then records a
// job, posts its action and answers 202 with the job's path, without waiting for the outcome. When
// a step of the host thread ends, AfterStep tells the collected network events to the event stream
// and the jobs, and publishes a new snapshot if something may have changed. Tag records are
// reached by pointers into a snapshot, so whoever uses one must hold that snapshot.
const char* PaneName(Pane pane) {
  switch (pane) {
    case Pane::kInteraction:
      return "interaction";
    case Pane::kLowPower:
      return "low-power";
    case Pane::kTable:
      return "table";
    case Pane::kPanStatus:
      return "status";
  }
  return "interaction";
}

// The last return stands for GatewayFailedOver. Tell calls this only for gateway events, so a new
// kind of gateway event needs a line here as well, or it is reported as "failed over".
const char* GatewayChange(const NetworkEvent& event) {
  if (std::holds_alternative<GatewayAdded>(event)) return "added";
  if (std::holds_alternative<GatewayRemoved>(event)) return "removed";
  if (std::holds_alternative<ChannelChanged>(event)) return "channel";
  if (std::holds_alternative<GatewayLost>(event)) return "lost";
  if (std::holds_alternative<GatewayRecovered>(event)) return "recovered";
  return "failed over";
}

// The tag's own name and product fields, which a label's fields override.
LabelFields ShopFields(const TagRecord& tag) {
  LabelFields fields;
  if (!tag.name.empty()) fields["name"] = tag.name;
  // Runs after the tag's own name was set, so a product field called "name" replaces it. Values
  // that are not strings are left out.
  for (const auto& [key, value] : tag.fields.items()) {
    if (value.is_string()) fields[key] = value.get<std::string>();
  }
  return fields;
}

// The tag that the IEEE text of a request names, or null.
const TagRecord* TagNamed(const NetworkSnapshot& snapshot, std::string_view ieee_text) {
  const std::optional<IeeeAddr> ieee = ParseIeee(ieee_text);
  // A text that is no address and an address that is not in the network both give null, so the
  // callers answer both alike. The pointer lives only as long as the snapshot.
  return ieee ? snapshot.FindTag(*ieee) : nullptr;
}

ServiceAnswer NoSuchTag() {
  return ServiceAnswer::Error(404, "no such tag");
}

TagFrame FrameFor(const TagRecord& tag, SharedBytes frame) {
  return TagFrame{tag.ieee, tag.gw_id, tag.node_id, tag.screen_type, std::move(frame)};
}

// Cuts to whole seconds: 1700000000999 gives "2023-11-14T22:13:20Z".
std::string IsoOf(WallMs ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
#ifdef _WIN32
  // The Windows function takes the result first, the POSIX one takes it last.
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// What the inventory knows of a tag beyond its place in the tables.
void FillFromInventory(const InventoryState& known, const TagState& state, WallMs now,
                       TagRecord& tag) {
  tag.name = state.label_name;
  tag.fields = nlohmann::json::object();
  for (const auto& [key, value] : state.product) tag.fields[key] = value;
  tag.battery_mv = state.battery_mv;
  // A time of 0 means the tag was never heard, and last_seen then stays empty instead of naming a
  // day in 1970.
  if (state.last_seen_ms != 0) tag.last_seen = IsoOf(state.last_seen_ms);
  const TagHealth health = known.Health(state, now);
  if (health.silent) tag.health.emplace_back("silent");
  if (health.low_battery) tag.health.emplace_back("low battery");
  if (health.update_failed) tag.health.emplace_back("update failed");
  if (health.given_up) tag.health.emplace_back("given up");
  // Without an update on record `content` stays unset, which sets "nothing was ever sent" apart
  // from the other states.
  if (state.update != UpdateState::kNone) {
    TagContentRecord content;
    content.state = UpdateStateText(state.update);
    content.retries = state.update_retries;
    content.updated = IsoOf(state.update_ms);
    if (state.shown) content.sha256 = Sha256Hex(state.shown_sha256);
    tag.content = std::move(content);
  }
  // Custom data is not kept as a frame: TagPicture unpacks shown_frame as pixels, and SendFrames
  // compares new frames with it.
  if (state.shown && state.shown_kind == ContentKind::kImage) tag.shown_frame = state.shown;
}

ServiceAnswer Refused(const FieldCheck& check) {
  return ServiceAnswer::Error(422, kErrorInputText, check.refused());
}

}  // namespace

// Builds every refusal of the service. The "field" member is there only when one input is to
// blame, so a client can mark that input; without it the text speaks for the whole request.
ServiceAnswer ServiceAnswer::Error(int status, std::string error, std::string field) {
  ServiceAnswer answer;
  answer.status = status;
  answer.body = {{"error", std::move(error)}};
  if (!field.empty()) answer.body["field"] = std::move(field);
  return answer;
}

// The network events of a step, told to the event stream and the jobs once
// the step has ended (after the store has committed them), and the snapshot
// that readers see, built from the registry and the tag inventory.
struct Service::Impl final : NetworkEvents {
  explicit Impl(Service& service) : service(service) {}

  // Only collects. AfterStep tells the events once the step has ended, and `dirty` makes it
  // publish a snapshot even for an event that leaves the gateway tables as they were, such as a
  // delivery.
  void Publish(const NetworkEvent& event) override {
    pending.push_back(event);
    dirty = true;
  }
  void OnLine(Pane pane, std::string_view text, bool message);
  void AfterStep(Context& ctx, bool action);
  void Tell(const NetworkEvent& event);
  void TagResult(const IeeeAddr& ieee, const std::string& result);

  Service& service;
  // Host thread only.
  std::vector<NetworkEvent> pending;
  // The last presence result for each PAN, kept by PAN id because the status line names nothing
  // else. A PAN that is not in the map has not been tested yet.
  std::map<uint16_t, bool> present_by_pan;
  // Starts true so that the first step publishes: a network without gateways can have the
  // signature 0, the same as the starting value below.
  bool dirty = true;
  // What the last published snapshot was built from: the signature of the gateway tables and,
  // below it, the version of the tag inventory. AfterStep compares both with the present ones.
  uint64_t signature = 0;
  uint64_t inventory_version = 0;
  // The number of the last snapshot built here; it is raised before use, so the first one gets 1.
  uint64_t version = 0;
  uint64_t running_job = 0;  // the job whose action runs now, 0 between actions
};

// A tag can stand in several jobs, so one result may change more than one; each job that comes
// back is published in its new state.
void Service::Impl::TagResult(const IeeeAddr& ieee, const std::string& result) {
  for (const Job& job : service.jobs_.SetTagResult(IeeeText(ieee), result)) {
    service.events_.Publish("job", job.ToJson());
  }
}

// Translates one network event into a message for the stream and, where the content of a tag is
// concerned, into a new result in the jobs. The tag message goes out before the job message. An
// event type without a branch below is passed over silently, so a new type has to be added here to
// be seen.
void Service::Impl::Tell(const NetworkEvent& event) {
  // `extra` has to be a JSON object, or null, since members are added to it by key.
  auto tag_event = [&](const IeeeAddr& ieee, const char* change, nlohmann::json extra) {
    extra["ieee"] = IeeeText(ieee);
    extra["change"] = change;
    service.events_.Publish("tag", std::move(extra));
  };
  // A failure or a giving up passes no bytes, so its message carries the retries but no sha256.
  auto content = [&](const IeeeAddr& ieee, const char* state, int32_t retries,
                     const SharedBytes& bytes) {
    nlohmann::json extra = {{"retries", retries}};
    if (bytes) extra["sha256"] = FrameDigest(*bytes);
    tag_event(ieee, state, std::move(extra));
  };
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ContentAnnounced>) {
          content(e.ieee, "pending", e.retries, e.bytes);
          TagResult(e.ieee, "pending");
        } else if constexpr (std::is_same_v<E, DataDelivered>) {
          content(e.ieee, "delivered", e.retries, e.bytes);
          TagResult(e.ieee, "delivered");
        } else if constexpr (std::is_same_v<E, DataFailed>) {
          content(e.ieee, "failed", e.retries, nullptr);
          TagResult(e.ieee, "failed");
        } else if constexpr (std::is_same_v<E, DataGivenUp>) {
          content(e.ieee, "given up", e.retries, nullptr);
          TagResult(e.ieee, "given up");
        } else if constexpr (std::is_same_v<E, NodeDataRead>) {
          nlohmann::json extra = nlohmann::json::object();
          if (e.battery_mv) extra["battery_mv"] = *e.battery_mv;
          tag_event(e.ieee, "data", std::move(extra));
        } else if constexpr (std::is_same_v<E, NodeAdmitted>) {
          tag_event(e.ieee, "admitted", {{"gateway_id", e.gw_id}, {"node_id", e.node_id}});
        } else if constexpr (std::is_same_v<E, NodeRemoved>) {
          tag_event(e.ieee, "removed", {{"gateway_id", e.gw_id}, {"node_id", e.node_id}});
        } else if constexpr (std::is_same_v<E, NodeMoved>) {
          // The gateway reported for a move is the new one.
          tag_event(e.ieee, "moved", {{"gateway_id", e.to_gw_id}, {"node_id", e.node_id}});
        } else if constexpr (std::is_same_v<E, BatchDone>) {
          service.events_.Publish("batch", {{"total", e.total}, {"retry_times", e.retry_times}});
        } else if constexpr (std::is_same_v<E, GatewayAdded> || std::is_same_v<E, GatewayRemoved> ||
                             std::is_same_v<E, ChannelChanged> || std::is_same_v<E, GatewayLost> ||
                             std::is_same_v<E, GatewayRecovered> ||
                             std::is_same_v<E, GatewayFailedOver>) {
          service.events_.Publish("gateway",
                                  {{"gateway_id", e.gw_id}, {"change", GatewayChange(event)}});
        }
      },
      event);
}
// Unlike the network events, these lines go out at once, while the step is still running. Lines of
// the status pane are not forwarded as text; they only feed the presence map.
void Service::Impl::OnLine(Pane pane, std::string_view text, bool message) {
  if (pane == Pane::kPanStatus) {
    // "Pan:XX OK " or "Pan:XX ERROR ": the presence test of the gateway of that PAN.
    if (text.size() > 4 && text.substr(0, 4) == "Pan:") {
      // For "Pan:1A OK " the digits are "1A", read as hexadecimal, so pan is 26. Without a blank
      // the length is too large, and substr then stops at the end of the text.
      const std::size_t blank = text.find(' ');
      const std::string digits(text.substr(4, blank - 4));
      const auto pan = static_cast<uint16_t>(std::strtoul(digits.c_str(), nullptr, 16));
      const bool ok = text.find(" OK ") != std::string_view::npos;
      // try_emplace leaves an existing entry alone. The first result for a PAN and each change are
      // reported; a test that repeats the last result causes neither an event nor a new snapshot.
      auto [it, added] = present_by_pan.try_emplace(pan, ok);
      if (added || it->second != ok) {
        it->second = ok;
        dirty = true;
        service.events_.Publish("gateway", {{"pan_id", pan}, {"present", ok}});
      }
    }
    return;
  }
  if (message) {
    service.events_.Publish("message", {{"text", std::string(text)}});
  } else {
    service.events_.Publish("log", {{"pane", PaneName(pane)}, {"text", std::string(text)}});
  }
}

void Service::Impl::AfterStep(Context& ctx, bool action) {
  // The step's events go out now that the store has them.
  std::vector<NetworkEvent> events;
  // Swapped out before the loop, so an event that arrives while these are told waits for the next
  // step and does not grow the list being walked.
  events.swap(pending);
  for (const NetworkEvent& event : events) Tell(event);

  const Registry& registry = ctx.registry;
  const TagInventory* inventory = service.host_.core().inventory();
  // One inventory snapshot serves the whole step, so all tag records come from the same state.
  // Without an inventory the tags carry only what the gateway tables know.
  const std::shared_ptr<const InventoryState> known =
      inventory != nullptr ? inventory->Snapshot() : nullptr;
  // A cheap signature of the tables, so that an unchanged network is not
  // published again after every poll cycle.
  uint64_t sig = registry.gateway_tbl.size() * 1000003u + registry.second_usb_id;
  // Multiplying by 31 makes the order count: the values 1 then 2 add 33, while 2 then 1 add 63. Of
  // the nodes only their number goes in, so a change inside a node table that keeps the number has
  // to come with an event, an action or a new inventory version to be published. Overflow merely
  // wraps, as the type is unsigned.
  for (const auto& gateway : registry.gateway_tbl) {
    sig = sig * 31 + gateway->gw_id;
    sig = sig * 31 + gateway->pan_id;
    sig = sig * 31 + gateway->channel;
    sig = sig * 31 + gateway->usb_id;
    sig = sig * 31 + gateway->node_tbl.size();
  }
  const uint64_t known_version = known ? known->version() : 0;
  // A snapshot is skipped only if all four signs agree: no action ran, no event or presence change
  // came in, the tables have the same signature and the inventory has the same version.
  if (!action && !dirty && sig == signature && known_version == inventory_version) return;
  signature = sig;
  inventory_version = known_version;
  dirty = false;
  // Read once, so that the health of all tags is judged at the same moment.
  const WallMs now = WallNow();
  std::vector<GatewayRecord> gateways;
  std::vector<TagRecord> tags;
  for (const auto& gateway : registry.gateway_tbl) {
    GatewayRecord record;
    record.gw_id = gateway->gw_id;
    record.pan_id = gateway->pan_id;
    record.channel = gateway->channel;
    record.usb_id = gateway->usb_id;
    // The second USB id is held once in the registry, so each gateway record shows the same one.
    record.second_usb_id = registry.second_usb_id;
    const auto present = present_by_pan.find(gateway->pan_id);
    // A PAN that has not been tested yet counts as not present.
    record.present = present != present_by_pan.end() && present->second;
    record.nodes = gateway->node_tbl_len();
    gateways.push_back(record);
    for (const auto& node : gateway->node_tbl) {
      TagRecord tag;
      tag.ieee = node->ieee_addr;
      tag.gw_id = gateway->gw_id;
      tag.node_id = node->node_id;
      tag.screen_type = node->screen_type;
      // A tag that the inventory does not know is still listed, with its place and screen type but
      // with no name, battery or health.
      if (const TagState* state = known ? known->FindTag(node->ieee_addr) : nullptr) {
        FillFromInventory(*known, *state, now, tag);
      }
      tags.push_back(std::move(tag));
    }
  }
  // The old snapshot is replaced, not changed: readers that still hold it go on with consistent
  // lists until they let go of it.
  service.state_.Set(
      std::make_shared<const NetworkSnapshot>(++version, std::move(gateways), std::move(tags)));
}

// events_ and jobs_ are sized from options_, not from the parameter, which has been moved from by
// then. options_ must therefore stay declared ahead of them. `codec` is kept by reference and has
// to outlive the service.
Service::Service(HostThread& host, PictureCodec& codec, ServiceOptions options)
    : host_(host),
      codec_(codec),
      options_(std::move(options)),
      events_(options_.event_history),
      jobs_(options_.jobs_kept),
      impl_(std::make_unique<Impl>(*this)) {
  // Without a font folder fonts_ stays null, and the painter is then given a null font pointer.
  if (!options_.font_dir.empty()) {
    std::string error;
    fonts_ = Fonts::Load(options_.font_dir, error);
  }
  painter_.fonts = fonts_.get();
  // An image inside a label comes without a content type, so its format is told from its bytes.
  // The lambda keeps `this`, so the service must stay at its address.
  painter_.decode_image = [this](const std::vector<uint8_t>& bytes, RgbRaster& out,
                                 std::string& error) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string format;
    if (!SniffPictureFormat(view, format)) {
      error = "the image is not a BMP, JPEG, PNG or GIF picture";
      return false;
    }
    return codec_.Decode(view, format, out, error);
  };
}

Service::~Service() {
  // Usually a repeat: ServerRuntime::Stop has already stopped the service and closed the stream,
  // so both calls in Stop have to bear being made again.
  Stop();
}

void Service::Start(HostThread::Step started) {
  host_.Start(std::move(started),
              [this](Context& ctx, bool action) { impl_->AfterStep(ctx, action); });
}

void Service::Stop() {
  // The host thread ends first, so that the events of its last step can still go out if nobody has
  // closed the stream before.
  host_.Stop();
  events_.Close();
}

NetworkEvents& Service::listener() {
  return *impl_;
}
void Service::OnProgress(std::string_view what, int done, int total) {
  const uint64_t id = impl_->running_job;
  // Progress reported between actions, by polling or loading for example, belongs to no job and is
  // dropped.
  if (id == 0) return;
  if (const auto job = jobs_.SetProgress(id, std::string(what), done, total)) {
    events_.Publish("job", job->ToJson());
  }
}

void Service::OnOperatorLine(Pane pane, std::string_view text, bool message) {
  impl_->OnLine(pane, text, message);
}

// The common way of a change to the host thread. The job passes through the callbacks below:
// marked running when its turn comes, then given the outcome of the action. Each stage is
// published as a "job" event. The results of the single tags may come later, through TagResult.
ServiceAnswer Service::Queue(std::string kind, std::vector<JobTagResult> tags,
                             HostThread::Action action, const std::string& caller) {
  // A client cannot pile up work without bound: the host thread runs one
  // action at a time, some of them for minutes.
  if (host_.queued() >= kMaxQueuedJobs) {
    // Answered before a job is recorded, so a refused request leaves no trace in the job list.
    return ServiceAnswer::Error(503, "too many jobs are waiting; try again later");
  }
  // Copied because `kind` is moved into the job on the next line.
  const std::string what = kind;
  const uint64_t id = jobs_.Add(std::move(kind), std::move(tags));
  // Published before the action is posted, so that a reader of the stream sees the job waiting
  // before it sees it running.
  if (const auto job = jobs_.Find(id)) events_.Publish("job", job->ToJson());
  host_.Post(
      {caller, what + " (job " + std::to_string(id) + ")"},
      [this, id, action = std::move(action)](Context& ctx) {
        // Lets OnProgress find the job that a progress report belongs to. Set and cleared around
        // the action on the host thread, which runs one action at a time.
        impl_->running_job = id;
        const int status = action(ctx);
        impl_->running_job = 0;
        return status;
      },
      [this, id] {
        if (const auto job = jobs_.MarkRunning(id)) events_.Publish("job", job->ToJson());
      },
      [this, id](const ActionOutcome& outcome) {
        if (const auto job = jobs_.MarkActionDone(id, outcome)) {
          events_.Publish("job", job->ToJson());
          if (outcome.status != kStatusOk) {
            // Nothing went out to the tags of a refused action.
            for (const JobTagResult& tag : job->tags) {
              // Results that are already final are kept; only tags still waiting turn to "not
              // sent". Without this they would stay open, because no delivery event follows.
              if (!IsFinalTagResult(tag.result)) {
                for (const Job& changed : jobs_.SetTagResult(tag.ieee, "not sent")) {
                  if (changed.id == id) events_.Publish("job", changed.ToJson());
                }
              }
            }
          }
        }
      });
  ServiceAnswer answer;
  // 202 says that the work was accepted, not that it is done; the client follows the job at the
  // path given.
  answer.status = 202;
  answer.location = "/api/v1/jobs/" + std::to_string(id);
  answer.body = {{"job", answer.location}};
  return answer;
}

ServiceAnswer Service::Health() const {
  const auto snapshot = state_.Get();
  const LatenessFigures lateness = host_.Lateness();
  ServiceAnswer answer;
  // "ok" is constant: that an answer comes at all is the sign of life. "ticks_measured" tells on
  // how many cycles the lateness figures rest.
  answer.body = {{"ok", true},
                 {"version", options_.version},
                 {"gateways", snapshot->gateways().size()},
                 {"tags", snapshot->tags().size()},
                 {"tick_lateness_ms", {{"p50", lateness.p50_ms}, {"p99", lateness.p99_ms}}},
                 {"ticks_measured", lateness.cycles},
                 {"jobs_queued", host_.queued()}};
  std::lock_guard lock(bridge_mutex_);
  // The status is null until SetBridgeStatus is called, so a server without a bridge shows no
  // "mqtt" member. The lock is needed because the status is written while other threads may be
  // asking for the health.
  if (!bridge_status_.is_null()) answer.body["mqtt"] = bridge_status_;
  return answer;
}

void Service::SetBridgeStatus(nlohmann::json status) {
  std::lock_guard lock(bridge_mutex_);
  bridge_status_ = std::move(status);
}

ServiceAnswer Service::ListGateways() const {
  ServiceAnswer answer;
  // The text is made once for each snapshot, and here it is only copied. The pointer from Get
  // lives to the end of the statement, long enough for that copy; a reference kept beyond it could
  // dangle. ListTags works the same way.
  answer.text = state_.Get()->GatewaysText();
  return answer;
}

ServiceAnswer Service::ListTags() const {
  ServiceAnswer answer;
  answer.text = state_.Get()->TagsText();
  return answer;
}

// Hands out the tag together with the snapshot it points into. Callers bind both names even when
// they read only the tag, because the snapshot is what keeps the record alive when the host thread
// publishes a new one.
Service::NamedTag Service::TagOf(std::string_view ieee_text) const {
  NamedTag named{state_.Get(), nullptr};
  named.tag = TagNamed(*named.snapshot, ieee_text);
  return named;
}

ServiceAnswer Service::GetTag(std::string_view ieee) const {
  const auto [snapshot, tag] = TagOf(ieee);
  if (tag == nullptr) return NoSuchTag();
  ServiceAnswer answer;
  answer.body = TagJson(*tag);
  return answer;
}

ServiceAnswer Service::TagPicture(std::string_view ieee) const {
  const auto [snapshot, tag] = TagOf(ieee);
  if (tag == nullptr) return NoSuchTag();
  // This also covers a tag whose last delivery was custom data, since FillFromInventory keeps only
  // images as shown_frame.
  if (!tag->shown_frame) return ServiceAnswer::Error(404, "the tag shows nothing sent by us");
  ServiceAnswer answer;
  answer.content_type = "image/png";
  // The frame holds packed pixels without their dimensions, so the screen type has to supply the
  // geometry for unpacking.
  answer.text = codec_.EncodePng(UnpackFrame(*tag->shown_frame, GeometryOf(tag->screen_type)));
  return answer;
}

ServiceAnswer Service::GetJob(std::string_view id) const {
  uint64_t value = 0;
  // Eighteen digits stay below 10 to the power of 18, well inside 64 bits, so the sum cannot
  // overflow. A malformed id is answered like an unknown one, with 404.
  if (id.empty() || id.size() > 18) return ServiceAnswer::Error(404, "no such job");
  for (const char c : id) {
    if (c < '0' || c > '9') return ServiceAnswer::Error(404, "no such job");
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  const std::optional<Job> job = jobs_.Find(value);
  if (!job) return ServiceAnswer::Error(404, "no such job");
  ServiceAnswer answer;
  answer.body = job->ToJson();
  return answer;
}

ServiceAnswer Service::ListJobs() const {
  ServiceAnswer answer;
  // Set to an array first, so that with no running jobs the answer is [] and not null.
  answer.body = nlohmann::json::array();
  for (const Job& job : jobs_.Running()) answer.body.push_back(job.ToJson());
  return answer;
}

ServiceAnswer Service::AddGateway(const nlohmann::json& body) {
  // In the order of the Gateway Setting dialog's reading.
  FieldCheck check(body);
  const std::optional<uint16_t> usb_id = check.UsbId("usb_id");
  std::optional<uint16_t> second;
  // The second USB id may be left out. It is read only if the first one passed, so that the
  // earlier field is the one reported.
  if (check.ok() && check.Has("second_usb_id")) second = check.UsbId("second_usb_id");
  const IntReading gateway_id = check.Integer("gateway_id");
  const IntReading pan_id = check.Integer("pan_id");
  const IntReading channel = check.Integer("channel");
  if (!check.ok()) return Refused(check);
  // Captured by value, because the request is gone when the action runs. The dereference of usb_id
  // inside relies on the check above having passed.
  return Queue("add gateway", {}, [=](Context& ctx) {
    if (second) ctx.registry.second_usb_id = *second;
    // The qualified name is needed: inside the class a plain AddGateway would find this method and
    // not the operation. RemoveGateway and ChangeChannel do the same.
    const int status = shelvane::AddGateway(ctx, GatewayId{Cut16(gateway_id)}, PanId{Cut16(pan_id)},
                                            Cut8(channel), UsbId{*usb_id});
    if (status == kStatusOk) ctx.log.ShowMessage("Add Gateway Success!");
    return status;
  });
}

ServiceAnswer Service::RemoveGateway(std::string_view gateway_id_text) {
  // There is no body to read; the only field comes from the path, as text.
  FieldCheck check(nullptr);
  const IntReading gateway_id = check.IntegerText("gateway_id", gateway_id_text);
  if (!check.ok()) return Refused(check);
  return Queue("remove gateway", {}, [=](Context& ctx) {
    const int status = shelvane::RemoveGateway(ctx, Cut16(gateway_id));
    if (status == kStatusOk) ctx.log.ShowMessage("Remove Gateway Success!");
    return status;
  });
}

ServiceAnswer Service::ChangeChannel(std::string_view gateway_id_text, const nlohmann::json& body) {
  // The Change Channel dialog reads the channel first.
  FieldCheck check(body);
  const IntReading channel = check.Integer("channel");
  const IntReading gateway_id = check.IntegerText("gateway_id", gateway_id_text);
  if (!check.ok()) return Refused(check);
  return Queue("change channel", {}, [=](Context& ctx) {
    return shelvane::ChangeChannel(ctx, GatewayId{Cut8(gateway_id)}, Cut8(channel));
  });
}

ServiceAnswer Service::AddTags(std::string_view gateway_id_text, const nlohmann::json& body) {
  // In the order of the Node Setting dialog's reading.
  FieldCheck check(body);
  const std::optional<IeeeAddr> ieee = check.Ieee("ieee");
  std::optional<uint8_t> screen_type;
  if (const std::optional<std::string> screen = check.Text("screen")) {
    for (uint8_t i = 0; i < std::size(kScreenSizeItems); ++i) {
      // The position in the list of sizes is the screen type itself, so the order of
      // kScreenSizeItems must match the numbers that the tags use.
      if (*screen == kScreenSizeItems[i]) screen_type = i;
    }
    // A missing or non-text "screen" has been refused by the check already; this is for a text
    // that matches none of the sizes.
    if (!screen_type) check.Refuse("screen");
  }
  const IntReading count = check.Integer("count");
  const IntReading gateway_id = check.IntegerText("gateway_id", gateway_id_text);
  if (!check.ok()) return Refused(check);
  return Queue("add tags", {}, [=](Context& ctx) {
    // Reading ieee and screen_type without a test is allowed here, since a request lacking either
    // was refused before the job was queued.
    IeeeAddr first = *ieee;
    const int status = AddNodes(ctx, Cut16(gateway_id), first, Whole32(count), *screen_type);
    ctx.log.ShowMessage(status == kStatusOk ? "Adding Node sucess!" : "Add Node Error!");
    return status;
  });
}

ServiceAnswer Service::RemoveTag(std::string_view gateway_id_text, std::string_view node_id_text) {
  FieldCheck check(nullptr);
  const IntReading gateway_id = check.IntegerText("gateway_id", gateway_id_text);
  const IntReading node_id = check.IntegerText("node_id", node_id_text);
  if (!check.ok()) return Refused(check);
  return Queue("remove tag", {}, [=](Context& ctx) {
    const int status = RemoveNodes(ctx, Cut16(gateway_id), Cut16(node_id), 1);
    ctx.log.ShowMessage(status == kStatusOk ? " Success!" : " Error!");
    return status;
  });
}

ServiceAnswer Service::PutData(std::string_view ieee_text, const nlohmann::json& body,
                               const std::string& caller) {
  const auto [snapshot, tag] = TagOf(ieee_text);
  if (tag == nullptr) return NoSuchTag();
  FieldCheck check(body);
  std::optional<std::vector<uint8_t>> bytes;
  if (const std::optional<std::string> text = check.Text("data")) {
    bytes = DataFromText(*text);
    if (!bytes) check.Refuse("data");
  }
  if (!check.ok()) return Refused(check);
  // The ids are copied out because the action runs later, when the snapshot that `tag` points into
  // may be gone.
  const uint16_t gw_id = tag->gw_id;
  const uint16_t node_id = tag->node_id;
  // Shared and constant, so that copies of the action share one buffer and do not copy the bytes.
  const CustomData data = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
  return Queue(
      "data", {{IeeeText(tag->ieee), "queued"}},
      [=](Context& ctx) {
        const int status = SendCustomData(ctx, gw_id, node_id, 1, data,
                                          static_cast<uint16_t>(data->size()), false);
        if (status == kStatusOk) ctx.log.ShowMessage("Customized data Loading_gateway Success!");
        return status;
      },
      caller);
}

// Turns an uploaded picture into the frame for this tag, or returns nothing with the answer in
// `refusal`. The choices and the content type are checked before the costly decoding. PutImage and
// PreviewImage both come through here, which is why the preview shows the very frame that would be
// sent.
std::optional<SharedBytes> Service::FrameOfRequest(const TagRecord& tag,
                                                   const ImageRequest& request,
                                                   ServiceAnswer& refusal) const {
  PictureChoices choices;
  std::string field;
  if (!ReadPictureChoices(request.dither, request.threshold, request.fit, request.rotate, choices,
                          field)) {
    refusal = ServiceAnswer::Error(422, kErrorInputText, field);
    return std::nullopt;
  }
  std::string format;
  // The declared content type decides the format, and the decoder reads the bytes only as that
  // format: a PNG sent as image/jpeg is refused, not recognised.
  if (!PictureFormatOfType(request.content_type, format)) {
    refusal = ServiceAnswer::Error(
        415, "the picture must be image/bmp, image/jpeg, image/png or image/gif");
    return std::nullopt;
  }
  RgbRaster picture;
  std::string error;
  if (!codec_.Decode(request.bytes, format, picture, error)) {
    refusal = ServiceAnswer::Error(422, "the picture cannot be read: " + error, "body");
    return std::nullopt;
  }
  std::optional<SharedBytes> frame = MakeTagFrame(picture, tag.screen_type, choices, error);
  // A failure at this point is laid to the tag and not to the picture, so the field named is
  // "ieee".
  if (!frame) refusal = ServiceAnswer::Error(422, error, "ieee");
  return frame;
}

ServiceAnswer Service::PutImage(std::string_view ieee_text, const ImageRequest& request,
                                const std::string& caller) {
  const auto [snapshot, tag] = TagOf(ieee_text);
  if (tag == nullptr) return NoSuchTag();
  ServiceAnswer refusal;
  std::optional<SharedBytes> frame = FrameOfRequest(*tag, request, refusal);
  if (!frame) return refusal;
  // The snapshot that named the tag is passed on, so that the comparison with the shown frame
  // rests on the same state.
  return SendFrames({FrameFor(*tag, *frame)}, *snapshot, caller);
}

ServiceAnswer Service::PreviewImage(std::string_view ieee_text, const ImageRequest& request) const {
  const auto [snapshot, tag] = TagOf(ieee_text);
  if (tag == nullptr) return NoSuchTag();
  ServiceAnswer refusal;
  std::optional<SharedBytes> frame = FrameOfRequest(*tag, request, refusal);
  if (!frame) return refusal;
  ServiceAnswer answer;
  answer.content_type = "image/png";
  // The picture is packed into a frame and unpacked again, so the client sees the tag's own size
  // and its black and white pixels. No job is made and nothing goes to the tag.
  answer.text = codec_.EncodePng(UnpackFrame(**frame, GeometryOf(tag->screen_type)));
  return answer;
}

ServiceAnswer Service::PutLabel(std::string_view ieee_text, const nlohmann::json& body,
                                const std::string& caller) {
  const auto [snapshot, tag] = TagOf(ieee_text);
  if (tag == nullptr) return NoSuchTag();
  std::string field;
  std::string reason;
  // The label sees the shop's fields of the tag, which the body may override. On failure `field`
  // names the part of the label at fault and `reason` says why.
  std::optional<SharedBytes> frame =
      RenderLabelFrame(painter_, body, tag->screen_type, ShopFields(*tag), field, reason);
  if (!frame) return ServiceAnswer::Error(422, reason, field);
  return SendFrames({FrameFor(*tag, *frame)}, *snapshot, caller);
}

// All or nothing: each entry is checked and rendered before anything is queued, so one bad entry
// refuses the whole list and no tag is touched. The field of the refusal gives the place, as in
// "tags[2].ieee".
ServiceAnswer Service::Updates(const nlohmann::json& body, const std::string& caller) {
  if (!body.is_object() || !body.contains("tags") || !body.at("tags").is_array()) {
    return ServiceAnswer::Error(422, kErrorInputText, "tags");
  }
  // One snapshot serves all entries and the sending, even if the host thread publishes a new one
  // meanwhile.
  const auto snapshot = state_.Get();
  std::vector<TagFrame> frames;
  const nlohmann::json& list = body.at("tags");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const nlohmann::json& entry = list[i];
    const std::string at = "tags[" + std::to_string(i) + "]";
    if (!entry.is_object()) return ServiceAnswer::Error(422, kErrorInputText, at);
    const TagRecord* tag = entry.contains("ieee") && entry.at("ieee").is_string()
                               ? TagNamed(*snapshot, entry.at("ieee").get<std::string>())
                               : nullptr;
    if (tag == nullptr) return ServiceAnswer::Error(422, kErrorInputText, at + ".ieee");
    // A tag may stand in the list only once. If entries 0 and 2 name the same tag, the refusal is
    // for "tags[2].ieee".
    for (const TagFrame& earlier : frames) {
      if (earlier.ieee == tag->ieee)
        return ServiceAnswer::Error(422, kErrorInputText, at + ".ieee");
    }
    SharedBytes frame;
    // If an entry has both an image and a label, the image is used and the label is not read.
    if (entry.contains("image")) {
      std::optional<std::string> bytes;
      if (entry.at("image").is_string()) bytes = DecodeBase64(entry.at("image").get<std::string>());
      RgbRaster picture;
      std::string error;
      std::string format;
      // JSON carries no content type, so the format is told from the bytes. The order of the tests
      // matters: without decoded bytes the other two must not run.
      if (!bytes || !SniffPictureFormat(*bytes, format) ||
          !codec_.Decode(*bytes, format, picture, error)) {
        return ServiceAnswer::Error(422, kErrorInputText, at + ".image");
      }
      PictureChoices choices;
      std::string field;
      // The reader takes its choices as text, the form they have in an image request, so the
      // numbers are turned into text. Left out, the threshold is 160 and the rotation 0.
      if (!ReadPictureChoices(entry.value("dither", ""),
                              std::to_string(entry.value("threshold", 160)), entry.value("fit", ""),
                              std::to_string(entry.value("rotate", 0)), choices, field)) {
        return ServiceAnswer::Error(422, kErrorInputText, at + "." + field);
      }
      std::optional<SharedBytes> made = MakeTagFrame(picture, tag->screen_type, choices, error);
      if (!made) return ServiceAnswer::Error(422, error, at + ".ieee");
      frame = *made;
    } else if (entry.contains("label")) {
      std::string field;
      std::string reason;
      std::optional<SharedBytes> rendered = RenderLabelFrame(
          painter_, entry.at("label"), tag->screen_type, ShopFields(*tag), field, reason);
      if (!rendered) return ServiceAnswer::Error(422, reason, at + ".label." + field);
      frame = *rendered;
    } else {
      return ServiceAnswer::Error(422, kErrorInputText, at + ".image");
    }
    frames.push_back(FrameFor(*tag, frame));
  }
  // Without this an empty list would reach SendFrames and be recorded as a finished job without
  // tags.
  if (frames.empty()) return ServiceAnswer::Error(422, kErrorInputText, "tags");
  return SendFrames(std::move(frames), *snapshot, caller);
}

// Splits the frames into those to send and those the tags already show, and makes one job for
// both. Of three tags with one unchanged, the job lists three results, while the action gets two
// frames.
ServiceAnswer Service::SendFrames(std::vector<TagFrame> frames, const NetworkSnapshot& snapshot,
                                  const std::string& caller) {
  std::vector<JobTagResult> results;
  std::vector<TagFrame> to_send;
  for (TagFrame& frame : frames) {
    const TagRecord* tag = snapshot.FindTag(frame.ieee);
    // A tag that already shows this very frame is left alone.
    if (tag != nullptr && tag->shown_frame && *tag->shown_frame == *frame.frame) {
      results.push_back({IeeeText(frame.ieee), "unchanged"});
      continue;
    }
    results.push_back({IeeeText(frame.ieee), "queued"});
    // Moved only after its address has gone into the results; `frame` must not be read after this.
    to_send.push_back(std::move(frame));
  }
  // With nothing to send, the job is recorded and finished on the spot, without a turn on the host
  // thread. The client still gets a 202 and a job path, so it needs no special case, and a full
  // queue does not matter.
  if (to_send.empty()) {
    const uint64_t id = jobs_.Add("update", std::move(results));
    const std::optional<Job> job = jobs_.MarkActionDone(id, ActionOutcome{});
    if (job) events_.Publish("job", job->ToJson());
    ServiceAnswer answer;
    answer.status = 202;
    answer.location = "/api/v1/jobs/" + std::to_string(id);
    answer.body = {{"job", answer.location}};
    return answer;
  }
  // The action owns its frames, so they outlast the request. Unchanged tags are in the job's
  // results but not among these frames.
  return Queue(
      "update", std::move(results),
      [frames = std::move(to_send)](Context& ctx) { return DeliverFrames(ctx, frames); }, caller);
}

}  // namespace shelvane

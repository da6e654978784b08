// The server's commands and reads, apart from any transport: HTTP and MQTT
// both call these. A command's fields are read as the operation dialogs read
// theirs; a refused field answers 422 {"error": "Error Input!", "field": NAME}
// before anything is queued, else the command becomes a job on the host
// thread and the answer is 202 {"job": "/api/v1/jobs/ID"}. Reads answer from
// the state the host thread last published and never wait for it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/event_log.h"
#include "server/host_thread.h"
#include "server/jobs.h"
#include "server/network_state.h"
#include "server/picture_codec.h"
#include "server/tag_frames.h"

namespace shelvane {

// An answer in transport-neutral terms. `status` uses the HTTP codes (200,
// 202, 404, 422, ...), which the MQTT bridge passes on as they are.
struct ServiceAnswer {
  int status = 200;
  nlohmann::json body;  // the answer, unless `text` is set
  // A prepared answer: JSON text or picture bytes, of `content_type`.
  std::string text;
  std::string content_type = "application/json";
  std::string location;  // the job's path, for 202

  static ServiceAnswer Error(int status, std::string error, std::string field = {});
};

// A picture sent for one tag, with the conversion wanted.
struct ImageRequest {
  std::string content_type;  // image/bmp, image/jpeg, image/png or image/gif
  std::string bytes;
  // Query values as the client wrote them; empty when not given.
  std::string dither;     // "threshold" (default), "floyd-steinberg", "atkinson", "ordered"
  std::string threshold;  // 10..250, default 160
  std::string fit;        // "crop" (default), "scale", "stretch"
  std::string rotate;     // 0 (default), 90, 180, 270
};

// The caller name of the HTTP API's jobs in the audit log.
inline const std::string kApiCaller = "api";

struct ServiceOptions {
  std::string version;
  // Folder of the label fonts; empty: labels cannot be drawn.
  std::string font_dir;
  std::size_t event_history = 4096;
  std::size_t jobs_kept = 1000;
};

class Service {
 public:
  // Commands beyond this many waiting for the host thread answer 503.
  static constexpr std::size_t kMaxQueuedJobs = 256;

  Service(HostThread& host, PictureCodec& codec, ServiceOptions options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Starts the host thread with the service's step hooks; `started` runs on
  // the host thread before the first cycle.
  void Start(HostThread::Step started = {});
  // Stops the host thread and wakes every event reader for good.
  void Stop();

  // Reads.
  ServiceAnswer Health() const;
  // The MQTT bridge's connection as Health tells it ("mqtt"); any thread.
  void SetBridgeStatus(nlohmann::json status);
  ServiceAnswer ListGateways() const;
  ServiceAnswer ListTags() const;
  ServiceAnswer GetTag(std::string_view ieee) const;
  // A PNG of exactly what the tag shows, one pixel per tag pixel.
  ServiceAnswer TagPicture(std::string_view ieee) const;
  ServiceAnswer GetJob(std::string_view id) const;
  // The jobs not yet done, oldest first.
  ServiceAnswer ListJobs() const;

  // Commands. Path parts are passed as the client wrote them.
  ServiceAnswer AddGateway(const nlohmann::json& body);
  ServiceAnswer RemoveGateway(std::string_view gateway_id);
  ServiceAnswer ChangeChannel(std::string_view gateway_id, const nlohmann::json& body);
  ServiceAnswer AddTags(std::string_view gateway_id, const nlohmann::json& body);
  ServiceAnswer RemoveTag(std::string_view gateway_id, std::string_view node_id);
  // The commands that the MQTT bridge also sends take its caller name for the
  // audit log; the API's is "api".
  ServiceAnswer PutImage(std::string_view ieee, const ImageRequest& request,
                         const std::string& caller = kApiCaller);
  // The PNG that PutImage would put on the tag, without sending anything.
  ServiceAnswer PreviewImage(std::string_view ieee, const ImageRequest& request) const;
  ServiceAnswer PutLabel(std::string_view ieee, const nlohmann::json& body,
                         const std::string& caller = kApiCaller);
  ServiceAnswer PutData(std::string_view ieee, const nlohmann::json& body,
                        const std::string& caller = kApiCaller);
  // {"tags": [{"ieee", "image": BASE64} or {"ieee", "label": {...}}, ...]}:
  // every entry is checked first; a bad one answers 422 naming it
  // ("tags[3].image") and nothing is sent.
  ServiceAnswer Updates(const nlohmann::json& body, const std::string& caller = kApiCaller);

  // The event stream: every log line, message, tag change and job change.
  EventLog& events() { return events_; }
  const EventLog& events() const { return events_; }

  // The host's listeners, to be attached before Start(): the network events
  // and every operator line and message as it happens (host thread).
  NetworkEvents& listener();
  void OnOperatorLine(Pane pane, std::string_view text, bool message);
  // A paced run of the running job has done `done` of its `total` nodes.
  void OnProgress(std::string_view what, int done, int total);

  // The snapshot readers see; for tests and benchmarks.
  std::shared_ptr<const NetworkSnapshot> snapshot() const { return state_.Get(); }

 private:
  struct Impl;
  ServiceAnswer Queue(std::string kind, std::vector<JobTagResult> tags, HostThread::Action action,
                      const std::string& caller = kApiCaller);
  ServiceAnswer SendFrames(std::vector<TagFrame> frames, const NetworkSnapshot& snapshot,
                           const std::string& caller);
  // The latest snapshot, and the tag in it that a request's IEEE text names
  // (null when it names none).
  struct NamedTag {
    std::shared_ptr<const NetworkSnapshot> snapshot;
    const TagRecord* tag = nullptr;
  };
  NamedTag TagOf(std::string_view ieee_text) const;
  // The frame of a picture request for a tag; an answer instead when refused.
  std::optional<SharedBytes> FrameOfRequest(const TagRecord& tag, const ImageRequest& request,
                                            ServiceAnswer& refusal) const;

  HostThread& host_;
  PictureCodec& codec_;
  ServiceOptions options_;
  EventLog events_;
  JobTable jobs_;
  PublishedState state_;
  std::unique_ptr<Fonts> fonts_;
  LabelPainter painter_;
  std::unique_ptr<Impl> impl_;
  mutable std::mutex bridge_mutex_;
  nlohmann::json bridge_status_;  // null without a bridge
};

}  // namespace shelvane

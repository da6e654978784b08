// The topics of one site, all under shelvane/SITE/. The server publishes the
// retained states, the events and the results; it subscribes to the commands.
#pragma once

#include <string>

namespace shelvane::mqtt {

enum class CommandTopic { kNone, kTagSet, kUpdates };

class Topics {
 public:
  explicit Topics(const std::string& site) : root_("shelvane/" + site + "/") {}

  std::string Status() const { return root_ + "status"; }
  std::string Gateway(int gateway_id) const {
    return root_ + "gateways/" + std::to_string(gateway_id);
  }
  std::string Tag(const std::string& ieee) const { return root_ + "tags/" + ieee; }
  std::string Events() const { return root_ + "events"; }
  std::string Result(const std::string& request_id) const {
    return root_ + "results/" + request_id;
  }
  // Commands whose result has no topic of its own (no usable request_id).
  std::string Errors() const { return root_ + "errors"; }

  std::string TagSetFilter() const { return root_ + "tags/+/set"; }
  std::string Updates() const { return root_ + "updates"; }

  // Which command a message's topic names; for a tag, `ieee` gets the level
  // between tags/ and /set as it was written.
  CommandTopic Classify(const std::string& topic, std::string& ieee) const {
    if (topic == Updates()) return CommandTopic::kUpdates;
    const std::string head = root_ + "tags/";
    const std::string tail = "/set";
    if (topic.size() > head.size() + tail.size() && topic.compare(0, head.size(), head) == 0 &&
        topic.compare(topic.size() - tail.size(), tail.size(), tail) == 0) {
      ieee = topic.substr(head.size(), topic.size() - head.size() - tail.size());
      if (ieee.find('/') == std::string::npos) return CommandTopic::kTagSet;
    }
    return CommandTopic::kNone;
  }

 private:
  std::string root_;
};

// A request id becomes one topic level: 1 to 128 printable ASCII characters
// other than '/', '+' and '#'.
inline bool ValidRequestId(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (c < 0x21 || c > 0x7E || c == '/' || c == '+' || c == '#') return false;
  return true;
}

}  // namespace shelvane::mqtt

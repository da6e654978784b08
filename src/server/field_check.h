// JSON members read as the operation dialogs read their edit boxes: a number
// becomes the text the operator would have typed, and the dialog's reading
// then decides. The first refused field names itself.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/ids.h"
#include "ui/field_reading.h"

namespace shelvane {

class FieldCheck {
 public:
  explicit FieldCheck(const nlohmann::json& body) : body_(body) {}

  // An integer member (or a path part given as text) through the integer
  // reading. Fails for a missing member, a fraction, a text or a value the
  // reading refuses.
  IntReading Integer(const char* name);
  IntReading IntegerText(const char* name, std::string_view text);
  // A text member; fails when missing or not a text.
  std::optional<std::string> Text(const char* name);
  std::optional<uint16_t> UsbId(const char* name);
  std::optional<IeeeAddr> Ieee(const char* name);
  bool Has(const char* name) const;

  // Marks `name` refused (when nothing was refused before).
  void Refuse(std::string name);
  bool ok() const { return refused_.empty(); }
  const std::string& refused() const { return refused_; }

 private:
  const nlohmann::json& body_;
  std::string refused_;
};

// Standard base64 with padding; nothing for anything else.
std::optional<std::string> DecodeBase64(std::string_view text);
std::string EncodeBase64(std::string_view bytes);

}  // namespace shelvane

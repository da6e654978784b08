// Reading JSON members with the dialogs' readings.
#include "server/field_check.h"

#include <array>

namespace shelvane {

// Reads typed values out of a JSON body and converts base64 both ways. The first refusal sticks:
// later calls to the reading methods return empty values without looking at the body, so a caller
// can read several fields in a row and test ok() once at the end. UsbId and Ieee go through Text
// and then parse what it returns, while Integer turns the number into text for IntegerText. A
// member that is JSON null counts as missing.
bool FieldCheck::Has(const char* name) const {
  return body_.is_object() && body_.contains(name) && !body_.at(name).is_null();
}

void FieldCheck::Refuse(std::string name) {
  // The stored name is also the flag behind ok(), so an empty name would not register as a
  // refusal.
  if (refused_.empty()) refused_ = std::move(name);
}

IntReading FieldCheck::IntegerText(const char* name, std::string_view text) {
  if (!ok()) return {};
  const IntReading reading = ReadInteger(text);
  if (!reading.valid) Refuse(name);
  return reading;
}

IntReading FieldCheck::Integer(const char* name) {
  if (!ok()) return {};
  if (!Has(name)) {
    Refuse(name);
    return {};
  }
  const nlohmann::json& value = body_.at(name);
  std::string text;
  // The unsigned test comes first because is_number_integer() is true for unsigned values too, and
  // reading one above the int64_t range as signed would change it. A float such as 3.0 matches
  // neither branch and is refused.
  if (value.is_number_unsigned()) {
    text = std::to_string(value.get<uint64_t>());
  } else if (value.is_number_integer()) {
    text = std::to_string(value.get<int64_t>());
  } else {
    Refuse(name);
    return {};
  }
  return IntegerText(name, text);
}

std::optional<std::string> FieldCheck::Text(const char* name) {
  if (!ok()) return std::nullopt;
  if (!Has(name) || !body_.at(name).is_string()) {
    Refuse(name);
    return std::nullopt;
  }
  return body_.at(name).get<std::string>();
}

std::optional<uint16_t> FieldCheck::UsbId(const char* name) {
  const std::optional<std::string> text = Text(name);
  // Text has already recorded the refusal here; the one below covers a text that does not parse.
  if (!text) return std::nullopt;
  const std::optional<uint16_t> usb_id = UsbIdFromText(*text);
  if (!usb_id) Refuse(name);
  return usb_id;
}

std::optional<IeeeAddr> FieldCheck::Ieee(const char* name) {
  const std::optional<std::string> text = Text(name);
  if (!text) return std::nullopt;
  const std::optional<IeeeAddr> ieee = IeeeAddrFromText(*text);
  if (!ieee) Refuse(name);
  return ieee;
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
  // An empty text passes this test and decodes to an empty string, not to a refusal.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::array<int, 4> v{};
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<std::size_t>(k)];
      // Padding counts only in the last two places of the last group; elsewhere '=' reaches
      // Sextet, which gives -1, and the text is refused.
      if (c == '=' && last && k >= 2) {
        v[static_cast<std::size_t>(k)] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[static_cast<std::size_t>(k)] = Sextet(c);
      if (v[static_cast<std::size_t>(k)] < 0) return std::nullopt;
    }
    // Four values of 6 bits make 24 bits, or three bytes. "TWE=" gives 19, 22, 4 and a padded 0,
    // so the group is 0x4D6100; with one pad only 0x4D and 0x61 are written, "Ma".
    const uint32_t group = (static_cast<uint32_t>(v[0]) << 18) |
                           (static_cast<uint32_t>(v[1]) << 12) |
                           (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    out.push_back(static_cast<char>(group >> 16));
    if (pad < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The step through uint8_t keeps a byte of 0x80 or more from being sign-extended into the
    // upper bits of the group.
    uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
    if (i + 1 < bytes.size())
      group |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    // Missing input bytes left zero bits in the group, and '=' marks their places: one leftover
    // byte gives two characters and "==", two give three and "=".
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[group & 63] : '=');
  }
  return out;
}

}  // namespace shelvane

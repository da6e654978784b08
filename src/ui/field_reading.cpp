// The readings of dialog field texts.
#include "ui/field_reading.h"

#include <algorithm>

namespace shelvane {
namespace {

constexpr int64_t kMinReading = -(int64_t{1} << 31);
constexpr int64_t kMaxReading = (int64_t{1} << 32) - 1;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool InRange(bool negative, uint64_t magnitude) {
  const int64_t limit = negative ? -kMinReading : kMaxReading;
  return magnitude <= static_cast<uint64_t>(limit);
}

// One scan serves both readings: it takes the digits that fit and says
// whether the whole text was consumed by a well-formed number.
struct Scan {
  bool complete = false;  // the text is exactly one valid number
  int64_t value = 0;      // the digits taken so far, with their sign
};

Scan ScanInteger(std::string_view text) {
  Scan scan;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  uint64_t magnitude = 0;
  std::size_t digits = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0 || digit >= base) break;
    const uint64_t next = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (!InRange(negative, next)) break;
    magnitude = next;
    ++digits;
  }
  const int64_t signed_magnitude = static_cast<int64_t>(magnitude);
  scan.value = negative ? -signed_magnitude : signed_magnitude;
  scan.complete = digits > 0 && i == text.size();
  return scan;
}

}  // namespace

IntReading ReadInteger(std::string_view text) {
  const Scan scan = ScanInteger(text);
  if (!scan.complete) return {};
  return {true, scan.value};
}

uint16_t Cut16(const IntReading& reading) {
  return static_cast<uint16_t>(static_cast<uint64_t>(reading.value) & 0xFFFFu);
}

uint8_t Cut8(const IntReading& reading) {
  return static_cast<uint8_t>(static_cast<uint64_t>(reading.value) & 0xFFu);
}

int32_t Whole32(const IntReading& reading) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(reading.value)));
}

int32_t ReadIntegerLenient(std::string_view text) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint64_t>(ScanInteger(text).value)));
}

std::vector<uint8_t> ReadHexBytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  for (std::size_t pair = 0; pair < text.size() / 2; ++pair) {
    const int high = HexDigitValue(text[2 * pair]);
    const int low = HexDigitValue(text[2 * pair + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

namespace {

// The reversed bytes of a text that is exactly `digits` hexadecimal digits.
std::optional<std::vector<uint8_t>> ExactHex(std::string_view text, std::size_t digits) {
  if (text.size() != digits) return std::nullopt;
  std::vector<uint8_t> bytes = ReadHexBytes(text);
  if (bytes.size() != digits / 2) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<uint16_t> UsbIdFromText(std::string_view text) {
  const auto bytes = ExactHex(text, 4);
  if (!bytes) return std::nullopt;
  return static_cast<uint16_t>((*bytes)[0] | ((*bytes)[1] << 8));
}

std::optional<IeeeAddr> IeeeAddrFromText(std::string_view text) {
  const auto bytes = ExactHex(text, 16);
  if (!bytes) return std::nullopt;
  IeeeAddr addr{};
  std::copy(bytes->begin(), bytes->end(), addr.begin());
  return addr;
}

std::optional<std::vector<uint8_t>> DataFromText(std::string_view text) {
  constexpr std::size_t kMaxDataBytes = 65535;
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      bytes.push_back(lead);
      i += 1;
      continue;
    }
    // Within U+0080..U+00FF only the two-byte forms C2 xx and C3 xx occur;
    // any other lead byte is a code point outside one byte or not UTF-8.
    if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= text.size()) return std::nullopt;
    const auto trail = static_cast<uint8_t>(text[i + 1]);
    if ((trail & 0xC0) != 0x80) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(((lead & 0x1F) << 6) | (trail & 0x3F)));
    i += 2;
  }
  if (bytes.size() > kMaxDataBytes) return std::nullopt;
  return bytes;
}

}  // namespace shelvane

// The dialogs' field readings over arbitrary text: every reading stays in its
// range, and what a reading accepts reads back the same when written out.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/field_reading.h"

namespace shelvane {
namespace {

// Runs each fuzz input, as one text, through the integer, hex and data readings and checks
// properties of the results. A reading that refuses the text ends or skips its check; a broken
// property aborts in Require, which makes the fuzzer report the input. The checks share no state.
void Require(bool holds, const char* what, const std::string& text) {
  if (holds) return;
  std::fprintf(stderr, "field_reading_fuzz: %s for a text of %zu bytes\n", what, text.size());
  std::abort();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void CheckInteger(const std::string& text) {
  const IntReading reading = ReadInteger(text);
  // The result is dropped: the call is there to run the lenient reading on texts that ReadInteger
  // refuses too.
  ReadIntegerLenient(text);
  if (!reading.valid) return;
  // The range joins signed and unsigned 32-bit values.
  Require(reading.value >= -(int64_t{1} << 31) && reading.value <= (int64_t{1} << 32) - 1,
          "integer reading out of range", text);
  // Conversion wraps modulo 2^32: -1 becomes 0xFFFFFFFF, so the cuts must give 0xFFFF and 0xFF,
  // and Whole32 -1.
  const auto bits = static_cast<uint32_t>(reading.value);
  Require(Cut16(reading) == static_cast<uint16_t>(bits), "16-bit cut", text);
  Require(Cut8(reading) == static_cast<uint8_t>(bits), "8-bit cut", text);
  Require(Whole32(reading) == static_cast<int32_t>(bits), "32-bit value", text);
  const std::string decimal = std::to_string(reading.value);
  const IntReading again = ReadInteger(decimal);
  Require(again.valid && again.value == reading.value, "decimal round trip", text);
  // The two readings must agree only from 0 to INT32_MAX.
  Require(ReadIntegerLenient(decimal) == static_cast<int32_t>(bits) || reading.value < 0 ||
              reading.value > INT32_MAX,
          "lenient reading of a plain number", text);
}

void CheckHex(const std::string& text) {
  const std::vector<uint8_t> bytes = ReadHexBytes(text);
  // This bound keeps the text indexes below in range.
  Require(bytes.size() <= text.size() / 2, "more bytes than pairs", text);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    Require(high >= 0 && low >= 0, "byte from a non-hex pair", text);
    // The last pair comes first: "1234" must read as 0x34, 0x12.
    Require(bytes[bytes.size() - 1 - i] == high * 16 + low, "hex pair value or order", text);
  }
  if (const auto usb_id = UsbIdFromText(text)) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(*usb_id));
    // 0xAB prints as "00AB", so an accepted text must carry its leading zeros; only letter case
    // may differ.
    Require(Upper(text) == digits, "USB ID differs from its text", text);
  }
  if (const auto addr = IeeeAddrFromText(text)) {
    Require(Upper(text) == AddressDigits(*addr), "address differs from its text", text);
  }
}

void CheckData(const std::string& text) {
  const auto data = DataFromText(text);
  if (!data) return;
  Require(data->size() <= text.size() && data->size() <= 65535, "data longer than its text", text);
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // Text with bytes from 0x80 up is held to the size limits only.
  if (ascii) Require(std::string(data->begin(), data->end()) == text, "ASCII data", text);
}

}  // namespace
}  // namespace shelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built with the explicit size, so zero bytes inside the input stay in the text.
  const std::string text(reinterpret_cast<const char*>(data), size);
  shelvane::CheckInteger(text);
  shelvane::CheckHex(text);
  shelvane::CheckData(text);
  return 0;
}

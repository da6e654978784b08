// How the dialogs read their edit boxes: the integer reading, the lenient
// reading of a delay, the hexadecimal reading of USB IDs and IEEE addresses,
// and the byte reading of customised data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/operator_log.h"
#include "base/text.h"

namespace shelvane {

// Result of the integer reading. A text is valid when, after optional leading
// blanks (U+0020 only) and an optional "+" or "-", it is decimal digits, or
// one of "$", "x", "X", "0x", "0X" followed by hexadecimal digits of either
// case, and the signed value lies in -2^31 .. 2^32-1: whatever a 32-bit signed
// or a 32-bit unsigned reading would accept. Anything else, the empty text and
// trailing blanks included, is invalid.
struct IntReading {
  bool valid = false;
  int64_t value = 0;  // meaningful only when valid
};

IntReading ReadInteger(std::string_view text);

// Integer fields read in the order given, as the dialogs read them: once one
// is invalid the later ones are not read, and the result is nothing.
template <typename... Texts>
std::optional<std::array<IntReading, sizeof...(Texts)>> ReadIntegers(const Texts&... texts) {
  std::array<IntReading, sizeof...(Texts)> readings{};
  std::size_t i = 0;
  const auto read = [&readings, &i](std::string_view text) {
    readings[i] = ReadInteger(text);
    return readings[i++].valid;
  };
  if (!(read(texts) && ...)) return std::nullopt;
  return readings;
}

// The widths that the operations take. Every cut of a dialog field goes
// through one of these: the low 16 or 8 bits, or the whole 32-bit value
// (two's complement, so "$FFFFFFFF" is -1).
uint16_t Cut16(const IntReading& reading);
uint8_t Cut8(const IntReading& reading);
int32_t Whole32(const IntReading& reading);

// The reading of a field that is never checked ("Delay(mS)"): the value read
// up to the first character that does not fit (including a digit that would
// leave the 32-bit range), or 0 when not even one digit fits.
int32_t ReadIntegerLenient(std::string_view text);

// The hexadecimal reading: consecutive pairs of hexadecimal digits, first
// digit high, text length / 2 pairs at most, stopping at the first pair that
// is not two hexadecimal digits; the bytes read are returned reversed, so
// byte 0 holds the last pair of the text.
std::vector<uint8_t> ReadHexBytes(std::string_view text);

// A USB ID: exactly four hexadecimal digits ("CC01" gives 0xCC01); any other
// text gives nothing.
std::optional<uint16_t> UsbIdFromText(std::string_view text);

// An IEEE address: exactly sixteen hexadecimal digits, written most
// significant byte first, returned least significant byte first; any other
// text gives nothing.
std::optional<IeeeAddr> IeeeAddrFromText(std::string_view text);

// Customised data: the UTF-8 text decoded into code points, each giving one
// byte (its low 8 bits). Nothing for text that is not valid UTF-8, holds a
// code point above U+00FF, or is longer than 65535 bytes.
std::optional<std::vector<uint8_t>> DataFromText(std::string_view text);

}  // namespace shelvane

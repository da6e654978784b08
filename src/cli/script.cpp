// Script parsing: words, quoting, comments, and each verb's keys.
#include "cli/script.h"

#include <algorithm>
#include <cctype>

#include "cli/verbs.h"

namespace shelvane {
namespace {

// Turns script text into checked ScriptLine values. ParseScript cuts the text at newlines and has
// ParseLineWords split each piece into a verb and key=value words, which settles the syntax; only
// then are the words held against the verb table for known keys, acceptable values and required
// keys. The first failing line ends the parse. A carriage return counts as a blank, so a script
// with CRLF line ends parses like one with plain newlines.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The cast to unsigned char is needed because the cctype functions are undefined for negative
// values, which bytes above 127 become where char is signed.
bool IsKeyChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

// Nine digits at most keep the number at or below 999999999, so it fits a 32-bit int when a verb
// converts it later. A sign fails the digit test.
bool IsDecimal(std::string_view text) {
  return !text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// True for an empty text as well, so callers test the length themselves.
bool IsHexDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Why `value` does not suit a key of this kind; empty when it does.
std::string CheckValue(const KeyEntry& key, const std::string& value) {
  switch (key.kind) {
    // Free text: even an empty value passes here, and judging it is left to the verb.
    case ValueKind::kField:
      return {};
    case ValueKind::kFlag:
      if (value == "yes" || value == "no") return {};
      return std::string(key.name) + "= takes yes or no";
    case ValueKind::kNumber:
      if (IsDecimal(value)) return {};
      return std::string(key.name) + "= takes a decimal number below 1000000000";
    case ValueKind::kUsbId:
      if (value.size() == 4 && IsHexDigits(value)) return {};
      return std::string(key.name) + "= takes four hexadecimal digits";
    case ValueKind::kIeee:
      if (value.size() == 16 && IsHexDigits(value)) return {};
      return std::string(key.name) + "= takes sixteen hexadecimal digits";
    case ValueKind::kBytes:
      // The digits must pair up: "0A1F" is two bytes, "0A1" is refused, and 64 digits are the
      // 32-byte limit.
      if (!value.empty() && value.size() % 2 == 0 && value.size() <= 64 && IsHexDigits(value)) {
        return {};
      }
      return std::string(key.name) + "= takes 1 to 32 bytes as pairs of hexadecimal digits";
    case ValueKind::kParameter:
      if (value == "pan" || value == "gw" || value == "channel") return {};
      return std::string(key.name) + "= takes pan, gw or channel";
  }
  return {};
}

}  // namespace

// The first match is the only one in a parsed line, because ParseLineWords refuses a repeated key.
std::optional<std::string> ScriptLine::Get(std::string_view key) const {
  for (const auto& [name, value] : args) {
    if (name == key) return value;
  }
  return std::nullopt;
}

// One index moves forward through the text, and success is returned only at its end or at a '#'.
// On failure `line` keeps the words read so far, so its contents count only after true. The line
// number is left alone.
bool ParseLineWords(std::string_view text, ScriptLine& line, std::string& reason) {
  line.verb.clear();
  line.args.clear();
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  skip_blanks();
  if (i == text.size() || text[i] == '#') return true;
  while (i < text.size() && !IsBlank(text[i]) && text[i] != '#') line.verb += text[i++];
  for (;;) {
    skip_blanks();
    if (i == text.size() || text[i] == '#') return true;
    std::string key;
    while (i < text.size() && IsKeyChar(text[i])) key += text[i++];
    // The '=' must touch the key: "file =a" fails at the blank after "file".
    if (key.empty() || i == text.size() || text[i] != '=') {
      // Goes back to where the key began so that the message quotes the whole word. For "ab$c" the
      // key stops at '$' with i two past the start, and the text up to the next blank, "ab$c", is
      // shown. The min turns "no blank found" into the end of the text.
      const std::size_t word_start = i - key.size();
      const std::size_t word_end = std::min(text.find_first_of(" \t\r", word_start), text.size());
      reason = "expected key=value, found \"" +
               std::string(text.substr(word_start, word_end - word_start)) + "\"";
      return false;
    }
    ++i;  // '='
    std::string value;
    if (i < text.size() && text[i] == '"') {
      ++i;
      bool closed = false;
      // Inside quotes blanks and '#' are ordinary characters; only a quote or a backslash is
      // special.
      while (i < text.size()) {
        const char c = text[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // Backslashes are special only in quoted values, so a path such as C:\a is written with a
        // doubled backslash there but as it stands in a bare word. The end test comes before
        // text[i] is read.
        if (c == '\\') {
          if (i == text.size() || (text[i] != '"' && text[i] != '\\')) {
            reason = "in the value of " + key + ": a backslash must be followed by \" or \\";
            return false;
          }
          value += text[i++];
          continue;
        }
        value += c;
      }
      if (!closed) {
        reason = "the value of " + key + " has no closing quote";
        return false;
      }
      // Without this check a="x"b=1 would pass as two separate words.
      if (i < text.size() && !IsBlank(text[i]) && text[i] != '#') {
        reason = "a blank must follow the closing quote of " + key;
        return false;
      }
    } else {
      while (i < text.size() && !IsBlank(text[i]) && text[i] != '#') {
        if (text[i] == '"') {
          reason = "the value of " + key + " has a quote inside a bare word";
          return false;
        }
        value += text[i++];
      }
      // Only a bare word is refused for being empty; a quoted "" never gets here and gives an
      // empty value.
      if (value.empty()) {
        reason = "no value after " + key + "= (write \"\" for the empty text)";
        return false;
      }
    }
    for (const auto& [name, ignored] : line.args) {
      if (name == key) {
        reason = "key " + key + " given twice";
        return false;
      }
    }
    line.args.emplace_back(std::move(key), std::move(value));
  }
}

// After a failure `lines` still holds the lines accepted before the bad one, so callers must go by
// the result. An empty script succeeds with no lines.
bool ParseScript(std::string_view text, std::vector<ScriptLine>& lines, ScriptError& error) {
  lines.clear();
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // Counted before empty lines are skipped, so that blank and comment lines still move the
    // reported number along.
    ++number;
    ScriptLine line;
    line.number = number;
    std::string reason;
    if (!ParseLineWords(text.substr(start, end - start), line, reason)) {
      error = {number, reason};
      return false;
    }
    // For a last line without a newline, end is text.size(), so start passes the size and the loop
    // stops.
    start = end + 1;
    if (line.verb.empty()) continue;
    const VerbEntry* verb_entry = FindVerb(line.verb);
    if (verb_entry == nullptr) {
      error = {number, UnknownVerbText(line.verb)};
      return false;
    }
    for (const auto& [key, value] : line.args) {
      const KeyEntry* key_entry = verb_entry->Key(key);
      if (key_entry == nullptr) {
        error = {number, line.verb + " has no key " + key};
        return false;
      }
      if (std::string why = CheckValue(*key_entry, value); !why.empty()) {
        error = {number, why};
        return false;
      }
    }
    // The loop above looks at the keys written; this one goes through the table's keys to find a
    // required one left out.
    for (const KeyEntry& key : verb_entry->keys) {
      if (key.required && !line.Get(key.name)) {
        error = {number, line.verb + " needs " + std::string(key.name) + "="};
        return false;
      }
    }
    lines.push_back(std::move(line));
  }
  return true;
}

}  // namespace shelvane

// Reading label templates and fields from JSON (nlohmann-json stays in here).
#include "picture/label_template.h"

#include <nlohmann/json.hpp>

namespace shelvane {
namespace {

using Json = nlohmann::json;

// Turns JSON into label structures and prepares their texts. ParseLabelTemplate reads the
// template's own keys, then hands each object in "elements" to ReadElement, where a KeyReader
// copies keys into fields that already hold their defaults. The first refusal ends the reading,
// and its reason travels up through one error string that gains a prefix such as "element 1
// (text)" on the way. ParseLabelFields builds the name-to-text map that FillFields later looks up,
// and DecodeBase64 unpacks image data while an element is read.
std::string ElementName(std::size_t index, const std::string& type) {
  return "element " + std::to_string(index + 1) + " (" + (type.empty() ? "?" : type) + ")";
}

// Reads the keys of one element; each reader names the key it refuses.
class KeyReader {
 public:
  // Keeps references only, so the object and the error string must outlive the reader.
  KeyReader(const Json& object, std::string& error) : object_(object), error_(error) {}

  bool Int(const char* key, int& out) {
    const auto it = object_.find(key);
    // A missing key is no error and leaves `out` alone, so whatever the caller put there
    // beforehand is the default.
    if (it == object_.end()) return true;
    if (!it->is_number_integer()) return Refuse(key, "a whole number");
    const auto value = it->get<int64_t>();
    // Checked while still 64 bits wide: 4294967297 is refused here, where a narrowing to int first
    // could turn it into 1.
    if (value < -100000 || value > 100000) return Refuse(key, "a whole number up to 100000");
    out = static_cast<int>(value);
    return true;
  }
  bool Bool(const char* key, bool& out) {
    const auto it = object_.find(key);
    if (it == object_.end()) return true;
    if (!it->is_boolean()) return Refuse(key, "true or false");
    out = it->get<bool>();
    return true;
  }
  // Texts; a number is taken as its decimal text, so "data": 4006381333931 works.
  bool Text(const char* key, std::string& out) {
    const auto it = object_.find(key);
    if (it == object_.end()) return true;
    if (it->is_string()) {
      out = it->get<std::string>();
    } else if (it->is_number()) {
      out = it->dump();
    } else {
      return Refuse(key, "a text");
    }
    return true;
  }
  // Tests presence only; a key holding null passes here and is refused by the Text call that goes
  // with it.
  bool Require(const char* key) {
    if (object_.contains(key)) return true;
    error_ = std::string("\"") + key + "\" is missing";
    return false;
  }

 private:
  bool Refuse(const char* key, const char* what) {
    error_ = std::string("\"") + key + "\" must be " + what;
    return false;
  }
  const Json& object_;
  std::string& error_;
};

bool ReadAlign(const std::string& text, TextAlign& out) {
  if (text == "left") {
    out = TextAlign::kLeft;
  } else if (text == "centre" || text == "center") {
    out = TextAlign::kCentre;
  } else if (text == "right") {
    out = TextAlign::kRight;
  } else {
    return false;
  }
  return true;
}

// Expects `e.type` to be set already, since it decides which keys are read. Every path that
// returns false must leave a text in `error`, because the caller looks at that text and not at the
// result. A refused element may be half filled.
bool ReadElement(const Json& item, LabelElement& e, std::string& error) {
  KeyReader keys(item, error);
  if (!keys.Int("x", e.x) || !keys.Int("y", e.y) || !keys.Int("width", e.width) ||
      !keys.Int("height", e.height)) {
    return false;
  }
  if (e.type == "text" || e.type == "price") {
    // Defaults that depend on the type go in before the keys are read: a price is bold and
    // right-aligned unless the template says otherwise.
    std::string align = e.type == "price" ? "right" : "left";
    e.bold = e.type == "price";
    if (!keys.Text(e.type == "text" ? "text" : "amount", e.text) || !keys.Int("size", e.size) ||
        !keys.Bool("bold", e.bold) || !keys.Bool("fit", e.fit) ||
        !keys.Bool("antialias", e.antialiased) || !keys.Text("align", align)) {
      return false;
    }
    if (!ReadAlign(align, e.align)) {
      error = "\"align\" must be left, centre or right, not \"" + align + "\"";
      return false;
    }
    e.currency = "EUR";
    // The amount was read above, where a missing key passes silently; only a price insists on it,
    // so a text element may lack its "text".
    if (e.type == "price" && (!keys.Require("amount") || !keys.Text("currency", e.currency))) {
      return false;
    }
  } else if (e.type == "barcode") {
    std::string symbology;
    if (!keys.Require("symbology") || !keys.Text("symbology", symbology) || !keys.Require("data") ||
        !keys.Text("data", e.text)) {
      return false;
    }
    // Only the symbology is judged here; the data may still contain {name} fields and is kept as
    // written.
    const auto parsed = ParseSymbology(symbology);
    if (!parsed) {
      error =
          "unknown symbology \"" + symbology + "\" (ean13, ean8, upca, code128, qr or datamatrix)";
      return false;
    }
    e.symbology = *parsed;
  } else if (e.type == "rect") {
    if (!keys.Bool("fill", e.fill) || !keys.Int("thickness", e.thickness)) return false;
  } else if (e.type == "line") {
    if (!keys.Int("x1", e.x1) || !keys.Int("y1", e.y1) || !keys.Int("x2", e.x2) ||
        !keys.Int("y2", e.y2) || !keys.Int("thickness", e.thickness)) {
      return false;
    }
  } else if (e.type == "image") {
    // In an image "fit" is a text naming a mode, while in a text or price the same key is true or
    // false.
    std::string data, dither, fit = "scale";
    if (!keys.Require("data") || !keys.Text("data", data) || !keys.Text("dither", dither) ||
        !keys.Text("fit", fit)) {
      return false;
    }
    if (!DecodeBase64(data, e.image)) {
      error = "\"data\" is not base64";
      return false;
    }
    // Without a "dither" key the element's mode stays unset, which is different from naming the
    // threshold mode.
    if (!dither.empty()) {
      e.dither = ParseDitherMode(dither);
      if (!e.dither) {
        error = "unknown dither \"" + dither + "\"";
        return false;
      }
    }
    const auto parsed_fit = ParseFit(fit);
    if (!parsed_fit) {
      error = "\"fit\" must be crop, scale or stretch, not \"" + fit + "\"";
      return false;
    }
    e.image_fit = *parsed_fit;
  } else {
    error = "unknown type (text, price, barcode, rect, line or image)";
    return false;
  }
  // Runs for every type; those that read no "thickness" still carry the default 1 and pass.
  if (e.thickness < 1 || e.thickness > 400) {
    error = "\"thickness\" must be 1 to 400";
    return false;
  }
  // 0 has to pass, as it is the default that means as large as the box takes.
  if (e.size < 0 || e.size > 400) {
    error = "\"size\" must be 1 to 400";
    return false;
  }
  return true;
}

}  // namespace

bool ParseLabelFields(std::string_view json, LabelFields& out, std::string& error) {
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next test
  // catches.
  const Json parsed = Json::parse(json.begin(), json.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    error = "the fields are not a JSON object";
    return false;
  }
  // Cleared only once the JSON is known to be an object; a bad value further on leaves the fields
  // read so far in `out`.
  out.clear();
  for (const auto& [key, value] : parsed.items()) {
    if (value.is_string()) {
      out[key] = value.get<std::string>();
    } else if (value.is_number()) {
      // The number is written anew, not copied from the source: 1.50 becomes "1.5", so a value
      // that needs its trailing zero must come as a text.
      out[key] = value.dump();
    } else {
      error = "the field \"" + key + "\" is neither a text nor a number";
      return false;
    }
  }
  return true;
}

bool ParseLabelTemplate(std::string_view json, LabelTemplate& out, std::string& error) {
  Json parsed;
  try {
    parsed = Json::parse(json.begin(), json.end());
  } catch (const Json::exception& e) {
    // Besides syntax errors the reader throws for numbers out of range.
    error = std::string("template: not JSON: ") + e.what();
    return false;
  }
  if (!parsed.is_object()) {
    error = "template: not a JSON object";
    return false;
  }
  // Failures above leave `out` untouched; from here on it is reset to the defaults and may be
  // partly filled when the result is false.
  out = LabelTemplate{};
  KeyReader keys(parsed, error);
  std::string dither = "threshold";
  if (!keys.Text("screen", out.screen) || !keys.Int("rotate", out.rotate) ||
      !keys.Text("dither", dither)) {
    error = "template: " + error;
    return false;
  }
  // ParseRotation takes a text, so the number is turned back into one; only its success matters,
  // and `out.rotate` keeps the number.
  if (!ParseRotation(std::to_string(out.rotate))) {
    error = "template: \"rotate\" must be 0, 90, 180 or 270";
    return false;
  }
  const auto mode = ParseDitherMode(dither);
  if (!mode) {
    error = "template: unknown dither \"" + dither + "\"";
    return false;
  }
  out.dither = *mode;
  const auto elements = parsed.find("elements");
  // The list must be there but may be empty, which gives a template without elements.
  if (elements == parsed.end() || !elements->is_array()) {
    error = "template: \"elements\" must be a list";
    return false;
  }
  for (std::size_t i = 0; i < elements->size(); ++i) {
    const Json& item = (*elements)[i];
    LabelElement element;
    if (item.is_object()) {
      const auto type = item.find("type");
      // Read before the element itself so that an error can name the type. A "type" that is not a
      // text is left empty and reported as missing.
      if (type != item.end() && type->is_string()) element.type = type->get<std::string>();
    }
    std::string reason;
    if (!item.is_object()) {
      reason = "not a JSON object";
    } else if (element.type.empty()) {
      reason = "\"type\" is missing";
    } else {
      // The result is not needed: a non-empty `reason` marks the failure below.
      ReadElement(item, element, reason);
    }
    if (!reason.empty()) {
      // For the second item, a barcode without data, this gives: element 2 (barcode): "data" is
      // missing.
      error = ElementName(i, element.type) + ": " + reason;
      return false;
    }
    out.elements.push_back(std::move(element));
  }
  return true;
}

// One pass from left to right; inserted values are not scanned again, so braces inside a value
// stay as they are. `text` must not be a view of `out`, which is cleared first.
bool FillFields(std::string_view text, const LabelFields& fields, std::string& out,
                std::string& error) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Doubled braces must be tested before a field is opened. With name = A, "{{{name}}}" gives
    // "{", then the value, then "}", so "{A}". A single "}" outside a field is copied.
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      out.push_back(c);
      ++i;
    } else if (c == '{') {
      const std::size_t close = text.find('}', i + 1);
      if (close == std::string_view::npos) {
        error = "an unclosed { in \"" + std::string(text) + "\"";
        return false;
      }
      const std::string name(text.substr(i + 1, close - i - 1));
      const auto found = fields.find(name);
      if (found == fields.end()) {
        error = "no field \"" + name + "\"";
        return false;
      }
      out += found->second;
      // Continues behind the closing brace, as the loop adds one.
      i = close;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

// Collects 6 bits a character and emits a byte whenever 8 are there. "TWFu" has the values 19, 22,
// 5, 46: after two characters `bits` is 1238 with 12 bits counted, and 1238 >> 4 = 77 is the first
// byte, "M".
bool DecodeBase64(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  uint32_t bits = 0;
  int count = 0;
  std::size_t padding = 0;
  for (char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    if (c >= '0' && c <= '9') value = c - '0' + 52;
    if (c == '+') value = 62;
    if (c == '/') value = 63;
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    // Blanks and "=" were handled above, so blanks may follow the padding but further data may
    // not.
    if (value < 0 || padding > 0) return false;
    // Old bits fall out at the top of the unsigned value; only the lowest `count` bits are still
    // wanted.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>((bits >> count) & 0xFF));
    }
  }
  // Padding may be left out: "TWE" and "TWE=" give the same two bytes, and the 2 bits left over
  // are dropped.
  return padding <= 2;
}

}  // namespace shelvane

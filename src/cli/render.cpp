// The render sub-command: a label template with its fields drawn for its
// screen, written as the preview PNG (one pixel a tag pixel) and the frame.
#include <map>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/file_bytes.h"
#include "picture/dithering.h"
#include "picture/png_writer.h"
#include "picture/screen_picture.h"
#include "picture_qt/label_setup.h"

namespace shelvane {

// Turns a label template and optional field values into a preview PNG and, when a second file is
// named, the frame bytes. The words are sorted into options and files first; then the template,
// fields, dither mode and fonts are loaded in turn, and RenderLabel combines them into the one
// picture and geometry that both outputs are made from. A failure prints its reason and returns
// kExitCannotStart. Nothing is written until rendering has succeeded, but a frame that cannot be
// written leaves the finished preview on disk.
int RunRender(std::span<const std::string> args, std::ostream& err) {
  std::map<std::string, std::string> options;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--template" || word == "--fields" || word == "--screen" || word == "--dither" ||
        word == "--fonts") {
      if (i + 1 >= args.size()) {
        err << "shelvane-cli render: " << word << " needs a value\n";
        return kExitCannotStart;
      }
      // The ++i consumes the value, so it is never looked at as an option or file itself; an
      // option given again replaces its earlier value.
      options[word] = args[++i];
    } else {
      files.push_back(word);
    }
  }
  // The order of the file words decides their role: the first is the preview, the second the
  // frame.
  if (!options.count("--template") || files.empty() || files.size() > 2) {
    err << "shelvane-cli render: give --template T.json, PREVIEW.png and optionally FRAME\n";
    return kExitCannotStart;
  }
  const auto fail = [&err](const std::string& reason) {
    err << "shelvane-cli render: " << reason << "\n";
    return kExitCannotStart;
  };
  std::string text;
  if (!ReadFileBytes(options["--template"], text)) {
    return fail("cannot read the template " + options["--template"]);
  }
  std::string error;
  LabelTemplate label;
  if (!ParseLabelTemplate(text, label, error)) return fail(error);
  LabelFields fields;
  if (options.count("--fields")) {
    std::string fields_text;
    if (!ReadFileBytes(options["--fields"], fields_text)) {
      return fail("cannot read the fields " + options["--fields"]);
    }
    if (!ParseLabelFields(fields_text, fields, error)) return fail(error);
  }
  LabelOverrides overrides;
  overrides.screen = options["--screen"];
  if (options.count("--dither")) {
    overrides.dither = ParseDitherMode(options["--dither"]);
    if (!overrides.dither) return fail("unknown dither " + options["--dither"]);
  }
  const std::unique_ptr<Fonts> fonts = LoadLabelFonts(options["--fonts"], error);
  if (!fonts) return fail(error);
  RenderedLabel rendered;
  if (!RenderLabel(label, fields, overrides, LabelToolsWith(*fonts), rendered, error)) {
    return fail(error);
  }
  if (!WriteFileBytes(files[0], EncodePng(rendered.picture))) {
    return fail("cannot write the preview " + files[0]);
  }
  // The size test must come first, since files[1] does not exist when only the preview was asked
  // for.
  if (files.size() == 2 &&
      !WriteFileBytes(files[1], FrameOf(rendered.picture, rendered.geometry))) {
    return fail("cannot write the frame " + files[1]);
  }
  return kExitOk;
}

}  // namespace shelvane

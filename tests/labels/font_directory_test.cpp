// Where every program's label fonts come from: a named folder, then
// $SHELVANE_FONT_DIR, then the folder beside the program; never the working
// folder when no program folder is known.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "picture/fonts.h"

namespace shelvane {
namespace {

// Checks how LabelFontDirectory chooses a folder and how LoadLabelFontsBeside loads from it or
// explains its failure. The environment variable belongs to the whole process, so the fixture
// clears it before and after each test, and this helper is the one place that changes it. A value
// of length zero means that the variable is removed.
void SetFontDirVariable(const char* value) {
#ifdef _WIN32
  _putenv_s("SHELVANE_FONT_DIR", value);
#else
  // setenv would keep a variable with an empty value, so removal needs its own call here;
  // _putenv_s removes it by itself.
  if (*value == '\0') {
    unsetenv("SHELVANE_FONT_DIR");
  } else {
    setenv("SHELVANE_FONT_DIR", value, 1);
  }
#endif
}

// Builds a small installation under the temporary folder, with the program in bin and real fonts
// in share/shelvane/fonts next to it.
class FontDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("shelvane-fonts-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run left, since copy_file throws when its target already exists.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "bin");
    std::filesystem::create_directories(installed());
    for (const char* font : {kRegularFontFile, kBoldFontFile}) {
      // SHELVANE_FONT_DIR is here the build's macro, not the environment variable of the same
      // name.
      std::filesystem::copy_file(std::filesystem::path(SHELVANE_FONT_DIR) / font,
                                 installed() / font);
    }
    SetFontDirVariable("");
  }
  void TearDown() override {
    SetFontDirVariable("");
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path installed() const { return root_ / "share" / "shelvane" / "fonts"; }
  std::string program() const { return (root_ / "bin").string(); }

  std::filesystem::path root_;
};

TEST_F(FontDirectoryTest, NamedFolderThenVariableThenBesideTheProgram) {
  struct Case {
    const char* name;
    std::string dir;
    const char* variable;
    std::string program_dir;
    std::string chosen;
  };
  // /named and /from-variable need not exist: a folder given explicitly is returned without a look
  // at the disk.
  const Case cases[] = {
      {"named folder wins", "/named", "/from-variable", program(), "/named"},
      {"then the variable", "", "/from-variable", program(), "/from-variable"},
      {"then beside the program", "", "", program(), installed().string()},
      {"no program folder: none", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFontDirVariable(c.variable);
    EXPECT_EQ(LabelFontDirectory(c.dir, c.program_dir), c.chosen);
  }
}

TEST_F(FontDirectoryTest, LoadsBesideTheProgramOrSaysWhyNot) {
  std::string error;
  EXPECT_NE(LoadLabelFontsBeside("", program(), error), nullptr) << error;
  EXPECT_EQ(LoadLabelFontsBeside("", "", error), nullptr);
  EXPECT_EQ(error,
            "no fonts beside the program (DejaVuSans.ttf and DejaVuSans-Bold.ttf in fonts/ or "
            "share/shelvane/fonts/)");
  // root_ itself holds no font files. Loading fails although good fonts lie beside the program,
  // because a set variable settles the choice and there is no falling back.
  SetFontDirVariable(root_.string().c_str());
  EXPECT_EQ(LoadLabelFontsBeside("", program(), error), nullptr);
  EXPECT_EQ(error, "can't load the font " + (root_ / kRegularFontFile).string());
}

}  // namespace
}  // namespace shelvane

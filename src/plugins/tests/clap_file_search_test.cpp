#include "plugins/clap_file_search.h"

#include "temporary_directory.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>

namespace movena::plugins {
namespace {

using ::testing::UnorderedElementsAreArray;

// Turns the full paths that were found into paths relative to the root, so expectations do not
// depend on where the temporary directory lives.
std::vector<std::string> relative_paths(const juce::StringArray &paths, const juce::File &root) {
  std::vector<std::string> relative;
  for (const auto &path : paths) {
    relative.push_back(juce::File{path}.getRelativePathFrom(root).toStdString());
  }
  return relative;
}

// root/
//   a.clap  B.CLAP  .hidden.clap  notes.txt  a.clap.txt
//   sub/c.clap  sub/deeper/d.clap
//   .hidden-dir/e.clap
//   foo.clap/f.clap        (a directory with the extension)
//   loop -> root           (a symbolic link back up)
//   link.clap -> sub/c.clap
class ClapFileSearch : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char *path :
         {"a.clap", "B.CLAP", ".hidden.clap", "notes.txt", "a.clap.txt", "sub/c.clap",
          "sub/deeper/d.clap", ".hidden-dir/e.clap", "foo.clap/f.clap"}) {
      // Each path must exist as a file afterwards; the failure message names the one that does
      // not.
      ASSERT_TRUE(tree_.create_file(path).existsAsFile()) << path;
    }
    const std::filesystem::path root{tree_.file().getFullPathName().toStdString()};
    // loop points back at the root, so a search that followed directory links would never end; the
    // expected results contain no loop/ paths.
    std::filesystem::create_directory_symlink(root, root / "loop");
    // link.clap is a file link, and it is listed under its own name rather than the target's.
    std::filesystem::create_symlink(root / "sub" / "c.clap", root / "link.clap");
  }

  // Starts from an empty list so the result holds only what one search found.
  juce::StringArray collect(const juce::File &directory, bool recursive) const {
    juce::StringArray found;
    collect_clap_files(directory, found, recursive);
    return found;
  }

  testing::TemporaryDirectory tree_;
};

// foo.clap is a directory and is left out despite its extension; .hidden.clap and link.clap are
// kept.
TEST_F(ClapFileSearch, ListsOnlyTheDirectorysOwnClapFilesWhenNotRecursive) {
  EXPECT_THAT(
      relative_paths(collect(tree_.file(), false), tree_.file()),
      UnorderedElementsAreArray({"a.clap", "B.CLAP", ".hidden.clap", "link.clap"}));
}

// c.clap is reached twice, as sub/c.clap and through link.clap, but nothing is reached through
// loop.
TEST_F(ClapFileSearch, SearchesEveryRealDirectoryOnceWhenRecursive) {
  EXPECT_THAT(
      relative_paths(collect(tree_.file(), true), tree_.file()),
      UnorderedElementsAreArray(
          {"a.clap", "B.CLAP", ".hidden.clap", "link.clap", "sub/c.clap", "sub/deeper/d.clap",
           ".hidden-dir/e.clap", "foo.clap/f.clap"}));
}

// The entry already in the list stays first, and the new one is appended as a full path.
TEST_F(ClapFileSearch, AppendsToWhatTheListHolds) {
  juce::StringArray found{"already there"};
  collect_clap_files(tree_.file().getChildFile("sub"), found, false);
  EXPECT_EQ(
      found, juce::StringArray(
                 "already there", tree_.file().getChildFile("sub/c.clap").getFullPathName()));
}

TEST_F(ClapFileSearch, MissingDirectoryGivesNothing) {
  EXPECT_TRUE(collect(tree_.file().getChildFile("missing"), true).isEmpty());
}

// Only a final extension of exactly "clap" counts: "x.clap.so", "x.clapx" and a bare name "clap"
// do not.
TEST(ClapExtension, IsTestedIgnoringCase) {
  const struct {
    const char *path;
    bool is_clap;
  } cases[] = {
      {"/p/x.clap", true}, {"/p/x.CLAP", true},     {"/p/x.Clap", true},   {"/p/x.so", false},
      {"/p/clap", false},  {"/p/x.clap.so", false}, {"/p/x.clapx", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(has_clap_extension(juce::File{c.path}), c.is_clap) << c.path;
  }
}

} // namespace
} // namespace movena::plugins

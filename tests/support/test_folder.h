// test_folder.h — a folder of the running test's own, under the build tree:
// TEST_OUTPUT_DIR (the test executable's build folder, then test-output),
// then the test's name (and the stand-in's reading, STANDIN_READING, since
// the same test runs at once under several readings). It is emptied when made, so whatever a run that
// stopped early left there goes at the next run, and it is removed with the
// object (test-output too, once empty). Nothing goes to the system's
// temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {

class TestFolder {
 public:
  // `name` tells several folders of one test apart.
  explicit TestFolder(const std::string &name = "") : FolderPath(Root() / FolderName(name)) {
    std::error_code ignored;
    std::filesystem::remove_all(FolderPath, ignored);
    // Tests of one executable run side by side (ctest -j): another one's
    // end may remove test-output, empty, between its creation and ours.
    std::error_code failed;
    for (int attempt = 0; attempt < 8; ++attempt)
      if (std::filesystem::create_directories(FolderPath, failed) || std::filesystem::is_directory(FolderPath)) return;
    std::filesystem::create_directories(FolderPath);
  }
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FolderPath, ignored);
    std::filesystem::remove(Root(), ignored);  // only once empty
  }
  TestFolder(const TestFolder &) = delete;
  TestFolder &operator=(const TestFolder &) = delete;

  const std::filesystem::path &Path() const { return FolderPath; }
  // The full name of `file` in the folder.
  std::filesystem::path operator/(const std::string &file) const { return FolderPath / file; }

 private:
  static std::filesystem::path Root() { return std::filesystem::path(TEST_OUTPUT_DIR); }
  // Suite.Test[.name][.reading], with the '/' of parameterised names as '_'.
  static std::string FolderName(const std::string &name) {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string folder = test ? std::string(test->test_suite_name()) + "." + test->name() : "outside-a-test";
    if (!name.empty()) folder += "." + name;
    if (const char *reading = std::getenv("STANDIN_READING")) folder += std::string(".") + reading;
    for (char &c : folder)
      if (c == '/') c = '_';
    return folder;
  }

  std::filesystem::path FolderPath;
};

}  // namespace testing_support

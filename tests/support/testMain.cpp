// Test entry point: each test process works in its own scratch directory
// below the system's temporary directory, removed again when every test of
// the process passed (kept for inspection otherwise).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "kestrum-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) {
    return 2;
  }
  fs::path scratch(made);
  fs::current_path(scratch);
  int status = RUN_ALL_TESTS();
  if (status == 0) {
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(scratch, ec);
  }
  return status;
}

#include "testSupport.h"

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <sstream>

namespace kestrumtest {

std::string dataDir() { return KESTRUM_TEST_DATA_DIR; }

std::string dataFile(const std::string& relative) { return dataDir() + "/" + relative; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

namespace {
#if defined(__SANITIZE_ADDRESS__)
// An archive built with the sanitizers links only into a program built
// with them.
const char* const sanitizerFlags = " -fsanitize=address,undefined";
#else
const char* const sanitizerFlags = "";
#endif
}  // namespace

bool compileAgainstLibrary(const std::string& sourceFile,
                           const std::string& executable,
                           const std::string& extraFlags,
                           const std::string& logFile, bool withFrontEnd) {
  const std::string front =
      withFrontEnd ? std::string("\"") + KESTRUM_FRONT_LIBRARY_FILE + "\" "
                   : std::string();
  const std::string command = std::string("\"") + KESTRUM_CXX_COMPILER +
                              "\" -std=c++17" + sanitizerFlags + " " +
                              extraFlags + " -I\"" + KESTRUM_INCLUDE_DIR +
                              "\" \"" + sourceFile + "\" " + front + "\"" +
                              KESTRUM_LIBRARY_FILE + "\" -o \"" + executable +
                              "\" > \"" + logFile + "\" 2>&1";
  return std::system(command.c_str()) == 0;
}

bool compilerAvailable() {
  const std::string command =
      std::string("\"") + KESTRUM_CXX_COMPILER + "\" --version > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace kestrumtest

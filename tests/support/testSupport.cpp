#include "testSupport.h"

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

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

std::string example(const std::string& name) {
  return readFile(std::string(KESTRUM_SOURCE_DIR) + "/examples/" + name);
}

int runKestrum(const std::string& arguments) {
  const std::string command = std::string("\"") + KESTRUM_PROGRAM + "\" " +
                              arguments + " > out.txt 2> err.txt";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string firstRows(const std::string& data, std::size_t rows) {
  std::size_t end = data.find('\n');
  for (std::size_t n = 0; n < rows && end != std::string::npos; ++n) {
    end = data.find('\n', end + 1);
  }
  return end == std::string::npos ? data : data.substr(0, end + 1);
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

namespace {
// An archive built with the sanitizers links only into a program built
// with them. The program's own source (a generated estimator, formulas of
// the library written as C++) keeps the address sanitizer and the checks
// of undefined behaviour in its arithmetic and its calls; it goes without
// the null-pointer, alignment and pointer-overflow checks, which the
// compiler writes at every member access (observation->attributes[k].value
// in each term of a long utility) and which make the compilation of a
// large source three to four times slower. The address sanitizer reports
// a null or wild access itself, and the source casts no pointer that could
// lose its alignment.
const char* const sanitizerFlags =
    sanitizedBuild
        ? " -fsanitize=address,undefined"
          " -fno-sanitize=null,alignment,pointer-overflow"
        : "";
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

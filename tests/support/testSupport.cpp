#include "testSupport.h"

#include <filesystem>
#include <fstream>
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

}  // namespace kestrumtest

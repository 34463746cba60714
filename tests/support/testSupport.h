#ifndef KESTRUM_TEST_SUPPORT_H
#define KESTRUM_TEST_SUPPORT_H

#include <string>

namespace kestrumtest {

// Directory holding the checked-in test fixtures (tests/data).
std::string dataDir();

// Absolute path of a fixture below tests/data.
std::string dataFile(const std::string& relative);

// Whole content of a file as text; empty when it cannot be read.
std::string readFile(const std::string& path);

// Writes text to a file in the current (scratch) directory, replacing it.
void writeFile(const std::string& path, const std::string& content);

// True when the path names an existing regular file.
bool fileExists(const std::string& path);

}  // namespace kestrumtest

#endif

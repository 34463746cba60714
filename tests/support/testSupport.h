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

// Compiles a C++ source file of the current directory into an executable
// against the library's headers and archive, with the flags the library
// itself was built with where they matter for linking (the sanitizers).
// `extraFlags` are added to the command line; the compiler's messages go
// to `logFile`. With `withFrontEnd` the console front end's archive is
// linked as well (as a generated estimator is). True when the compiler
// succeeded.
bool compileAgainstLibrary(const std::string& sourceFile,
                           const std::string& executable,
                           const std::string& extraFlags,
                           const std::string& logFile,
                           bool withFrontEnd = false);

// True when the compiler the project was built with can be run.
bool compilerAvailable();

}  // namespace kestrumtest

#endif

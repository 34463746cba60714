#ifndef KESTRUM_TEST_SUPPORT_H
#define KESTRUM_TEST_SUPPORT_H

#include <cstddef>
#include <string>

namespace kestrumtest {

#ifndef KESTRUM_TEST_SANITIZED
#error "tests/CMakeLists.txt defines KESTRUM_TEST_SANITIZED for the tests"
#endif

// True in the build with the address and undefined-behaviour sanitizers.
constexpr bool sanitizedBuild = KESTRUM_TEST_SANITIZED != 0;

// The size of a heavy test's input (its terms, rows or draws): `full` in
// the Release build, the lighter `sanitized` under the sanitizers, where
// the test runs several times slower (tests/CMakeLists.txt says when a
// test takes it). The test says why its point survives the lighter input.
template <typename T>
constexpr T sizeFor(T full, T sanitized) {
  return sanitizedBuild ? sanitized : full;
}

// The first line (the header) and the `rows` lines after it of a data
// file's text; the whole text when it has no more rows. For a lighter
// sample under the sanitizers.
std::string firstRows(const std::string& data, std::size_t rows);

// The text of a file of examples/.
std::string example(const std::string& name);

// Runs the console program kestrum with the arguments in the current
// directory, its standard output in "out.txt" and its errors in
// "err.txt"; the exit status (255 for exit(-1)), -1 when it did not exit.
int runKestrum(const std::string& arguments);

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
// itself was built with where they matter for linking (the sanitizers; in
// the sanitizer build, the source itself goes without the checks of
// undefined behaviour that the address sanitizer already covers, see
// testSupport.cpp).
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

// The parameters-file reader in a process that replaces the exit hook (as
// the fuzz targets do): a syntax error reaches the handler with status 1,
// after its message, and the settings read after the reset are those of
// the next file alone.
#include <gtest/gtest.h>

#include <string>

#include "qelKestrum.h"
#include "qelParameters.h"
#include "qelProcessExit.h"
#include "testSupport.h"

namespace {

struct Unwound {
  int status;
};

[[noreturn]] void unwind(int status) { throw Unwound{status}; }

// The status that reading the text ended with, 0 when it was read.
int readStatus(const std::string& text) {
  kestrumtest::writeFile("hook.par", text);
  try {
    qelParameters::the()->readParameterFile("hook.par");
  } catch (const Unwound& u) {
    return u.status;
  }
  return 0;
}

}  // namespace

TEST(ParametersFileExitHook, SyntaxErrorUnwindsAndTheNextFileReadsAlone) {
  qelSetProcessExitHandler(unwind);
  const struct {
    const char* text;
    int status;
  } cases[] = {
      {"[GEV]\ngevSeedd = 3\n", 1},            // misspelt key
      {"[GEV]\ngevSeed = 4\n/* open\n", 1},  // unclosed comment, after a value
      {"[GEV]\ngevMissingValue = 3\n", 1},     // an integer for a real
  };
  for (const auto& c : cases) {
    qelKestrum::resetProcessState();
    EXPECT_EQ(c.status, readStatus(c.text)) << c.text;
  }
  // The seed read before the unclosed comment is gone after the reset.
  qelKestrum::resetProcessState();
  EXPECT_EQ(0, readStatus("[GEV]\ngevAlgo = \"KES\"\n"));
  EXPECT_EQ(9021967L, qelParameters::the()->getgevSeed());
  qelKestrum::resetProcessState();
  EXPECT_EQ(0, readStatus("[GEV]\ngevSeed = 3\n"));
  EXPECT_EQ(3L, qelParameters::the()->getgevSeed());
  qelSetProcessExitHandler(nullptr);
}

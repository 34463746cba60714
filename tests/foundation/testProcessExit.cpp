// The process-exit hook: the library's exits end the process with their
// status by default, and reach an installed handler instead, which the
// fuzz targets use to unwind back to themselves.
#include <gtest/gtest.h>

#include "qelProcessExit.h"

namespace {

struct Unwound {
  int status;
};

[[noreturn]] void unwind(int status) { throw Unwound{status}; }

void returnQuietly(int) {}

}  // namespace

TEST(ProcessExitDeathTest, WithoutHandlerTheProcessEndsWithTheStatus) {
  for (int status : {0, 1, 2, 255}) {
    EXPECT_EXIT(qelExitProcess(status), ::testing::ExitedWithCode(status), "")
        << status;
  }
}

TEST(ProcessExitDeathTest, AHandlerThatReturnsStillEndsTheProcess) {
  EXPECT_EXIT(
      {
        qelSetProcessExitHandler(returnQuietly);
        qelExitProcess(2);
      },
      ::testing::ExitedWithCode(2), "");
}

TEST(ProcessExit, TheInstalledHandlerGetsTheStatusAndIsReplaceable) {
  EXPECT_EQ(nullptr, qelSetProcessExitHandler(unwind));
  try {
    qelExitProcess(-1);
    FAIL() << "the handler did not unwind";
  } catch (const Unwound& u) {
    EXPECT_EQ(-1, u.status);
  }
  EXPECT_EQ(&unwind, qelSetProcessExitHandler(nullptr));
  EXPECT_EQ(nullptr, qelSetProcessExitHandler(nullptr));
}

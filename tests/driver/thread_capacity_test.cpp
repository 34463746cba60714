// The threads that the writer of a generated estimator lets a source
// start: a few threads start together and are all joined; the system's
// limit never exceeds the kernel's threads-max.

#include <gtest/gtest.h>

#include <fstream>

#include "qelThreadCapacity.h"

namespace {

TEST(ThreadCapacity, StartsThreadsTogetherAndJoinsThem) {
  for (long count : {0L, 1L, 7L}) {
    EXPECT_EQ(count, qelThreadCapacity::startTogether(count)) << count;
  }
}

TEST(ThreadCapacity, SystemLimitIsNoLargerThanTheKernelsThreadsMax) {
  std::ifstream in("/proc/sys/kernel/threads-max");
  long threadsMax = 0;
  if (!(in >> threadsMax)) GTEST_SKIP() << "no /proc/sys/kernel/threads-max";
  const long limit = qelThreadCapacity::systemLimit();
  EXPECT_GT(limit, 7);
  EXPECT_LE(limit, threadsMax);
}

}  // namespace

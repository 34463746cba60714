#ifndef KESTRUM_TEST_EXPECT_RELATIVE_H
#define KESTRUM_TEST_EXPECT_RELATIVE_H

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kestrumtest {

// `actual` within `tolerance` of `expected`, relatively; `expected` must
// be finite (a figure the reference run did not give fails here, not as a
// comparison with nan).
inline void expectRelative(double expected, double actual, double tolerance,
                           const std::string& what) {
  ASSERT_TRUE(std::isfinite(expected)) << what;
  EXPECT_NEAR(expected, actual, tolerance * std::fabs(expected)) << what;
}

}  // namespace kestrumtest

#endif

// The dot product that the optimisers and the variance-covariance step
// share: summed in the order of the indices, whose rounding every caller's
// figures keep, over the shorter of two vectors.

#include <gtest/gtest.h>

#include "qelDotProduct.h"

TEST(DotProduct, SumsInTheOrderOfTheIndicesOverTheShorterVector) {
  const struct {
    const char* name;
    qelVariables a;
    qelVariables b;
    double want;
  } cases[] = {
      {"plain", {1.0, -2.0, 3.0}, {4.0, 5.0, -6.0}, 4.0 - 10.0 - 18.0},
      // 1 + 1e16 rounds to 1e16 before -1e16 comes: 0, where the sum from
      // the last index, or a pairwise one, keeps the 1.
      {"the 1 lost first", {1.0, 1e16, -1e16}, {1.0, 1.0, 1.0}, 0.0},
      {"the 1 kept last", {1e16, -1e16, 1.0}, {1.0, 1.0, 1.0}, 1.0},
      {"a shorter second", {1.0, 2.0, 3.0}, {10.0, 100.0}, 210.0},
      {"a shorter first", {2.0}, {3.0, 7.0}, 6.0},
      {"empty", {}, {1.0, 2.0}, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, qelDot(c.a, c.b));
  }
}

// The warning of a linear equality that the starting point misses, when
// its two sides print alike: the difference and its cause follow the text.

#include <gtest/gtest.h>

#include <string>

#include "estimation_testHelpers.h"
#include "qelMaxLikeProblem.h"
#include "trBounds.h"

using esttest::Dense;
using esttest::LogWatch;
using esttest::Quadratic;

namespace {

// The line of the warning about equality 0 in the log, from "Lin.".
std::string equalityWarning(const trVector& a, qelReal b, trVector x) {
  const Dense h(x.size(), std::vector<double>(x.size(), 0.0));
  Quadratic f(h, std::vector<double>(x.size(), 0.0), h);
  trBounds bounds(x.size());
  qelMaxLikeProblem problem(&f, &bounds);
  problem.addLinEq(a, b);
  LogWatch log;
  qelError* err = nullptr;
  EXPECT_FALSE(problem.isFeasible(x, err));
  EXPECT_EQ(nullptr, err);
  const std::string text = log.text();
  const std::string::size_type from = text.find("Lin. equality 0 not verified.");
  if (from == std::string::npos) return "";
  return text.substr(from, text.find('\n', from) - from);
}

}  // namespace

TEST(FeasibilityMessage, SidesThatPrintAlikeGetTheirDifferenceAndItsCause) {
  // 0.34, 0.33 and 0.33 read in single precision add up to
  // 1 + 2^-25 (0.34f + 0.33f + 0.33f, summed exactly in double).
  const trVector singles = {0.34f, 0.33f, 0.33f};
  EXPECT_EQ("Lin. equality 0 not verified. Lhs = 1, rhs = 1: the sides differ by "
            "2.98023e-08, as the numbers of the model file are read in single precision "
            "(about 7 significant digits)",
            equalityWarning({1.0, 1.0, 1.0}, 1.0, singles));
  // 1.1 + 2.2 in double is 3.3000000000000003, two units in the last place
  // (2^-51 in all) above the double nearest to 3.3.
  EXPECT_EQ("Lin. equality 0 not verified. Lhs = 3.3, rhs = 3.3: the sides differ by "
            "4.44089e-16, a rounding error of double precision",
            equalityWarning({1.0, 1.0}, 3.3, {1.1, 2.2}));
  // Sides that print differently keep the text alone.
  EXPECT_EQ("Lin. equality 0 not verified. Lhs = 1.5, rhs = 1",
            equalityWarning({1.0, 1.0}, 1.0, {1.0, 0.5}));
}

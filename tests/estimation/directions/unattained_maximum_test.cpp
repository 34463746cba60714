// The variables along which the log-likelihood keeps rising, told from
// the scores only where the items are more than the variables.

#include <gtest/gtest.h>

#include <vector>

#include "qelUnattainedMaximum.h"

namespace {

// Three variables away from 0 with the ascent leading farther away
// (x_i l_i < 0, l the gradient of the minimised function):
// - 0 is a maximum in its unit (|l| d = 0.01) whose gradient equals its
//   scores' spread (|l| = sqrt(B)), as every item's score pushing one way
//   gives it, and as one item gives it at any point;
// - 1 has no curvature (flat): its reach decides it;
// - 2 is no maximum in its unit (|l| d = 0.5) with scores that spread far
//   less than its curvature says (B d^2 = 0.04).
struct Point {
  qelVariables units{1.0, 10.0, 0.5};
  trVector lagrangian{-0.01, -0.05, -1.0};
  trVector bhhh{1e-4, 1e-3, 0.16};
  std::vector<unsigned long> candidates{0, 1, 2};
  trVector x{1.0, 2.0, 3.0};
  std::vector<unsigned long> flat{1};
};

TEST(UnattainedMaximum, ScoresTellARiseOnlyWhereTheItemsOutnumberTheVariables) {
  const Point p;
  const qelUnattainedMaximum many(p.units, p.lagrangian, p.bhhh, p.candidates,
                                  p.x, p.flat);
  EXPECT_EQ(std::vector<unsigned long>{0}, many.variables());
  EXPECT_EQ(std::vector<unsigned long>{1}, many.flatAway());
  EXPECT_EQ(std::vector<unsigned long>{2}, many.steepAway());
  // One person's panel: every score sum is as large as its spread, at a
  // maximum too; the flat variable is still read over its reach.
  const qelUnattainedMaximum one(p.units, p.lagrangian, p.bhhh, p.candidates,
                                 p.x, p.flat, false);
  EXPECT_TRUE(one.variables().empty());
  EXPECT_EQ(std::vector<unsigned long>{1}, one.flatAway());
  EXPECT_TRUE(one.steepAway().empty());
}

}  // namespace

// The most upward combination that the box leaves at a point on its
// faces (qelSaddleCheck::upwardWithinBox and mostUpward): variables on
// their bounds that the combination takes out of the box either way are
// held in turn, and the most upward combination of the others, each in the
// unit of its own curvature and on the directions that the constraints
// leave, is worked out by hand for matrices of unit diagonal.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qelActiveSet.h"
#include "qelSaddleCheck.h"

namespace {

// a, b on their lower bounds 0, c on its upper bound 1, s inside [-10, 10];
// H (the minimised function's) couples a with c and with s by -2 each.
struct Corner {
  qelMyMatrix h;
  qelActiveSet active;
  Corner() : h(4, 4, 0.0) {
    for (unsigned long i = 0; i < 4; ++i) h.rowPtr[i][i] = 1.0;
    h.rowPtr[0][2] = h.rowPtr[2][0] = -2.0;
    h.rowPtr[0][3] = h.rowPtr[3][0] = -2.0;
    active.point = {0.0, 0.0, 1.0, 0.0};
    active.lower = {0.0, 0.0, -1.0, -10.0};
    active.upper = {1.0, 1.0, 1.0, 10.0};
    active.hessian = &h;
  }
};

const std::vector<unsigned long> all = {0, 1, 2, 3};

}  // namespace

// Along d = (a - b) / sqrt(2), b leaves the box one way and a the other:
// b is held. Over a, c and s the matrix [[1, -2, -2], [-2, 1, 0], [-2, 0,
// 1]] curves most upward, by 1 - 2 sqrt(2), along (sqrt(2), 1, 1) / 2,
// which takes c out one way and a the other: c is held too. Over a and s,
// [[1, -2], [-2, 1]] curves upward by -1 along (1, 1) / sqrt(2), into the
// box: that is the combination read, a moving off its bound.
TEST(SaddleCheck, VariablesThatTheCombinationTakesOutOfTheBoxAreHeldInTurn) {
  Corner p;
  const trVector d = {1.0 / std::sqrt(2.0), -1.0 / std::sqrt(2.0), 0.0, 0.0};
  trVector within;
  std::vector<unsigned long> held;
  qelReal curvature = 0.0;
  ASSERT_TRUE(qelSaddleCheck::upwardWithinBox(p.active, all, d, 1e-3, &within,
                                              &held, &curvature));
  EXPECT_EQ(std::vector<unsigned long>({1, 2}), held);
  ASSERT_EQ(4u, within.size());
  EXPECT_NEAR(1.0 / std::sqrt(2.0), within[0], 1e-12);
  EXPECT_EQ(0.0, within[1]);
  EXPECT_EQ(0.0, within[2]);
  EXPECT_NEAR(1.0 / std::sqrt(2.0), within[3], 1e-12);
  EXPECT_NEAR(-1.0, curvature, 1e-12);
}

// The most upward combination over a, c and s by itself, and none once
// the constraint a + s = 1 leaves a and s only their division, along which
// the matrix curves downward by (1 + 1 + 4) / 2 = 3.
TEST(SaddleCheck, TheMostUpwardCombinationIsTheOthersOnTheConstraints) {
  Corner p;
  trVector u;
  qelReal curvature = 0.0;
  ASSERT_TRUE(qelSaddleCheck::mostUpward(p.active, {0, 2, 3}, &u, &curvature));
  const double sign = u[0] > 0.0 ? 1.0 : -1.0;
  EXPECT_NEAR(std::sqrt(2.0) / 2.0, sign * u[0], 1e-9);
  EXPECT_EQ(0.0, u[1]);
  EXPECT_NEAR(0.5, sign * u[2], 1e-9);
  EXPECT_NEAR(0.5, sign * u[3], 1e-9);
  EXPECT_NEAR(1.0 - 2.0 * std::sqrt(2.0), curvature, 1e-9);
  p.active.gradients = {{1.0, 0.0, 0.0, 1.0}};
  EXPECT_FALSE(qelSaddleCheck::mostUpward(p.active, {0, 3}, &u, &curvature));
}

// Where one side of d stays in the box for its first step, or the point
// lies inside it, the combination itself is read: no face search.
TEST(SaddleCheck, ACombinationThatTheBoxLeavesOnOneSideIsReadItself) {
  Corner p;
  trVector within;
  std::vector<unsigned long> held;
  qelReal curvature = 0.0;
  const trVector intoBox = {1.0, 0.0, -1.0, 0.0};
  EXPECT_FALSE(qelSaddleCheck::upwardWithinBox(p.active, all, intoBox, 1e-3,
                                               &within, &held, &curvature));
  p.active.point = {0.5, 0.5, 0.0, 0.0};
  const trVector d = {1.0, -1.0, 0.0, 0.0};
  EXPECT_FALSE(qelSaddleCheck::upwardWithinBox(p.active, all, d, 1e-3,
                                               &within, &held, &curvature));
}

// The direction that a rise is read along moves only what the words name:
// a component below a thousandth of the largest, each in the unit of its
// own curvature, is dropped, and where it moved an active constraint the
// others keep it. On the Corner's unit diagonal with w = 4 (its unit
// 1/2) and the constraint a + b + c = 1 (a, b, c free here), d moves a and
// b apart with a hair of c: the hair goes, and a and b share what it kept
// of the constraint. A direction without such a component is read as it
// is.
TEST(SaddleCheck, TheDirectionReadMovesWhatTheWordsName) {
  Corner p;
  p.h.rowPtr[3][3] = 4.0;
  p.active.gradients = {{1.0, 1.0, 1.0, 0.0}};
  const double hair = 1e-5;
  const trVector d = {0.6, -0.6 + hair, -hair, 0.3};
  const trVector named = qelSaddleCheck::namedMoves(p.active, d);
  ASSERT_EQ(4u, named.size());
  EXPECT_EQ(0.0, named[2]);
  EXPECT_NEAR(0.0, named[0] + named[1] + named[2], 1e-15);
  EXPECT_NEAR(0.6 - hair / 2.0, named[0], 1e-15);
  EXPECT_NEAR(-0.6 + hair / 2.0, named[1], 1e-15);
  EXPECT_EQ(0.3, named[3]);
  // w's component of 1e-3, twice that in the unit of its curvature, is
  // above a thousandth of the largest: it stays.
  const trVector kept = {0.6, -0.6, 0.0, 1e-3};
  EXPECT_EQ(kept, qelSaddleCheck::namedMoves(p.active, kept));
}

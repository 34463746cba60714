// The Hessian's rounding along the class probabilities (qelHessianInversion
// with setClassProbabilities): a mixture is concave along its
// probabilities, so that a curvature of the other sign that a Hessian by
// differences gives their division at merged classes is its rounding, and
// the direction is read from the values, not taken for a saddle; short of
// a maximum, such a direction that the values leave flat reads no
// couplings.

#include <gtest/gtest.h>

#include <vector>

#include "estimation_testHelpers.h"
#include "qelActiveSet.h"
#include "qelFlatDirectionReader.h"
#include "qelHessianInversion.h"
#include "qelLagrangian.h"
#include "qelMaxLikeProblem.h"
#include "trBounds.h"

using esttest::Dense;
using esttest::Quadratic;

namespace {

// (b, w1, w2) at (0.1, 0.5, 0.5) with w1 + w2 = 1: the values those of a
// quadratic flat along w1 - w2 (two classes that are one), the Hessian
// handed to the inversion that one with its w1-w2 entry `noise` off, as
// the differences of a gradient of 500 items leave it.
struct MergedClasses {
  Dense values = {{2.0, 0.0, 0.0}, {0.0, 500.0, 500.0}, {0.0, 500.0, 500.0}};
  Quadratic f;
  trBounds bounds;
  qelMaxLikeProblem problem;
  qelLagrangian lagrangian;
  qelFlatDirectionReader reader;
  qelHessianInversion inversion;
  qelMyMatrix hessian;
  qelActiveSet active;
  explicit MergedClasses(double noise)
      : f(values, {0.1, 0.5, 0.5}, values),
        bounds(3),
        problem(&f, &bounds),
        lagrangian(problem, &f, trVector(3, 1.0)),
        reader(lagrangian),
        inversion(reader, nullptr),
        hessian(3, 3) {
    problem.addLinEq({0.0, 1.0, 1.0}, 1.0);
    for (unsigned long i = 0; i < 3; ++i) {
      for (unsigned long j = 0; j < 3; ++j) {
        hessian.rowPtr[i][j] = values[i][j];
      }
    }
    hessian.rowPtr[1][2] += noise;
    hessian.rowPtr[2][1] += noise;
    active.gradients = {{0.0, 1.0, 1.0}};
    active.point = {0.1, 0.5, 0.5};
    active.lower = {-10.0, 0.0, 0.0};
    active.upper = {10.0, 1.0, 1.0};
    active.projected = trVector(3, 0.0);
    qelBoolean success = qelFALSE;
    qelError* err = NULL;
    active.value = f.getFunction(&active.point, &success, err);
    active.hessian = &hessian;
  }
};

}  // namespace

// The Hessian curves upward along w1 - w2 by 8e-9 in the equilibrated
// units, far beyond the rounding of its sums: without the probabilities
// known, a saddle. With w1 and w2 the classes' probabilities, that
// curvature is the matrix's rounding there: no saddle, no upward
// direction, and the division read from the values, which do not move
// along it, as where the differences left it exactly flat: w1 and w2
// undetermined, b's figure 1/2.
TEST(HessianInversion, AClassDivisionCurvingUpwardIsTheHessiansRounding) {
  const auto invert = [](double noise, bool probabilities) {
    MergedClasses m(noise);
    if (probabilities) m.inversion.setClassProbabilities({1, 2});
    qelError* err = NULL;
    const qelInverse found =
        m.inversion.invertOver({0, 1, 2}, m.active, true, err);
    EXPECT_EQ(NULL, err);
    return found;
  };
  EXPECT_FALSE(invert(4e-6, false).saddles.empty());
  const qelInverse exact = invert(0.0, true);
  ASSERT_EQ(qelInverse::Outcome::Done, exact.outcome);
  EXPECT_EQ(std::vector<unsigned long>({1, 2}), exact.undetermined);
  ASSERT_EQ(3u, exact.matrix.nRows);
  EXPECT_NEAR(0.5, exact.matrix.rowPtr[0][0], 1e-12);
  const qelInverse rounded = invert(4e-6, true);
  EXPECT_TRUE(rounded.saddles.empty());
  EXPECT_TRUE(rounded.upward.empty());
  EXPECT_EQ(exact.outcome, rounded.outcome);
  EXPECT_EQ(exact.undetermined, rounded.undetermined);
  ASSERT_EQ(3u, rounded.matrix.nRows);
  EXPECT_NEAR(0.5, rounded.matrix.rowPtr[0][0], 1e-12);
}

// Short of a maximum a direction within the rounding whose values stay
// within theirs leaves the inversion singular, whatever its couplings
// would refine: the reading takes no gradient for them. At a maximum the
// same direction reads them, and its figures are given beside it.
TEST(HessianInversion, AFlatDirectionShortOfAMaximumReadsNoCouplings) {
  for (const bool atMaximum : {true, false}) {
    SCOPED_TRACE(atMaximum ? "at a maximum" : "short of one");
    MergedClasses m(0.0);
    m.inversion.setClassProbabilities({1, 2});
    qelError* err = NULL;
    const int before = m.f.gradientCalls;
    const qelInverse found =
        m.inversion.invertOver({0, 1, 2}, m.active, atMaximum, err);
    ASSERT_EQ(NULL, err);
    ASSERT_EQ(1u, found.readings.size());
    EXPECT_EQ(qelFlatReading::Verdict::Flat, found.readings[0].verdict);
    const int gradients = m.f.gradientCalls - before;
    if (atMaximum) {
      EXPECT_EQ(qelInverse::Outcome::Done, found.outcome);
      EXPECT_EQ(4, gradients);
    } else {
      EXPECT_EQ(qelInverse::Outcome::Singular, found.outcome);
      EXPECT_EQ(0, gradients);
    }
  }
}

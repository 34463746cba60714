// One subproblem of the simple-bounds optimisers, end to end: Cauchy
// point, activity there, step box at the iterate, matrix reduced to the
// free variables, conjugate gradients, candidate point.
#include <gtest/gtest.h>

#include <cmath>

#include "qelParameters.h"
#include "subproblem_support.h"
#include "trBoxGCP.h"
#include "trPrecondCG.h"

using subproblemtest::hessian;
using subproblemtest::model;
using subproblemtest::Rows;
using subproblemtest::takeError;

namespace {

struct Iteration {
  trVector cauchy;
  trVector candidate;
  trPrecondCG::trTermStatus status;
  std::string error;
};

Iteration iterate(const Rows& a, const trVector& g, const trVector& x,
                  const trVector& l, const trVector& u, double radius) {
  Iteration it;
  qelError* err = nullptr;
  const trBounds bounds(l, u, err);
  trHessian h = hessian(a);
  const trVector d = -g;
  it.cauchy = trBoxGCP(bounds, radius, x, d, g, h).computeGCP(err);
  trVector atCauchy = it.cauchy;
  const std::vector<trBounds::qelActivityStatus> activity =
      bounds.getActivity(atCauchy, err);
  const trBounds stepBox(bounds, x, activity, radius, err);
  trMatrixVector* reduced = h.getReduced(activity, err);
  trVector freeGradient;
  for (unsigned long i = 0; i < x.size(); ++i)
    if (activity[i] == trBounds::qelFREE) freeGradient.push_back(g[i]);
  const trPrecond identity;
  trPrecondCG cg(freeGradient, reduced, stepBox, &identity, err);
  it.status = cg.run(err);
  const trVector step = cg.getSolution(err);
  it.candidate = x;
  unsigned long k = 0;
  for (unsigned long i = 0; i < x.size(); ++i)
    if (activity[i] == trBounds::qelFREE) it.candidate[i] += step[k++];
  it.error = takeError(err);
  return it;
}

const Rows A = {{2.0, 0.5, 0.0}, {0.5, 1.0, 0.0}, {0.0, 0.0, 1.0}};
const trVector G{1.0, -1.0, 2.0};
const trVector X{0.0, 0.0, 0.0};
const trVector L{-5.0, -5.0, 0.0};
const trVector U{5.0, 5.0, 5.0};

trVector stepFrom(const trVector& x, const trVector& y) {
  trVector s(x.size());
  for (unsigned long i = 0; i < x.size(); ++i) s[i] = y[i] - x[i];
  return s;
}

}  // namespace

// With room enough the step reaches the minimiser over the box: variable 2
// on its lower bound, variables 0 and 1 solving [[2, .5], [.5, 1]] s =
// -(1, -1), that is s = (-6/7, 10/7).
TEST(BoundedStep, ReachesTheBoxConstrainedMinimiser) {
  qelParameters::the()->setTSFractionGradientRequired(1e-10f);
  const Iteration it = iterate(A, G, X, L, U, 10.0);
  ASSERT_EQ("", it.error);
  EXPECT_EQ(trPrecondCG::trCONVERG, it.status);
  EXPECT_NEAR(-6.0 / 7.0, it.candidate[0], 1e-12);
  EXPECT_NEAR(10.0 / 7.0, it.candidate[1], 1e-12);
  EXPECT_EQ(0.0, it.candidate[2]);
  EXPECT_LT(model(A, G, stepFrom(X, it.candidate)),
            model(A, G, stepFrom(X, it.cauchy)));
  EXPECT_LT(model(A, G, stepFrom(X, it.cauchy)), 0.0);
}

// A radius of 0.5 confines both the Cauchy point and the step to the cube
// of half-width 0.5; the step ends on its boundary and still improves on
// the Cauchy point.
TEST(BoundedStep, StopsOnTheTrustRegionBoundary) {
  const Iteration it = iterate(A, G, X, L, U, 0.5);
  ASSERT_EQ("", it.error);
  EXPECT_EQ(trPrecondCG::trOUTTRREG, it.status);
  qelError* err = nullptr;
  const trBounds bounds(L, U, err);
  EXPECT_EQ(qelTRUE, bounds.isFeasible(it.cauchy, err));
  EXPECT_EQ(qelTRUE, bounds.isFeasible(it.candidate, err));
  double largest = 0.0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_LE(std::fabs(it.cauchy[i]), 0.5);
    largest = std::fmax(largest, std::fabs(it.candidate[i]));
  }
  EXPECT_EQ(0.5, largest);
  EXPECT_LE(model(A, G, stepFrom(X, it.candidate)),
            model(A, G, stepFrom(X, it.cauchy)));
  EXPECT_EQ(nullptr, err);
}

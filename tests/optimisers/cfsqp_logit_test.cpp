// The CFSQP adaptor on the estimation problem of a small logit model:
// bounds only (against Newton's method on the closed form and against the
// simple-bounds trust region), a linear equality and a nonlinear equality
// (against the optimality conditions from the closed-form gradient).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "../estimation/likelihood_testHelpers.h"
#include "../foundation/recordingScreen.h"
#include "../trustregion/trTestFunction.h"
#include "qelCfsqp.h"
#include "qelMaxLikeProblem.h"
#include "qelParameters.h"
#include "qelProbaMnlModel.h"
#include "trBounds.h"
#include "trSimpleBoundsAlgo.h"

namespace {

using liketest::Row;

// Gradient of the log-likelihood of the fixture's rows at
// (ASC_A, ASC_B, B_T), from the logit closed form.
void closedGradient(const qelReal* x, qelReal* g) {
  for (int i = 0; i < 3; ++i) g[i] = 0.0;
  for (const Row& r : liketest::rows) {
    const qelReal a[3][3] = {{1.0, 0.0, r.t1}, {0.0, 1.0, r.t2},
                             {0.0, 0.0, r.t3}};
    const int J = r.av3 ? 3 : 2;
    qelReal p[3], sum = 0.0;
    for (int j = 0; j < J; ++j) {
      p[j] = std::exp(a[j][0] * x[0] + a[j][1] * x[1] + a[j][2] * x[2]);
      sum += p[j];
    }
    for (int k = 0; k < 3; ++k) {
      qelReal mean = 0.0;
      for (int j = 0; j < J; ++j) mean += p[j] / sum * a[j][k];
      g[k] += a[r.chosen][k] - mean;
    }
  }
}

class CfsqpLogit : public liketest::LikelihoodFixture {
 protected:
  void SetUp() override {
    loadModel(liketest::logitModel(""), liketest::data());
    model.reset(new qelProbaMnlModel(utility.get()));
    buildObjective(model.get());
    a = indexOf("ASC_A");
    b = indexOf("ASC_B");
    t = indexOf("B_T");
    qelParameters::the()->setcfsqpIprint(0);
    qelParameters::the()->setcfsqpEpsEqn(1e-9f);
  }

  trVector runCfsqp(qelMaxLikeProblem* problem) {
    qelCfsqp algo(problem);
    algo.defineStartingPoint(startingPoint());
    const qelString text = algo.run(err);
    EXPECT_EQ(NULL, err) << text;
    EXPECT_EQ(0u, text.find("Normal termination")) << text;
    return algo.getSolution(err);
  }

  // The closed-form gradient at the point, in (ASC_A, ASC_B, B_T) order.
  void gradientAt(const trVector& x, qelReal* g) {
    const qelReal y[3] = {x[a], x[b], x[t]};
    closedGradient(y, g);
  }

  ScreenConnection connection;
  std::unique_ptr<qelProbaMnlModel> model;
  unsigned long a = 0, b = 0, t = 0;
};

TEST_F(CfsqpLogit, BoundsOnlyGivesTheEstimatesOfTheTrustRegion) {
  trBounds box(trVector(3, -10.0), trVector(3, 10.0), err);
  qelMaxLikeProblem problem(objective.get(), &box);
  const trVector x = runCfsqp(&problem);
  ASSERT_EQ(3u, x.size());
  qelReal g[3];
  gradientAt(x, g);
  for (qelReal v : g) EXPECT_NEAR(0.0, v, 1e-6);

  trSimpleBoundsAlgo kes(&problem, startingPoint(), 1.0, err);
  EXPECT_EQ("Convergence reached...", kes.run(err));
  const trVector y = kes.getSolution(err);
  for (unsigned long i = 0; i < 3; ++i) {
    EXPECT_NEAR(y[i], x[i], 1e-4 * (1.0 + std::fabs(y[i]))) << i;
  }
}

TEST_F(CfsqpLogit, LinearEqualityOfTwoConstants) {
  trBounds box(trVector(3, -10.0), trVector(3, 10.0), err);
  qelMaxLikeProblem problem(objective.get(), &box);
  trVector row(3, 0.0);
  row[a] = 1.0;
  row[b] = -1.0;
  problem.addLinEq(row, 0.0);
  const trVector x = runCfsqp(&problem);
  EXPECT_NEAR(x[a], x[b], 1e-8);
  // Optimal along the constraint: no slope along (1, 1, 0) nor along B_T.
  qelReal g[3];
  gradientAt(x, g);
  EXPECT_NEAR(0.0, g[0] + g[1], 1e-6);
  EXPECT_NEAR(0.0, g[2], 1e-6);
}

TEST_F(CfsqpLogit, NonlinearEqualityOfAProduct) {
  // ASC_B * B_T = -0.5 with B_T at most -0.1, away from 0.
  trVector lower(3, -10.0), upper(3, 10.0);
  upper[t] = -0.1;
  trBounds box(lower, upper, err);
  qelMaxLikeProblem problem(objective.get(), &box);
  const unsigned long ib = b, it = t;
  TestFunction product(
      3, [ib, it](const trVector& x) { return x[ib] * x[it] + 0.5; },
      [ib, it](const trVector& x) {
        trVector d(3, 0.0);
        d[ib] = x[it];
        d[it] = x[ib];
        return d;
      });
  problem.addNonLinEq(&product);
  const trVector x = runCfsqp(&problem);
  EXPECT_NEAR(-0.5, x[b] * x[t], 1e-8);
  EXPECT_LT(x[t], -0.1);
  // The gradient of the log-likelihood is parallel to that of the
  // constraint, (0, B_T, ASC_B) in (ASC_A, ASC_B, B_T) order, within the
  // stopping tolerance of the run (6e-6 by default).
  qelReal g[3];
  gradientAt(x, g);
  EXPECT_NEAR(0.0, g[0], 2e-5);
  EXPECT_NEAR(0.0, g[1] * x[b] - g[2] * x[t], 2e-5);

  // A second run in the process repeats the first exactly.
  const trVector again = runCfsqp(&problem);
  EXPECT_EQ(x, again);
}

}  // namespace

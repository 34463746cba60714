// The simple-bounds optimisers driven by the sample log-likelihood of a
// small logit model: the maximum against an independent Newton iteration
// on the closed form, and the singular variant on a model with a
// coefficient whose attribute is 0 in every row.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../estimation/likelihood_testHelpers.h"
#include "../foundation/recordingScreen.h"
#include "qelMaxLikeProblem.h"
#include "qelParameters.h"
#include "qelProbaMnlModel.h"
#include "qelSingularTrustRegion.h"
#include "trBounds.h"
#include "trSimpleBoundsAlgo.h"

namespace {

using liketest::Row;

// Log-likelihood of the fixture's rows at (ASC_A, ASC_B, B_T), with its
// gradient and Hessian, from the logit closed form.
qelReal closedForm(const qelReal* x, qelReal* g, qelReal (*h)[3]) {
  qelReal ll = 0.0;
  for (int i = 0; i < 3; ++i) {
    g[i] = 0.0;
    for (int j = 0; j < 3; ++j) h[i][j] = 0.0;
  }
  for (const Row& r : liketest::rows) {
    const qelReal a[3][3] = {{1.0, 0.0, r.t1}, {0.0, 1.0, r.t2},
                             {0.0, 0.0, r.t3}};
    const int J = r.av3 ? 3 : 2;
    qelReal v[3], p[3], sum = 0.0;
    for (int j = 0; j < J; ++j) {
      v[j] = a[j][0] * x[0] + a[j][1] * x[1] + a[j][2] * x[2];
      p[j] = std::exp(v[j]);
      sum += p[j];
    }
    qelReal mean[3] = {0.0, 0.0, 0.0};
    for (int j = 0; j < J; ++j) {
      p[j] /= sum;
      for (int k = 0; k < 3; ++k) mean[k] += p[j] * a[j][k];
    }
    ll += std::log(p[r.chosen]);
    for (int k = 0; k < 3; ++k) g[k] += a[r.chosen][k] - mean[k];
    for (int j = 0; j < J; ++j) {
      for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) {
          h[k][l] -= p[j] * (a[j][k] - mean[k]) * (a[j][l] - mean[l]);
        }
      }
    }
  }
  return ll;
}

// Newton's method on the closed form; returns the maximum log-likelihood.
qelReal newtonMaximum(qelReal* x) {
  qelReal g[3], h[3][3];
  for (int it = 0; it < 100; ++it) {
    closedForm(x, g, h);
    // Solve h d = g by Gaussian elimination (h is negative definite).
    qelReal m[3][4];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] = h[i][j];
      m[i][3] = g[i];
    }
    for (int c = 0; c < 3; ++c) {
      for (int r = c + 1; r < 3; ++r) {
        const qelReal f = m[r][c] / m[c][c];
        for (int k = c; k < 4; ++k) m[r][k] -= f * m[c][k];
      }
    }
    qelReal d[3];
    for (int r = 2; r >= 0; --r) {
      qelReal s = m[r][3];
      for (int k = r + 1; k < 3; ++k) s -= m[r][k] * d[k];
      d[r] = s / m[r][r];
    }
    for (int i = 0; i < 3; ++i) x[i] -= d[i];
  }
  return closedForm(x, g, h);
}

class LogitOptimisation : public liketest::LikelihoodFixture {
 protected:
  // Runs the optimiser on minus the log-likelihood in the box [-10, 10]
  // and returns the maximum log-likelihood it reports.
  // The objective writes every trial point into the specification: the
  // start is taken once, before the first run.
  template <class Algo>
  qelReal maximise(const trVector& x0, trVector* solution) {
    const unsigned long n = x0.size();
    trBounds box(trVector(n, -10.0), trVector(n, 10.0), err);
    qelMaxLikeProblem problem(objective.get(), &box);
    Algo algo(&problem, x0, 1.0, err);
    EXPECT_EQ(NULL, err);
    EXPECT_EQ("Convergence reached...", algo.run(err));
    EXPECT_EQ(NULL, err);
    *solution = algo.getSolution(err);
    EXPECT_GT(algo.nbrIter(), 2u);
    return -algo.getValueSolution(err);
  }
};

}  // namespace

TEST_F(LogitOptimisation, ReachesTheMaximumOfNewtonsMethod) {
  ScreenConnection connection;
  loadModel(liketest::logitModel(""), liketest::data());
  qelProbaMnlModel model(utility.get());
  buildObjective(&model);
  qelReal x[3] = {0.0, 0.0, 0.0};
  const qelReal best = newtonMaximum(x);
  // The typical value the run driver stores: the log-likelihood at the
  // start.
  qelParameters* s = qelParameters::the();
  const trVector x0 = startingPoint();
  trVector start = x0;
  qelBoolean ok = qelFALSE;
  s->setBTRTypf(float(-objective->getFunction(&start, &ok, err)));
  struct Kind {
    long exact, cheap;
  };
  // Exact Hessian, BHHH, BFGS.
  for (const Kind& k : {Kind{1, 1}, Kind{0, 1}, Kind{0, 0}}) {
    SCOPED_TRACE(k.exact * 2 + k.cheap);
    s->setBTRExactHessian(k.exact);
    s->setBTRCheapHessian(k.cheap);
    trVector kes, kessg;
    EXPECT_NEAR(best, maximise<trSimpleBoundsAlgo>(x0, &kes), 1e-6);
    EXPECT_NEAR(best, maximise<qelSingularTrustRegion>(x0, &kessg), 1e-6);
    EXPECT_NEAR(x[0], kes[indexOf("ASC_A")], 1e-3);
    EXPECT_NEAR(x[1], kes[indexOf("ASC_B")], 1e-3);
    EXPECT_NEAR(x[2], kes[indexOf("B_T")], 1e-3);
  }
}

TEST_F(LogitOptimisation, SingularVariantOnAnUnidentifiedCoefficient) {
  ScreenConnection connection;
  // B_Z multiplies a column of zeros: the likelihood does not depend on it
  // and every model matrix is singular along it.
  std::string data = liketest::data();
  std::string withZero;
  std::size_t start = 0;
  bool header = true;
  while (start < data.size()) {
    const std::size_t end = data.find('\n', start);
    withZero += data.substr(start, end - start) + (header ? " Z\n" : " 0\n");
    header = false;
    start = end + 1;
  }
  std::string model = liketest::logitModel("");
  model.replace(model.find("B_T -0.7 -10 10 0\n"),
                std::string("B_T -0.7 -10 10 0\n").size(),
                "B_T -0.7 -10 10 0\nB_Z 0.3 -10 10 0\n");
  model.replace(model.find("B_T * T3"), std::string("B_T * T3").size(),
                "B_T * T3 + B_Z * Z");
  loadModel(model, withZero);
  qelProbaMnlModel mnl(utility.get());
  buildObjective(&mnl);
  qelReal x[3] = {0.0, 0.0, 0.0};
  const qelReal best = newtonMaximum(x);
  const trVector x0 = startingPoint();
  trVector kes, kessg;
  const qelReal kesValue = maximise<trSimpleBoundsAlgo>(x0, &kes);
  const qelReal kessgValue = maximise<qelSingularTrustRegion>(x0, &kessg);
  EXPECT_NEAR(best, kesValue, 1e-6);
  EXPECT_NEAR(kesValue, kessgValue, 1e-6);
  ASSERT_EQ(4u, kessg.size());
  EXPECT_NEAR(x[2], kessg[indexOf("B_T")], 1e-3);
}

// The unconstrained trust-region optimiser on the minimised objective of a
// multinomial logit sample, with the analytic Hessian and with BFGS.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

#include "../estimation/likelihood_testHelpers.h"
#include "qelParameters.h"
#include "trBasicTrustRegionAlgo.h"

namespace {

// 60 rows; A chosen 30 times, B 20 times, C 10 times, every alternative
// available; T1 to T3 vary without separating the choices.
std::string data() {
  std::ostringstream d;
  d << "ONE CHOICE T1 T2 T3\n";
  for (int i = 0; i < 60; ++i) {
    const int choice = (i < 30) ? 1 : (i < 50) ? 2 : 3;
    d << "1 " << choice << " " << ((i * 7) % 11) * 0.2 << " "
      << ((i * 5) % 13) * 0.15 << " " << ((i * 3) % 7) * 0.3 << "\n";
  }
  return d.str();
}

std::string model(bool withAttribute) {
  const std::string bt = withAttribute ? " 0" : " 1";
  return "[Choice]\nCHOICE\n\n[Beta]\n"
         "ASC_A 0 -10 10 0\nASC_B 0 -10 10 0\nASC_C 0 -10 10 1\n"
         "B_T 0 -10 10" + bt + "\n\n"
         "[Utilities]\n"
         "1 A ONE ASC_A * ONE + B_T * T1\n"
         "2 B ONE ASC_B * ONE + B_T * T2\n"
         "3 C ONE ASC_C * ONE + B_T * T3\n\n[Model]\n$MNL\n";
}

class BasicTrustRegionLogit : public liketest::LikelihoodFixture {
 protected:
  void SetUp() override {
    qelParameters::the()->resetProcessState();
    liketest::LikelihoodFixture::SetUp();
  }
  // Runs BTRA from the start in one Hessian mode; the estimate and minus
  // the log-likelihood there.
  trVector estimate(long exactHessian, const trVector& start,
                    qelReal* value) {
    qelParameters::the()->setBTRExactHessian(exactHessian);
    qelProbaMnlModel mnl(utility.get());
    buildObjective(&mnl);
    EXPECT_EQ(exactHessian != 0, objective->hasAnalyticHessian() != 0);
    trBasicTrustRegionAlgo algo(objective.get(), start, 1.0, err);
    std::ostringstream lines;
    std::streambuf* old = std::cout.rdbuf(lines.rdbuf());
    const qelString end = algo.run(err);
    std::cout.rdbuf(old);
    EXPECT_EQ(NULL, err);
    EXPECT_EQ("Convergence reached...", end) << lines.str().substr(0, 3000);
    EXPECT_GE(algo.nbrIter(), 1u);
    const trVector x = algo.getSolution(err);
    *value = algo.getValueSolution(err);
    return x;
  }
};

}  // namespace

// Constants only: the estimates are the log shares ln(30/10), ln(20/10)
// and the log-likelihood sum_j n_j ln(n_j / 60).
TEST_F(BasicTrustRegionLogit, ConstantsAgainstTheLogShares) {
  loadModel(model(false), data());
  const unsigned long a = indexOf("ASC_A"), b = indexOf("ASC_B");
  const qelReal ll = 30 * std::log(0.5) + 20 * std::log(1.0 / 3.0) +
                     10 * std::log(1.0 / 6.0);
  // A tolerance tight enough to tell the estimates to 1e-7. Below about
  // 1e-9 the last step's decrease of the objective is smaller than its
  // rounding, so whether BFGS may stop would depend on the last bits.
  qelParameters::the()->setBTRTolerance(1e-9f);
  const trVector start = startingPoint();
  for (long exact : {1L, 0L}) {
    SCOPED_TRACE(exact);
    qelReal value = 0.0;
    const trVector x = estimate(exact, start, &value);
    ASSERT_EQ(2u, x.size());
    EXPECT_NEAR(std::log(3.0), x[a], 1e-7);
    EXPECT_NEAR(std::log(2.0), x[b], 1e-7);
    EXPECT_NEAR(-ll, value, 1e-9);
  }
}

// Three coefficients: both modes reach the same estimate, at which the
// central differences of the log-likelihood computed here vanish.
TEST_F(BasicTrustRegionLogit, AnalyticHessianAndBfgsAgree) {
  loadModel(model(true), data());
  const unsigned long a = indexOf("ASC_A"), b = indexOf("ASC_B"),
                      t = indexOf("B_T");
  const trVector start = startingPoint();
  qelReal exactValue = 0.0, bfgsValue = 0.0;
  const trVector exact = estimate(1, start, &exactValue);
  const trVector bfgs = estimate(0, start, &bfgsValue);
  ASSERT_EQ(3u, exact.size());
  ASSERT_EQ(3u, bfgs.size());
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(exact[k], bfgs[k], 1e-4 * std::fabs(exact[k])) << k;
  }
  EXPECT_NEAR(exactValue, bfgsValue, 1e-6);

  const std::string rows = data();
  auto loglike = [&](const trVector& p) {
    std::istringstream in(rows);
    std::string header;
    std::getline(in, header);
    qelReal sum = 0.0;
    qelReal one, choice, t1, t2, t3;
    while (in >> one >> choice >> t1 >> t2 >> t3) {
      const std::vector<qelReal> v = {p[a] + p[t] * t1, p[b] + p[t] * t2,
                                      p[t] * t3};
      sum += probatest::logitLogProba(v, {true, true, true},
                                      std::size_t(choice) - 1, 1.0);
    }
    return sum;
  };
  EXPECT_NEAR(-loglike(exact), exactValue, 1e-9);
  for (std::size_t k = 0; k < 3; ++k) {
    trVector up = exact, down = exact;
    up[k] += 1e-6;
    down[k] -= 1e-6;
    EXPECT_NEAR(0.0, (loglike(up) - loglike(down)) / 2e-6, 1e-4) << k;
  }
}

// The BHHH matrix of a logit with the analytic Hessian and many
// coefficients, which the passes sum only when it is asked for: the
// matrix handed out is that of the served point, as when every pass sums
// it, against central differences of the rows' log-probabilities.

#include <algorithm>
#include <cmath>
#include <sstream>

#include "likelihood_testHelpers.h"
#include "qelParameters.h"

namespace {

// 40 alternatives: a constant for each but the first (fixed at 0) and a
// generic coefficient of T * j / 10, so that 40 coefficients are
// estimated.
const unsigned long J = 40;

std::string manyConstantsModel(const std::string& extra) {
  std::ostringstream m;
  m << "[Choice]\nCHOICE\n\n[Beta]\n";
  for (unsigned long j = 1; j <= J; ++j) {
    m << "ASC_" << (j < 10 ? "0" : "") << j << " "
      << (j == 1 ? 0.0 : 0.01 * double(j % 7))
      << " -10 10 " << (j == 1 ? 1 : 0) << "\n";
  }
  m << "B_T -0.3 -10 10 0\n\n[Utilities]\n";
  for (unsigned long j = 1; j <= J; ++j) {
    m << j << " A" << j << " ONE ASC_" << (j < 10 ? "0" : "") << j
      << " * ONE + B_T * T" << j << "\n";
  }
  m << "\n[Expressions]\n";
  for (unsigned long j = 1; j <= J; ++j) {
    m << "T" << j << " = T * " << double(j) / 10.0 << "\n";
  }
  m << extra << "\n[Model]\n$MNL\n";
  return m.str();
}

struct ManyRow {
  unsigned long chosen;  // 1 to J
  qelReal t;
  qelReal w;
};
const ManyRow manyRows[] = {{3, 1.0, 2.0},  {17, 0.4, 1.0}, {40, 2.5, 0.5},
                            {1, 1.5, 1.0},  {22, 0.2, 3.0}, {9, 3.0, 1.0},
                            {33, 0.8, 1.5}, {3, 1.1, 1.0}};

std::string manyRowsData() {
  std::ostringstream d;
  d << "ONE CHOICE T W\n";
  for (const ManyRow& r : manyRows) {
    d << "1 " << r.chosen << " " << r.t << " " << r.w << "\n";
  }
  return d.str();
}

class BhhhOnRequest : public liketest::LikelihoodFixture {
 protected:
  void build(const std::string& extra) {
    loadModel(manyConstantsModel(extra), manyRowsData());
    qelParameters::the()->setBTRExactHessian(1);
    model.reset(new qelProbaMnlModel(utility.get()));
    buildObjective(model.get());
    ASSERT_EQ(qelTRUE, objective->hasAnalyticHessian());
    x = startingPoint();
    ASSERT_EQ(J, x.size());
    for (unsigned long j = 2; j <= J; ++j) {
      asc.push_back(indexOf("ASC_" + std::string(j < 10 ? "0" : "") +
                            std::to_string(j)));
    }
    bt = indexOf("B_T");
  }

  // The log-probability of each row's choice at p, independently of the
  // library's passes.
  std::vector<qelReal> terms(const trVector& p) const {
    std::vector<qelReal> out;
    for (const ManyRow& r : manyRows) {
      std::vector<qelReal> v(J);
      qelReal largest = -HUGE_VAL;
      for (unsigned long j = 1; j <= J; ++j) {
        v[j - 1] = (j == 1 ? 0.0 : p[asc[j - 2]]) +
                   p[bt] * r.t * double(j) / 10.0;
        largest = std::max(largest, v[j - 1]);
      }
      qelReal sum = 0.0;
      for (qelReal u : v) sum += std::exp(u - largest);
      out.push_back(v[r.chosen - 1] - largest - std::log(sum));
    }
    return out;
  }

  // Value, gradient and both BHHH matrices at the start and at another
  // point, against central differences of the rows' terms.
  void expectMatricesOfThePointsAsked(bool weighted) {
    build(weighted ? "[Weight]\nW\n" : "");
    std::vector<qelReal> weights;
    if (weighted) {
      for (const ManyRow& r : manyRows) weights.push_back(r.w);
    }
    auto rowTerms = [&](const trVector& p) {
      std::vector<qelReal> t = terms(p);
      for (std::size_t i = 0; i < weights.size(); ++i) t[i] *= weights[i];
      return t;
    };
    expectObjective(x, liketest::expectedFrom(rowTerms, x, weights), 1e-7);
    trVector y = x;
    y[bt] = -0.8;
    y[asc[5]] = 0.4;
    expectObjective(y, liketest::expectedFrom(rowTerms, y, weights), 1e-7);
  }

  std::unique_ptr<qelProbaMnlModel> model;
  trVector x;
  std::vector<unsigned long> asc;
  unsigned long bt = 0;
};

TEST_F(BhhhOnRequest, UnweightedMatricesAreThoseOfThePointAsked) {
  expectMatricesOfThePointsAsked(false);
}

TEST_F(BhhhOnRequest, WeightedMatricesAreThoseOfThePointAsked) {
  expectMatricesOfThePointsAsked(true);
}

// After the gradient at x and a value with its derivatives at z, the
// cheap Hessian is still the BHHH matrix of x (the served point), and the
// Hessian of x is kept by the pass that sums it.
TEST_F(BhhhOnRequest, ServedPointAfterAValueElsewhere) {
  build("");
  trVector z = x;
  z[bt] = 0.5;
  const liketest::Expected atX =
      liketest::expectedFrom([this](const trVector& p) { return terms(p); },
                             x);
  trVector g(x.size(), 0.0);
  qelBoolean ok = qelFALSE;
  objective->getFunctionAndGradient(&x, &g, &ok, err);
  ASSERT_EQ(qelTRUE, ok);
  trHessian before(x.size());
  ASSERT_NE(nullptr, objective->computeHessian(&x, before, &ok, err));
  objective->getFunctionBeforeGradient(&z, &ok, err);
  trHessian bhhh(x.size()), after(x.size());
  ASSERT_NE(nullptr, objective->getCheapHessian(&z, bhhh, &ok, err));
  ASSERT_NE(nullptr, objective->computeHessian(&x, after, &ok, err));
  ASSERT_EQ(NULL, err);
  for (std::size_t i = 0; i < x.size(); ++i) {
    for (std::size_t j = 0; j < x.size(); ++j) {
      EXPECT_NEAR(atX.bhhh[i][j], bhhh.getElement(i, j, err),
                  1e-7 * (1.0 + std::fabs(atX.bhhh[i][j])))
          << i << " " << j;
      EXPECT_EQ(before.getElement(i, j, err), after.getElement(i, j, err))
          << i << " " << j;
    }
  }
}

}  // namespace

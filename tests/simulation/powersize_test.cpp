// Power and size of the Zheng-Fosgerau test on simulated binary choices:
// a logit fitted without the quadratic term of the true utility is
// rejected, the right one is not. The choices, the fit (Newton's method on
// the logit likelihood) and the reference statistic are computed here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "qelZhengFosgerau.h"
#include "testSupport.h"
#include "zheng_fixture.h"

using zhengtest::ZhengTables;

namespace {

struct Choices {
  std::vector<double> x;
  std::vector<int> choseA;
};

// V_A = -1 + 1.5 X - 0.5 X^2, V_B = 0, X uniform on [0, 4].
Choices simulate(unsigned seed, int n) {
  std::mt19937 generator(seed);
  auto uniform = [&generator]() {
    return (generator() + 0.5) / 4294967296.0;
  };
  Choices c;
  for (int i = 0; i < n; ++i) {
    double x = 4.0 * uniform();
    double v = -1.0 + 1.5 * x - 0.5 * x * x;
    c.x.push_back(x);
    c.choseA.push_back(uniform() < 1.0 / (1.0 + std::exp(-v)) ? 1 : 0);
  }
  return c;
}

// Probabilities of A from the binary logit fitted on the powers 0 to
// `degree` of X, by Newton's method.
std::vector<double> fittedProbabilities(const Choices& c, int degree) {
  const int k = degree + 1;
  std::vector<double> beta(k, 0.0);
  std::vector<double> p(c.x.size());
  for (int iteration = 0; iteration < 50; ++iteration) {
    std::vector<double> gradient(k, 0.0);
    std::vector<std::vector<double> > hessian(k, std::vector<double>(k + 1));
    for (std::size_t i = 0; i < c.x.size(); ++i) {
      double v = 0.0;
      for (int j = 0; j < k; ++j) v += beta[j] * std::pow(c.x[i], j);
      p[i] = 1.0 / (1.0 + std::exp(-v));
      for (int j = 0; j < k; ++j) {
        gradient[j] += (c.choseA[i] - p[i]) * std::pow(c.x[i], j);
        for (int l = 0; l < k; ++l) {
          hessian[j][l] +=
              p[i] * (1 - p[i]) * std::pow(c.x[i], j) * std::pow(c.x[i], l);
        }
      }
    }
    // Solve hessian * step = gradient by Gauss-Jordan elimination.
    for (int j = 0; j < k; ++j) hessian[j][k] = gradient[j];
    for (int j = 0; j < k; ++j) {
      for (int l = 0; l < k; ++l) {
        if (l == j) continue;
        double f = hessian[l][j] / hessian[j][j];
        for (int m = j; m <= k; ++m) hessian[l][m] -= f * hessian[j][m];
      }
    }
    double size = 0.0;
    for (int j = 0; j < k; ++j) {
      double step = hessian[j][k] / hessian[j][j];
      beta[j] += step;
      size += std::fabs(step);
    }
    if (size < 1e-12) break;
  }
  return p;
}

class PowerAndSize : public ZhengTables {
 protected:
  // Runs the test "T1" on the probability of A (bandwidth 1, bounds 0 and
  // 1) over the fitted model; returns the reference statistic.
  double run(const Choices& c, const std::vector<double>& pA) {
    useAlternatives({{1, "A"}, {2, "B"}});
    addProbabilityTest(1.0, 0, 1, "T1", "A");
    build(pA.size());
    std::vector<float> probability, residual;
    for (unsigned long r = 0; r < pA.size(); ++r) {
      float p = static_cast<float>(pA[r]);
      float e = static_cast<float>(c.choseA[r] - pA[r]);
      setAlternative(r, 0, p, e);
      setAlternative(r, 1, 1.0f - p, -e);
      probability.push_back(p);
      residual.push_back(e);
    }
    EXPECT_TRUE(compute()) << error;
    // The reference: the variable scaled by its own range.
    double low = probability[0], high = probability[0];
    for (float p : probability) {
      low = std::min(low, double(p));
      high = std::max(high, double(p));
    }
    std::vector<double> scaled;
    for (float p : probability) scaled.push_back((p - low) / (high - low));
    return zhengOf(scaled, residual, 1.0 / std::sqrt(double(pA.size())));
  }
  int rejectionMarks() {
    set->writeLatexReport("power.tex", err);
    report = kestrumtest::readFile("power.tex");
    int marks = 0;
    const std::string mark = " \\textbf{rejected} at 5\\% level";
    for (auto at = report.find(mark); at != std::string::npos;
         at = report.find(mark, at + 1)) {
      ++marks;
    }
    return marks;
  }
  // The row of an alternative in the report: "name (id): & ", the value
  // with three significant digits, " & ".
  static std::string row(const char* alternative, double value) {
    char number[32];
    std::snprintf(number, sizeof number, "%#.3g", value);
    return std::string(alternative) + ": & " + number + " & ";
  }
  std::string report;
};

TEST_F(PowerAndSize, MissingQuadraticTermIsRejected) {
  Choices c = simulate(20261227u, 1000);
  double reference = run(c, fittedProbabilities(c, 1));
  ASSERT_FALSE(set->testValues[0].empty());
  EXPECT_GT(set->testValues[0][0], 1.645);
  EXPECT_NEAR(reference, set->testValues[0][0], 1e-9 * std::fabs(reference));
  // Binary mirror: B's residuals are A's with the other sign.
  EXPECT_NEAR(set->testValues[0][0], set->testValues[0][1], 1e-9);
  EXPECT_EQ(2, rejectionMarks());
  EXPECT_NE(std::string::npos,
            report.find("\n\\section{Testing T1 = Proba(A)}\n"));
  EXPECT_NE(std::string::npos,
            report.find("\n" + row("A (1)", set->testValues[0][0]) +
                        " \\textbf{rejected} at 5\\% level\n\\\\\n"));
}

TEST_F(PowerAndSize, RightSpecificationIsNotRejected) {
  Choices c = simulate(20261227u, 1000);
  double reference = run(c, fittedProbabilities(c, 2));
  ASSERT_FALSE(set->testValues[0].empty());
  EXPECT_LT(set->testValues[0][0], 1.645);
  EXPECT_NEAR(reference, set->testValues[0][0], 1e-9 * std::fabs(reference));
  EXPECT_NEAR(set->testValues[0][0], set->testValues[0][1], 1e-9);
  EXPECT_EQ(0, rejectionMarks());
  EXPECT_NE(std::string::npos,
            report.find("\n" + row("B (2)", set->testValues[0][1]) +
                        "\\\\\n"));
}

}  // namespace

// The comparison of written derivatives with the log-likelihood's finite
// differences, on a weighted binary logit whose items' terms, scores and
// BHHH matrix are written here in closed form: derivatives that agree
// never trip it, at the maximum or away from it, with a column in any
// units and with values rounded far above the double's precision; a
// derivative twice too large, of the wrong sign or of the wrong column is
// named, and the steps stay inside the box.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qelWrittenDerivativeCheck.h"

namespace {

using Check = qelWrittenDerivativeCheck;

// A weighted binary logit: item n chooses y_n = 1 with probability
// 1 / (1 + exp(-x_n'b)); columns 1, x1 * units and x2.
struct Logit {
  std::vector<std::vector<double> > x;
  std::vector<double> y;
  std::vector<double> w;

  Logit(double units, int items = 400) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double truth[] = {0.3, -1.2 / units, 0.8};
    for (int n = 0; n < items; ++n) {
      const std::vector<double> row = {1.0, (u(gen) * 2.0 - 0.5) * units,
                                       u(gen) * 3.0 - 1.0};
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += truth[k] * row[k];
      x.push_back(row);
      y.push_back(u(gen) < 1.0 / (1.0 + std::exp(-s)) ? 1.0 : 0.0);
      w.push_back(n % 3 == 0 ? 2.0 : (n % 3 == 1 ? 0.5 : 1.0));
    }
  }

  double index(std::size_t n, const trVector& b) const {
    return b[0] * x[n][0] + b[1] * x[n][1] + b[2] * x[n][2];
  }
  // The log-probability of item n and its derivative along each column.
  double logProbability(std::size_t n, const trVector& b) const {
    const double s = index(n, b);
    return y[n] * s - (s > 0 ? s + std::log1p(std::exp(-s))
                             : std::log1p(std::exp(s)));
  }
  std::vector<double> score(std::size_t n, const trVector& b) const {
    const double p = 1.0 / (1.0 + std::exp(-index(n, b)));
    return {(y[n] - p) * x[n][0], (y[n] - p) * x[n][1], (y[n] - p) * x[n][2]};
  }

  // The maximum, by Newton's steps.
  trVector maximum() const {
    trVector b(3, 0.0);
    for (int it = 0; it < 50; ++it) {
      double g[3] = {0, 0, 0}, H[3][3] = {{0}};
      for (std::size_t n = 0; n < x.size(); ++n) {
        const double p = 1.0 / (1.0 + std::exp(-index(n, b)));
        for (int k = 0; k < 3; ++k) {
          g[k] += w[n] * (y[n] - p) * x[n][k];
          for (int l = 0; l < 3; ++l) {
            H[k][l] += w[n] * p * (1 - p) * x[n][k] * x[n][l];
          }
        }
      }
      // Solves H d = g by Gauss-Jordan elimination.
      double a[3][4];
      for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) a[k][l] = H[k][l];
        a[k][3] = g[k];
      }
      for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
          if (r == c) continue;
          const double f = a[r][c] / a[c][c];
          for (int l = 0; l < 4; ++l) a[r][l] -= f * a[c][l];
        }
      }
      for (int k = 0; k < 3; ++k) b[k] += a[k][3] / a[k][k];
    }
    return b;
  }
};

// How the derivative of variable `k` is written: right, twice too large,
// of the wrong sign, 0, or the derivative of column `other`.
enum class Written { Right, Twice, Negated, Zero, OtherColumn };

// Minus the log-likelihood, its gradient and BHHH matrix by the written
// derivatives, at b.
Check::Point pointOf(const Logit& m, const trVector& b, Written how,
                     unsigned long k, unsigned long other = 2) {
  Check::Point p;
  p.x = b;
  p.gradient.assign(3, 0.0);
  p.bhhh.assign(3, trVector(3, 0.0));
  for (std::size_t n = 0; n < m.x.size(); ++n) {
    p.value -= m.w[n] * m.logProbability(n, b);
    std::vector<double> c = m.score(n, b);
    const double right = c[other];
    switch (how) {
      case Written::Right: break;
      case Written::Twice: c[k] *= 2.0; break;
      case Written::Negated: c[k] = -c[k]; break;
      case Written::Zero: c[k] = 0.0; break;
      case Written::OtherColumn: c[k] = right; break;
    }
    for (int i = 0; i < 3; ++i) {
      p.gradient[i] -= m.w[n] * c[i];
      for (int j = 0; j < 3; ++j) p.bhhh[i][j] += m.w[n] * c[i] * c[j];
    }
  }
  p.lower.assign(3, -1e6);
  p.upper.assign(3, 1e6);
  p.fallbackSteps.assign(3, 1e-8);
  p.written.assign(3, false);
  p.written[k] = true;
  return p;
}

// The items' terms, their values' rounding spread by `noise` of each
// term's size (a deterministic function of the point, as rounding is).
Check::ItemTerms termsOf(const Logit& m, double noise = 0.0,
                         std::vector<trVector>* asked = nullptr) {
  return [&m, noise, asked](const trVector& b, std::vector<qelReal>* t,
                            std::vector<qelReal>* w, qelReal* value,
                            qelError*&) {
    if (asked != nullptr) asked->push_back(b);
    std::uint64_t h = 1469598103934665603ULL;
    for (double v : b) {
      std::uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      h = (h ^ bits) * 1099511628211ULL;
    }
    t->clear();
    if (w != nullptr) w->clear();
    *value = 0.0;
    for (std::size_t n = 0; n < m.x.size(); ++n) {
      h = h * 6364136223846793005ULL + 1442695040888963407ULL;
      const double jitter = (static_cast<double>(h >> 11) / 9007199254740992.0 -
                             0.5) * 2.0 * noise;
      const double term = m.w[n] * m.logProbability(n, b) * (1.0 + jitter);
      t->push_back(term);
      if (w != nullptr) w->push_back(m.w[n]);
      *value -= term;
    }
    return true;
  };
}

std::vector<unsigned long> namedBy(const Logit& m, const Check::Point& p,
                                   double noise = 0.0) {
  Check check;
  qelError* err = NULL;
  EXPECT_TRUE(check.run(p, termsOf(m, noise), err));
  EXPECT_EQ(nullptr, err);
  for (const Check::Along& a : check.alongEach()) EXPECT_TRUE(a.measured);
  EXPECT_TRUE(check.pairsCompared());
  EXPECT_EQ(!check.named().empty(), check.disagrees());
  return check.named();
}

}  // namespace

TEST(WrittenDerivativeCheck, AgreeingDerivativesPassInAnyUnitsAndRounding) {
  const struct {
    const char* name;
    double units;
    bool atMaximum;
    double noise;
  } cases[] = {
      {"at the maximum", 1.0, true, 0.0},
      {"away from it", 1.0, false, 0.0},
      {"column in units 1e-4", 1e4, true, 0.0},
      {"column in units 1e4", 1e-4, true, 0.0},
      {"column in units 1e4, away", 1e-4, false, 0.0},
      // Values rounded to 1e-9 of their size, as utilities of 1e7 are.
      {"rounding far above eps", 1.0, true, 1e-9},
      {"rounding far above eps, away", 1e4, false, 1e-9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Logit m(c.units);
    trVector b = m.maximum();
    if (!c.atMaximum) {
      b[0] += 0.2;
      b[1] -= 0.3 / c.units;
    }
    for (unsigned long k = 0; k < 3; ++k) {
      EXPECT_TRUE(namedBy(m, pointOf(m, b, Written::Right, k), c.noise).empty());
    }
  }
}

TEST(WrittenDerivativeCheck, NamesTheVariableOfAWrongDerivative) {
  const struct {
    const char* name;
    Written how;
    unsigned long k;
    double units;
    bool atMaximum;
    double noise;
  } cases[] = {
      // At the maximum both gradients vanish: the items' scores tell.
      {"twice too large", Written::Twice, 1, 1.0, true, 0.0},
      {"twice too large, units 1e-4", Written::Twice, 1, 1e4, true, 0.0},
      {"twice too large, rounding far above eps", Written::Twice, 1, 1.0,
       true, 1e-9},
      // Same sizes: the correlations with the others tell.
      {"wrong sign", Written::Negated, 2, 1.0, true, 0.0},
      {"wrong sign, units 1e4", Written::Negated, 1, 1e-4, true, 0.0},
      {"written 0", Written::Zero, 1, 1.0, true, 0.0},
      {"another column's", Written::OtherColumn, 1, 1.0, false, 0.0},
      {"twice too large, away", Written::Twice, 0, 1.0, false, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Logit m(c.units);
    trVector b = m.maximum();
    if (!c.atMaximum) b[2] += 0.3;
    EXPECT_EQ(std::vector<unsigned long>{c.k},
              namedBy(m, pointOf(m, b, c.how, c.k), c.noise));
  }
}

// The figures that the words give: the gradient and the scores' size by
// both readings; the written ones are those given, the differences'
// those of the closed form within their error.
TEST(WrittenDerivativeCheck, FiguresAreThoseOfBothReadings) {
  const Logit m(1.0);
  trVector b = m.maximum();
  b[2] += 0.3;
  const Check::Point p = pointOf(m, b, Written::Twice, 2);
  const Check::Point right = pointOf(m, b, Written::Right, 2);
  Check check;
  qelError* err = NULL;
  ASSERT_TRUE(check.run(p, termsOf(m), err));
  const Check::Along& a = check.alongEach()[2];
  EXPECT_TRUE(a.gradient.disagrees());
  EXPECT_TRUE(a.size.disagrees());
  EXPECT_DOUBLE_EQ(-p.gradient[2], a.gradient.written);
  EXPECT_NEAR(-right.gradient[2], a.gradient.differences, a.gradient.error);
  EXPECT_LT(a.gradient.error, 1e-3 * std::fabs(right.gradient[2]));
  EXPECT_DOUBLE_EQ(std::sqrt(p.bhhh[2][2]), a.size.written);
  EXPECT_NEAR(std::sqrt(right.bhhh[2][2]), a.size.differences, a.size.error);
  EXPECT_LT(a.size.error, 1e-3 * a.size.differences);
}

// A variable on its upper bound is stepped downward, a variable whose
// written scores vanish by its fallback step, and a pass that fails
// leaves its variable unmeasured and the others read.
TEST(WrittenDerivativeCheck, StepsStayInTheBoxAndFailuresLeaveTheOthers) {
  const Logit m(1.0);
  const trVector b = m.maximum();
  Check::Point p = pointOf(m, b, Written::Right, 0);
  p.upper[1] = b[1];
  std::vector<trVector> asked;
  Check check;
  qelError* err = NULL;
  ASSERT_TRUE(check.run(p, termsOf(m, 0.0, &asked), err));
  ASSERT_EQ(4u, asked.size());
  for (const trVector& y : asked) EXPECT_LE(y[1], p.upper[1]);
  EXPECT_LT(asked[2][1], b[1]);
  EXPECT_TRUE(check.named().empty());

  const Check::ItemTerms failsAlongTwo =
      [&m, &b](const trVector& y, std::vector<qelReal>* t,
               std::vector<qelReal>* w, qelReal* value, qelError*& e) {
        if (std::fabs(y[2] - b[2]) > 1e-12) return false;
        return termsOf(m)(y, t, w, value, e);
      };
  ASSERT_TRUE(check.run(pointOf(m, b, Written::Right, 0), failsAlongTwo, err));
  EXPECT_TRUE(check.alongEach()[0].measured);
  EXPECT_TRUE(check.alongEach()[1].measured);
  EXPECT_FALSE(check.alongEach()[2].measured);
  EXPECT_FALSE(check.disagrees());
}

namespace {

// A weighted logit of three alternatives whose utilities are
// asc_j + b_x x_nj + b_z z_n, b = (asc_2, asc_3, b_x, b_z), asc_1 = 0: the
// column z is common to every alternative, so that every item's score
// along b_z, z_n - sum_j P_nj z_n, is 0 and the sums of the double give
// its terms' rounding alone, eps times |z_n| (1 + sum_j P_nj).
struct CommonColumn {
  std::vector<std::vector<double> > x;
  std::vector<double> z;
  std::vector<int> chosen;
  std::vector<double> w;

  CommonColumn() {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int n = 0; n < 600; ++n) {
      x.push_back({u(gen) * 4.0, u(gen) * 4.0, u(gen) * 4.0});
      z.push_back(0.5 + u(gen) * 3.0);
      chosen.push_back(static_cast<int>(u(gen) * 3.0) % 3);
      w.push_back(n % 4 == 0 ? 2.0 : 1.0);
    }
  }
  // The item's derivatives of each utility along each variable.
  std::vector<std::vector<double> > utilityDerivatives(std::size_t n) const {
    std::vector<std::vector<double> > d(3, std::vector<double>(4, 0.0));
    for (int j = 0; j < 3; ++j) {
      if (j > 0) d[j][j - 1] = 1.0;
      d[j][2] = x[n][j];
      d[j][3] = z[n];
    }
    return d;
  }
  std::vector<double> probabilities(std::size_t n, const trVector& b) const {
    double v[3];
    for (int j = 0; j < 3; ++j) {
      v[j] = (j > 0 ? b[j - 1] : 0.0) + b[2] * x[n][j] + b[3] * z[n];
    }
    const double m = std::max(v[0], std::max(v[1], v[2]));
    double s = 0.0;
    for (double& e : v) s += (e = std::exp(e - m));
    return {v[0] / s, v[1] / s, v[2] / s};
  }
  double logProbability(std::size_t n, const trVector& b) const {
    double v[3];
    for (int j = 0; j < 3; ++j) {
      v[j] = (j > 0 ? b[j - 1] : 0.0) + b[2] * x[n][j] + b[3] * z[n];
    }
    const double m = std::max(v[0], std::max(v[1], v[2]));
    double s = 0.0;
    for (double e : v) s += std::exp(e - m);
    return v[chosen[n]] - m - std::log(s);
  }
};

// The point with the written derivatives: `scale[k]` times the utility
// derivatives of variable k in alternative `alternative` (all where -1).
Check::Point commonPointOf(const CommonColumn& m, const trVector& b,
                           unsigned long k = 0, double scale = 1.0,
                           int alternative = -1) {
  Check::Point p;
  p.x = b;
  p.gradient.assign(4, 0.0);
  p.bhhh.assign(4, trVector(4, 0.0));
  for (std::size_t n = 0; n < m.x.size(); ++n) {
    p.value -= m.w[n] * m.logProbability(n, b);
    const std::vector<double> prob = m.probabilities(n, b);
    std::vector<std::vector<double> > d = m.utilityDerivatives(n);
    for (int j = 0; j < 3; ++j) {
      if (alternative < 0 || alternative == j) d[j][k] *= scale;
    }
    std::vector<double> c(4, 0.0);
    for (int i = 0; i < 4; ++i) {
      c[i] = d[m.chosen[n]][i];
      for (int j = 0; j < 3; ++j) c[i] -= prob[j] * d[j][i];
    }
    for (int i = 0; i < 4; ++i) {
      p.gradient[i] -= m.w[n] * c[i];
      for (int j = 0; j < 4; ++j) p.bhhh[i][j] += m.w[n] * c[i] * c[j];
    }
  }
  p.lower.assign(4, -10.0);
  p.upper.assign(4, 10.0);
  p.fallbackSteps.assign(4, 1e-8);
  p.written.assign(4, true);
  return p;
}

Check::ItemTerms commonTermsOf(const CommonColumn& m) {
  return [&m](const trVector& b, std::vector<qelReal>* t,
              std::vector<qelReal>* w, qelReal* value, qelError*&) {
    t->clear();
    if (w != nullptr) w->clear();
    *value = 0.0;
    for (std::size_t n = 0; n < m.x.size(); ++n) {
      t->push_back(m.w[n] * m.logProbability(n, b));
      if (w != nullptr) w->push_back(m.w[n]);
      *value -= t->back();
    }
    return true;
  };
}

// The lengths of the scores' terms in closed form: sqrt(sum_n w_n s_ni^2),
// s_ni = |d_ci| + sum_j P_nj |d_ji|; `asked` counts the calls.
Check::TermLengths commonLengthsOf(const CommonColumn& m, const trVector& b,
                                   int* asked) {
  return [&m, b, asked](std::vector<qelReal>* lengths, qelError*&) {
    ++*asked;
    lengths->assign(4, 0.0);
    for (std::size_t n = 0; n < m.x.size(); ++n) {
      const std::vector<double> prob = m.probabilities(n, b);
      const std::vector<std::vector<double> > d = m.utilityDerivatives(n);
      for (int i = 0; i < 4; ++i) {
        double s = std::fabs(d[m.chosen[n]][i]);
        for (int j = 0; j < 3; ++j) s += prob[j] * std::fabs(d[j][i]);
        (*lengths)[i] += m.w[n] * s * s;
      }
    }
    for (qelReal& l : *lengths) l = std::sqrt(l);
    return true;
  };
}

// The figures along variable i of a check that read the terms' sizes
// have wider bounds than those of the same reading without them.
void expectWiderBounds(const Check& alone, const Check& withTerms,
                       unsigned long i) {
  ASSERT_LT(i, alone.alongEach().size());
  ASSERT_LT(i, withTerms.alongEach().size());
  const Check::Along& a = alone.alongEach()[i];
  const Check::Along& t = withTerms.alongEach()[i];
  ASSERT_TRUE(a.measured && t.measured);
  EXPECT_GT(t.gradient.error, a.gradient.error);
  EXPECT_GT(t.size.error, a.size.error);
}

}  // namespace

// Along a column common to every alternative the gradient and every
// item's score are 0 at any point, and the written ones are the rounding
// of their terms: with those terms' sizes the right derivatives agree,
// and a derivative wrong by 1.001 in one alternative, of the wrong sign
// or written for one alternative only is still named. The terms' pass is
// asked only where the first reading disagrees, and its rounding widens
// the bounds of b_z's figures beyond those of the reading without it.
TEST(WrittenDerivativeCheck, ACommonColumnIsJudgedByTheRoundingOfItsTerms) {
  const CommonColumn m;
  const trVector points[] = {{0.2, -0.4, -0.7, 0.5}, {-1.1, 0.3, 0.4, -2.0}};
  for (const trVector& b : points) {
    SCOPED_TRACE(b[3]);
    // Without the sizes of the terms, the rounding of b_z's written scores
    // is taken as their own size: the fault.
    Check alone;
    qelError* err = NULL;
    ASSERT_TRUE(alone.run(commonPointOf(m, b), commonTermsOf(m), err));
    EXPECT_TRUE(alone.disagrees());
    int asked = 0;
    Check check;
    ASSERT_TRUE(check.run(commonPointOf(m, b), commonTermsOf(m), err,
                          commonLengthsOf(m, b, &asked)));
    EXPECT_FALSE(check.disagrees());
    EXPECT_EQ(1, asked);
    expectWiderBounds(alone, check, 3);
  }
  // Derivatives that agree at once ask for no pass of the terms.
  {
    const Logit logit(1.0);
    const trVector b = logit.maximum();
    int asked = 0;
    Check check;
    qelError* err = NULL;
    ASSERT_TRUE(check.run(pointOf(logit, b, Written::Right, 1),
                          termsOf(logit), err,
                          [&asked](std::vector<qelReal>*, qelError*&) {
                            ++asked;
                            return false;
                          }));
    EXPECT_FALSE(check.disagrees());
    EXPECT_EQ(0, asked);
  }
  const struct {
    const char* name;
    unsigned long k;
    double scale;
    int alternative;
  } wrong[] = {
      {"b_x by 1.001 in alternative 2", 2, 1.001, 1},
      {"b_x of the wrong sign", 2, -1.0, -1},
      {"b_z twice in alternative 1", 3, 2.0, 0},
      {"b_z of alternative 3 only", 3, 0.0, 0},
  };
  for (const auto& c : wrong) {
    SCOPED_TRACE(c.name);
    const trVector b = points[0];
    int asked = 0;
    Check alone;
    Check check;
    qelError* err = NULL;
    const Check::Point point =
        commonPointOf(m, b, c.k, c.scale, c.alternative);
    ASSERT_TRUE(alone.run(point, commonTermsOf(m), err));
    ASSERT_TRUE(check.run(point, commonTermsOf(m), err,
                          commonLengthsOf(m, b, &asked)));
    EXPECT_EQ(1, asked);
    expectWiderBounds(alone, check, 3);
    EXPECT_EQ(std::vector<unsigned long>{c.k}, check.named());
  }
}

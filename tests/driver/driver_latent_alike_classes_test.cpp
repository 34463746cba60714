// Latent classes alike at the point. Two of three classes that share
// their mass point by an equality, with a ratio of two classes'
// probabilities beside their sum: the equalities tell every class's
// probability apart, so that the model is identified although two classes
// are alike, and its figures are those of the Hessian (or of the BHHH
// matrix) on the equalities' null space, whatever the order in which the
// classes are written. Two classes of fixed probabilities whose mass points
// meet at the maximum: the items' scores do not move along the division of
// their mass points, and the BHHH figures read it as the Hessian does. The
// figures are computed here from a log-likelihood written apart from the
// program.

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "testSupport.h"

namespace {

struct Row {
  int choice;
  double time[3], cost[3];
};

// Rows of three alternatives from a mixture of two time coefficients,
// -0.3 for a share `few` of the rows and `many` for the others.
std::vector<Row> mixtureRows(unsigned seed, int count, double few,
                             double many) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Row> rows;
  for (int n = 0; n < count; ++n) {
    const double bt = unit(random) < few ? -0.3 : many;
    Row r;
    double v[3], sum = 0.0;
    for (int j = 0; j < 3; ++j) {
      r.time[j] = 0.5 + 2.5 * unit(random);
      r.cost[j] = 0.5 + 1.5 * unit(random);
      v[j] = std::exp((j == 1 ? 0.4 : j == 2 ? -0.3 : 0.0) + bt * r.time[j] -
                      0.8 * r.cost[j]);
      sum += v[j];
    }
    const double u = unit(random) * sum;
    r.choice = u < v[0] ? 1 : (u < v[0] + v[1] ? 2 : 3);
    rows.push_back(r);
  }
  return rows;
}

std::string mixtureData(const std::vector<Row>& rows) {
  std::ostringstream out;
  out.precision(17);
  out << "CHOICE\tT_1\tT_2\tT_3\tC_1\tC_2\tC_3\n";
  for (const Row& r : rows) {
    out << r.choice;
    for (double t : r.time) out << "\t" << t;
    for (double c : r.cost) out << "\t" << c;
    out << "\n";
  }
  return out.str();
}

// The model: classes `tied` (two of 1, 2, 3) share their mass point, and
// the probability of `doubled` is twice that of `single` (the class
// alone), or no ratio where `single` is 0; the classes are written in the
// order `order`. Started with every mass point at -1.
struct Labels {
  int tied[2];
  int single;
  int doubled;
  int order[3];
};

std::string mixtureModel(const Labels& l) {
  std::ostringstream m;
  m << "[Choice]\nCHOICE\n[Beta]\nASC2 0 -10 10 0\nASC3 0 -10 10 0\n"
       "BC 0 -10 10 0\n";
  for (int k = 1; k <= 3; ++k) m << "BT_" << k << " -1 -10 10 0\n";
  for (int k = 1; k <= 3; ++k) {
    const int low = l.single != 0 ? l.single : 6 - l.tied[0] - l.tied[1];
    m << "W" << k << " " << (k == low ? 0.2 : 0.4) << " 0 1 0\n";
  }
  m << "[Utilities]\n1 A1 one BT * T_1 + BC * C_1\n"
       "2 A2 one ASC2 * one + BT * T_2 + BC * C_2\n"
       "3 A3 one ASC3 * one + BT * T_3 + BC * C_3\n"
       "[Expressions]\none = 1\n[DiscreteDistributions]\nBT <";
  for (int k : l.order) m << " BT_" << k << " ( W" << k << " )";
  m << " >\n[LinearConstraints]\nW1 + W2 + W3 = 1\n"
    << "BT_" << l.tied[0] << " - BT_" << l.tied[1] << " = 0\n";
  if (l.single != 0) {
    m << "W" << l.doubled << " - 2 * W" << l.single << " = 0\n";
  }
  m << "[Model]\n$MNL\n";
  return m.str();
}

// The model's free parameters on its equalities: the constants, the cost
// coefficient, the mass point of the tied classes, that of the third
// class, and the probability w of the class alone (2 w and 1 - 3 w the
// others').
const int reduced = 6;

// Each row's log-probability of its choice, z[0..4] being ASC2, ASC3, BC
// and two mass points, the first with probability `share` and the second
// with the rest.
std::vector<double> logProbabilities(const std::vector<Row>& rows,
                                     const std::vector<double>& z,
                                     double share) {
  std::vector<double> out;
  out.reserve(rows.size());
  for (const Row& r : rows) {
    double mixture = 0.0;
    for (int c = 0; c < 2; ++c) {
      const double bt = c == 0 ? z[3] : z[4];
      double v[3], top = -1e300, sum = 0.0;
      for (int j = 0; j < 3; ++j) {
        v[j] = (j == 1 ? z[0] : j == 2 ? z[1] : 0.0) + bt * r.time[j] +
               z[2] * r.cost[j];
        top = std::max(top, v[j]);
      }
      for (double u : v) sum += std::exp(u - top);
      mixture += (c == 0 ? share : 1.0 - share) *
                 std::exp(v[r.choice - 1] - top) / sum;
    }
    out.push_back(std::log(mixture));
  }
  return out;
}

typedef std::function<std::vector<double>(const std::vector<double>&)> Logs;

// Minus the Hessian of the log-likelihood (the sum of `logs`) at z, by
// central differences of step h, m x m row-major.
std::vector<double> minusHessian(const Logs& logs, const std::vector<double>& z,
                                 double h) {
  const int m = static_cast<int>(z.size());
  const auto sum = [&logs](const std::vector<double>& at) {
    double s = 0.0;
    for (double x : logs(at)) s += x;
    return s;
  };
  std::vector<double> info(m * m, 0.0);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      double f[4];
      for (int s = 0; s < 4; ++s) {
        std::vector<double> at = z;
        at[i] += (s < 2 ? h : -h);
        at[j] += (s % 2 == 0 ? h : -h);
        f[s] = sum(at);
      }
      info[i * m + j] = -(f[0] - f[1] - f[2] + f[3]) / (4 * h * h);
    }
  }
  return info;
}

// The sum of the outer products of the rows' scores at z, the scores by
// central differences.
std::vector<double> outerProducts(const Logs& logs,
                                  const std::vector<double>& z) {
  const int m = static_cast<int>(z.size());
  std::vector<std::vector<double> > scores(m);
  for (int i = 0; i < m; ++i) {
    std::vector<double> up = z, down = z;
    up[i] += 1e-6;
    down[i] -= 1e-6;
    const std::vector<double> a = logs(up), b = logs(down);
    for (size_t n = 0; n < a.size(); ++n) {
      scores[i].push_back((a[n] - b[n]) / 2e-6);
    }
  }
  std::vector<double> info(m * m, 0.0);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      for (size_t n = 0; n < scores[i].size(); ++n) {
        info[i * m + j] += scores[i][n] * scores[j][n];
      }
    }
  }
  return info;
}

// The inverse of a symmetric positive definite matrix (Gauss-Jordan).
std::vector<double> inverse(std::vector<double> a, int m) {
  std::vector<double> inv(m * m, 0.0);
  for (int i = 0; i < m; ++i) inv[i * m + i] = 1.0;
  for (int c = 0; c < m; ++c) {
    const double pivot = a[c * m + c];
    for (int j = 0; j < m; ++j) {
      a[c * m + j] /= pivot;
      inv[c * m + j] /= pivot;
    }
    for (int r = 0; r < m; ++r) {
      if (r == c) continue;
      const double f = a[r * m + c];
      for (int j = 0; j < m; ++j) {
        a[r * m + j] -= f * a[c * m + j];
        inv[r * m + j] -= f * inv[c * m + j];
      }
    }
  }
  return inv;
}

class AlikeClasses : public drivertest::DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

// Classes 1 and 3 alike (BT_1 - BT_3 = 0) beside W2 - 2 W1 = 0, started
// equal, as written and with the classes written in another order, and the
// same mixture with the tie and the ratio on other labels: every figure is
// printed, each that of the model's Hessian or BHHH matrix on the
// equalities' null space. Without the ratio the tied classes are twins:
// how probability divides between them is not identified, but their mass
// point, which the tie makes one, is the merged class's and keeps its
// figure, as does every other. The independent figures: the log-likelihood
// of the reduced parameters (ASC2, ASC3, BC, the tied mass point, the
// third's, the probability of the class alone, or of the third class
// without the ratio), its Hessian by central differences or its scores'
// outer products, inverted and carried to every parameter.
TEST_F(AlikeClasses, TiedClassesHaveEveryFigureTheEqualitiesDetermine) {
  const std::vector<Row> rows = mixtureRows(20270103, 3000, 0.35, -1.9);
  const std::string data = mixtureData(rows);
  const Labels labelled[] = {
      {{1, 3}, 1, 2, {1, 2, 3}},
      {{1, 3}, 1, 2, {3, 1, 2}},
      {{2, 3}, 3, 1, {2, 1, 3}},
      {{1, 3}, 0, 0, {1, 2, 3}},
      {{2, 3}, 0, 0, {3, 2, 1}},
  };
  std::vector<const char*> optimisers = {"CFSQP", "DONLP2", "SOLVOPT"};
  if (kestrumtest::sanitizedBuild) optimisers.resize(1);
  int run = 0;
  for (const Labels& l : labelled) {
    for (const char* algorithm : optimisers) {
      for (int bhhh = 0; bhhh <= 1; ++bhhh) {
        SCOPED_TRACE(std::string(algorithm) + (bhhh ? " BHHH " : " ") +
                     mixtureModel(l));
        qelKestrum::resetProcessState();
        qelKestrum k;
        const std::string par =
            std::string("[GEV]\ngevSignificantDigitsParameters = 9\n"
                        "gevVarCovarFromBHHH = ") +
            (bhhh ? "1" : "0") + "\ngevAlgo = \"" + algorithm + "\"\n";
        drivertest::estimate(k, "tied" + std::to_string(run++),
                             mixtureModel(l), data, par, err);
        ASSERT_EQ(nullptr, err) << err->describe();
        const qelEstimationResult& r = k.estimationResult;
        ASSERT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
        const int other = 6 - l.tied[0] - l.tied[1];
        const std::string tiedWeights[] = {"W" + std::to_string(l.tied[0]),
                                           "W" + std::to_string(l.tied[1])};
        EXPECT_EQ(l.single != 0 ? std::vector<unsigned long>()
                                : drivertest::indicesOf({tiedWeights[0],
                                                         tiedWeights[1]}),
                  r.notIdentified)
            << r.reportedDiagnostic();
        const std::string tiedMass = "BT_" + std::to_string(l.tied[0]);
        const std::string otherMass = "BT_" + std::to_string(other);
        // The tied classes' probability is 1 - W(other); the class alone's
        // w = W(single) gives the others' as 2 w and 1 - 3 w. Without the
        // ratio, w is W(other).
        std::vector<double> z = {drivertest::estimateOf("ASC2"),
                                 drivertest::estimateOf("ASC3"),
                                 drivertest::estimateOf("BC"),
                                 drivertest::estimateOf(tiedMass),
                                 drivertest::estimateOf(otherMass),
                                 drivertest::estimateOf(
                                     "W" + std::to_string(l.single != 0
                                                              ? l.single
                                                              : other))};
        // The mixture's probability of the tied mass point as a function
        // of w: single and doubled each in the tied pair or not.
        const auto tiedShare = [&](double w) {
          if (l.single == 0) return 1.0 - w;
          double share = 0.0;
          for (int k2 : l.tied) {
            share += k2 == l.single ? w : (k2 == l.doubled ? 2.0 * w
                                                           : 1.0 - 3.0 * w);
          }
          return share;
        };
        const Logs logs = [&](const std::vector<double>& at) {
          return logProbabilities(rows, at, tiedShare(at[5]));
        };
        const std::vector<double> info =
            bhhh ? outerProducts(logs, z) : minusHessian(logs, z, 1e-4);
        const std::vector<double> v = inverse(info, reduced);
        const auto se = [&](int i) { return std::sqrt(v[i * reduced + i]); };
        const double w = se(5);
        std::vector<drivertest::Figure> figures;
        const std::string names[] = {"ASC2", "ASC3", "BC"};
        for (int i = 0; i < 3; ++i) figures.push_back({names[i].c_str(), se(i)});
        const std::string tiedNames[] = {"BT_" + std::to_string(l.tied[0]),
                                         "BT_" + std::to_string(l.tied[1])};
        figures.push_back({tiedNames[0].c_str(), se(3)});
        figures.push_back({tiedNames[1].c_str(), se(3)});
        figures.push_back({otherMass.c_str(), se(4)});
        std::string weights[3];
        for (int k2 = 1; k2 <= 3; ++k2) {
          weights[k2 - 1] = "W" + std::to_string(k2);
          if (l.single == 0) {
            if (k2 == other) figures.push_back({weights[k2 - 1].c_str(), w});
            continue;
          }
          const double factor =
              k2 == l.single ? 1.0 : (k2 == l.doubled ? 2.0 : 3.0);
          figures.push_back({weights[k2 - 1].c_str(), factor * w});
        }
        drivertest::expectFigures(k, figures, nullptr);
      }
    }
  }
}

// 2,000 rows drawn from one class (time coefficient -1); the model has two
// classes of fixed probabilities 0.6 and 0.4, their mass points started a
// hair apart, which meet at the maximum: the log-likelihood curves down as
// they part (checked here), but the rows' scores along their division
// vanish with their distance, so that the BHHH matrix holds there only the
// point's rounding squared. Under the Hessian the figures are its
// inverse's; under the BHHH matrix the division is read as the Hessian
// reads it: no figure of the rounding (the figures once ran to 1e5), those
// of the constants and the cost those of the BHHH matrix of the model with
// the division held (which any reading of the division leaves them), the
// mass points' near the Hessian's.
TEST_F(AlikeClasses, MassPointsThatMeetKeepTheirFiguresUnderBhhh) {
  const std::vector<Row> rows = mixtureRows(1, 2000, 0.0, -1.0);
  const std::string data = mixtureData(rows);
  const std::string model =
      "[Choice]\nCHOICE\n[Beta]\nASC2 0 -10 10 0\nASC3 0 -10 10 0\n"
      "BC 0 -10 10 0\nBT_1 -0.9 -10 10 0\nBT_2 -0.9001 -10 10 0\n"
      "W1 0.6 0 1 1\nW2 0.4 0 1 1\n"
      "[Utilities]\n1 A1 one BT * T_1 + BC * C_1\n"
      "2 A2 one ASC2 * one + BT * T_2 + BC * C_2\n"
      "3 A3 one ASC3 * one + BT * T_3 + BC * C_3\n"
      "[Expressions]\none = 1\n[DiscreteDistributions]\n"
      "BT < BT_1 ( W1 ) BT_2 ( W2 ) >\n[Model]\n$MNL\n";
  const char* names[] = {"ASC2", "ASC3", "BC", "BT_1", "BT_2"};
  const Logs logs = [&rows](const std::vector<double>& at) {
    return logProbabilities(rows, at, 0.6);
  };
  std::vector<const char*> optimisers = {"CFSQP", "DONLP2", "SOLVOPT"};
  if (kestrumtest::sanitizedBuild) optimisers.resize(1);
  int run = 0;
  for (const char* algorithm : optimisers) {
    for (int bhhh = 0; bhhh <= 1; ++bhhh) {
      SCOPED_TRACE(std::string(algorithm) + (bhhh ? " BHHH" : ""));
      qelKestrum::resetProcessState();
      qelKestrum k;
      const std::string par =
          std::string("[GEV]\ngevSignificantDigitsParameters = 9\n"
                      "gevVarCovarFromBHHH = ") +
          (bhhh ? "1" : "0") + "\ngevAlgo = \"" + algorithm + "\"\n";
      drivertest::estimate(k, "meet" + std::to_string(run++), model, data,
                           par, err);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      ASSERT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
      std::vector<double> z;
      for (const char* n : names) z.push_back(drivertest::estimateOf(n));
      // The fixture's premise: the mass points meet, and the division
      // (0.4, -0.6) curves down.
      ASSERT_NEAR(z[3], z[4], 1e-4);
      const std::vector<double> h = minusHessian(logs, z, 1e-4);
      const double apart = 0.16 * h[3 * 5 + 3] - 0.48 * h[3 * 5 + 4] +
                           0.36 * h[4 * 5 + 4];
      ASSERT_GT(apart, 1.0);
      const std::vector<double> hv = inverse(h, 5);
      if (bhhh == 0) {
        std::vector<drivertest::Figure> figures;
        for (int i = 0; i < 5; ++i) {
          figures.push_back({names[i], std::sqrt(hv[i * 5 + i])});
        }
        drivertest::expectFigures(k, figures, nullptr);
        continue;
      }
      // The BHHH matrix of the model with the division held: over the
      // constants, the cost and the classes' common move (0.6, 0.4).
      const std::vector<double> b = outerProducts(logs, z);
      const double q[5][4] = {{1, 0, 0, 0},
                              {0, 1, 0, 0},
                              {0, 0, 1, 0},
                              {0, 0, 0, 0.6 / std::sqrt(0.52)},
                              {0, 0, 0, 0.4 / std::sqrt(0.52)}};
      std::vector<double> held(16, 0.0);
      for (int p = 0; p < 4; ++p) {
        for (int t = 0; t < 4; ++t) {
          for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 5; ++j) {
              held[p * 4 + t] += q[i][p] * b[i * 5 + j] * q[j][t];
            }
          }
        }
      }
      const std::vector<double> hi = inverse(held, 4);
      for (int i = 0; i < 3; ++i) {
        drivertest::expectFigure(k, names[i], std::sqrt(hi[i * 4 + i]));
      }
      for (int i = 3; i < 5; ++i) {
        const double hessian = std::sqrt(hv[i * 5 + i]);
        EXPECT_NEAR(hessian, drivertest::standardErrorOf(k, names[i]),
                    0.1 * hessian)
            << names[i];
      }
    }
  }
}

// Three latent classes of which two share their mass point by an
// equality, with a ratio of two classes' probabilities beside their sum:
// the equalities tell every class's probability apart, so that the model
// is identified although two classes are alike, and its figures are those
// of the Hessian (or of the BHHH matrix) on the equalities' null space,
// computed here from a log-likelihood written apart from the program,
// whatever the order in which the classes are written.

#include <algorithm>
#include <cmath>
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

// 3,000 rows of three alternatives from a mixture of two time
// coefficients, -0.3 for 35% of the rows and -1.9 for the others.
std::vector<Row> mixtureRows() {
  std::mt19937 random(20270103);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Row> rows;
  for (int n = 0; n < 3000; ++n) {
    const double bt = unit(random) < 0.35 ? -0.3 : -1.9;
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
// alone); the classes are written in the order `order`. Started with every
// mass point at -1.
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
    m << "W" << k << " " << (k == l.single ? 0.2 : 0.4) << " 0 1 0\n";
  }
  m << "[Utilities]\n1 A1 one BT * T_1 + BC * C_1\n"
       "2 A2 one ASC2 * one + BT * T_2 + BC * C_2\n"
       "3 A3 one ASC3 * one + BT * T_3 + BC * C_3\n"
       "[Expressions]\none = 1\n[DiscreteDistributions]\nBT <";
  for (int k : l.order) m << " BT_" << k << " ( W" << k << " )";
  m << " >\n[LinearConstraints]\nW1 + W2 + W3 = 1\n"
    << "BT_" << l.tied[0] << " - BT_" << l.tied[1] << " = 0\n"
    << "W" << l.doubled << " - 2 * W" << l.single << " = 0\n[Model]\n$MNL\n";
  return m.str();
}

// The model's free parameters on its equalities: the constants, the cost
// coefficient, the mass point of the tied classes, that of the third
// class, and the probability w of the class alone (2 w and 1 - 3 w the
// others').
const int reduced = 6;

// Each row's log-probability of its choice at the reduced parameters z,
// with z[6] the tied classes' probability together: the mixture has mass
// point z[3] with that probability and z[4] with the rest.
std::vector<double> logProbabilities(const std::vector<Row>& rows,
                                     const std::vector<double>& z) {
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
      mixture += (c == 0 ? z[6] : 1.0 - z[6]) *
                 std::exp(v[r.choice - 1] - top) / sum;
    }
    out.push_back(std::log(mixture));
  }
  return out;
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

class TiedClasses : public drivertest::DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

// Classes 1 and 3 alike (BT_1 - BT_3 = 0) beside W2 - 2 W1 = 0, started
// equal, as written and with the classes written in another order, and the
// same mixture with the tie and the ratio on other labels: every figure is
// printed, each that of the model's Hessian or BHHH matrix on the
// equalities' null space. The independent figures: the log-likelihood of
// the reduced parameters (ASC2, ASC3, BC, the tied mass point, the third's,
// the probability of the class alone), its Hessian by central differences
// or its scores' outer products, inverted and carried to every parameter.
TEST_F(TiedClasses, ARatioOfProbabilitiesBesideATieGivesEveryFigure) {
  const std::vector<Row> rows = mixtureRows();
  const std::string data = mixtureData(rows);
  const Labels labelled[] = {
      {{1, 3}, 1, 2, {1, 2, 3}},
      {{1, 3}, 1, 2, {3, 1, 2}},
      {{2, 3}, 3, 1, {2, 1, 3}},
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
        EXPECT_TRUE(r.notIdentified.empty()) << r.reportedDiagnostic();
        const int other = 6 - l.tied[0] - l.tied[1];
        const std::string tiedMass = "BT_" + std::to_string(l.tied[0]);
        const std::string otherMass = "BT_" + std::to_string(other);
        // The tied classes' probability is 1 - W(other); the class alone's
        // w = W(single) gives the others' as 2 w and 1 - 3 w.
        std::vector<double> z = {drivertest::estimateOf("ASC2"),
                                 drivertest::estimateOf("ASC3"),
                                 drivertest::estimateOf("BC"),
                                 drivertest::estimateOf(tiedMass),
                                 drivertest::estimateOf(otherMass),
                                 drivertest::estimateOf(
                                     "W" + std::to_string(l.single))};
        // The mixture's probability of the tied mass point as a function
        // of w: single and doubled each in the tied pair or not.
        const auto tiedShare = [&](double w) {
          double share = 0.0;
          for (int k2 : l.tied) {
            share += k2 == l.single ? w : (k2 == l.doubled ? 2.0 * w
                                                           : 1.0 - 3.0 * w);
          }
          return share;
        };
        const auto logs = [&](const std::vector<double>& at) {
          std::vector<double> full = at;
          full.push_back(tiedShare(at[5]));
          return logProbabilities(rows, full);
        };
        const auto sum = [](const std::vector<double>& v) {
          double s = 0.0;
          for (double x : v) s += x;
          return s;
        };
        std::vector<double> info(reduced * reduced, 0.0);
        const double h = 1e-4;
        if (bhhh == 0) {
          for (int i = 0; i < reduced; ++i) {
            for (int j = 0; j < reduced; ++j) {
              double f[4];
              for (int s = 0; s < 4; ++s) {
                std::vector<double> at = z;
                at[i] += (s < 2 ? h : -h);
                at[j] += (s % 2 == 0 ? h : -h);
                f[s] = sum(logs(at));
              }
              info[i * reduced + j] = -(f[0] - f[1] - f[2] + f[3]) / (4 * h * h);
            }
          }
        } else {
          std::vector<std::vector<double> > scores(reduced);
          for (int i = 0; i < reduced; ++i) {
            std::vector<double> up = z, down = z;
            up[i] += 1e-6;
            down[i] -= 1e-6;
            const std::vector<double> a = logs(up), b = logs(down);
            for (size_t n = 0; n < a.size(); ++n) {
              scores[i].push_back((a[n] - b[n]) / 2e-6);
            }
          }
          for (int i = 0; i < reduced; ++i) {
            for (int j = 0; j < reduced; ++j) {
              for (size_t n = 0; n < rows.size(); ++n) {
                info[i * reduced + j] += scores[i][n] * scores[j][n];
              }
            }
          }
        }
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
          const double factor =
              k2 == l.single ? 1.0 : (k2 == l.doubled ? 2.0 : 3.0);
          figures.push_back({weights[k2 - 1].c_str(), factor * w});
        }
        drivertest::expectFigures(k, figures, nullptr);
      }
    }
  }
}

#ifndef KESTRUM_GEV_TEST_HELPERS_H
#define KESTRUM_GEV_TEST_HELPERS_H

// Specifications of nested and cross-nested logit models read from model
// text, closed forms of their generating functions, and the comparison of
// the library's derivatives with central differences of those closed
// forms.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../modelspec/indexing_testHelpers.h"
#include "qelModelSpec.h"

namespace gevtest {

// Three alternatives A1, A2, A3 (user ids 1, 2, 3; internal indices 0, 1,
// 2), the utility B * X, and the sections given.
inline std::string modelText(const std::string& sections) {
  return "[Choice]\nCHOICE\n"
         "[Beta]\nB 0 -10 10 0\n"
         "[Utilities]\n"
         "1 A1 AV1 B * X\n"
         "2 A2 AV2 B * X\n"
         "3 A3 AV3 B * X\n" +
         sections;
}

class GevSpec : public indexingtest::IndexedSpec {
 protected:
  // Reads the model into the specification; the test stops on an error.
  void load(const std::string& sections) {
    readModel(modelText(sections), {"CHOICE", "X", "AV1", "AV2", "AV3"});
    ASSERT_EQ(NULL, err) << errorText();
  }
  // Reads the model into a fresh specification.
  void reload(const std::string& sections) {
    spec = qelModelSpec::the(qelTRUE);
    load(sections);
  }
};

// The values a generating function is called with.
struct Point {
  std::vector<double> x;
  std::vector<double> param;
  double mu;
  std::vector<short> available;
};

// The nest structure of a closed form: for nest m, the coefficient's
// position in param and, per alternative, the alpha's position (-1 when
// the nest does not hold the alternative, -2 for an alpha fixed at 1 that
// param does not hold, as in the nested logit).
struct Structure {
  std::vector<std::vector<long> > alphaOf;
};

// G = sum_m (sum_{i in m, available} alpha_mi^(mu_m/mu) x_i^mu_m)^(mu/mu_m).
inline double closedG(const Structure& s, const Point& p) {
  double g = 0.0;
  for (unsigned long m = 0; m < s.alphaOf.size(); ++m) {
    const double muM = p.param[m];
    double sum = 0.0;
    for (unsigned long i = 0; i < p.x.size(); ++i) {
      const long a = s.alphaOf[m][i];
      if (a == -1 || !p.available[i]) continue;
      const double alpha = (a == -2) ? 1.0 : p.param[a];
      sum += std::pow(alpha, muM / p.mu) * std::pow(p.x[i], muM);
    }
    if (sum > 0.0) g += std::pow(sum, p.mu / muM);
  }
  return g;
}

// dG/dx_i in closed form.
inline double closedGi(const Structure& s, const Point& p, unsigned long i) {
  double gi = 0.0;
  for (unsigned long m = 0; m < s.alphaOf.size(); ++m) {
    if (s.alphaOf[m][i] == -1) continue;
    const double muM = p.param[m];
    double sum = 0.0;
    for (unsigned long j = 0; j < p.x.size(); ++j) {
      const long a = s.alphaOf[m][j];
      if (a == -1 || !p.available[j]) continue;
      const double alpha = (a == -2) ? 1.0 : p.param[a];
      sum += std::pow(alpha, muM / p.mu) * std::pow(p.x[j], muM);
    }
    const long a = s.alphaOf[m][i];
    const double alpha = (a == -2) ? 1.0 : p.param[a];
    gi += p.mu * std::pow(sum, p.mu / muM - 1.0) *
          std::pow(alpha, muM / p.mu) * std::pow(p.x[i], muM - 1.0);
  }
  return gi;
}

// Central difference of f in one coordinate of the point.
inline double central(const std::function<double(const Point&)>& f,
                      const Point& at, const std::function<double&(Point&)>& v) {
  Point plus = at;
  Point minus = at;
  const double h = 1e-5 * std::max(std::fabs(v(plus)), 1e-3);
  v(plus) += h;
  v(minus) -= h;
  return (f(plus) - f(minus)) / (2.0 * h);
}

// Agreement to 1e-6 relative (with a floor for values that are 0).
inline void expectClose(double actual, double expected,
                        const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-6 * std::fabs(expected) + 1e-9) << what;
}

}  // namespace gevtest

#endif

// The equilibrated matrix on the free directions and its shifted factor,
// against closed forms. S = [[4, 1], [1, 2]] (a third variable left out)
// is, in the units where its diagonal is 1, M = [[1, r], [r, 1]] with
// r = 1 / sqrt(8), of eigenvalues 1 - r = 0.64645 and 1 + r; the inverse
// of M - s I is [[1 - s, -r], [-r, 1 - s]] / ((1 - s)^2 - r^2), and in the
// variables' units each entry (a, c) is divided by sqrt(S_aa S_cc). With
// the gradient (1, 1), the free direction is u = (1, -1): M is the
// number u'Su / (u'S_d u), 2/3 (S_d the diagonal of S), and the inverse
// of the matrix less s is u u' / (u'Su - s u'S_d u).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qelEquilibratedCholesky.h"

namespace {

const double r = 1.0 / std::sqrt(8.0);

// S in units multiplied by `units` (S_ac units_a units_c), over three
// variables, the third apart.
qelMyMatrix matrixIn(const std::vector<double>& units) {
  const double s[3][3] = {{4.0, 1.0, 0.0}, {1.0, 2.0, 0.0}, {0.0, 0.0, 9.0}};
  qelMyMatrix m(3, 3);
  for (unsigned long i = 0; i < 3; ++i) {
    for (unsigned long j = 0; j < 3; ++j) {
      m.rowPtr[i][j] = s[i][j] * units[i] * units[j];
    }
  }
  return m;
}

}  // namespace

TEST(EquilibratedCholesky, FactorsAtAShiftAndInvertsWhatItFactored) {
  const struct {
    const char* name;
    std::vector<trVector> gradients;
    unsigned long directions;
    double smallest;
  } cases[] = {
      {"every direction free", {}, 2, 1.0 - r},
      {"a gradient of zeros constrains nothing", {{0.0, 0.0, 0.0}}, 2, 1.0 - r},
      {"one gradient", {{1.0, 1.0, 7.0}}, 1, 2.0 / 3.0},
  };
  const std::vector<std::vector<double> > units = {{1.0, 1.0, 1.0},
                                                   {10.0, 1e-3, 1.0}};
  for (const auto& c : cases) {
    for (const std::vector<double>& u : units) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(u[0]);
      // The variables in those units (x = U x'): S becomes U S U, a
      // gradient U a, the inverse U^-1 V U^-1.
      std::vector<trVector> gradients = c.gradients;
      for (trVector& g : gradients) {
        for (unsigned long i = 0; i < 3; ++i) g[i] *= u[i];
      }
      qelEquilibratedCholesky e(matrixIn(u), {0, 1}, gradients);
      EXPECT_EQ(c.directions, e.directions());
      EXPECT_FALSE(e.factor(c.smallest + 1e-6));
      EXPECT_FALSE(e.factor(c.smallest + 0.5));
      for (const double s : {0.0, 0.5, c.smallest - 1e-6}) {
        SCOPED_TRACE(s);
        ASSERT_TRUE(e.factor(s));
        const qelMyMatrix v = e.inverse();
        ASSERT_EQ(2u, v.nRows);
        double expected[2][2];
        if (c.directions == 2) {
          const double det = (1.0 - s) * (1.0 - s) - r * r;
          const double lengths[2] = {2.0, std::sqrt(2.0)};
          for (int a = 0; a < 2; ++a) {
            for (int b = 0; b < 2; ++b) {
              expected[a][b] =
                  (a == b ? 1.0 - s : -r) / det / (lengths[a] * lengths[b]);
            }
          }
        } else {
          // u'Su = 4 - 2 + 2 = 4, u'S_d u = 6.
          const double w = 1.0 / (4.0 - 6.0 * s);
          expected[0][0] = expected[1][1] = w;
          expected[0][1] = expected[1][0] = -w;
        }
        for (int a = 0; a < 2; ++a) {
          for (int b = 0; b < 2; ++b) {
            const double inUnits = expected[a][b] / (u[a] * u[b]);
            EXPECT_NEAR(inUnits, v.rowPtr[a][b],
                        1e-9 * std::fabs(expected[0][0] / (u[a] * u[b])))
                << a << " " << b;
          }
        }
      }
    }
  }
}

// Null-space basis of constraint rows: each case's basis must be
// orthonormal and span exactly the directions orthogonal to the rows, checked
// through the projector Z'Z against the projector written by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "linalg_testHelpers.h"
#include "qelNullSpace.h"

using namespace linalgtest;

TEST(NullSpace, ProjectorOfTheFreeDirections) {
  const double tol = 1.49e-8;
  const struct {
    const char* name;
    Rows rows;
    unsigned long n;
    Rows projector;  // onto the directions orthogonal to the rows
  } cases[] = {
      {"one row", {{1, -1, 0}}, 3, {{.5, .5, 0}, {.5, .5, 0}, {0, 0, 1}}},
      {"one row written in three units",
       {{1, -1, 0}, {0.01, -0.01, 0}, {-2e4, 2e4, 0}},
       3,
       {{.5, .5, 0}, {.5, .5, 0}, {0, 0, 1}}},
      {"no row", {}, 3, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {"a row of zeros", {{0, 0, 0}}, 3, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {"rows of very different sizes",
       {{1e-6, 2e-6, 0}, {0, 0, 1e4}},
       3,
       {{.8, -.4, 0}, {-.4, .2, 0}, {0, 0, 0}}},
      {"third row in the span of the others",
       {{1, 0, 1}, {0, 1, 1}, {1, 1, 2}},
       3,
       {{1. / 3, 1. / 3, -1. / 3}, {1. / 3, 1. / 3, -1. / 3},
        {-1. / 3, -1. / 3, 1. / 3}}},
      {"second row within the tolerance of the first",
       {{1, 0, 0}, {1, 1e-12, 0}},
       3,
       {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {"second row beyond the tolerance",
       {{1, 0, 0}, {1, 1e-4, 0}},
       3,
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}},
      {"as many independent rows as variables", {{1, 0}, {1, 1}}, 2,
       {{0, 0}, {0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<qelVariables> rows(c.rows.begin(), c.rows.end());
    const qelMyMatrix z = qelNullSpaceBasis(rows, c.n, tol);
    ASSERT_EQ(c.n, z.nCols);
    const Rows zr = rowsOf(z);
    // The dimension of the free directions is the projector's trace.
    double trace = 0.0;
    for (unsigned long i = 0; i < c.n; ++i) trace += c.projector[i][i];
    const unsigned long k = static_cast<unsigned long>(std::lround(trace));
    ASSERT_EQ(k, z.nRows);
    const Rows zzt = product(zr, transpose(zr));
    for (unsigned long a = 0; a < k; ++a)
      for (unsigned long b = 0; b < k; ++b)
        EXPECT_NEAR(a == b ? 1.0 : 0.0, zzt[a][b], 1e-14);
    const Rows p = (k == 0) ? Rows(c.n, std::vector<double>(c.n, 0.0))
                            : product(transpose(zr), zr);
    for (unsigned long i = 0; i < c.n; ++i)
      for (unsigned long j = 0; j < c.n; ++j)
        EXPECT_NEAR(c.projector[i][j], p[i][j], 1e-12) << i << "," << j;
  }
}

// A constraint that ties a variable to another by a small factor k,
// x2 - k x1 = c: the free direction (1, k) / sqrt(1 + k^2) over (x1, x2)
// moves x2 by k, to the relative precision of the double, so that the
// variance it gives x2 is k^2 times x1's to every digit printed. The
// reflections alone leave that entry their absolute rounding of eps. A
// second row that takes out the third variable keeps it so.
TEST(NullSpace, ASmallEntryKeepsItsRelativePrecision) {
  for (const double k : {1e-3, 1e-7, 1e-9, 1e-12}) {
    for (const bool third : {false, true}) {
      SCOPED_TRACE(std::to_string(k) + (third ? ", third row" : ""));
      std::vector<qelVariables> rows = {{-k, 1.0, 0.0}};
      if (third) rows.push_back({0.0, 0.0, 1.0});
      const qelMyMatrix z = qelNullSpaceBasis(rows, 3, 1.49e-8);
      // The basis vector that moves x1 (the other, without a third row,
      // is the third variable's own).
      unsigned long along = 0;
      for (unsigned long a = 0; a < z.nRows; ++a) {
        if (std::fabs(z.rowPtr[a][0]) > std::fabs(z.rowPtr[along][0])) {
          along = a;
        }
      }
      const double x1 = z.rowPtr[along][0];
      const double x2 = z.rowPtr[along][1];
      EXPECT_NEAR(1.0 / std::sqrt(1.0 + k * k), std::fabs(x1), 1e-15);
      EXPECT_NEAR(k, x2 / x1, 1e-13 * k);
      // The other vector, the third variable's own, leaves x2 alone.
      for (unsigned long a = 0; a < z.nRows; ++a) {
        if (a != along) {
          EXPECT_NEAR(0.0, z.rowPtr[a][1], 1e-15);
        }
      }
    }
  }
}

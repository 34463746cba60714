// Null-space basis of constraint rows: each case's basis must be
// orthonormal and span exactly the directions orthogonal to the rows, checked
// through the projector Z'Z against the projector written by hand.

#include <gtest/gtest.h>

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

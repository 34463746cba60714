// Variables that move as one (qelTiedColumns) against T' M T, T V T' and
// T' g formed with T written out: over five variables, 1 and 3 tied (3
// stands for them), 0 outside the free ones, and a group of 2 with a
// variable that is not free, which ties nothing.

#include <gtest/gtest.h>

#include <vector>

#include "qelTiedColumns.h"

namespace {

const std::vector<unsigned long> freeVars = {1, 2, 3, 4};
const std::vector<std::vector<unsigned long> > groups = {{1, 3}, {0, 2}};

// T over the free variables, 4 x 3: its columns stand for 2, 3 (with 1)
// and 4, in the order of over().
const double T[4][3] = {{0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

qelMyMatrix sample() {
  qelMyMatrix m(5, 5, 0.0);
  for (unsigned long i = 0; i < 5; ++i) {
    for (unsigned long j = 0; j < 5; ++j) {
      m.rowPtr[i][j] = 1.0 + i * 5 + j + (i == j ? 10.0 : 0.0);
    }
  }
  return m;
}

}  // namespace

TEST(TiedColumns, TheTiedMatrixIsTTransposedMT) {
  const qelTiedColumns tied(groups, freeVars);
  ASSERT_FALSE(tied.empty());
  EXPECT_EQ((std::vector<std::vector<unsigned long> >{{1, 3}}), tied.groups());
  EXPECT_EQ(std::vector<unsigned long>({2, 3, 4}), tied.over());
  const qelMyMatrix m = sample();
  const qelMyMatrix t = tied.tie(m);
  const std::vector<unsigned long>& over = tied.over();
  for (unsigned long a = 0; a < 3; ++a) {
    for (unsigned long b = 0; b < 3; ++b) {
      double want = 0.0;
      for (unsigned long i = 0; i < 4; ++i) {
        for (unsigned long j = 0; j < 4; ++j) {
          want += T[i][a] * m.rowPtr[freeVars[i]][freeVars[j]] * T[j][b];
        }
      }
      EXPECT_DOUBLE_EQ(want, t.rowPtr[over[a]][over[b]]) << a << " " << b;
    }
  }
  // The member that the group's last stands for has no row or column.
  for (unsigned long k = 0; k < 5; ++k) {
    EXPECT_EQ(0.0, t.rowPtr[1][k]);
    EXPECT_EQ(0.0, t.rowPtr[k][1]);
  }
  // T' g.
  const std::vector<trVector> g = tied.tie({{1.0, 2.0, 3.0, 4.0, 5.0}});
  EXPECT_EQ((trVector{1.0, 0.0, 3.0, 6.0, 5.0}), g[0]);
}

TEST(TiedColumns, ASpreadInverseIsTVTTransposed) {
  const qelTiedColumns tied(groups, freeVars);
  qelMyMatrix v(3, 3, 0.0);
  for (unsigned long a = 0; a < 3; ++a) {
    for (unsigned long b = 0; b < 3; ++b) v.rowPtr[a][b] = 1.0 + 3 * a + b;
  }
  const qelMyMatrix s = tied.spread(v);
  ASSERT_EQ(4u, s.nRows);
  for (unsigned long i = 0; i < 4; ++i) {
    for (unsigned long j = 0; j < 4; ++j) {
      double want = 0.0;
      for (unsigned long a = 0; a < 3; ++a) {
        for (unsigned long b = 0; b < 3; ++b) {
          want += T[i][a] * v.rowPtr[a][b] * T[j][b];
        }
      }
      EXPECT_DOUBLE_EQ(want, s.rowPtr[i][j]) << i << " " << j;
    }
  }
}

TEST(TiedColumns, AGroupWithOneFreeMemberTiesNothing) {
  const qelTiedColumns tied({{0, 2}}, freeVars);
  EXPECT_TRUE(tied.empty());
  EXPECT_EQ(freeVars, tied.over());
}

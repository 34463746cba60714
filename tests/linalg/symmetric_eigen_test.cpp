// Eigen-decomposition of small symmetric matrices with eigenvalues of
// either sign: each matrix is built as Q diag(l) Q' from a known rotation
// Q and known eigenvalues l, and the decomposition must give back l (with
// their signs) and vectors v with A v = l v, orthonormal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelSymmetricEigen.h"

namespace {

// Q diag(l) Q' of order 3, Q the rotation by `angle` in the plane of the
// first two coordinates followed by the one by `angle2` in that of the
// last two.
std::vector<double> built(const std::vector<double>& l, double angle,
                          double angle2) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double c2 = std::cos(angle2), s2 = std::sin(angle2);
  const double q1[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  const double q2[3][3] = {{1, 0, 0}, {0, c2, -s2}, {0, s2, c2}};
  double q[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) q[i][j] += q2[i][k] * q1[k][j];
  std::vector<double> a(9, 0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) a[i * 3 + j] += q[i][k] * l[k] * q[j][k];
  return a;
}

}  // namespace

TEST(SymmetricEigen, GivesTheEigenvaluesWithTheirSigns) {
  const struct {
    const char* name;
    std::vector<double> values;
  } cases[] = {
      {"both signs", {3.0, -2.0, 0.5}},
      {"a pair c and -c, which a singular value decomposition ties",
       {1.5, -1.5, 0.25}},
      {"a zero among them", {-4.0, 0.0, 1e-3}},
      {"already diagonal", {2.0, -7.0, 1.0}},
  };
  for (const auto& t : cases) {
    const bool diagonal = std::string(t.name) == "already diagonal";
    const std::vector<double> a =
        built(t.values, diagonal ? 0.0 : 0.7, diagonal ? 0.0 : -1.1);
    std::vector<double> values, vectors;
    qelSymmetricEigen(a, 3, &values, &vectors);
    ASSERT_EQ(3u, values.size()) << t.name;
    ASSERT_EQ(9u, vectors.size()) << t.name;
    std::vector<double> got = values, want = t.values;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(want[k], got[k], 1e-12) << t.name;
    }
    for (int e = 0; e < 3; ++e) {
      for (int i = 0; i < 3; ++i) {
        double av = 0.0;
        for (int j = 0; j < 3; ++j) av += a[i * 3 + j] * vectors[j * 3 + e];
        EXPECT_NEAR(values[e] * vectors[i * 3 + e], av, 1e-12) << t.name;
      }
      for (int f = 0; f < 3; ++f) {
        double d = 0.0;
        for (int i = 0; i < 3; ++i) d += vectors[i * 3 + e] * vectors[i * 3 + f];
        EXPECT_NEAR(e == f ? 1.0 : 0.0, d, 1e-12) << t.name;
      }
    }
  }
}

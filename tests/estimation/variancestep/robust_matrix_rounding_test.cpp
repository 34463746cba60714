// The rounding of the robust matrix V B V, measured from the sizes of the
// products that its entries sum: a pair whose robust correlation lies
// within it of -1 keeps its figures on whichever side of -1 the double
// puts it, and is printed as -1; a pair beyond it is no variance.
//
// The sandwiches are 2 x 2 but the last (five variables), V = Q diag(1, K)
// Q' and B = Q diag(b1, b2) Q', Q the rotation by theta, so that V B V =
// Q diag(b1, K^2 b2) Q'. The
// exact correlation of the sandwich of the entries as the double holds
// them comes from det(V'BV) = det(V)^2 det(B), which no cancellation of
// the products touches: 1 + r = det / (sqrt(s11 s22) (sqrt(s11 s22) -
// s12)), whose terms do not cancel where r is near -1.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "qelActiveSet.h"
#include "qelBeyondOneCorrelations.h"
#include "qelCorrelation.h"
#include "qelInverse.h"
#include "qelMyMatrix.h"
#include "qelRobustMatrix.h"
#include "trHessian.h"

namespace {

qelMyMatrix rotated(double theta, double l1, double l2) {
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  qelMyMatrix m(2, 2);
  m.rowPtr[0][0] = c * c * l1 + s * s * l2;
  m.rowPtr[1][1] = s * s * l1 + c * c * l2;
  m.rowPtr[0][1] = m.rowPtr[1][0] = c * s * (l1 - l2);
  return m;
}

// a d - b c to within two units of its last place however much the
// products cancel: the rounding of b c is recovered by fma.
double determinant(const qelMyMatrix& m) {
  const double a = m.rowPtr[0][0], b = m.rowPtr[0][1];
  const double c = m.rowPtr[1][0], d = m.rowPtr[1][1];
  const double w = b * c;
  const double e = std::fma(-b, c, w);
  const double f = std::fma(a, d, -w);
  return f + e;
}

// The exact correlation of V'BV for the entries of V and B as held: its
// sign, and 1 - |r| = det / (sqrt(s11 s22) (sqrt(s11 s22) + |s12|)).
struct Exact {
  double sign = 0.0;
  double belowOne = 0.0;
};

Exact exactCorrelation(const qelMyMatrix& V, const qelMyMatrix& B) {
  long double s[2][2] = {};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      for (int k = 0; k < 2; ++k) {
        for (int l = 0; l < 2; ++l) {
          s[i][j] += static_cast<long double>(V.rowPtr[k][i]) * B.rowPtr[k][l] *
                     V.rowPtr[l][j];
        }
      }
    }
  }
  const double dv = determinant(V);
  const double root = static_cast<double>(std::sqrt(s[0][0] * s[1][1]));
  const double across = static_cast<double>(s[0][1]);
  Exact out;
  out.sign = std::copysign(1.0, across);
  out.belowOne = dv * dv * determinant(B) / (root * (root + std::fabs(across)));
  return out;
}

struct Formed {
  qelMyMatrix robust;
  qelMyMatrix rounding;
};

// The variance step's sandwich of V and B over both variables, no
// direction read.
Formed sandwichOf(const qelMyMatrix& V, const qelMyMatrix& B) {
  trHessian bhhh(2);
  qelError* err = nullptr;
  for (unsigned long i = 0; i < 2; ++i) {
    for (unsigned long j = 0; j < 2; ++j) {
      bhhh.setElement(i, j, B.rowPtr[i][j], err);
    }
  }
  EXPECT_EQ(nullptr, err);
  qelActiveSet active;
  active.point = trVector(2, 0.0);
  qelInverse found;
  qelRobustMatrix::Imprecise imprecise;
  Formed out;
  EXPECT_TRUE(qelRobustMatrix(nullptr).sandwich(V, bhhh, active, found, {0, 1},
                                                {}, {}, &out.robust, &out.rounding,
                                                &imprecise, err));
  EXPECT_EQ(nullptr, err);
  EXPECT_TRUE(imprecise.variables.empty());
  return out;
}

double correlationOf(const qelMyMatrix& s) {
  return s.rowPtr[0][1] / std::sqrt(s.rowPtr[0][0] * s.rowPtr[1][1]);
}

}  // namespace

// Attributes nearly alike: V 1e10 along their difference, B 1e-11 there,
// and the exact correlation -1 + 2e-9 at every angle; the double's
// entries carry about 1e-6 of rounding, beyond -1 by more than the fixed
// 1.5e-8 at some angles. There the bound measured covers the rounding
// made; no pair is withheld, and the figures kept print -1 or within.
TEST(RobustMatrixRounding, APairWithinItsRoundingOfMinusOneKeepsItsFigures) {
  bool beyondTheFixedRounding = false;
  for (double theta = 0.6; theta <= 1.0; theta += 0.025) {
    SCOPED_TRACE(theta);
    const qelMyMatrix V = rotated(theta, 1.0, 1e10);
    const qelMyMatrix B = rotated(theta, 1.0, 1e-11);
    const Exact exact = exactCorrelation(V, B);
    EXPECT_EQ(-1.0, exact.sign);
    EXPECT_GT(exact.belowOne, 1.9e-9);
    EXPECT_LT(exact.belowOne, 2.5e-9);
    Formed f = sandwichOf(V, B);
    const double r = correlationOf(f.robust);
    if (r < -1.0 - qelCorrelationRounding) {
      beyondTheFixedRounding = true;
      EXPECT_FALSE(qelCorrelationsBeyondOne(f.robust, {0, 1}).empty());
      const double bound = qelCorrelationRoundingOf(f.robust, f.rounding, 0, 1);
      EXPECT_LE(std::fabs(r - (exact.belowOne - 1.0)), bound);
      EXPECT_LT(bound, 1e-3);
    }
    EXPECT_TRUE(
        qelCorrelationsBeyondOne(f.robust, {0, 1}, &f.rounding).empty());
    qelMyMatrix classical = V;
    const qelBeyondOneCorrelations::Withheld w =
        qelBeyondOneCorrelations::withhold({0, 1}, {}, {}, {}, &classical,
                                           &f.robust, &f.rounding);
    EXPECT_TRUE(w.classical.empty());
    EXPECT_TRUE(w.robust.empty());
    EXPECT_TRUE(w.words.empty());
    const double printed = qelCorrelationOf(f.robust, 0, 1);
    EXPECT_GE(printed, -1.0);
    EXPECT_NEAR(-1.0, printed, 1e-5);
  }
  EXPECT_TRUE(beyondTheFixedRounding);
}

// A middle matrix that is no variance (b1 = -50000 beside b2 = 1) and a
// V of condition 1e4: the sandwich's correlation is -1.001 (+1.001 the
// other way round), its entries' rounding some 1e-11 of them: the pair
// is beyond.
TEST(RobustMatrixRounding, APairBeyondItsRoundingIsNoVariance) {
  const struct {
    double theta;
    double correlation;
  } cases[] = {{0.8, -1.001}, {-0.8, 1.001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theta);
    const qelMyMatrix V = rotated(c.theta, 1.0, 1e4);
    const qelMyMatrix B = rotated(c.theta, -50000.0, 1.0);
    const Exact exact = exactCorrelation(V, B);
    const double r = exact.sign * (1.0 - exact.belowOne);
    EXPECT_NEAR(c.correlation, r, 1e-5);
    Formed f = sandwichOf(V, B);
    EXPECT_LT(qelCorrelationRoundingOf(f.robust, f.rounding, 0, 1), 1e-6);
    const std::vector<qelCorrelationBeyondOne> beyond =
        qelCorrelationsBeyondOne(f.robust, {0, 1}, &f.rounding);
    ASSERT_EQ(1u, beyond.size());
    EXPECT_NEAR(r, beyond[0].correlation, 1e-9);
  }
}

// The same pair with B 1e-15 along the difference: the sandwich's products
// cancel to about 1e15 times its entries, whose rounding then moves the
// variances and the correlation by more than the digits printed need:
// the double puts the correlation anywhere from -0.99 to beyond -1. The
// robust figures are withheld with the words that say so, wherever it
// lands, never taken onto -1.
TEST(RobustMatrixRounding, APairBeyondWhatItsRoundingHoldsLosesItsFigures) {
  for (double theta = 0.6; theta <= 1.0; theta += 0.1) {
    SCOPED_TRACE(theta);
    const qelMyMatrix V = rotated(theta, 1.0, 1e10);
    const qelMyMatrix B = rotated(theta, 1.0, 1e-15);
    Formed f = sandwichOf(V, B);
    EXPECT_GT(qelCorrelationRoundingOf(f.robust, f.rounding, 0, 1), 1e-3);
    EXPECT_GT(f.rounding.rowPtr[0][0] / f.robust.rowPtr[0][0], 2e-3);
    qelMyMatrix classical = V;
    const qelBeyondOneCorrelations::Withheld w =
        qelBeyondOneCorrelations::withhold({0, 1}, {}, {}, {}, &classical,
                                           &f.robust, &f.rounding);
    EXPECT_TRUE(w.classical.empty());
    EXPECT_EQ((std::vector<unsigned long>{0, 1}), w.robust);
    ASSERT_EQ(1u, w.words.size());
    EXPECT_NE(std::string::npos, w.words[0].find("cannot hold the robust"));
    EXPECT_EQ(0.0, f.robust.rowPtr[0][0]);
    EXPECT_EQ(0.0, f.robust.rowPtr[1][1]);
  }
}

// Five variables, B the sum of 40 items' scores' outer products and V the
// identity plus 1e8 along the difference of the first two, so that their
// robust correlation lies near -1 and the others' do not. Each entry that
// a figure reads is at least the bound of the sizes of its terms, (n + 2)
// eps sum_k |v_ki| sum_l |b_kl| |v_lj|, summed here: that bound itself for
// the pair and its variances, which the figures read near 1; a bound above
// it for each other variance, and still one within what its figure holds.
TEST(RobustMatrixRounding, EveryEntryAFigureReadsBoundsTheSizesOfItsTerms) {
  const unsigned long n = 5;
  qelMyMatrix B(n, n);
  unsigned long seed = 7;
  const auto uniform = [&seed]() {
    seed = seed * 6364136223846793005UL + 1442695040888963407UL;
    return static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;
  };
  for (int item = 0; item < 40; ++item) {
    std::vector<double> g(n);
    for (double& x : g) x = uniform();
    for (unsigned long i = 0; i < n; ++i) {
      for (unsigned long j = 0; j < n; ++j) B.rowPtr[i][j] += g[i] * g[j];
    }
  }
  qelMyMatrix V(n, n);
  for (unsigned long i = 0; i < n; ++i) V.rowPtr[i][i] = 1.0;
  V.rowPtr[0][0] += 0.5e8;
  V.rowPtr[1][1] += 0.5e8;
  V.rowPtr[0][1] = V.rowPtr[1][0] = -0.5e8;
  trHessian bhhh(n);
  qelError* err = nullptr;
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = 0; j < n; ++j) {
      bhhh.setElement(i, j, B.rowPtr[i][j], err);
    }
  }
  qelActiveSet active;
  active.point = trVector(n, 0.0);
  qelInverse found;
  qelRobustMatrix::Imprecise imprecise;
  qelMyMatrix robust, rounding;
  ASSERT_TRUE(qelRobustMatrix(nullptr).sandwich(V, bhhh, active, found,
                                                {0, 1, 2, 3, 4}, {}, {}, &robust,
                                                &rounding, &imprecise, err));
  ASSERT_EQ(nullptr, err);
  const double unit = (n + 2.0) * std::numeric_limits<double>::epsilon();
  const auto sizes = [&](unsigned long i, unsigned long j) {
    double sum = 0.0;
    for (unsigned long k = 0; k < n; ++k) {
      for (unsigned long l = 0; l < n; ++l) {
        sum += std::fabs(V.rowPtr[k][i]) * std::fabs(B.rowPtr[k][l]) *
               std::fabs(V.rowPtr[l][j]);
      }
    }
    return unit * sum;
  };
  ASSERT_LT(correlationOf(robust), -1.0 + 1e-3);
  for (const auto& e : {std::make_pair(0UL, 1UL), std::make_pair(0UL, 0UL),
                        std::make_pair(1UL, 1UL)}) {
    EXPECT_NEAR(sizes(e.first, e.second),
                rounding.rowPtr[e.first][e.second],
                1e-12 * sizes(e.first, e.second))
        << e.first << " " << e.second;
  }
  for (unsigned long i = 2; i < n; ++i) {
    SCOPED_TRACE(i);
    for (unsigned long j = 0; j < n; ++j) {
      if (j == i) continue;
      const double r = robust.rowPtr[i][j] /
                       std::sqrt(robust.rowPtr[i][i] * robust.rowPtr[j][j]);
      ASSERT_LT(std::fabs(r), 1.0 - 1e-3) << j;
    }
    EXPECT_GE(rounding.rowPtr[i][i], sizes(i, i));
    EXPECT_LT(rounding.rowPtr[i][i], 2e-3 * robust.rowPtr[i][i]);
  }
}

// A variance that is negative, or not a number, is no figure: a robust one
// that its rounding reaches is that rounding (the words of a matrix that
// cannot hold it); one beyond its rounding, or a classical one, says that
// the matrix is no variance along it. Each loses its figures, the others
// keep theirs.
TEST(RobustMatrixRounding, ANegativeVarianceIsNoFigure) {
  const struct {
    const char* what;
    double classical11;
    double robust00;
    double rounding00;
    std::vector<unsigned long> classicalWithheld;
    std::vector<unsigned long> robustWithheld;
    const char* word;
  } cases[] = {
      {"robust, within its rounding", 2.0, -1e-3, 1.0, {}, {0},
       "cannot hold the robust"},
      {"robust, beyond its rounding", 2.0, -5.0, 1e-3, {}, {0},
       "negative beyond the rounding of its entries"},
      {"robust, not a number", 2.0, std::nan(""), 1e-3, {}, {0},
       "not a number"},
      {"classical", -2.0, 1.0, 0.0, {1}, {}, "-2, negative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qelMyMatrix classical(3, 3, 0.0);
    qelMyMatrix robust(3, 3, 0.0);
    qelMyMatrix rounding(3, 3, 0.0);
    for (unsigned long i = 0; i < 3; ++i) {
      classical.rowPtr[i][i] = 1.0 + i;
      robust.rowPtr[i][i] = 1.0 + i;
    }
    classical.rowPtr[1][1] = c.classical11;
    robust.rowPtr[0][0] = c.robust00;
    rounding.rowPtr[0][0] = c.rounding00;
    const qelBeyondOneCorrelations::Withheld w =
        qelBeyondOneCorrelations::withhold({0, 1, 2}, {}, {}, {}, &classical,
                                           &robust, &rounding);
    EXPECT_EQ(c.classicalWithheld, w.classical);
    EXPECT_EQ(c.robustWithheld, w.robust);
    ASSERT_EQ(1u, w.words.size());
    EXPECT_NE(std::string::npos, w.words[0].find(c.word)) << w.words[0];
    // The others keep theirs; the figures withheld are zeros.
    EXPECT_EQ(3.0, robust.rowPtr[2][2]);
    EXPECT_EQ(3.0, classical.rowPtr[2][2]);
    for (unsigned long i : c.robustWithheld) {
      EXPECT_EQ(0.0, robust.rowPtr[i][i]);
    }
    for (unsigned long i : c.classicalWithheld) {
      EXPECT_EQ(0.0, classical.rowPtr[i][i]);
      EXPECT_EQ(0.0, robust.rowPtr[i][i]);
    }
  }
}

// The factor of a matrix given row by row: R'R is the sum of the rows'
// outer products, whatever the number of rows (across the block and the
// levels of the tree) and however the rows are split between factors
// merged; and its singular values keep the digits of the rows' own, a
// pair of columns 1e-12 apart and an exact null alike, where the summed
// matrix squares them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "qelMyMatrix.h"
#include "qelScoresFactor.h"
#include "qelSvd.h"

namespace {

typedef std::vector<std::vector<double> > Rows;

Rows randomRows(unsigned long n, unsigned long k, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  Rows rows(n, std::vector<double>(k));
  for (auto& row : rows) {
    for (double& v : row) v = normal(gen);
  }
  return rows;
}

qelScoresFactor factorOf(const Rows& rows, unsigned long from,
                         unsigned long to) {
  qelScoresFactor f(rows[0].size());
  for (unsigned long i = from; i < to; ++i) f.addRow(rows[i].data(), 1.0);
  return f;
}

// The singular values of R, largest first.
std::vector<double> singularValuesOf(const qelMyMatrix& r) {
  qelMyMatrix copy(r);
  qelSvd svd(&copy);
  qelError* err = nullptr;
  svd.computeSvd(err);
  EXPECT_EQ(nullptr, err);
  std::vector<double> w(svd.getSingularValues()->begin(),
                        svd.getSingularValues()->end());
  std::sort(w.rbegin(), w.rend());
  return w;
}

// R'R against the sum of outer products summed in long double.
void expectGramOf(const qelMyMatrix& r, const Rows& rows, double tolerance) {
  const unsigned long k = rows[0].size();
  for (unsigned long i = 0; i < k; ++i) {
    for (unsigned long j = 0; j < k; ++j) {
      long double sum = 0.0L;
      for (const auto& row : rows) sum += (long double)row[i] * row[j];
      double rr = 0.0;
      for (unsigned long l = 0; l < k; ++l) {
        rr += r.rowPtr[l][i] * r.rowPtr[l][j];
      }
      EXPECT_NEAR(static_cast<double>(sum), rr, tolerance * rows.size())
          << i << "," << j;
    }
  }
}

}  // namespace

TEST(ScoresFactor, ItsGramMatrixIsTheSumOfTheRowsOuterProducts) {
  // Across the leaf (64 rows up to 128 columns, half the columns beyond)
  // and the levels of the tree.
  const struct {
    unsigned long n, k;
  } cases[] = {{1, 5},    {63, 5},   {64, 5},    {65, 5},  {1000, 5},
               {5000, 5}, {99, 200}, {100, 200}, {101, 200}, {900, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    SCOPED_TRACE(c.k);
    const Rows rows = randomRows(c.n, c.k, 11);
    qelScoresFactor f = factorOf(rows, 0, c.n);
    EXPECT_EQ(c.n, f.rows());
    const qelMyMatrix r = f.triangle();
    for (unsigned long i = 0; i < c.k; ++i) {
      EXPECT_GE(r.rowPtr[i][i], 0.0);
      for (unsigned long j = 0; j < i; ++j) EXPECT_EQ(0.0, r.rowPtr[i][j]);
    }
    expectGramOf(r, rows, 1e-13);
    // The fold leaves the factor as it was: rows added after it join the
    // same tree.
    const Rows more = randomRows(70, c.k, 12);
    for (const auto& row : more) f.addRow(row.data(), 1.0);
    Rows all = rows;
    all.insert(all.end(), more.begin(), more.end());
    expectGramOf(f.triangle(), all, 1e-13);
  }
}

TEST(ScoresFactor, MergedFactorsAreTheFactorOfAllTheRows) {
  const Rows rows = randomRows(3001, 4, 5);
  for (unsigned long cut : {0UL, 1UL, 700UL, 1500UL, 3000UL}) {
    SCOPED_TRACE(cut);
    qelScoresFactor first = factorOf(rows, 0, cut == 0 ? 0 : cut);
    if (cut == 0) first.reset(4);
    const qelScoresFactor second = factorOf(rows, cut, rows.size());
    first.merge(second);
    EXPECT_EQ(rows.size(), first.rows());
    expectGramOf(first.triangle(), rows, 1e-13);
  }
}

// Factors of consecutive blocks merged in block order into one, as the
// estimator merges its blocks' (64 blocks of a row to a few hundred rows,
// across the leaf and the levels): the factor of all the rows; and factors
// filled again after reset, their room reserved, give the same bits as
// new ones.
TEST(ScoresFactor, BlocksFilledAgainMergeIntoTheFactorOfAllTheRows) {
  const struct {
    unsigned long n, k;
  } cases[] = {{40, 5}, {300, 5}, {1300, 5}, {30000, 5}, {2000, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const Rows first = randomRows(c.n, c.k, 21), rows = randomRows(c.n, c.k, 22);
    const unsigned long blocks = std::min(c.n, 64UL);
    std::vector<qelScoresFactor> reused(blocks, qelScoresFactor(c.k));
    for (unsigned long b = 0; b < blocks; ++b) {
      for (unsigned long i = c.n * b / blocks; i < c.n * (b + 1) / blocks; ++i) {
        reused[b].addRow(first[i].data(), 1.0);
      }
    }
    qelScoresFactor fromNew(c.k), fromReused(c.k);
    for (unsigned long b = 0; b < blocks; ++b) {
      const unsigned long from = c.n * b / blocks, to = c.n * (b + 1) / blocks;
      reused[b].reset(c.k);
      reused[b].reserveRows(to - from);
      for (unsigned long i = from; i < to; ++i) {
        reused[b].addRow(rows[i].data(), 1.0);
      }
      fromNew.merge(factorOf(rows, from, to));
      fromReused.merge(reused[b]);
    }
    EXPECT_EQ(c.n, fromReused.rows());
    const qelMyMatrix r = fromNew.triangle(), again = fromReused.triangle();
    for (unsigned long i = 0; i < c.k; ++i) {
      for (unsigned long j = 0; j < c.k; ++j) {
        ASSERT_EQ(r.rowPtr[i][j], again.rowPtr[i][j]) << i << "," << j;
      }
    }
    expectGramOf(again, rows, 1e-13);
  }
}

// Rows of 2 to 8 columns take their own unrolled rotations; the rows with
// columns of zeros added to 12 take the general ones, which rotate the
// same entries by the same operations: the leading triangle is the same to
// the last bit, across the leaf and the levels, where an entry of 0 skips
// its rotation too.
TEST(ScoresFactor, NarrowRowsGiveTheDigitsOfTheGeneralRotations) {
  const unsigned long wide = 12;
  for (unsigned long k = 1; k <= 8; ++k) {
    SCOPED_TRACE(k);
    Rows rows = randomRows(700, k, 31 + static_cast<unsigned>(k));
    for (unsigned long i = 0; i < rows.size(); i += 7) rows[i][i % k] = 0.0;
    Rows padded = rows;
    for (auto& row : padded) row.resize(wide, 0.0);
    const qelMyMatrix narrow = factorOf(rows, 0, rows.size()).triangle();
    const qelMyMatrix general = factorOf(padded, 0, padded.size()).triangle();
    for (unsigned long i = 0; i < k; ++i) {
      for (unsigned long j = 0; j < k; ++j) {
        ASSERT_EQ(general.rowPtr[i][j], narrow.rowPtr[i][j]) << i << "," << j;
      }
    }
    expectGramOf(narrow, rows, 1e-13);
  }
}

// Columns a, a + delta b, c: R is that of a, b, c times the triangle
// T = [1 1 0; 0 delta 0; 0 0 1], whose smallest singular value the
// well-conditioned factor of a, b, c gives to its own digits.
TEST(ScoresFactor, KeepsTheDigitsOfAPairAndOfAnExactNull) {
  const unsigned long n = 20000;
  const Rows abc = randomRows(n, 3, 3);
  const qelMyMatrix rAbc = factorOf(abc, 0, n).triangle();
  for (double delta : {1e-6, 1e-9, 1e-12}) {
    SCOPED_TRACE(delta);
    Rows pair = abc;
    for (auto& row : pair) row = {row[0], row[0] + delta * row[1], row[2]};
    qelMyMatrix expected(3, 3, 0.0);
    for (unsigned long i = 0; i < 3; ++i) {
      expected.rowPtr[i][0] = rAbc.rowPtr[i][0];
      expected.rowPtr[i][1] = rAbc.rowPtr[i][0] + delta * rAbc.rowPtr[i][1];
      expected.rowPtr[i][2] = rAbc.rowPtr[i][2];
    }
    const std::vector<double> w = singularValuesOf(expected);
    const std::vector<double> got =
        singularValuesOf(factorOf(pair, 0, n).triangle());
    EXPECT_NEAR(w[2] / w[0], got[2] / got[0], 1e-3 * w[2] / w[0]);
  }
  // The third column the sum of the first two: an exact null, at the
  // rounding of the rows.
  Rows null = abc;
  for (auto& row : null) row[2] = row[0] + row[1];
  const std::vector<double> w =
      singularValuesOf(factorOf(null, 0, n).triangle());
  EXPECT_LT(w[2] / w[0], 1e-15);
}

TEST(ScoresFactor, ARowThatIsNotFiniteMarksTheFactor) {
  qelScoresFactor f(2);
  const double good[] = {1.0, 2.0};
  const double bad[] = {1.0, NAN};
  EXPECT_TRUE(f.addRow(good, 1.0));
  EXPECT_TRUE(f.isFinite());
  EXPECT_FALSE(f.addRow(bad, 1.0));
  EXPECT_FALSE(f.isFinite());
}

TEST(ScoresFactor, ColumnsScaledAreTheFactorOfTheRowsInOtherUnits) {
  const Rows rows = randomRows(500, 3, 9);
  qelScoresFactor f = factorOf(rows, 0, rows.size());
  f.scaleColumns({2.0, 1e-4, 1e6});
  Rows scaled = rows;
  for (auto& row : scaled) row = {2.0 * row[0], 1e-4 * row[1], 1e6 * row[2]};
  const qelMyMatrix r = f.triangle();
  const qelMyMatrix expected = factorOf(scaled, 0, scaled.size()).triangle();
  for (unsigned long i = 0; i < 3; ++i) {
    for (unsigned long j = i; j < 3; ++j) {
      EXPECT_NEAR(expected.rowPtr[i][j], r.rowPtr[i][j],
                  1e-12 * std::fabs(expected.rowPtr[j][j]));
    }
  }
}

// The lengths of the columns of the terms' sizes: each row's entry counts
// the larger of its own size and the size given for its terms (times the
// row's factor), whatever the split between factors merged and the units
// of the columns; without sizes, the columns' own lengths.
TEST(ScoresFactor, TermLengthsAreThoseOfTheSizesGiven) {
  const Rows rows = randomRows(300, 3, 21);
  // Sizes of terms of 1e6 on the first column (a mean of 1e6 under a
  // spread of 1), 0 on the second (its entries count as their own terms),
  // and 1e-9 on the third (smaller than the entries: they count).
  Rows sizes(rows.size(), std::vector<double>{1e6, 0.0, 1e-9});
  const double factor = 0.5;
  qelScoresFactor first(3);
  qelScoresFactor second(3);
  for (unsigned long i = 0; i < rows.size(); ++i) {
    (i < 100 ? first : second).addRow(rows[i].data(), factor, sizes[i].data());
  }
  first.merge(second);
  first.scaleColumns({1.0, 1.0, 10.0});
  double own[3] = {0.0, 0.0, 0.0};
  for (const auto& row : rows) {
    for (unsigned long j = 0; j < 3; ++j) own[j] += row[j] * row[j];
  }
  const std::vector<double> lengths = first.termLengths();
  ASSERT_EQ(3u, lengths.size());
  EXPECT_NEAR(factor * 1e6 * std::sqrt(300.0), lengths[0], 1e-9 * lengths[0]);
  EXPECT_NEAR(factor * std::sqrt(own[1]), lengths[1], 1e-12 * lengths[1]);
  EXPECT_NEAR(10.0 * factor * std::sqrt(own[2]), lengths[2], 1e-12 * lengths[2]);
  // Without sizes: the columns' own lengths, R's.
  const qelScoresFactor plain = factorOf(rows, 0, rows.size());
  const qelMyMatrix r = plain.triangle();
  for (unsigned long j = 0; j < 3; ++j) {
    double column = 0.0;
    for (unsigned long i = 0; i <= j; ++i) column += r.rowPtr[i][j] * r.rowPtr[i][j];
    EXPECT_NEAR(std::sqrt(column), plain.termLengths()[j],
                1e-12 * std::sqrt(column));
  }
}

// Bounds of the terms in place of their sizes: column j's terms at most
// b_j sqrt(w) for each row of weight w (factor 1 / sqrt(w)), so that the
// lengths are b_j sqrt(sum w), widened by a hair, or the column's own where
// that is longer; they follow the columns' units and the factors merged,
// and reset drops them but keeps the factor's allowance of them.
TEST(ScoresFactor, BoundedTermLengthsAreTheBoundsOverTheRowsWeights) {
  const Rows rows = randomRows(200, 3, 5);
  qelScoresFactor first(3), second(3);
  first.allowTermBounds(true);
  double weights = 0.0;
  for (unsigned long i = 0; i < rows.size(); ++i) {
    const double w = 1.0 + (i % 3);
    weights += w;
    (i < 80 ? first : second).addRow(rows[i].data(), 1.0 / std::sqrt(w));
  }
  first.boundTerms({1e3, 0.0, 2e3});
  second.boundTerms({1e3, 0.0, 1e3});
  first.merge(second);
  first.scaleColumns({1.0, 1.0, 0.5});
  EXPECT_TRUE(first.termsBounded());
  EXPECT_TRUE(first.termsKnown());
  const std::vector<double> lengths = first.termLengths();
  const qelMyMatrix r = first.triangle();
  EXPECT_NEAR(1e3 * std::sqrt(weights), lengths[0], 1e-8 * lengths[0]);
  EXPECT_GT(lengths[0], 1e3 * std::sqrt(weights));
  double own = 0.0;
  for (unsigned long i = 0; i <= 1; ++i) own += r.rowPtr[i][1] * r.rowPtr[i][1];
  EXPECT_EQ(std::sqrt(own), lengths[1]);
  EXPECT_NEAR(0.5 * 2e3 * std::sqrt(weights), lengths[2], 1e-8 * lengths[2]);
  // A factor without bounds merged: neither sizes nor bounds hold.
  qelScoresFactor told(3);
  told.addRow(rows[0].data(), 1.0);
  first.merge(told);
  EXPECT_FALSE(first.termsKnown());
  first.reset(3);
  EXPECT_TRUE(first.termBoundsAllowed());
  EXPECT_FALSE(first.termsBounded());
  EXPECT_TRUE(first.termsKnown());
}

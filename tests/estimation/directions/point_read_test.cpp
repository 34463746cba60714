// The point that a message of a rise names: its words, the variables it
// names, and the digits of their values, which must keep the
// log-likelihood of the point written within a ten-thousandth of the rise
// of the point read. Without a model the variables are named Unknown0,
// Unknown1, ...

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qelMyMatrix.h"
#include "qelPointRead.h"

namespace {

// The values that the words give, in their order.
std::vector<double> valuesWritten(const std::string& words) {
  std::vector<double> values;
  std::string::size_type at = 0;
  while ((at = words.find(" at ", at)) != std::string::npos) {
    at += 4;
    if (at >= words.size() ||
        std::string("-0123456789").find(words[at]) == std::string::npos) {
      continue;
    }
    double x = NAN;
    std::istringstream(words.substr(at)) >> x;
    values.push_back(x);
  }
  return values;
}

qelMyMatrix diagonal(const std::vector<double>& h) {
  qelMyMatrix m(h.size(), h.size(), 0.0);
  for (unsigned long i = 0; i < h.size(); ++i) m.rowPtr[i][i] = h[i];
  return m;
}

}  // namespace

TEST(PointRead, WordsNameTheMovesAndWhatTheOthersDid) {
  const trVector from = {0.0, 1.0, 0.5, 0.5};
  const struct {
    const char* name;
    std::vector<std::pair<unsigned long, qelReal> > moves;
    qelPointRead::Others others;
    bool sumKept;
    const char* said;
  } cases[] = {
      {"one", {{1, -0.25}}, qelPointRead::Others::Held, false,
       "Unknown1 at -0.25, the other parameters held at their values"},
      {"two, given in any order", {{1, -0.25}, {0, 1.5}},
       qelPointRead::Others::Held, false,
       "Unknown0 at 1.5 and Unknown1 at -0.25, the other parameters held at "
       "their values"},
      {"class probabilities", {{0, 1.5}, {2, 0.25}, {3, 0.75}},
       qelPointRead::Others::Held, true,
       "Unknown0 at 1.5, Unknown2 at 0.25 and Unknown3 at 0.75 (the class "
       "probabilities' sum kept), the other parameters held at their values"},
      {"re-estimated", {{0, 1.5}}, qelPointRead::Others::Reestimated, false,
       "Unknown0 at 1.5, the other parameters re-estimated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelPointRead p =
        qelPointRead::of(c.moves, from, 0.5, nullptr, nullptr, c.others);
    p.keepsSumOf([](unsigned long i) { return i >= 2; });
    EXPECT_EQ(c.sumKept, p.probabilitiesSumKept);
    EXPECT_EQ(c.said, p.words());
    EXPECT_EQ(0.5, p.rise);
  }
  EXPECT_EQ("", qelPointRead().words());
}

// Written apart from its value at the point where six digits print both
// alike, with how far it lies from it.
TEST(PointRead, AValueBesideItsValueAtThePointIsWrittenApartFromIt) {
  const struct {
    double at, from;
    const char* written;
  } cases[] = {
      {49640.2 - 5e-7, 49640.2,
       "Unknown0 at 49640.1999995 (4.99997e-07 from its value at the point)"},
      {2.0000001, 2.0, "Unknown0 at 2.0000001 (1e-07 from its value at the point)"},
      {1e-3, 0.0, "Unknown0 at 0.001, the other"},
  };
  for (const auto& c : cases) {
    const std::string words =
        qelPointRead::of({{0, c.at}}, {c.from}, 1e-9, nullptr, nullptr)
            .words();
    EXPECT_NE(std::string::npos, words.find(c.written)) << words;
  }
}

// The log-likelihood -1/2 (x - c)' H (x - c) + l'x at the values written
// is within a ten-thousandth of the rise of the point read from the
// reported point: a coefficient of a pair of 1e5 whose curvature is 1e10
// gets the digits that its slope and curvature ask, one of curvature 1
// six, and a move beside a pair whose moves cancel in the utilities is
// named or not as the log-likelihood tells it.
TEST(PointRead, TheDigitsWrittenKeepTheRiseOfThePointRead) {
  const struct {
    const char* name;
    std::vector<std::vector<double> > h;
    std::vector<double> c, l, from, to;
  } cases[] = {
      {"a pair beside a large mean",
       {{1e10, 0.0, 0.0}, {0.0, 1e10, 0.0}, {0.0, 0.0, 1.0}},
       {144750.3612355678, 144750.3712335678, 0.25},
       {0.0, 0.0, 0.0},
       {144750.3612335678, 144750.3712355678, 0.2},
       {144750.3612345678, 144750.3712345678, 0.25}},
      {"a slope without curvature",
       {{0.0, 0.0}, {0.0, 4.0}},
       {0.0, 2.0},
       {3e3, 0.0},
       {1.0, 1.5},
       {1.000123456789, 2.1}},
      {"curvatures of one",
       {{1.0, 0.0}, {0.0, 1.0}},
       {1.3, -0.7},
       {0.0, 0.0},
       {0.3, -0.7},
       {1.3123456789, -0.7123456789}},
      {"a coefficient coupled to a pair that moves along its flat direction",
       {{1e4, 1e4 - 0.02, 40.0}, {1e4 - 0.02, 1e4, 40.0}, {40.0, 40.0, 1.0}},
       {1000.0, -1000.0, 0.5},
       {0.0, 0.0, 0.0},
       {1030.0, -1030.0, 0.499},
       {1000.000123, -999.999877, 0.49900002}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned long n = c.c.size();
    const auto f = [&c, n](const std::vector<double>& x) {
      double v = 0.0;
      for (unsigned long i = 0; i < n; ++i) {
        for (unsigned long j = 0; j < n; ++j) {
          v -= 0.5 * (x[i] - c.c[i]) * c.h[i][j] * (x[j] - c.c[j]);
        }
        v += c.l[i] * x[i];
      }
      return v;
    };
    const double rise = f(c.to) - f(c.from);
    ASSERT_GT(rise, 0.0);
    qelMyMatrix h(n, n, 0.0);
    std::vector<double> slope(n);
    for (unsigned long i = 0; i < n; ++i) {
      slope[i] = c.l[i];
      for (unsigned long j = 0; j < n; ++j) {
        h.rowPtr[i][j] = c.h[i][j];
        slope[i] -= c.h[i][j] * (c.from[j] - c.c[j]);
      }
    }
    const qelPointRead p =
        qelPointRead::between(c.from, c.to, rise, &h, &slope);
    std::vector<double> written = c.from;
    const std::vector<double> values = valuesWritten(p.words());
    ASSERT_EQ(p.moved.size(), values.size()) << p.words();
    for (unsigned long k = 0; k < p.moved.size(); ++k) {
      written[p.moved[k]] = values[k];
    }
    EXPECT_LE(std::fabs(f(written) - f(c.to)), 1e-4 * rise) << p.words();
  }
}

// A move that costs less than rounding its value would is none: that
// variable is held at its value, as the words say. A variable without a
// curvature of its own is named wherever it moves.
TEST(PointRead, OnlyMovesThatTheLogLikelihoodTellsAreNamed) {
  const qelMyMatrix h = diagonal({1.0, 1.0, 0.0});
  const trVector from = {0.0, 0.0, 0.0};
  const trVector to = {1.0, 1e-9, 1e-9};
  const qelPointRead p = qelPointRead::between(from, to, 0.5, &h, nullptr);
  EXPECT_EQ(std::vector<unsigned long>({0, 2}), p.moved);
  EXPECT_EQ(std::vector<double>({1.0, 1e-9}), p.at);
}

// Class probabilities whose sum the move keeps are written to the finest
// rounding among them: written so, a small class's 0.000384781 beside a
// large one's 0.626707 would miss their sum by 3e-7, which a run that takes
// them back onto their equality moves the small class by.
TEST(PointRead, ProbabilitiesWhoseSumIsKeptAreWrittenToTheFinestDigits) {
  const trVector from = {0.5, 0.373231, 0.0, 0.626769};
  const double small = 0.000384781234567;
  const double large = 0.626769 - small;
  qelPointRead p = qelPointRead::of({{2, small}, {3, large}, {0, 0.2677}},
                                    from, 0.0016, nullptr, nullptr);
  p.keepsSumOf([](unsigned long i) { return i >= 1; });
  ASSERT_TRUE(p.probabilitiesSumKept);
  const std::vector<double> values = valuesWritten(p.words());
  ASSERT_EQ(3u, values.size()) << p.words();
  EXPECT_NEAR(small + large, values[1] + values[2], 1e-9) << p.words();
  EXPECT_EQ(0.2677, values[0]);
  // Noted once: a second call leaves the digits as they are.
  const std::string words = p.words();
  p.keepsSumOf([](unsigned long i) { return i >= 1; });
  EXPECT_EQ(words, p.words());
}

// Three probabilities of one digit each, written to the same finest digit,
// can miss their sum by three of their half units: 0.3139264, 0.3070083
// and 0.3790653 (their sum 1) would be written 0.313926, 0.307008 and
// 0.379065, whose sum is 0.999999. The digits grow until the values
// written sum as those read to the finest rounding.
TEST(PointRead, ThreeProbabilitiesWrittenSumAsTheyWereRead) {
  const double w1 = 0.3139264, w2 = 0.3070083, w3 = 1.0 - w1 - w2;
  const trVector from = {0.35, 0.33, 0.32};
  qelPointRead p = qelPointRead::of({{0, w1}, {1, w2}, {2, w3}}, from, 2.1,
                                    nullptr, nullptr);
  p.keepsSumOf([](unsigned long) { return true; });
  const std::vector<double> values = valuesWritten(p.words());
  ASSERT_EQ(3u, values.size()) << p.words();
  EXPECT_NEAR(1.0, values[0] + values[1] + values[2], 5e-7) << p.words();
  for (unsigned long k = 0; k < 3; ++k) {
    EXPECT_NEAR(p.at[k], values[k], 5e-7) << p.words();
  }
}

// Beside equalities that tie the values named (W1 + W2 + W3 = 1 and
// W3 = 2 W1; a product x0 x1 = 2), each is written with the digits that
// meet them to 1e-9, the others at their values at the point: six digits
// of 0.3272374 and 0.6544748 miss the ratio by 1e-6, those of
// 1.23456789012 and 2 / 1.23456789012 the product by 3e-6. The words give
// the point written.
TEST(PointRead, ValuesBesideEqualitiesAreWrittenOnThem) {
  const double w1 = 0.3272374;
  const struct {
    const char* name;
    trVector from;
    std::vector<std::pair<unsigned long, qelReal> > moves;
    std::function<qelReal(const trVector&)> miss;
  } cases[] = {
      {"a sum and a ratio",
       {0.3333333, 0.0, 0.6666667, 0.5},
       {{0, w1}, {1, 1.0 - 3.0 * w1}, {2, 2.0 * w1}},
       [](const trVector& x) {
         return std::max(std::fabs(x[0] + x[1] + x[2] - 1.0),
                         std::fabs(x[2] - 2.0 * x[0]));
       }},
      {"a product",
       {1.0, 2.0, 7.0},
       {{0, 1.23456789012}, {1, 2.0 / 1.23456789012}},
       [](const trVector& x) { return std::fabs(x[0] * x[1] - 2.0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelPointRead p = qelPointRead::of(c.moves, c.from, 0.3, nullptr, nullptr);
    ASSERT_GT(c.miss(p.asWritten(c.from)), 1e-8);
    EXPECT_TRUE(p.keepsEqualities(c.from, c.miss, 1e-9));
    trVector written = c.from;
    const std::vector<double> values = valuesWritten(p.words());
    ASSERT_EQ(p.moved.size(), values.size()) << p.words();
    for (unsigned long k = 0; k < p.moved.size(); ++k) {
      written[p.moved[k]] = values[k];
    }
    EXPECT_EQ(p.asWritten(c.from), written) << p.words();
    EXPECT_LE(c.miss(written), 1e-9) << p.words();
  }
}

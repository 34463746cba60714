// The data as read are the data estimated, beside the missing-value code:
// a time far from 0 beside its spread, read in every alternative under one
// coefficient by [Utilities], by [GeneralizedUtilities] (which take a cell
// of the code as the number it is) or by both, is estimated at the maximum
// of the log-likelihood of the values as written, which the test computes
// itself. The run shifts the column where no utility reads the code in it,
// by a value that leaves no shifted value on the code; a cell of the code
// that a linear utility reads is refused with the code as written and the
// line, under codes of every kind (those that single precision holds and
// those it does not, huge, tiny, within the times), and an exclusion that
// compares the column with the code leaves those rows out.

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "linearLogitLikelihood.h"
#include "qelKestrum.h"
#include "qelSample.h"

using drivertest::DriverTest;

namespace {

const int nRows = 300;
const char* const names[] = {"ASC_2", "ASC_3", "B_C", "B_T"};

// Which utilities read T: those of [Utilities] in every alternative, the
// generalized utilities in every alternative, or the first alternative's
// [Utilities] and the others' generalized utilities.
enum class Reading { linear, generalized, both };

// A cell written in place of the regular one (row from 0, alternative
// from 0, or -1 for the chosen one).
struct Cell {
  int row;
  int alt;
  const char* text;
};

// Rows of a logit of three alternatives: T_j = offset + step k, k from 0
// to 30 (T_1 of row 0 the smallest), C_j multiples of 1/64, alternative 3
// unavailable in every fifth row (from row 0), choices drawn at ASC_2 0.3,
// ASC_3 -0.2, B_C -0.6 and B_T -0.08 per step. The rows of the values as
// written keep the multipliers of ASC_2, ASC_3, B_C and B_T, T taken from
// `offset`, which the probabilities do not see.
struct Sample {
  std::vector<kestrumtest::LinearLogitRow> rows;
  std::string text;
};

Sample sampleOf(double offset, double step, const std::vector<Cell>& cells) {
  std::mt19937 gen(17);
  std::uniform_int_distribution<int> k(0, 30);
  std::uniform_int_distribution<int> cost(32, 320);
  std::extreme_value_distribution<double> gumbel(0.0, 1.0);
  Sample s;
  std::ostringstream out;
  out.precision(17);
  out << "CHOICE AV3 T1 T2 T3 C1 C2 C3\n";
  for (int r = 0; r < nRows; ++r) {
    std::vector<double> c(3), u(3);
    std::vector<std::string> text(3);
    for (int j = 0; j < 3; ++j) {
      const int kj = (r == 0 && j == 0) ? 0 : k(gen);
      c[j] = cost(gen) / 64.0;
      const double constant = (j == 1) ? 0.3 : (j == 2) ? -0.2 : 0.0;
      u[j] = constant - 0.6 * c[j] - 0.08 * kj + gumbel(gen);
      std::ostringstream cell;
      cell.precision(17);
      cell << offset + step * kj;
      text[j] = cell.str();
    }
    const bool av3 = r % 5 != 0;
    const int chosen = kestrumtest::chosenOfThree(u, av3);
    for (const Cell& cell : cells) {
      if (cell.row == r) text[cell.alt < 0 ? chosen : cell.alt] = cell.text;
    }
    out << chosen + 1 << " " << av3;
    for (int j = 0; j < 3; ++j) out << " " << text[j];
    for (int j = 0; j < 3; ++j) out << " " << c[j];
    out << "\n";
    kestrumtest::LinearLogitRow row{{}, chosen};
    for (int j = 0; j < (av3 ? 3 : 2); ++j) {
      row.z.push_back({static_cast<long double>(j == 1),
                       static_cast<long double>(j == 2), c[j],
                       static_cast<long double>(std::stod(text[j])) - offset});
    }
    s.rows.push_back(row);
  }
  s.text = out.str();
  return s;
}

std::string modelOf(Reading reading, const char* exclude) {
  std::string utilities = "[Utilities]\n";
  std::string generalized = "[GeneralizedUtilities]\n";
  for (int j = 1; j <= 3; ++j) {
    const std::string a = std::to_string(j);
    const bool linear =
        reading == Reading::linear || (reading == Reading::both && j == 1);
    utilities += a + " A" + a + (j == 3 ? " AV3 " : " one ") +
                 (j > 1 ? "ASC_" + a + " * one + " : "") + "B_C * C" + a +
                 (linear ? " + B_T * T" + a : "") + "\n";
    if (!linear) generalized += a + " B_T * T" + a + "\n";
  }
  return "[Choice]\nCHOICE\n[Beta]\nASC_2 0 -10 10 0\nASC_3 0 -10 10 0\n"
         "B_C 0 -10 10 0\nB_T 0 -10 10 0\n" +
         utilities + (reading == Reading::linear ? "" : generalized) +
         "[Expressions]\none = 1\n" +
         (exclude != NULL ? "[Exclude]\n" + std::string(exclude) + "\n" : "") +
         "[Model]\n$MNL\n";
}

struct CodeCase {
  const char* name;
  Reading reading;
  const char* code;
  double offset;
  double step;
  std::vector<Cell> cells;
  // Whether the run shifts T; the refusal, where the run refuses a cell.
  bool shifted;
  const char* refusal;
  // An exclusion, which leaves out the rows of `cells`.
  const char* exclude = NULL;
};

}  // namespace

TEST_F(DriverTest, FarTimesBesideTheMissingCodeAreEstimatedAsRead) {
  // Rows 0, 5, 10 ... leave alternative 3 unavailable.
  const std::vector<Cell> unavailable99999 = {
      {0, 2, "99999"}, {5, 2, "99999"}, {10, 2, "99999"}};
  const std::vector<Cell> unavailableMinus1 = {
      {0, 2, "-1"}, {5, 2, "-1"}, {10, 2, "-1"}};
  const CodeCase cases[] = {
      {"a far time, the code 99999 in unavailable cells only",
       Reading::linear, "99999.0", 61200.0, 2.0, unavailable99999, true,
       NULL},
      {"a far time, the code -1 in unavailable cells only", Reading::linear,
       "-1.0", 61200.0, 2.0, unavailableMinus1, true, NULL},
      {"a far time read by generalized utilities, the code nowhere near",
       Reading::generalized, "99999.0", 61200.0, 2.0, {}, true, NULL},
      {"generalized utilities over cells of the code 99999",
       Reading::generalized, "99999.0", 99950.0, 4.0,
       {{3, 0, "99999"}, {7, 1, "99999"}, {11, 2, "99999"}}, false, NULL},
      // Where the chosen alternative's time is 0, its probability is 1 at
      // every B_T < 0, which leaves the maximum where the others set it.
      {"generalized utilities over cells of the code 0", Reading::generalized,
       "0.0", 61200.0, 2.0, {{3, -1, "0"}, {7, -1, "0"}}, false, NULL},
      {"the code 0, which the smallest time would become", Reading::linear,
       "0.0", 61200.0, 2.0, {}, true, NULL},
      {"a time of 1e8 + 99999, which a shift by 1e8 would make the code",
       Reading::linear, "99999.0", 1e8, 4000.0, {{1, 1, "100099999"}}, true,
       NULL},
      {"a code within the width of the times", Reading::linear, "30.0",
       61200.0, 2.0, {}, true, NULL},
      {"cells of the code read by generalized utilities beside a linear one",
       Reading::both, "99999.0", 99950.0, 4.0, {{7, 1, "99999"}}, false,
       NULL},
      {"the code 99999 where a linear utility reads it", Reading::both,
       "99999.0", 99950.0, 4.0, {{1, 0, "99999"}}, false,
       "T1 is the missing value 99999 in the utility of alternative 1 "
       "(observation 2 in file [sample.dat] at line 3)"},
      {"the code 0 where a linear utility reads it", Reading::linear, "0.0",
       61200.0, 2.0, {{2, 1, "0"}}, false,
       "T2 is the missing value 0 in the utility of alternative 2 "
       "(observation 3 in file [sample.dat] at line 4)"},
      // Codes that single precision does not hold: a cell written as the
      // code is the code (rounded to single precision, it is the code so
      // rounded), and the code is said as written.
      {"the code -999.9 where a linear utility reads it", Reading::linear,
       "-999.9", 61200.0, 2.0, {{2, 1, "-999.9"}}, false,
       "T2 is the missing value -999.9 in the utility of alternative 2 "
       "(observation 3 in file [sample.dat] at line 4)"},
      {"the code 0.1 where a linear utility reads it", Reading::linear,
       "0.1", 61200.0, 2.0, {{4, 0, "0.1"}}, false,
       "T1 is the missing value 0.1 in the utility of alternative 1 "
       "(observation 5 in file [sample.dat] at line 6)"},
      {"the code 1e-8 where a linear utility reads it", Reading::linear,
       "1e-8", 61200.0, 2.0, {{2, 1, "1e-8"}}, false,
       "T2 is the missing value 1e-8 in the utility of alternative 2 "
       "(observation 3 in file [sample.dat] at line 4)"},
      {"the code 16777217 where a linear utility reads it", Reading::linear,
       "16777217.0", 61200.0, 2.0, {{2, 1, "16777217"}}, false,
       "T2 is the missing value 16777217 in the utility of alternative 2 "
       "(observation 3 in file [sample.dat] at line 4)"},
      // 16777216 and 16777217 are one number in single precision.
      {"16777216 under the code 16777217", Reading::linear, "16777217.0",
       61200.0, 2.0, {{2, 1, "16777216"}}, false,
       "T2 is the missing value 16777217 in the utility of alternative 2 "
       "(observation 3 in file [sample.dat] at line 4)"},
      {"a huge code where a linear utility reads it", Reading::linear,
       "3e38", 61200.0, 2.0, {{2, 1, "3e38"}}, false,
       "T2 is the missing value 3e38 in the utility of alternative 2 "
       "(observation 3 in file [sample.dat] at line 4)"},
      {"a code within the times where a linear utility reads it",
       Reading::linear, "61231.0", 61200.0, 2.0, {{2, 1, "61231"}}, false,
       "T2 is the missing value 61231 in the utility of alternative 2 "
       "(observation 3 in file [sample.dat] at line 4)"},
      {"the code 0.1 in unavailable cells only", Reading::linear, "0.1",
       61200.0, 2.0, {{0, 2, "0.1"}, {5, 2, "0.1"}}, true, NULL},
      {"generalized utilities over cells of the code -999.9",
       Reading::generalized, "-999.9", -1000.0, 2.0,
       {{3, 0, "-999.9"}, {7, 1, "-999.9"}}, false, NULL},
      // An exclusion that compares the column with the code as written
      // compares it as the code is compared: the rows of the code go.
      {"the rows of the code -999.9 excluded", Reading::linear, "-999.9",
       61200.0, 2.0, {{2, 1, "-999.9"}, {9, 1, "-999.9"}}, true, NULL,
       "T2 == -999.9"},
      {"the rows of the code 0.1 excluded", Reading::linear, "0.1", 61200.0,
       2.0, {{4, 0, "0.1"}}, true, NULL, "T1 == 0.1"},
      {"the rows of the code 16777217 excluded", Reading::linear,
       "16777217.0", 61200.0, 2.0, {{2, 1, "16777217"}}, true, NULL,
       "T2 == 16777217"},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    qelKestrum::resetProcessState();
    Sample s = sampleOf(c.offset, c.step, c.cells);
    if (c.exclude != NULL) {
      for (auto cell = c.cells.rbegin(); cell != c.cells.rend(); ++cell) {
        s.rows.erase(s.rows.begin() + cell->row);
      }
    }
    qelKestrum k;
    drivertest::estimate(
        k, "code", modelOf(c.reading, c.exclude), s.text,
        std::string("[GEV]\ngevMissingValue = ") + c.code + "\n", err);
    // Each case to its end, whatever the others give.
    const bool refused = err != NULL;
    const std::string said = refused ? err->describe() : std::string();
    delete err;
    err = NULL;
    if (c.refusal != NULL) {
      EXPECT_NE(std::string::npos, said.find(c.refusal)) << said;
      continue;
    }
    EXPECT_FALSE(refused) << said;
    if (refused) continue;
    ASSERT_NE(nullptr, k.sample);
    EXPECT_EQ(c.shifted, !k.sample->getAttributeShifts().empty());
    double b[4], gradient[4];
    for (int p = 0; p < 4; ++p) b[p] = drivertest::estimateOf(names[p]);
    EXPECT_NEAR(kestrumtest::linearLogitLogLikelihood(s.rows, b, gradient),
                k.estimationResult.loglikelihood, 1e-6);
    // A maximum of the values as written: each slope, per standard error.
    for (int p = 0; p < 4; ++p) {
      EXPECT_LT(
          std::fabs(gradient[p]) * drivertest::standardErrorOf(k, names[p]),
          1e-3)
          << names[p];
    }
  }
}

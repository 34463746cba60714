// Comparisons read the numbers as written, in kestrum and in the estimator
// that it writes alike, at one and at four threads: a dummy of
// [Expressions], a comparison within a generalized utility and the
// exclusion, beside cells written at the number, just above and just below
// it, where single precision would merge them (incomes of 8 digits, ids
// beyond 2^24, departures of 8 digits). Both programs reach the maximum of
// the log-likelihood of the rows so read, which the test computes from the
// data as written.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "generatedEstimatorRuns.h"
#include "linearLogitLikelihood.h"
#include "reportReader.h"
#include "testSupport.h"

namespace {

const char* const names[] = {"ASC_2", "B_C", "B_R", "B_P"};

// RICH is 1 for the incomes written 50000.001 alone; the generalized
// utility of alternative 3 reads PID >= 20000301 (20000300, one float with
// it, is below) times exp( 0.5 * C3 ), B_F fixed; the rows written
// 61200.009 (one float with 61200.008) are left out.
const std::string model =
    "[Choice]\nCHOICE\n[Beta]\nASC_2 0 -10 10 0\nB_C 0 -10 10 0\n"
    "B_R 0 -10 10 0\nB_P 0 -10 10 0\nB_F 0.5 -10 10 1\n[Utilities]\n"
    "1 A1 one B_C * C1\n"
    "2 A2 one ASC_2 * one + B_C * C2 + B_R * RICH\n"
    "3 A3 one B_C * C3\n"
    "[GeneralizedUtilities]\n3 B_P * ( PID >= 20000301 ) * exp( B_F * C3 )\n"
    "[Expressions]\none = 1\nRICH = ( INC > 50000 )\n"
    "[Exclude]\nDEP == 61200.009\n[Model]\n$MNL\n";

struct Sample {
  std::string text;
  std::vector<kestrumtest::LinearLogitRow> rows;
};

// 600 rows (300 under the sanitizers); ids up to 20000599, so that
// 20000300 and 20000301 are among them in either build.
Sample sample() {
  const char* const incomes[] = {"50000.001", "50000", "49999.999"};
  const char* const departures[] = {"61200.008", "61200.009", "61200.011",
                                    "61200.0090001"};
  std::mt19937 gen(13);
  std::uniform_int_distribution<int> cost(8, 40);
  std::extreme_value_distribution<double> gumbel(0.0, 1.0);
  Sample s;
  std::ostringstream out;
  out << "CHOICE C1 C2 C3 INC PID DEP\n";
  const int n = kestrumtest::sizeFor(600, 300);
  for (int r = 0; r < n; ++r) {
    double c[3];
    for (double& v : c) v = cost(gen) / 8.0;
    const bool rich = r % 3 == 0;
    const long pid = 20000600L - n + r;
    const bool late = pid >= 20000301L;
    const char* dep = departures[r % 4];
    std::vector<double> u(3);
    for (int j = 0; j < 3; ++j) {
      u[j] = -0.7 * c[j] + gumbel(gen);
    }
    u[1] += 0.3 + 0.8 * rich;
    u[2] += -0.05 * late * std::exp(0.5 * c[2]);
    const int chosen = kestrumtest::chosenOfThree(u, true);
    out << chosen + 1 << " " << c[0] << " " << c[1] << " " << c[2] << " "
        << incomes[r % 3] << " " << pid << " " << dep << "\n";
    if (r % 4 == 1) continue;
    kestrumtest::LinearLogitRow row{{}, chosen};
    for (int j = 0; j < 3; ++j) {
      row.z.push_back({static_cast<long double>(j == 1), c[j],
                       static_cast<long double>(j == 1 && rich),
                       j == 2 && late ? std::exp(0.5L * c[2]) : 0.0L});
    }
    s.rows.push_back(row);
  }
  s.text = out.str();
  return s;
}

}  // namespace

TEST(GeneratedEstimatorComparisons, NumbersAreComparedAsWrittenEverywhere) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const Sample s = sample();
  const std::set<std::string> parameters(std::begin(names), std::end(names));
  const std::vector<int> threads = kestrumtest::sanitizedBuild
                                       ? std::vector<int>{4}
                                       : std::vector<int>{1, 4};
  generatedruns::runEverywhere(
      std::filesystem::current_path(), {"m", model, s.text}, {"CFSQP"},
      "CFSQP",
      [&](int status, const std::string& run) {
        SCOPED_TRACE(run);
        const std::string screen = kestrumtest::readFile("run.out");
        ASSERT_EQ(0, status) << screen;
        EXPECT_EQ(std::string::npos, screen.find("single precision"));
        const kestrumtest::Report r =
            kestrumtest::readReport("m.rep", parameters);
        double b[4], gradient[4];
        for (int p = 0; p < 4; ++p) b[p] = r.parameters.at(names[p]).value;
        EXPECT_NEAR(kestrumtest::linearLogitLogLikelihood(s.rows, b, gradient),
                    r.finalLogLikelihood, 1e-6);
        for (int p = 0; p < 4; ++p) {
          EXPECT_LT(std::fabs(gradient[p]) * r.parameters.at(names[p]).stdErr,
                    1e-3)
              << names[p];
        }
        if (run.find("estimator") != std::string::npos) {
          EXPECT_NE(std::string::npos,
                    kestrumtest::readFile("../m.cc").find(") >= (20000301.0))"));
        }
      },
      threads);
}

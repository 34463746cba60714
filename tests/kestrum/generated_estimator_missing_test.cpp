// The generated estimator beside cells of the missing-value code: it
// refuses the cells that kestrum refuses, once when the data are read and
// in kestrum's words, at one and at four threads, under codes that single
// precision holds and under codes that it does not; and a model file that
// leaves the rows of the code out ([Exclude] of the code as written) runs,
// in both programs, to the maximum of the rows kept.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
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

const char* const names[] = {"ASC_2", "ASC_3", "B_C", "B_T"};

// The rows of the code: T2 of rows 2 and 9 (lines 4 and 11), alternative 2
// being available in every row.
const int codeRows[] = {2, 9};

// 300 rows of three alternatives, T_j from 20 to 80 and C_j multiples of
// 1/64, alternative 3 unavailable in every fifth row; the rows of the
// values as written, those of the code left out, keep the multipliers of
// the coefficients in the order of `names`.
struct Sample {
  std::vector<kestrumtest::LinearLogitRow> kept;
  std::string text;
};

Sample sampleWith(const std::string& code) {
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> step(0, 30);
  std::uniform_int_distribution<int> cost(32, 320);
  std::extreme_value_distribution<double> gumbel(0.0, 1.0);
  Sample s;
  std::ostringstream out;
  out.precision(17);
  out << "CHOICE AV3 T1 T2 T3 C1 C2 C3\n";
  for (int r = 0; r < 300; ++r) {
    std::vector<double> t(3), c(3), u(3);
    for (int j = 0; j < 3; ++j) {
      t[j] = 20.0 + 2.0 * step(gen);
      c[j] = cost(gen) / 64.0;
      const double constant = (j == 1) ? 0.3 : (j == 2) ? -0.2 : 0.0;
      u[j] = constant - 0.6 * c[j] - 0.04 * t[j] + gumbel(gen);
    }
    const bool av3 = r % 5 != 0;
    const int chosen = kestrumtest::chosenOfThree(u, av3);
    const bool ofCode = r == codeRows[0] || r == codeRows[1];
    out << chosen + 1 << " " << av3 << " " << t[0] << " "
        << (ofCode ? code : std::to_string(t[1])) << " " << t[2];
    for (int j = 0; j < 3; ++j) out << " " << c[j];
    out << "\n";
    if (ofCode) continue;
    kestrumtest::LinearLogitRow row{{}, chosen};
    for (int j = 0; j < (av3 ? 3 : 2); ++j) {
      row.z.push_back({static_cast<long double>(j == 1),
                       static_cast<long double>(j == 2), c[j], t[j]});
    }
    s.kept.push_back(row);
  }
  s.text = out.str();
  return s;
}

std::string modelWith(const std::string& exclude) {
  return "[Choice]\nCHOICE\n[Beta]\nASC_2 0 -10 10 0\nASC_3 0 -10 10 0\n"
         "B_C 0 -10 10 0\nB_T 0 -10 10 0\n[Utilities]\n"
         "1 A1 one B_C * C1 + B_T * T1\n"
         "2 A2 one ASC_2 * one + B_C * C2 + B_T * T2\n"
         "3 A3 AV3 ASC_3 * one + B_C * C3 + B_T * T3\n"
         "[Expressions]\none = 1\n" +
         (exclude.empty() ? std::string() : "[Exclude]\n" + exclude + "\n") +
         "[Model]\n$MNL\n";
}

}  // namespace

TEST(GeneratedEstimatorMissing, RefusesTheCellsThatKestrumRefusesInItsWords) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  // The code as the data write it, as the parameters file does, and as
  // the messages say it.
  const struct {
    const char* cell;
    const char* par;
    const char* said;
  } codes[] = {{"99999", "99999.0", "99999"},
               {"-999.9", "-999.9", "-999.9"},
               {"0.1", "0.1", "0.1"},
               {"16777217", "16777217.0", "16777217"}};
  const std::set<std::string> reported(std::begin(names), std::end(names));
  const std::filesystem::path top = std::filesystem::current_path();
  const std::vector<int> threads = kestrumtest::sanitizedBuild
                                       ? std::vector<int>{4}
                                       : std::vector<int>{1, 4};
  for (const int count : threads) {
    SCOPED_TRACE(std::to_string(count) + " threads");
    const std::string par = generatedruns::settings("KES", count);
    const generatedruns::Case written{"m", modelWith(""),
                                      sampleWith("20").text};
    const std::filesystem::path built =
        top / ("estimator" + std::to_string(count));
    generatedruns::prepare(built, written, par);
    kestrumtest::writeGeneratedSource("m", "m.dat");
    ASSERT_TRUE(kestrumtest::compileAgainstLibrary(
        "m.cc", "estimator", "-pthread", "compile.log", true))
        << kestrumtest::readFile("compile.log");
    for (const auto& code : codes) {
      SCOPED_TRACE(code.cell);
      const Sample s = sampleWith(code.cell);
      const std::string withCode =
          par + "gevMissingValue = " + code.par + "\n";
      const std::string refusal =
          std::string("Missing value used in the computation of utility "
                      "function for B_T: T2 is the missing value ") +
          code.said +
          " in the utility of alternative 2 (observation 3 in file [m.dat] "
          "at line 4)";
      const generatedruns::Case refused{"m", modelWith(""), s.text};
      const generatedruns::Case excluded{
          "m", modelWith(std::string("T2 == ") + code.cell), s.text};
      for (const bool estimator : {false, true}) {
        SCOPED_TRACE(estimator ? "estimator" : "kestrum");
        const std::string where = std::string(code.par) + (estimator ? "" : "k");
        const std::string command =
            estimator ? "../../estimator m m.dat > run.out 2>&1"
                      : generatedruns::kestrumCommand(refused);
        generatedruns::prepare(built / where / "refused", refused, withCode);
        EXPECT_EQ(255, kestrumtest::runCommand(command));
        const std::string screen = kestrumtest::readFile("run.out");
        EXPECT_NE(std::string::npos, screen.find(refusal)) << screen;
        EXPECT_FALSE(kestrumtest::fileExists("m.rep"));

        generatedruns::prepare(built / where / "excluded", excluded,
                               withCode);
        ASSERT_EQ(0, kestrumtest::runCommand(command))
            << kestrumtest::readFile("run.out");
        const kestrumtest::Report r = kestrumtest::readReport("m.rep",
                                                              reported);
        double b[4], gradient[4];
        for (int p = 0; p < 4; ++p) b[p] = r.parameters.at(names[p]).value;
        EXPECT_NEAR(kestrumtest::linearLogitLogLikelihood(s.kept, b, gradient),
                    r.finalLogLikelihood, 1e-6);
        for (int p = 0; p < 4; ++p) {
          EXPECT_LT(std::fabs(gradient[p]) * r.parameters.at(names[p]).stdErr,
                    1e-3)
              << names[p];
        }
      }
    }
  }
  std::filesystem::current_path(top);
}

// A weighted mixed logit whose covariate Z, under a uniform random
// coefficient, lies at 1e9 beside a spread of 1 in every alternative:
// kestrum and the generated estimator at one and three threads give the
// figures and the log-likelihood of the same sample with Z's mean taken
// off, the shift changing no probability (the estimator's Hessian, by
// differences of gradients that summed terms of 5e8, had moved them). And
// beside the missing-value code, both programs estimate the values as
// written: a column whose cells of the code a generalized utility reads,
// or whose shifted values would meet the code, is left as read; and the
// estimator refuses the cells of the code that kestrum refuses, in its
// words.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expectRelative.h"
#include "generatedEstimatorRuns.h"
#include "linearLogitLikelihood.h"
#include "reportReader.h"
#include "testSupport.h"

namespace {

// Z_j = mean + z_j, z_j a multiple of 2^-20 (exact up to a mean of 2^33),
// with weights from 1/2 to 2: 1500 rows, 500 in the sanitizer build, where
// the shift's rounding of each row's terms is the same.
std::string sample(double mean) {
  std::mt19937 gen(3);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::extreme_value_distribution<double> gumbel(0.0, 1.0);
  std::ostringstream out;
  out.precision(17);
  out << "CHOICE\tW\tT_1\tT_2\tT_3\tZ_1\tZ_2\tZ_3\n";
  for (int i = 0; i < kestrumtest::sizeFor(1500, 500); ++i) {
    double t[3], z[3], u[3];
    for (int j = 0; j < 3; ++j) {
      t[j] = 20.0 + 100.0 * uniform(gen);
      z[j] = std::round(normal(gen) * 1048576.0) / 1048576.0;
      u[j] = (j == 1 ? -0.5 : 0.0) - 0.04 * t[j] + 0.5 * z[j] + gumbel(gen);
    }
    const int choice =
        (u[0] >= u[1] && u[0] >= u[2]) ? 1 : (u[1] >= u[2] ? 2 : 3);
    out << choice << "\t" << 0.5 + 1.5 * uniform(gen);
    for (int j = 0; j < 3; ++j) out << "\t" << t[j];
    for (int j = 0; j < 3; ++j) out << "\t" << mean + z[j];
    out << "\n";
  }
  return out.str();
}

// 30 draws, 15 in the sanitizer build.
const std::string model =
    "[ModelDescription]\n\"Z far from 0\"\n[Choice]\nCHOICE\n[Beta]\n"
    "ASC_2 0 -10 10 0\nB_T 0 -10 10 0\nB_Z 0 -10 10 0\nB_Z_S 0.1 -10 10 0\n"
    "[Utilities]\n"
    "1 A1 one B_T * T_1 + B_Z { B_Z_S } * Z_1\n"
    "2 A2 one ASC_2 * one + B_T * T_2 + B_Z { B_Z_S } * Z_2\n"
    "3 A3 one B_T * T_3 + B_Z { B_Z_S } * Z_3\n"
    "[Expressions]\none = 1\n[Weight]\nW\n[Draws]\n" +
    std::to_string(kestrumtest::sizeFor(30, 15)) + "\n[Model]\n$MNL\n";

}  // namespace

TEST(GeneratedEstimatorShift, AMeanCommonToEveryAlternativeMovesNoFigure) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::set<std::string> names = {"ASC_2", "B_T", "B_Z", "B_Z_S"};
  const std::filesystem::path top = std::filesystem::current_path();
  const generatedruns::Case centred{"m", model, sample(0.0)};
  generatedruns::prepare(top / "centred", centred,
                         generatedruns::settings("CFSQP", 1));
  ASSERT_EQ(0, kestrumtest::runCommand(generatedruns::kestrumCommand(centred)))
      << kestrumtest::readFile("run.out");
  const kestrumtest::Report without = kestrumtest::readReport("m.rep", names);
  std::filesystem::current_path(top);
  const std::vector<int> threads = kestrumtest::sanitizedBuild
                                       ? std::vector<int>{3}
                                       : std::vector<int>{1, 3};
  generatedruns::runEverywhere(
      top / "shifted", {"m", model, sample(1e9)}, {"CFSQP"}, "CFSQP",
      [&](int status, const std::string& run) {
        SCOPED_TRACE(run);
        const std::string screen = kestrumtest::readFile("run.out");
        ASSERT_EQ(0, status) << screen;
        EXPECT_EQ(std::string::npos, screen.find("ot a maximum"));
        const kestrumtest::Report r = kestrumtest::readReport("m.rep", names);
        EXPECT_NEAR(without.finalLogLikelihood, r.finalLogLikelihood, 1e-6);
        for (const std::string& n : names) {
          kestrumtest::expectRelative(without.parameters.at(n).stdErr,
                                      r.parameters.at(n).stdErr, 1e-5, n);
          kestrumtest::expectRelative(without.parameters.at(n).robustStdErr,
                                      r.parameters.at(n).robustStdErr, 1e-5,
                                      n);
        }
      },
      threads);
}

namespace {

// Times T_j = 99950 + 4 k under a generalized utility, some of whose
// available cells hold 99999, and departures D_j = 61200 + 2 m under
// [Utilities], alternative 3 unavailable in every fifth row: no cell holds
// 0, so that the data as read are the same with either code, 99999 or 0.
// The rows of the values as written keep the multipliers of the
// coefficients in the order of codeNames, the times and departures taken
// from 99950 and 61200, which the probabilities do not see. With
// `departureCode`, D2 of rows 2 and 9 (lines 4 and 11, alternative 2 being
// available in every row) is written so, and those rows are not kept.
struct CodeSample {
  std::vector<kestrumtest::LinearLogitRow> rows;
  std::string text;
};

const int departureCodeRows[] = {2, 9};

CodeSample codeSample(const char* departureCode = NULL) {
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> step(0, 30);
  std::uniform_int_distribution<int> cost(32, 320);
  std::extreme_value_distribution<double> gumbel(0.0, 1.0);
  CodeSample s;
  std::ostringstream out;
  out.precision(17);
  out << "CHOICE AV3 T1 T2 T3 D1 D2 D3 C1 C2 C3\n";
  for (int r = 0; r < 400; ++r) {
    std::vector<double> t(3), d(3), c(3), u(3);
    for (int j = 0; j < 3; ++j) {
      const int k = step(gen);
      const int m = (r == 0 && j == 0) ? 0 : step(gen);
      t[j] = (r % 37 == 3 && j == r % 3) ? 99999.0 : 99950.0 + 4.0 * k;
      d[j] = 61200.0 + 2.0 * m;
      c[j] = cost(gen) / 64.0;
      const double constant = (j == 1) ? 0.3 : (j == 2) ? -0.2 : 0.0;
      u[j] = constant - 0.6 * c[j] - 0.02 * (t[j] - 99950.0) + 0.05 * m +
             gumbel(gen);
    }
    const bool av3 = r % 5 != 0;
    const int chosen = kestrumtest::chosenOfThree(u, av3);
    const bool ofCode = departureCode != NULL && (r == departureCodeRows[0] ||
                                                  r == departureCodeRows[1]);
    out << chosen + 1 << " " << av3;
    for (const std::vector<double>* column : {&t, &d, &c}) {
      for (int j = 0; j < 3; ++j) {
        out << " ";
        if (ofCode && column == &d && j == 1) {
          out << departureCode;
        } else {
          out << (*column)[j];
        }
      }
    }
    out << "\n";
    if (ofCode) continue;
    kestrumtest::LinearLogitRow row{{}, chosen};
    for (int j = 0; j < (av3 ? 3 : 2); ++j) {
      row.z.push_back({static_cast<long double>(j == 1),
                       static_cast<long double>(j == 2), c[j],
                       d[j] - 61200.0L, t[j] - 99950.0L});
    }
    s.rows.push_back(row);
  }
  s.text = out.str();
  return s;
}

// The model, with the exclusion `exclude` where it is given.
std::string codeModelWith(const std::string& exclude) {
  return "[Choice]\nCHOICE\n[Beta]\nASC_2 0 -10 10 0\nASC_3 0 -10 10 0\n"
         "B_C 0 -10 10 0\nB_D 0 -10 10 0\nB_T 0 -10 10 0\n[Utilities]\n"
         "1 A1 one B_C * C1 + B_D * D1\n"
         "2 A2 one ASC_2 * one + B_C * C2 + B_D * D2\n"
         "3 A3 AV3 ASC_3 * one + B_C * C3 + B_D * D3\n"
         "[GeneralizedUtilities]\n1 B_T * T1\n2 B_T * T2\n3 B_T * T3\n"
         "[Expressions]\none = 1\n" +
         (exclude.empty() ? std::string() : "[Exclude]\n" + exclude + "\n") +
         "[Model]\n$MNL\n";
}
const std::string codeModel = codeModelWith("");

const char* const codeNames[] = {"ASC_2", "ASC_3", "B_C", "B_D", "B_T"};

// The report m.rep gives the maximum of the log-likelihood of `rows`: its
// value, and each slope per standard error.
void expectMaximumOf(const std::vector<kestrumtest::LinearLogitRow>& rows,
                     const std::set<std::string>& names) {
  const kestrumtest::Report r = kestrumtest::readReport("m.rep", names);
  double b[5], gradient[5];
  for (int p = 0; p < 5; ++p) b[p] = r.parameters.at(codeNames[p]).value;
  EXPECT_NEAR(kestrumtest::linearLogitLogLikelihood(rows, b, gradient),
              r.finalLogLikelihood, 1e-6);
  for (int p = 0; p < 5; ++p) {
    EXPECT_LT(std::fabs(gradient[p]) * r.parameters.at(codeNames[p]).stdErr,
              1e-3)
        << codeNames[p];
  }
}

}  // namespace

// Under the code 99999 the times, whose cells of the code the generalized
// utilities read as numbers, stay as read and the departures are shifted;
// under the code 0, which the smallest value of either column would
// become shifted by it, both are shifted, by a value that no shifted
// value meets the code by. kestrum and the estimator that it writes give,
// under either code, the maximum of the log-likelihood of the values as
// written.
TEST(GeneratedEstimatorShift, ColumnsBesideTheMissingCodeAreEstimatedAsRead) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const CodeSample s = codeSample();
  const generatedruns::Case c{"m", codeModel, s.text};
  const std::set<std::string> names(std::begin(codeNames), std::end(codeNames));
  const std::filesystem::path top = std::filesystem::current_path();
  const auto par = [](const char* code) {
    return generatedruns::settings("CFSQP", 2) + "gevMissingValue = " + code +
           "\ngevScreenPrintLevel = 3\n";
  };
  const auto expectAsRead = [&](int status, const std::string& shifted) {
    const std::string screen = kestrumtest::readFile("run.out");
    ASSERT_EQ(0, status) << screen;
    EXPECT_NE(std::string::npos,
              screen.find("Columns shifted by a value of their range: " +
                          shifted + "\n"));
    expectMaximumOf(s.rows, names);
  };
  const std::filesystem::path built = top / "estimator";
  generatedruns::prepare(built, c, par("99999.0"));
  kestrumtest::writeGeneratedSource(c.name, c.name + ".dat");
  ASSERT_TRUE(kestrumtest::compileAgainstLibrary(
      c.name + ".cc", "estimator", "-pthread", "compile.log", true))
      << kestrumtest::readFile("compile.log");
  for (const char* code : {"99999.0", "0.0"}) {
    SCOPED_TRACE(code);
    const std::string shifted = std::string(code) == "99999.0" ? "1" : "2";
    generatedruns::prepare(top / (std::string("kestrum-") + code), c,
                           par(code));
    expectAsRead(kestrumtest::runCommand(generatedruns::kestrumCommand(c)),
                 shifted);
    generatedruns::prepare(built / code, c, par(code));
    expectAsRead(kestrumtest::runCommand("../estimator m m.dat > run.out 2>&1"),
                 shifted);
  }
  std::filesystem::current_path(top);
}

// Cells of the code that a term of [Utilities] reads: the estimator refuses
// them as kestrum does, once when the data are read and in kestrum's
// words, at one and at four threads, under codes that single precision
// holds and under codes that it does not; a model file that leaves those
// rows out ([Exclude] of the code as written, which the source does not
// hold) runs in both programs to the maximum of the rows kept.
TEST(GeneratedEstimatorShift, RefusesTheCellsThatKestrumRefusesInItsWords) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  // The code as the data write it, as the parameters file does, and as
  // the messages say it. Under the sanitizers the first two, a code that
  // single precision holds and one that it does not.
  const struct Code {
    const char* cell;
    const char* par;
    const char* said;
  } all[] = {{"99999", "99999.0", "99999"},
             {"-999.9", "-999.9", "-999.9"},
             {"0.1", "0.1", "0.1"},
             {"16777217", "16777217.0", "16777217"}};
  const std::vector<Code> codes(
      std::begin(all), kestrumtest::sanitizedBuild ? all + 2 : std::end(all));
  const std::set<std::string> names(std::begin(codeNames), std::end(codeNames));
  const std::filesystem::path top = std::filesystem::current_path();
  const std::vector<int> threads = kestrumtest::sanitizedBuild
                                       ? std::vector<int>{4}
                                       : std::vector<int>{1, 4};
  for (const int count : threads) {
    SCOPED_TRACE(std::to_string(count) + " threads");
    const std::string par = generatedruns::settings("CFSQP", count);
    const std::filesystem::path built =
        top / ("refusing" + std::to_string(count));
    generatedruns::prepare(built, {"m", codeModel, codeSample().text}, par);
    kestrumtest::writeGeneratedSource("m", "m.dat");
    ASSERT_TRUE(kestrumtest::compileAgainstLibrary(
        "m.cc", "estimator", "-pthread", "compile.log", true))
        << kestrumtest::readFile("compile.log");
    for (const auto& code : codes) {
      SCOPED_TRACE(code.cell);
      const CodeSample s = codeSample(code.cell);
      const std::string withCode =
          par + "gevMissingValue = " + code.par + "\n";
      const std::string refusal =
          std::string("Missing value used in the computation of utility "
                      "function for B_D: D2 is the missing value ") +
          code.said +
          " in the utility of alternative 2 (observation 3 in file [m.dat] "
          "at line 4)";
      const generatedruns::Case refused{"m", codeModel, s.text};
      const generatedruns::Case excluded{
          "m", codeModelWith(std::string("D2 == ") + code.cell), s.text};
      for (const bool estimator : {false, true}) {
        SCOPED_TRACE(estimator ? "estimator" : "kestrum");
        const std::filesystem::path runs =
            built / (std::string(code.par) + (estimator ? "" : "-kestrum"));
        const std::string command =
            estimator ? "../../estimator m m.dat > run.out 2>&1"
                      : generatedruns::kestrumCommand(refused);
        generatedruns::prepare(runs / "refused", refused, withCode);
        EXPECT_EQ(255, kestrumtest::runCommand(command));
        const std::string screen = kestrumtest::readFile("run.out");
        EXPECT_NE(std::string::npos, screen.find(refusal)) << screen;
        EXPECT_FALSE(kestrumtest::fileExists("m.rep"));

        generatedruns::prepare(runs / "excluded", excluded, withCode);
        ASSERT_EQ(0, kestrumtest::runCommand(command))
            << kestrumtest::readFile("run.out");
        expectMaximumOf(s.rows, names);
      }
    }
  }
  std::filesystem::current_path(top);
}

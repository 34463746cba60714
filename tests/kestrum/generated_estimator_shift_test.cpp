// A weighted mixed logit whose covariate Z, under a uniform random
// coefficient, lies at 1e9 beside a spread of 1 in every alternative:
// kestrum and the generated estimator at one and three threads give the
// figures and the log-likelihood of the same sample with Z's mean taken
// off, the shift changing no probability (the estimator's Hessian, by
// differences of gradients that summed terms of 5e8, had moved them).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "expectRelative.h"
#include "generatedEstimatorRuns.h"
#include "reportReader.h"
#include "testSupport.h"

namespace {

// Z_j = mean + z_j, z_j a multiple of 2^-20 (exact up to a mean of 2^33),
// with weights from 1/2 to 2.
std::string sample(double mean) {
  std::mt19937 gen(3);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::extreme_value_distribution<double> gumbel(0.0, 1.0);
  std::ostringstream out;
  out.precision(17);
  out << "CHOICE\tW\tT_1\tT_2\tT_3\tZ_1\tZ_2\tZ_3\n";
  for (int i = 0; i < 1500; ++i) {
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

const char* const model =
    "[ModelDescription]\n\"Z far from 0\"\n[Choice]\nCHOICE\n[Beta]\n"
    "ASC_2 0 -10 10 0\nB_T 0 -10 10 0\nB_Z 0 -10 10 0\nB_Z_S 0.1 -10 10 0\n"
    "[Utilities]\n"
    "1 A1 one B_T * T_1 + B_Z { B_Z_S } * Z_1\n"
    "2 A2 one ASC_2 * one + B_T * T_2 + B_Z { B_Z_S } * Z_2\n"
    "3 A3 one B_T * T_3 + B_Z { B_Z_S } * Z_3\n"
    "[Expressions]\none = 1\n[Weight]\nW\n[Draws]\n30\n[Model]\n$MNL\n";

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

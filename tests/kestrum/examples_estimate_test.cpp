// Every example of examples/ estimated by the console program, as the
// README tells a user to run it: the run ends on the optimiser's success
// text and every true value of the generating script lies within three
// standard errors of its estimate.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testSupport.h"

namespace {

struct Example {
  const char* name;
  // The success text of the optimiser that the example's parameters file
  // chooses.
  const char* diagnostic;
  // The values that generated the sample (make_samples.py and
  // make_logit_sample.py), by the names of the ".F12" file.
  std::map<std::string, double> truth;
};

// The rows of "<model>.F12" between "END" and "-1": index, name, "F",
// estimate, standard error.
std::map<std::string, std::pair<double, double> > estimates(
    const std::string& f12) {
  std::map<std::string, std::pair<double, double> > result;
  std::istringstream in(kestrumtest::readFile(f12));
  bool inTable = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "END") {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (line == "-1") break;
    std::istringstream row(line);
    std::string index, name, flag;
    double estimate = 0.0, stdErr = 0.0;
    if (row >> index >> name >> flag >> estimate >> stdErr) {
      result[name] = std::make_pair(estimate, stdErr);
    }
  }
  return result;
}

std::string diagnosticLine(const std::string& report) {
  std::istringstream in(kestrumtest::readFile(report));
  const std::string key = "Diagnostic: ";
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(key);
    if (at != std::string::npos) return line.substr(at + key.size());
  }
  return "";
}

void PrintTo(const Example& e, std::ostream* out) { *out << e.name; }

class ExampleEstimation : public ::testing::TestWithParam<Example> {};

TEST_P(ExampleEstimation, ConvergesNearTheTrueValues) {
  const Example& e = GetParam();
  const std::string source = std::string(KESTRUM_SOURCE_DIR) + "/examples/";
  for (const char* extension : {".mod", ".par", ".dat"}) {
    const std::string file = std::string(e.name) + extension;
    if (std::filesystem::exists(source + file)) {
      std::filesystem::copy_file(source + file, file);
    }
  }
  const std::string command = std::string("\"") + KESTRUM_PROGRAM + "\" " +
                              e.name + " " + e.name +
                              ".dat > out.txt 2> err.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << kestrumtest::readFile("out.txt");

  EXPECT_EQ(e.diagnostic, diagnosticLine(std::string(e.name) + ".rep"));
  const auto found = estimates(std::string(e.name) + ".F12");
  for (const auto& t : e.truth) {
    SCOPED_TRACE(t.first);
    const auto it = found.find(t.first);
    ASSERT_NE(found.end(), it);
    const double estimate = it->second.first;
    const double stdErr = it->second.second;
    EXPECT_GT(stdErr, 0.0);
    EXPECT_LT(std::fabs(estimate - t.second), 3.0 * stdErr)
        << "estimate " << estimate << ", standard error " << stdErr;
  }
  // No estimated parameter is left out of the table of true values.
  EXPECT_EQ(e.truth.size(), found.size());
}

const char* const trustRegion = "Convergence reached...";

// Times in minutes and costs in francs unless the model scales them.
const std::map<std::string, double> base = {{"ASC_TRAIN", -0.5},
                                            {"ASC_CAR", 0.3},
                                            {"B_TIME", -0.012},
                                            {"B_COST", -0.010}};

std::map<std::string, double> with(
    std::map<std::string, double> values,
    const std::map<std::string, double>& more) {
  for (const auto& m : more) values[m.first] = m.second;
  return values;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleEstimation,
    ::testing::Values(
        Example{"logit", trustRegion,
                {{"ASC_BUS", -0.5},
                 {"ASC_TRAIN", 0.3},
                 {"B_TIME", -0.04},
                 {"B_COST", -0.6}}},
        Example{"mnl", trustRegion,
                with(base, {{"B_TIME", -1.2}, {"B_COST", -1.0}})},
        Example{"nested", trustRegion, with(base, {{"PUBLIC", 2.0}})},
        Example{"crossnested", trustRegion,
                with(base, {{"PUBLIC", 2.0}, {"FAST", 1.5}})},
        Example{"networkgev", trustRegion, with(base, {{"PUBLIC", 1.6}})},
        Example{"mixed", trustRegion,
                with(base, {{"B_TIME", -0.02}, {"B_TIME_S", 0.015}})},
        Example{"panel", trustRegion,
                with(base, {{"B_TIME_S", 0.01}, {"Scale3", 0.8}})},
        Example{"latentclass", "Convergence reached",
                {{"ASC_TRAIN", -0.5},
                 {"ASC_CAR", 0.3},
                 {"B_COST", -0.010},
                 {"B_TIME_1", -0.002},
                 {"B_TIME_2", -0.03},
                 {"W1", 0.4},
                 {"W2", 0.6}}},
        Example{"boxcox", trustRegion,
                with(base, {{"B_TIME", -1.0}, {"B_COST", -1.0},
                            {"LAMBDA", 0.5}})}),
    [](const ::testing::TestParamInfo<Example>& info) {
      return std::string(info.param.name);
    });

// The number after "label" in the report, NAN when the report has no such
// line.
double reportFigure(const std::string& report, const std::string& label) {
  std::istringstream in(kestrumtest::readFile(report));
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(label);
    if (at != std::string::npos) {
      return std::atof(line.c_str() + at + label.size());
    }
  }
  return NAN;
}

// The guide's model of weak curvature (docs/model-file.md, "When a run
// takes hundreds of iterations"): with the default settings the trust
// region crawls; a tighter conjugate-gradient stop or the exact Hessian
// reach the same maximum in far fewer iterations.
TEST(GuideSlowModel, TighterStepsAndTheExactHessianReachTheSameMaximumSooner) {
  const std::string guide = std::string(KESTRUM_SOURCE_DIR) + "/tests/data/guide/";
  const std::string data = std::string(KESTRUM_SOURCE_DIR) + "/examples/nested.dat";
  struct Run {
    const char* folder;
    const char* parameters;  // the parameters file's text, none when empty
    double iterations = NAN;
    double logLikelihood = NAN;
  };
  std::vector<Run> runs = {
      {"default", ""},
      {"fraction", "from slow.par"},
      {"exact", "[BasicTrustRegion]\nBTRExactHessian = 1\n"}};
  for (Run& r : runs) {
    SCOPED_TRACE(r.folder);
    std::filesystem::create_directory(r.folder);
    const std::string at = std::string(r.folder) + "/";
    std::filesystem::copy_file(guide + "slow.mod", at + "slow.mod");
    if (std::string(r.parameters) == "from slow.par") {
      std::filesystem::copy_file(guide + "slow.par", at + "slow.par");
    } else if (*r.parameters != '\0') {
      kestrumtest::writeFile(at + "slow.par", r.parameters);
    }
    const std::string command = std::string("cd ") + r.folder + " && \"" +
                                KESTRUM_PROGRAM + "\" slow \"" + data +
                                "\" > out.txt 2>&1";
    ASSERT_EQ(0, std::system(command.c_str()))
        << kestrumtest::readFile(at + "out.txt");
    ASSERT_EQ(trustRegion, diagnosticLine(at + "slow.rep"));
    r.iterations = reportFigure(at + "slow.rep", "Iterations: ");
    r.logLikelihood = reportFigure(at + "slow.rep", "Final log-likelihood: ");
  }
  // The guide says some 300, 50 and 20 iterations.
  EXPECT_GT(runs[0].iterations, 150) << "defaults";
  EXPECT_LT(runs[1].iterations, 100) << "TSFractionGradientRequired = 0.01";
  EXPECT_LT(runs[2].iterations, 40) << "BTRExactHessian = 1";
  for (const Run& r : runs) {
    EXPECT_NEAR(runs[0].logLikelihood, r.logLikelihood, 1e-3) << r.folder;
  }
}

// The value of the coefficient `name` in the [Beta] section of a model
// file, NAN when it has no such line.
double startValue(const std::string& model, const std::string& name) {
  std::istringstream in(kestrumtest::readFile(model));
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    std::string first;
    double value = NAN;
    if (row >> first && first == name && row >> value) return value;
  }
  return NAN;
}

// A run from its own .res: examples/latentclass estimated by DONLP2, then
// its .res copied over a model file and estimated again by each
// constrained optimiser with the same settings (the log-likelihoods with
// ten decimals). The .res writes the class probabilities in single
// precision, whose values miss W1 + W2 = 1 by its rounding: the rerun
// starts from the nearest point that meets it, at the log-likelihood where
// the first run ended, and DONLP2 and CFSQP end there; SolvOpt, which
// meets a constraint to its own tolerance, 3e-5 from it.
TEST(RunFromItsResult, EachConstrainedOptimiserEndsAtTheSameMaximum) {
  const std::string source = std::string(KESTRUM_SOURCE_DIR) + "/examples/";
  std::string par = kestrumtest::readFile(source + "latentclass.par");
  const std::string digits = "gevDecimalDigitsStats = 3";
  ASSERT_NE(std::string::npos, par.find(digits));
  par.replace(par.find(digits), digits.size(), "gevDecimalDigitsStats = 10");
  std::filesystem::create_directory("first");
  for (const char* extension : {".mod", ".dat"}) {
    std::filesystem::copy_file(source + "latentclass" + extension,
                               std::string("first/latentclass") + extension);
  }
  kestrumtest::writeFile("first/latentclass.par", par);
  const std::string program = std::string("\"") + KESTRUM_PROGRAM + "\" ";
  ASSERT_EQ(0, std::system(("cd first && " + program +
                            "latentclass latentclass.dat > out.txt 2>&1")
                               .c_str()))
      << kestrumtest::readFile("first/out.txt");
  const double first =
      reportFigure("first/latentclass.rep", "Final log-likelihood: ");
  ASSERT_TRUE(std::isfinite(first));
  const float w1 = static_cast<float>(startValue("first/latentclass.res", "W1"));
  const float w2 = static_cast<float>(startValue("first/latentclass.res", "W2"));
  // What makes this run one to test: the start misses the equality by
  // more than 1.49e-8, the absolute tolerance the check after DONLP2 had.
  ASSERT_GT(std::fabs(static_cast<double>(w1) + w2 - 1.0), 1.49e-8)
      << w1 << " + " << w2;
  for (const char* algo : {"DONLP2", "CFSQP", "SOLVOPT"}) {
    SCOPED_TRACE(algo);
    const std::string at = std::string("rerun") + algo + "/";
    std::filesystem::create_directory(at);
    std::filesystem::copy_file("first/latentclass.res", at + "rerun.mod");
    std::filesystem::copy_file(source + "latentclass.dat",
                               at + "latentclass.dat");
    std::string settings = par;
    const std::string choice = "gevAlgo = \"DONLP2\"";
    ASSERT_NE(std::string::npos, settings.find(choice));
    settings.replace(settings.find(choice), choice.size(),
                     std::string("gevAlgo = \"") + algo + "\"");
    kestrumtest::writeFile(at + "rerun.par", settings);
    ASSERT_EQ(0, std::system(("cd " + at + " && " + program +
                              "rerun latentclass.dat > out.txt 2>&1")
                                 .c_str()))
        << kestrumtest::readFile(at + "out.txt");
    EXPECT_NEAR(first, reportFigure(at + "rerun.rep", "Init log-likelihood: "),
                2e-6);
    EXPECT_NEAR(first, reportFigure(at + "rerun.rep", "Final log-likelihood: "),
                std::string(algo) == "SOLVOPT" ? 1e-4 : 2e-6);
    EXPECT_NE(std::string::npos,
              kestrumtest::readFile(at + "out.txt")
                  .find("The starting values miss the linear equality "
                        "1*W1 + 1*W2 = 1 by "));
  }
}

}  // namespace

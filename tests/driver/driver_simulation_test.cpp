// Simulations through the run driver, as the simulate program runs them:
// the models the enumeration cannot give and the files that each refusal
// leaves, the place of a row that fails, a test on a name that no
// alternative has, and the table of a latent-class logit against its
// probabilities computed by hand.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../simulation/enumeration_testHelpers.h"
#include "driver_testHelpers.h"
#include "qelKestrum.h"

using drivertest::DriverTest;

namespace {

const char* const quietPar = "[GEV]\ngevScreenPrintLevel = 1\n";

// The fixture's rows, as the probabilities read them: T1 T2 T3, whether C
// is available, the chosen alternative's index.
struct Row {
  double t[3];
  bool av3;
  unsigned long chosen;
};
const Row fixtureRows[] = {{{10, 12, 15}, true, 0},
                           {{20, 15, 10}, true, 1},
                           {{5, 8, 30}, true, 2},
                           {{30, 25, 20}, false, 1}};

// The latent-class logit: B_T is -0.1 in a class of share 0.3 and -0.5 in
// the other; each row's probabilities are the mixture of the two logits.
std::vector<std::vector<double> > latentClassProbabilities() {
  const double asc[3] = {0.5, -0.2, 0.0};
  const double classes[2][2] = {{-0.1, 0.3}, {-0.5, 0.7}};
  std::vector<std::vector<double> > table;
  for (const Row& r : fixtureRows) {
    std::vector<double> p(3, 0.0);
    for (const auto& c : classes) {
      double e[3], sum = 0.0;
      for (int a = 0; a < 3; ++a) {
        e[a] = (a < 2 || r.av3) ? std::exp(asc[a] + c[0] * r.t[a]) : 0.0;
        sum += e[a];
      }
      for (int a = 0; a < 3; ++a) p[a] += c[1] * e[a] / sum;
    }
    table.push_back(p);
  }
  return table;
}

// The files of the folder whose names begin with `model` and hold one of
// the extensions of a simulation's files (".enu", ".tex", ".gp", ".tmp").
std::vector<std::string> simulationFiles(const std::string& model) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, model.size(), model) != 0) continue;
    for (const char* ext : {".enu", ".tex", ".gp", ".tmp"}) {
      if (name.find(ext) != std::string::npos) {
        names.push_back(name);
        break;
      }
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

double number(const std::string& field) {
  char* end = NULL;
  const double v = std::strtod(field.c_str(), &end);
  EXPECT_EQ('\0', *end) << field;
  return v;
}

class SimulationTest : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
  // The run of the simulate program on the texts given; false when the
  // load failed.
  bool simulate(const std::string& name, const std::string& mod,
                const std::string& dat, const std::string& par) {
    qelKestrum k;
    writeAndLoad(k, name, mod, dat, par);
    if (err != NULL) return false;
    k.sampleEnumeration(NULL, 0, 0, err);
    return true;
  }
};

// A refusal before the enumeration leaves no file; a test on a name that
// no alternative has fails after it, and its enumeration stays.
TEST_F(SimulationTest, RefusalsLeaveTheirFilesAndTheTableAddsUpToOne) {
  using probatest::fixtureBetas;
  using probatest::fixtureData;
  using probatest::fixtureModel;
  const std::string ordinal =
      "[Choice]\nCHOICE\n\n[Beta]\nB_T -0.1 -10 10 0\nTAU_2 0 -10 10 0\n"
      "TAU_3 1 -10 10 0\n\n[Utilities]\n1 A ONE $NONE\n2 B ONE B_T * T2\n\n"
      "[OrdinalLogit]\n1 $NONE\n2 TAU_2\n3 TAU_3\n\n"
      "[ZhengFosgerau]\n$P{ A } 1 0 1 \"PA\"\n\n[Gnuplot]\nT2 5 30\n\n"
      "[Model]\n$OL\n";
  const std::string unknown = fixtureModel(
      fixtureBetas(), "[ZhengFosgerau]\n$E{ T1 } 1 0 100 \"T1\"\n"
                      "$P{ Bogus } 1 0 1 \"bogus\"\n");
  const std::string latentClass = fixtureModel(
      "ASC_A 0.5 -10 10 0\nASC_B -0.2 -10 10 0\nB_1 -0.1 -1 1 0\n"
      "B_2 -0.5 -1 1 0\nW1 0.3 0 1 0\nW2 0.7 0 1 0\n",
      "[Weight]\nW\n\n[DiscreteDistributions]\nB_T < B_1 ( W1 ) B_2 ( W2 ) >\n"
      "\n[LinearConstraints]\nW1 + W2 = 1.0\n");
  const struct {
    const char* name;
    std::string model;
    std::string data;
    bool refusedAtLoad;
    // The error's fragments and the files that the failed run leaves;
    // none when the simulation succeeds, and then the probabilities of
    // each row.
    std::vector<std::string> error;
    std::vector<std::string> left;
    std::vector<std::vector<double> > probabilities;
  } cases[] = {
      {"ord", ordinal, fixtureData(), false,
       {"Error: Kessim is not able to simulate an ordinal logit. Sorry. Its "
        "categories are not alternatives, so the sample enumeration cannot "
        "give the probability of each of them."},
       {},
       {}},
      {"miss", fixtureModel(fixtureBetas(), ""),
       drivertest::edited(fixtureData(), "1 3 5 8 30", "1 3 5 8 99999"), true,
       {"Missing value used", "T3 is the missing value 99999",
        "(observation 3 in file [miss.dat] at line 4)"},
       {},
       {}},
      {"unk", unknown, fixtureData(), false,
       {"The Zheng-Fosgerau test \"bogus\" of unk.mod is on the probability "
        "of Bogus, which is no alternative of [Utilities]: the alternatives "
        "are A (1), B (2), C (3). Correct the name in [ZhengFosgerau], or "
        "remove the test, to simulate the model"},
       {"unk.enu"},
       {}},
      {"lc", latentClass, fixtureData(), false, {}, {},
       latentClassProbabilities()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelKestrum::resetProcessState();
    const bool loaded = simulate(
        c.name, c.model, c.data,
        std::string(quietPar) + "gevGenerateGnuplotFile = 1\n");
    EXPECT_EQ(!c.refusedAtLoad, loaded);
    if (!c.error.empty()) {
      EXPECT_NE(nullptr, err);
      if (err == nullptr) continue;
      const std::string text = err->describe();
      for (const std::string& fragment : c.error) {
        EXPECT_NE(std::string::npos, text.find(fragment)) << text;
      }
      EXPECT_EQ(c.left, simulationFiles(c.name));
      EXPECT_EQ(-1, drivertest::firstLine(screen, "KESSIM Input file"));
      delete err;
      err = NULL;
      continue;
    }
    ASSERT_EQ(nullptr, err) << err->describe();
    const std::string enu = std::string(c.name) + ".enu";
    EXPECT_EQ(std::vector<std::string>{enu}, simulationFiles(c.name));
    const enutest::Lines lines = enutest::readFields(enu);
    // No utilities for a model with discrete parameters; the weights do
    // not enter the table.
    EXPECT_EQ(enutest::split("Choice_Id\tP_choice\tP_A\tResidual_A\tP_B\t"
                             "Residual_B\tP_C\tResidual_C\tTotal"),
              lines[0]);
    ASSERT_EQ(c.probabilities.size() + 1, lines.size());
    for (std::size_t o = 0; o < c.probabilities.size(); ++o) {
      const std::vector<std::string>& f = lines[o + 1];
      ASSERT_EQ(9u, f.size());
      const std::vector<double>& p = c.probabilities[o];
      const unsigned long chosen = fixtureRows[o].chosen;
      EXPECT_EQ(std::to_string(chosen + 1), f[0]);
      EXPECT_NEAR(p[chosen], number(f[1]), 1e-7) << o;
      for (std::size_t a = 0; a < 3; ++a) {
        EXPECT_NEAR(p[a], number(f[2 + 2 * a]), 1e-7) << o << " " << a;
        EXPECT_NEAR((a == chosen ? 1.0 : 0.0) - p[a], number(f[3 + 2 * a]),
                    1e-7);
      }
      EXPECT_NEAR(1.0, number(f[8]), 1e-7) << o;
    }
  }
}

// A simulation builds no optimiser: whatever gevAlgo says, unknown names
// included, it writes its table.
TEST_F(SimulationTest, AnyGevAlgoWritesTheTable) {
  using probatest::fixtureBetas;
  using probatest::fixtureData;
  using probatest::fixtureModel;
  for (const char* algo : {"kes", "", "cfsqp", "KESLS"}) {
    SCOPED_TRACE(algo);
    qelKestrum::resetProcessState();
    ASSERT_TRUE(simulate("algo", fixtureModel(fixtureBetas(), ""),
                         fixtureData(),
                         std::string(quietPar) + "gevAlgo = \"" + algo +
                             "\"\n"))
        << err->describe();
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_EQ(std::vector<std::string>{"algo.enu"}, simulationFiles("algo"));
    const enutest::Lines lines = enutest::readFields("algo.enu");
    EXPECT_EQ(1 + sizeof(fixtureRows) / sizeof(fixtureRows[0]), lines.size());
    EXPECT_EQ(-1, drivertest::firstLine(screen, "No algorithm specified"));
    std::filesystem::remove("algo.enu");
  }
}

// A Zheng-Fosgerau test on a name that no alternative has is kept by the
// model file: the estimation of the logit example with such a test runs to
// the log-likelihood of the example without it. Its simulation enumerates
// the sample, writes the whole enumeration file and then fails at the
// test, naming the test, the name and the alternatives, with no report of
// the tests and no file list.
TEST_F(SimulationTest, ATestOnNoAlternativeFailsASimulationAfterItsEnumeration) {
  const std::string logit = drivertest::example("logit.mod");
  const std::string withTest =
      logit + "\n[ZhengFosgerau]\n$P{ Plane } 1 0 1 \"Probability of plane\"\n";
  const std::string data = drivertest::example("logit.dat");
  double logLikelihood[2] = {0.0, 0.0};
  int k = 0;
  for (const std::string& mod : {logit, withTest}) {
    qelKestrum::resetProcessState();
    qelKestrum run;
    drivertest::estimate(run, k == 0 ? "plain" : "plane", mod, data, quietPar,
                         err);
    ASSERT_EQ(nullptr, err) << err->describe();
    logLikelihood[k++] = run.estimationResult.loglikelihood;
  }
  EXPECT_EQ(logLikelihood[0], logLikelihood[1]);
  EXPECT_NEAR(-2571.117, logLikelihood[1], 5e-4);

  qelKestrum::resetProcessState();
  screen.lines.clear();
  ASSERT_TRUE(simulate("planesim", withTest, data, quietPar));
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: The Zheng-Fosgerau test \"Probability of plane\" of "
            "planesim.mod is on the probability of Plane, which is no "
            "alternative of [Utilities]: the alternatives are Car (1), Bus "
            "(2), Train (3). Correct the name in [ZhengFosgerau], or remove "
            "the test, to simulate the model",
            err->describe());
  delete err;
  err = NULL;
  EXPECT_EQ(std::vector<std::string>{"planesim.enu"},
            simulationFiles("planesim"));
  // Complete: a header and one line per row of the data, of which the
  // example excludes none.
  const std::size_t dataLines =
      std::count(data.begin(), data.end(), '\n');
  EXPECT_EQ(dataLines, enutest::readFields("planesim.enu").size());
  EXPECT_EQ(-1, drivertest::firstLine(screen, "KESSIM Input file"));
}

}  // namespace

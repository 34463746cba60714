// The gnuplot script of a simulation run: its lines, gnuplot's own reading
// of it (when gnuplot is installed), its probabilities against the
// enumeration's, and the names and texts that could run commands.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "enumeration_testHelpers.h"
#include "qelModelSpec.h"

namespace {

using enutest::EnumerationFixture;

bool gnuplotInstalled() {
  return std::system("command -v gnuplot >/dev/null 2>&1") == 0;
}

std::vector<std::string> lines(const std::string& file) {
  std::istringstream in(kestrumtest::readFile(file));
  std::vector<std::string> all;
  std::string line;
  while (std::getline(in, line)) all.push_back(line);
  return all;
}

bool hasLine(const std::vector<std::string>& all, const std::string& l) {
  for (const std::string& a : all) {
    if (a == l) return true;
  }
  return false;
}

// Standard output of a shell command.
std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == NULL) return output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != NULL) output += buffer;
  pclose(pipe);
  return output;
}

// Bus (2), Car (1) and Train (3), all available, over TIME, TCAR, TTRAIN.
std::string data() {
  return "ONE CHOICE TIME TCAR TTRAIN\n"
         "1 2 30 20 25\n"
         "1 1 10 40 15\n"
         "1 3 50 35 5\n";
}

std::string model(const std::string& type, const std::string& extra) {
  return "[Choice]\nCHOICE\n\n[Beta]\n"
         "ASC_BUS 0.3 -10 10 0\nASC_TRAIN -0.4 -10 10 0\n"
         "B_TIME -0.05 -10 10 0\n\n"
         "[Utilities]\n"
         "2 Bus ONE ASC_BUS * ONE + B_TIME * TIME\n"
         "1 Car ONE B_TIME * TCAR\n"
         "3 Train ONE ASC_TRAIN * ONE + B_TIME * TTRAIN\n\n"
         "[Gnuplot]\nTIME 0 100\n\n" +
         extra + "\n[Model]\n" + type + "\n";
}

class GnuplotScript : public EnumerationFixture {
 protected:
  std::string write(const std::string& file = "model.gp") {
    qelError* e = NULL;
    qelModelSpec::the()->writeGnuplotFile(file, e);
    std::string text = e ? e->describe() : "";
    delete e;
    return text;
  }
};

TEST_F(GnuplotScript, MultinomialLogitLinesAndGnuplotReadsIt) {
  loadLogit(model("$MNL", ""), data());
  ASSERT_EQ("", write());
  const std::vector<std::string> all = lines("model.gp");
  for (const char* l :
       {"set xrange[0:100]", "TIME(x) = x", "TCAR(x) = 0.0",
        "sumexp(x)=exp(mu*U2(x))+exp(mu*U1(x))+exp(mu*U3(x))",
        "P2(x)=exp(mu*U2(x)) / sumexp(x)",
        "U2(x)=ASC_BUS * ONE(x) + B_TIME * TIME(x)", "set xlabel 'TIME'",
        "plot P2(x) title 'Bus', P1(x) title 'Car', P3(x) title 'Train'"}) {
    EXPECT_TRUE(hasLine(all, l)) << l;
  }
  ASSERT_FALSE(all.empty());
  EXPECT_EQ("pause -1 \"Press a key\"", all.back());
  if (!gnuplotInstalled()) GTEST_SKIP() << "gnuplot is not installed";
  const int status = std::system(
      "gnuplot -e \"set terminal dumb; set output '/dev/null'\" model.gp "
      "</dev/null 2>stderr.txt");
  EXPECT_EQ(0, status);
  std::string err = kestrumtest::readFile("stderr.txt");
  while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) {
    err.pop_back();
  }
  EXPECT_EQ("Press a key", err);
}

// An end of the range beyond single precision is an infinity, which the
// script leaves to gnuplot ("*"): gnuplot reads "inf" as an undefined
// variable.
TEST_F(GnuplotScript, AnInfiniteEndOfTheRangeIsLeftToGnuplot) {
  std::string text = model("$MNL", "");
  const std::string range = "[Gnuplot]\nTIME 0 100\n";
  text.replace(text.find(range), range.size(), "[Gnuplot]\nTIME -1e40 100\n");
  loadLogit(text, data());
  ASSERT_EQ("", write());
  EXPECT_TRUE(hasLine(lines("model.gp"), "set xrange[*:100]"));
  if (!gnuplotInstalled()) GTEST_SKIP() << "gnuplot is not installed";
  EXPECT_EQ(0, std::system("gnuplot -e \"set terminal dumb; set output "
                           "'/dev/null'\" model.gp </dev/null 2>/dev/null"));
}

// The probabilities P1, P2, P3 (Car, Bus, Train) that gnuplot computes
// from the script at x = TIME = 30, the other columns at the values of
// data row 1 (ONE 1, TCAR 20, TTRAIN 25); -1 where gnuplot printed none.
// The store holds the model file's values in single precision (0.35 is
// written 3.4999999e-01), so that they agree with the exact values of a
// hand calculation to about 1e-8.
std::vector<double> gnuplotAtRowOne(const std::string& script) {
  std::ofstream probe("probe.gp");
  for (const std::string& l : lines(script)) {
    if (l == "ONE(x) = 0.0") {
      probe << "ONE(x) = 1.0\n";
    } else if (l == "TCAR(x) = 0.0") {
      probe << "TCAR(x) = 20.0\n";
    } else if (l == "TTRAIN(x) = 0.0") {
      probe << "TTRAIN(x) = 25.0\n";
    } else if (l.compare(0, 5, "plot ") != 0 &&
               l.compare(0, 6, "pause ") != 0) {
      probe << l << "\n";
    }
  }
  probe << "set print '-'\n"
        << "print sprintf('%.15g %.15g %.15g', P1(30.0), P2(30.0), "
           "P3(30.0))\n";
  probe.close();
  std::istringstream printed(run("gnuplot probe.gp 2>/dev/null </dev/null"));
  std::vector<double> p(3, -1.0);
  printed >> p[0] >> p[1] >> p[2];
  return p;
}

// The script's probabilities at data row 1 against the enumeration's.
void expectScriptMatchesEnumeration(EnumerationFixture& f) {
  ASSERT_EQ("", f.HasFailure() ? "setup failed" : "");
  const std::vector<double> p = gnuplotAtRowOne("model.gp");
  const std::vector<std::vector<std::string> > enu =
      enutest::readFields("model.enu");
  ASSERT_GE(enu.size(), 2u);
  const char* names[] = {"P_Car", "P_Bus", "P_Train"};
  for (int k = 0; k < 3; ++k) {
    std::size_t c = 0;
    while (c < enu[0].size() && enu[0][c] != names[k]) ++c;
    ASSERT_LT(c, enu[0].size()) << names[k];
    EXPECT_NEAR(std::strtod(enu[1][c].c_str(), NULL), p[k], 1e-6)
        << names[k];
  }
}

// Car belongs to both nests of the network.
const char* const sharedNetwork =
    "[NetworkGEVNodes]\nN1 1.5 1 10 0\nN2 2.0 1 10 0\n"
    "[NetworkGEVLinks]\n__ROOT N1 1 0 1 1\n__ROOT N2 1 0 1 1\n"
    "N1 Bus 1 0 1 1\nN1 Car 0.4 0 1 0\nN2 Car 0.6 0 1 0\n"
    "N2 Train 1 0 1 1\n";

struct ModelCase {
  const char* name;
  const char* type;
  const char* sections;
};

class GnuplotProbabilities : public GnuplotScript,
                             public ::testing::WithParamInterface<ModelCase> {
};

TEST_P(GnuplotProbabilities, EqualTheEnumerationsOfOneRow) {
  if (!gnuplotInstalled()) GTEST_SKIP() << "gnuplot is not installed";
  const std::string sections = (*GetParam().sections == '\0')
                                   ? std::string(sharedNetwork)
                                   : std::string(GetParam().sections);
  loadLogit(model(GetParam().type, sections), data());
  ASSERT_EQ("", enumerate("model.enu"));
  ASSERT_EQ("", write());
  expectScriptMatchesEnumeration(*this);
}

const ModelCase modelCases[] = {
    {"Multinomial", "$MNL", "[Mu]\n0.8 0.1 2 1\n"},
    {"Nested", "$NL",
     "[Mu]\n0.9 0.1 2 1\n[NLNests]\nPRIVATE 1.5 1 10 0 1\n"
     "PUBLIC 2.0 1 10 0 2 3\n"},
    {"CrossNested", "$CNL",
     "[Mu]\n0.9 0.1 2 1\n[CNLNests]\nNestA 1.5 1 10 0\nNestB 2.0 1 10 0\n"
     "[CNLAlpha]\nBus NestA 1 0 1 1\nCar NestA 0.4 0 1 0\n"
     "Car NestB 0.6 0 1 0\nTrain NestB 1 0 1 1\n"},
    {"NetworkGev", "$NGEV",
     "[NetworkGEVNodes]\nN 1.5 1 10 0\n"
     "[NetworkGEVLinks]\n__ROOT N 1 0 1 1\n__ROOT Car 1 0 1 1\n"
     "N Bus 0.7 0 1 0\nN Train 1 0 1 1\n"},
    {"NetworkGevSharedNode", "$NGEV", ""},
};

INSTANTIATE_TEST_SUITE_P(
    Models, GnuplotProbabilities, ::testing::ValuesIn(modelCases),
    [](const ::testing::TestParamInfo<ModelCase>& i) {
      return std::string(i.param.name);
    });

// A two-level GEV model, closed form: G = sum_m r_m S_m^(mu/mu_m) with
// S_m = sum_i a_im y_i^mu_m, y_i = exp(U_i), so that
// P_i = sum_m r_m a_im y_i^mu_m S_m^(mu/mu_m - 1) / G. The logit is one
// nest with mu_m = mu; a nested logit has a_im = 1; a cross-nested logit
// a_im = alpha_im^(mu_m/mu); a network GEV the alphas of its links.
struct HandNest {
  double muM;
  double root;
  std::vector<std::pair<int, double> > members;  // alternative, a_im
};

std::vector<double> twoLevelGev(const std::vector<double>& u, double mu,
                                const std::vector<HandNest>& nests) {
  std::vector<double> p(u.size(), 0.0);
  double g = 0.0;
  for (const HandNest& n : nests) {
    double s = 0.0;
    for (const auto& m : n.members) {
      s += m.second * std::exp(n.muM * u[m.first]);
    }
    g += n.root * std::pow(s, mu / n.muM);
    for (const auto& m : n.members) {
      p[m.first] += n.root * m.second * std::exp(n.muM * u[m.first]) *
                    std::pow(s, mu / n.muM - 1.0);
    }
  }
  for (double& q : p) q /= g;
  return p;
}

// Bus (2), Car (1), Train (3) with a discrete time coefficient B_TIME of
// two mass points, and a coefficient B_TIME_TR whose name begins with the
// discrete one's: it must stay as it is.
std::string discreteModel(const std::string& type, const std::string& extra) {
  return "[Choice]\nCHOICE\n\n[Beta]\n"
         "ASC_BUS 0.3 -10 10 0\nASC_TRAIN -0.4 -10 10 0\n"
         "B_TIME_1 -0.02 -10 10 0\nB_TIME_2 -0.09 -10 10 0\n"
         "W1 0.35 0 1 0\nW2 0.65 0 1 0\nB_TIME_TR 0.2 -10 10 0\n\n"
         "[Utilities]\n"
         "2 Bus ONE ASC_BUS * ONE + B_TIME * TIME\n"
         "1 Car ONE B_TIME * TCAR\n"
         "3 Train ONE ASC_TRAIN * ONE + B_TIME * TTRAIN + B_TIME_TR * ONE\n\n"
         "[Gnuplot]\nTIME 0 100\n\n"
         "[DiscreteDistributions]\nB_TIME < B_TIME_1 ( W1 ) B_TIME_2 ( W2 ) >\n"
         "\n[LinearConstraints]\nW1 + W2 = 1\n\n" +
         extra + "\n[Model]\n" + type + "\n";
}

// Utilities of Car, Bus, Train (indices 0, 1, 2) at row 1, x = 30.
std::vector<double> discreteUtilities(double bTime) {
  return {bTime * 20.0, 0.3 + bTime * 30.0, -0.4 + bTime * 25.0 + 0.2};
}

struct MixtureCase {
  const char* name;
  const char* type;
  const char* sections;
  double mu;
  std::vector<HandNest> nests;  // members by index: Car 0, Bus 1, Train 2
};

class GnuplotMixture : public GnuplotScript,
                       public ::testing::WithParamInterface<MixtureCase> {};

// Each curve is sum_c W_c P_c(x), P_c the model's probability with the
// mass point of combination c in place of B_TIME.
TEST_P(GnuplotMixture, IsTheMixtureOverTheMassPoints) {
  const MixtureCase& c = GetParam();
  loadLogit(discreteModel(c.type, c.sections), data());
  ASSERT_EQ("", write());
  const std::string text = kestrumtest::readFile("model.gp");
  const std::vector<std::string> all = lines("model.gp");
  // The stored placeholder of B_TIME is never written as a value.
  EXPECT_EQ(std::string::npos, text.find("e+308")) << text;
  EXPECT_EQ(std::string::npos, text.find("\nB_TIME=")) << text;
  EXPECT_TRUE(hasLine(all, "# B_TIME is discrete: B_TIME_1 with probability "
                           "W1, B_TIME_2 with probability W2"));
  EXPECT_TRUE(hasLine(all, "P2(x)=W1 * P2_c1(x) + W2 * P2_c2(x)"));
  if (!gnuplotInstalled()) GTEST_SKIP() << "gnuplot is not installed";
  const std::vector<double> p1 = twoLevelGev(discreteUtilities(-0.02), c.mu,
                                             c.nests);
  const std::vector<double> p2 = twoLevelGev(discreteUtilities(-0.09), c.mu,
                                             c.nests);
  const std::vector<double> p = gnuplotAtRowOne("model.gp");
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(0.35 * p1[k] + 0.65 * p2[k], p[k], 1e-7) << k;
  }
}

const MixtureCase mixtureCases[] = {
    {"Multinomial", "$MNL", "[Mu]\n0.8 0.1 2 1\n", 0.8,
     {{0.8, 1.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}}}}},
    {"Nested", "$NL",
     "[Mu]\n0.9 0.1 2 1\n[NLNests]\nPRIVATE 1.5 1 10 0 1\n"
     "PUBLIC 2.0 1 10 0 2 3\n",
     0.9, {{1.5, 1.0, {{0, 1.0}}}, {2.0, 1.0, {{1, 1.0}, {2, 1.0}}}}},
    {"CrossNested", "$CNL",
     "[Mu]\n0.9 0.1 2 1\n[CNLNests]\nNestA 1.5 1 10 0\nNestB 2.0 1 10 0\n"
     "[CNLAlpha]\nBus NestA 1 0 1 1\nCar NestA 0.4 0 1 0\n"
     "Car NestB 0.6 0 1 0\nTrain NestB 1 0 1 1\n",
     0.9,
     {{1.5, 1.0, {{1, 1.0}, {0, std::pow(0.4, 1.5 / 0.9)}}},
      {2.0, 1.0, {{0, std::pow(0.6, 2.0 / 0.9)}, {2, 1.0}}}}},
    {"NetworkGev", "$NGEV",
     "[NetworkGEVNodes]\nN 1.5 1 10 0\n"
     "[NetworkGEVLinks]\n__ROOT N 0.8 0 1 0\n__ROOT Car 1 0 1 1\n"
     "N Bus 0.7 0 1 0\nN Train 1 0 1 1\n",
     1.0, {{1.5, 0.8, {{1, 0.7}, {2, 1.0}}}, {1.0, 1.0, {{0, 1.0}}}}},
};

INSTANTIATE_TEST_SUITE_P(
    Models, GnuplotMixture, ::testing::ValuesIn(mixtureCases),
    [](const ::testing::TestParamInfo<MixtureCase>& i) {
      return std::string(i.param.name);
    });

// Two discrete parameters: 2 x 3 combinations, the last one moving
// fastest, each weighing the product of its probabilities.
TEST_F(GnuplotScript, TwoDiscreteParametersMixEveryCombination) {
  std::string m = discreteModel("$MNL", "");
  m.replace(m.find("ASC_BUS 0.3 -10 10 0\n"), 21,
            "A1 0.1 -10 10 0\nA2 0.5 -10 10 0\nA3 -1 -10 10 0\n"
            "V1 0.2 0 1 0\nV2 0.3 0 1 0\nV3 0.5 0 1 0\n");
  m.replace(m.find("\n[LinearConstraints]"), 1,
            "ASC_BUS < A1 ( V1 ) A2 ( V2 ) A3 ( V3 ) >\n");
  loadLogit(m, data());
  ASSERT_EQ("", write());
  const std::vector<std::string> all = lines("model.gp");
  EXPECT_TRUE(hasLine(all, "# Combination 2: B_TIME = B_TIME_1, ASC_BUS = A2, "
                           "with probability W1 * V2"));
  EXPECT_TRUE(hasLine(all, "U2_c6(x)=A3 * ONE(x) + B_TIME_2 * TIME(x)"));
  EXPECT_TRUE(hasLine(all,
                      "P1(x)=W1 * V1 * P1_c1(x) + W1 * V2 * P1_c2(x) + "
                      "W1 * V3 * P1_c3(x) + W2 * V1 * P1_c4(x) + "
                      "W2 * V2 * P1_c5(x) + W2 * V3 * P1_c6(x)"));
  if (!gnuplotInstalled()) GTEST_SKIP() << "gnuplot is not installed";
  const double b[] = {-0.02, -0.09}, w[] = {0.35, 0.65};
  const double a[] = {0.1, 0.5, -1.0}, v[] = {0.2, 0.3, 0.5};
  std::vector<double> expected(3, 0.0);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      std::vector<double> u = discreteUtilities(b[i]);
      u[1] += a[j] - 0.3;
      const double denominator = std::exp(u[0]) + std::exp(u[1]) +
                                 std::exp(u[2]);
      for (int k = 0; k < 3; ++k) {
        expected[k] += w[i] * v[j] * std::exp(u[k]) / denominator;
      }
    }
  }
  const std::vector<double> p = gnuplotAtRowOne("model.gp");
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(expected[k], p[k], 1e-7) << k;
}

// A name of the model that is the name of a combination's function is
// refused as other clashes are.
TEST_F(GnuplotScript, ANameOfACombinationsFunctionIsRefused) {
  std::string m = discreteModel("$MNL", "");
  m.replace(m.find("B_TIME_TR"), 9, "sumexp_c2");
  m.replace(m.find("B_TIME_TR"), 9, "sumexp_c2");
  loadLogit(m, data());
  const std::string error = write("clash.gp");
  EXPECT_NE(std::string::npos, error.find("parameter \"sumexp_c2\"")) << error;
  EXPECT_FALSE(std::ifstream("clash.gp").good());
}

struct MeansCase {
  const char* name;
  // What replaces " + B_TIME * TIME\n" in Bus's utility, and the sections
  // added.
  const char* busTime;
  const char* sections;
  // The line of Bus's utility in the script.
  const char* busLine;
  // The mean of the time coefficient of Bus (B_TIME -0.05).
  double busMean;
};

class GnuplotMeans : public GnuplotScript,
                     public ::testing::WithParamInterface<MeansCase> {};

// The curves are the logit with each random coefficient at its mean: the
// terms with a draw (spread, covariance) are left out, the script and the
// screen say so once.
TEST_P(GnuplotMeans, AreTheLogitAtTheMeans) {
  const MeansCase& c = GetParam();
  std::string m = model("$MNL", std::string("[Draws]\n5\n") + c.sections);
  m.replace(m.find("B_TIME -0.05 -10 10 0\n"), 22,
            "B_TIME -0.05 -10 10 0\nB_TIME_S 0.04 -10 10 0\n"
            "ASC_TRAIN_S 0.5 -10 10 0\n");
  m.replace(m.find(" + B_TIME * TIME\n"), 17, c.busTime);
  m.replace(m.find("ASC_TRAIN * ONE"), 15, "ASC_TRAIN [ ASC_TRAIN_S ] * ONE");
  loadLogit(m, data());
  esttest::LogWatch log;
  ASSERT_EQ("", write());
  const std::vector<std::string> all = lines("model.gp");
  EXPECT_TRUE(hasLine(all, c.busLine)) << kestrumtest::readFile("model.gp");
  EXPECT_TRUE(hasLine(all, "U3(x)=ASC_TRAIN * ONE(x) + B_TIME * TTRAIN(x)"));
  EXPECT_TRUE(hasLine(all, "# The random coefficients are at their means: "
                           "the curves are the logit at the means, not the "
                           "mixed probabilities"));
  const std::string said = "plots the logit at the means of the random "
                           "coefficients, not the mixed probabilities";
  const std::string screen = log.text();
  ASSERT_NE(std::string::npos, screen.find(said)) << screen;
  EXPECT_EQ(std::string::npos, screen.find(said, screen.find(said) + 1));
  if (!gnuplotInstalled()) GTEST_SKIP() << "gnuplot is not installed";
  const std::vector<double> u = {-0.05 * 20.0, 0.3 + c.busMean * 30.0,
                                 -0.4 - 0.05 * 25.0};
  const double denominator = std::exp(u[0]) + std::exp(u[1]) + std::exp(u[2]);
  const std::vector<double> p = gnuplotAtRowOne("model.gp");
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(std::exp(u[k]) / denominator, p[k], 1e-7) << k;
  }
}

const MeansCase meansCases[] = {
    {"NormalWithCovariance", " + B_TIME [ B_TIME_S ] * TIME\n",
     "[ParameterCovariances]\nB_TIME_B_TIME_S ASC_TRAIN_ASC_TRAIN_S 0.01 -1 1 "
     "0\n",
     "U2(x)=ASC_BUS * ONE(x) + B_TIME * TIME(x)", -0.05},
    {"Uniform", " + B_TIME { B_TIME_S } * TIME\n", "",
     "U2(x)=ASC_BUS * ONE(x) + B_TIME * TIME(x)", -0.05},
    // Zero with probability 0.25, else normal: the mean is 0.75 B_TIME.
    {"MassAtZero", " + B_TIME [ B_TIME_S ] * TIME\n",
     "[MassAtZero]\nB_TIME_B_TIME_S 0.25\n",
     "U2(x)=ASC_BUS * ONE(x) + 7.5000000e-01 * B_TIME * TIME(x)",
     -0.05 * 0.75},
    // A random coefficient of a generalized utility is written as its
    // mean, with its mass at zero.
    {"GeneralizedUtility", "\n",
     "[GeneralizedUtilities]\n2 B_TIME [ B_TIME_S ] * TIME\n"
     "[MassAtZero]\nB_TIME_B_TIME_S 0.25\n",
     "U2(x)=ASC_BUS * ONE(x) +  (0.75 * B_TIME)  *  TIME(x)  ", -0.05 * 0.75},
};

INSTANTIATE_TEST_SUITE_P(
    Coefficients, GnuplotMeans, ::testing::ValuesIn(meansCases),
    [](const ::testing::TestParamInfo<MeansCase>& i) {
      return std::string(i.param.name);
    });

// A [Gnuplot] attribute that the script cannot vary leaves every curve
// flat: the screen says so and names the columns it can vary.
TEST_F(GnuplotScript, AnAttributeThatIsNoDataColumnIsWarned) {
  const struct {
    const char* attribute;
    const char* said;  // "" when nothing is said
  } cases[] = {
      {"TIME", ""},
      {"DISTANCE", "\"DISTANCE\" is not a column of the data"},
      {"HALF", "\"HALF\" is an expression of [Expressions]"},
  };
  for (const auto& c : cases) {
    std::string m = model("$MNL", "[Expressions]\nHALF = TIME / 2\n");
    m.replace(m.find("[Gnuplot]\nTIME"), 14,
              std::string("[Gnuplot]\n") + c.attribute);
    loadLogit(m, data());
    esttest::LogWatch log;
    ASSERT_EQ("", write()) << c.attribute;
    const std::string screen = log.text();
    if (*c.said == '\0') {
      EXPECT_EQ(std::string::npos, screen.find("[Gnuplot] attribute"))
          << screen;
    } else {
      EXPECT_NE(std::string::npos, screen.find(c.said)) << screen;
      EXPECT_NE(std::string::npos,
                screen.find("the script cannot vary it and every curve is "
                            "flat"))
          << screen;
      EXPECT_NE(std::string::npos,
                screen.find("the script can vary ONE, CHOICE, TIME, TCAR, "
                            "TTRAIN"))
          << screen;
    }
    TearDown();
    SetUp();
  }
}

TEST_F(GnuplotScript, AColumnThatWouldRunACommandIsLeftOut) {
  loadLogit(model("$MNL", ""), data());
  std::vector<qelString> headers = {"ONE", "CHOICE", "TIME", "TCAR",
                                    "TTRAIN", "`touch pwned`"};
  qelModelSpec::the()->setDataHeader(headers);
  esttest::LogWatch log;
  ASSERT_EQ("", write());
  EXPECT_TRUE(log.has("`touch pwned`"));
  EXPECT_EQ(std::string::npos, kestrumtest::readFile("model.gp").find("touch"));
  if (!gnuplotInstalled()) GTEST_SKIP() << "gnuplot is not installed";
  std::system("gnuplot -e \"set terminal dumb; set output '/dev/null'\" "
              "model.gp </dev/null >/dev/null 2>&1");
  EXPECT_FALSE(std::ifstream("pwned").good());
}

// Names with underscores are drawn as they stand, also on a terminal
// whose text is enhanced by default (the dumb terminal is not, unless
// asked): "TIME_1" is not TIME with a subscript 1.
TEST_F(GnuplotScript, LabelsWithUnderscoresAreDrawnLiterally) {
  std::string m = model("$MNL", "");
  m.replace(m.find("[Gnuplot]\nTIME 0 100"), 20, "[Gnuplot]\nTIME_1 0 100");
  m.replace(m.find("2 Bus "), 6, "2 Bus_2 ");
  std::string d = data();
  d.replace(d.find(" TIME "), 6, " TIME_1 ");
  m.replace(m.find("B_TIME * TIME\n"), 14, "B_TIME * TIME_1\n");
  loadLogit(m, d);
  ASSERT_EQ("", write());
  const std::vector<std::string> all = lines("model.gp");
  EXPECT_TRUE(hasLine(all, "set termoption noenhanced"));
  EXPECT_TRUE(hasLine(all, "set xlabel 'TIME_1'"));
  if (!gnuplotInstalled()) GTEST_SKIP() << "gnuplot is not installed";
  ASSERT_EQ(0, std::system("gnuplot -e \"set terminal dumb enhanced size 100,30; "
                           "set output 'plot.txt'\" model.gp </dev/null "
                           ">/dev/null 2>&1"));
  const std::string plot = kestrumtest::readFile("plot.txt");
  EXPECT_NE(std::string::npos, plot.find("TIME_1")) << plot;
  EXPECT_NE(std::string::npos, plot.find("Bus_2")) << plot;
}

TEST_F(GnuplotScript, TextsAreSingleQuotedWithTheirQuotesDoubled) {
  loadLogit(model("$MNL", ""), data());
  qelModelSpec::the()->setGnuplot("it's `touch pwned`", 0, 1);
  ASSERT_EQ("", write());
  EXPECT_TRUE(hasLine(lines("model.gp"), "set xlabel 'it''s `touch pwned`'"));
}

TEST_F(GnuplotScript, NamesThatAreNoGnuplotNamesStopTheScript) {
  const struct {
    const char* model;
    const char* error;
  } cases[] = {
      // A used attribute with a character gnuplot reads as an operator.
      {"", "attribute \"x-1\""},
      // A gnuplot built-in, and a name of the script itself.
      {"[Beta]\ntime 0 -1 1 1\n", "parameter \"time\""},
      {"[Expressions]\nU2 = TIME * 2\n", "expression \"U2\""},
  };
  for (const auto& c : cases) {
    std::string m = model("$MNL", "");
    if (std::string(c.model).compare(0, 6, "[Beta]") == 0) {
      m.replace(m.find("[Beta]\n"), 7, c.model);
    } else {
      m += c.model;
    }
    loadLogit(m, data());
    if (std::string(c.error).find("x-1") != std::string::npos) {
      std::vector<qelString> headers = {"ONE", "CHOICE", "TIME", "TCAR",
                                        "TTRAIN", "x-1"};
      qelModelSpec::the()->setDataHeader(headers);
      qelModelSpec::the()->setGnuplot("x-1", 0, 1);
    }
    const std::string error = write("refused.gp");
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    EXPECT_FALSE(std::ifstream("refused.gp").good()) << c.error;
    TearDown();
    SetUp();
  }
}

TEST_F(GnuplotScript, RealConstantsInExpressions) {
  loadLogit(model("$MNL", "[Expressions]\nHALF = ONE / 2\n"), data());
  ASSERT_EQ("", write());
  EXPECT_TRUE(hasLine(lines("model.gp"), "HALF(x)= ONE(x)   /  2.0 "));
}

TEST_F(GnuplotScript, ANodeSharedByTwoNestsIsWrittenOnce) {
  loadLogit(model("$NGEV", sharedNetwork), data());
  ASSERT_EQ("", write());
  int blocks = 0;
  for (const std::string& l : lines("model.gp")) {
    if (l == "# Node Car") ++blocks;
  }
  EXPECT_EQ(1, blocks);
}

TEST_F(GnuplotScript, NetworkNodeFunctionsOfTheWorkedExample) {
  loadLogit("[Choice]\nCHOICE\n\n[Beta]\nB_X 0.1 -10 10 0\n\n"
            "[Utilities]\n1 A ONE B_X * X\n2 B ONE B_X * Y\n\n"
            "[Gnuplot]\nX 0 1\n\n[NetworkGEVNodes]\nN 1.5 1 10 0\n\n"
            "[NetworkGEVLinks]\n__ROOT N 1 0 1 1\nN A 1 0 1 1\n"
            "N B 1 0 1 1\n\n[Model]\n$NGEV\n",
            "ONE CHOICE X Y\n1 1 1 2\n1 2 2 1\n");
  ASSERT_EQ("", write());
  const std::vector<std::string> expected = {
      "#", "# Node A", "#", "GA(x)=Y1(x)", "DGA1(x)=1.0", "DGA2(x)=0.0",
      "#", "# Node B", "#", "GB(x)=Y2(x)", "DGB1(x)=0.0", "DGB2(x)=1.0",
      "#", "# Node N", "#", "GN(x)=N_A*(GA(x)**N)+N_B*(GB(x)**N)",
      "DGN1(x)=N_A*N*(GA(x)**(N-1))*DGA1(x)+N_B*N*(GB(x)**(N-1))*DGB1(x)",
      "DGN2(x)=N_A*N*(GA(x)**(N-1))*DGA2(x)+N_B*N*(GB(x)**(N-1))*DGB2(x)",
      "#", "# Node __ROOT", "#", "G__ROOT(x)=__ROOT_N*(GN(x)**(mu/N))",
      "DG__ROOT1(x)=__ROOT_N*(mu/N)*(GN(x)**((mu/N)-1))*DGN1(x)",
      "DG__ROOT2(x)=__ROOT_N*(mu/N)*(GN(x)**((mu/N)-1))*DGN2(x)"};
  const std::vector<std::string> all = lines("model.gp");
  std::size_t start = 0;
  while (start < all.size() && all[start] != "# Node A") ++start;
  ASSERT_GT(start, 0u);
  ASSERT_LE(start - 1 + expected.size(), all.size());
  const std::vector<std::string> block(all.begin() + (start - 1),
                                       all.begin() + (start - 1) +
                                           expected.size());
  EXPECT_EQ(expected, block);
  // Writing the script again gives the network section again.
  ASSERT_EQ("", write("again.gp"));
  EXPECT_EQ(all.size(), lines("again.gp").size());
}

TEST_F(GnuplotScript, NodeFunctionNamesThatCoincideAreRefused) {
  // Node N1 with alternative 2 and node N with alternative 12 both give
  // DGN12.
  loadLogit("[Choice]\nCHOICE\n\n[Beta]\nB_X 0.1 -10 10 0\n\n"
            "[Utilities]\n2 A ONE B_X * X\n12 B ONE B_X * Y\n\n"
            "[Gnuplot]\nX 0 1\n\n[NetworkGEVNodes]\nN 1.5 1 10 0\n"
            "N1 1.5 1 10 0\n\n"
            "[NetworkGEVLinks]\n__ROOT N 1 0 1 1\n__ROOT N1 1 0 1 1\n"
            "N A 1 0 1 1\nN1 B 1 0 1 1\n\n[Model]\n$NGEV\n",
            "ONE CHOICE X Y\n1 2 1 2\n1 12 2 1\n");
  const std::string error = write("clash.gp");
  EXPECT_NE(std::string::npos, error.find("DGN12")) << error;
  EXPECT_FALSE(std::ifstream("clash.gp").good());
}

TEST_F(GnuplotScript, AScriptThatCannotBeOpenedIsAnError) {
  loadLogit(model("$MNL", ""), data());
  EXPECT_EQ("Error: Cannot open file no/such/dir/model.gp",
            write("no/such/dir/model.gp"));
  // A disk that is full: the script opens, its lines cannot be written.
  EXPECT_EQ("Error: Error while writing the file /dev/full",
            write("/dev/full"));
}

}  // namespace

// A shift common to every alternative changes no probability of a logit:
// a column whose mean lies far from 0 beside its spread in every
// alternative under one coefficient (a covariate of mean 1e9 beside a
// spread of 1) gives the figures of the same column without its mean, in
// the logit, the weighted logit, the mixed logit, a panel and a lognormal
// coefficient of a generalized utility (whose Hessians come from
// differences of the gradient, which summed terms of the mean's size); and
// a pair that the data determine only through some 80 spacings of the
// doubles near 1e6 gets the figures of the model rewritten without that
// cancellation, its members alone withheld.

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_scriptedOptimiser.h"
#include "driver_testHelpers.h"
#include "qelKestrum.h"

using drivertest::DriverTest;

namespace {

const char* const runPar =
    "[GEV]\ngevSignificantDigitsParameters = 9\n"
    "[BasicTrustRegion]\nBTRMaxIter = 1000\n";

// A logit sample of `rows` rows, 5 a person: times, costs and Z_j = mean +
// z_j, z_j a multiple of 2^-20 so that mean + z_j is exact up to a mean of
// 2^33; weights W from 1/2 to 2.
std::string shiftedSample(unsigned long rows, double mean) {
  std::mt19937 gen(7);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::extreme_value_distribution<double> gumbel(0.0, 1.0);
  std::ostringstream out;
  out << "ID\tCHOICE\tW\tT_1\tT_2\tT_3\tC_1\tC_2\tC_3\tZ_1\tZ_2\tZ_3\n";
  for (unsigned long i = 0; i < rows; ++i) {
    double t[3], c[3], z[3], u[3];
    for (int j = 0; j < 3; ++j) {
      t[j] = 20.0 + 100.0 * uniform(gen);
      c[j] = 0.5 + 4.5 * uniform(gen);
      z[j] = std::round(normal(gen) * 1048576.0) / 1048576.0;
      u[j] = -0.04 * t[j] - 0.6 * c[j] + 0.5 * z[j] + gumbel(gen);
    }
    u[1] -= 0.5;
    u[2] += 0.3;
    const int choice = (u[0] >= u[1] && u[0] >= u[2]) ? 1 : (u[1] >= u[2] ? 2 : 3);
    out << i / 5 + 1 << "\t" << choice << "\t"
        << drivertest::exactNumber(0.5 + 1.5 * uniform(gen));
    for (const double* column : {t, c}) {
      for (int j = 0; j < 3; ++j) out << "\t" << drivertest::exactNumber(column[j]);
    }
    for (int j = 0; j < 3; ++j) out << "\t" << drivertest::exactNumber(mean + z[j]);
    out << "\n";
  }
  return out.str();
}

// The model of each family: `term` is Z's term in each utility ("%" for
// the alternative), `extra` its other sections and coefficients.
struct Family {
  const char* name;
  const char* term;
  const char* betas;
  const char* sections;
  bool generalized;
  const char* type = "$MNL";
};

std::string familyModel(const Family& f) {
  std::string utilities = "[Utilities]\n";
  std::string generalized = "[GeneralizedUtilities]\n";
  const char* constants[] = {"", "ASC_2 * one + ", "ASC_3 * one + "};
  for (int j = 0; j < 3; ++j) {
    const std::string a = std::to_string(j + 1);
    std::string term = f.term;
    for (size_t at; (at = term.find('%')) != std::string::npos;) {
      term.replace(at, 1, a);
    }
    utilities += a + " A" + a + " one " + constants[j] + "B_T * T_" + a +
                 " + B_C * C_" + a + (f.generalized ? "" : " + " + term) +
                 "\n";
    generalized += a + " " + term + "\n";
  }
  return std::string("[ModelDescription]\n\"shifted Z\"\n[Choice]\nCHOICE\n") +
         "[Beta]\nASC_2 0 -10 10 0\nASC_3 0 -10 10 0\nB_T 0 -10 10 0\n"
         "B_C 0 -10 10 0\n" +
         f.betas + utilities + (f.generalized ? generalized : "") +
         "[Expressions]\none = 1\n" + f.sections + "[Model]\n" + f.type +
         "\n";
}

class SharedShift : public DriverTest {
 protected:
  void run(qelKestrum& k, const std::string& model, const std::string& data,
           const char* algorithm, const std::string& extra = "") {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    drivertest::estimate(k, "shift", model, data,
                         drivertest::withAlgorithm(runPar + extra, algorithm),
                         err);
  }
};

double robustStandardErrorOf(const qelKestrum& k, const std::string& name) {
  const unsigned long i = drivertest::indexOf(name);
  if (!k.estimationResult.robustVarCovar) return NAN;
  return std::sqrt(k.estimationResult.robustVarCovar->rowPtr[i][i]);
}

}  // namespace

// The sanitizer build takes 400 rows and 15 draws: the shift's rounding,
// eps times the mean in every term, is the same in each row.
TEST_F(SharedShift, AMeanCommonToEveryAlternativeMovesNoStandardError) {
  const unsigned long rows = kestrumtest::sizeFor(1000, 400);
  const std::string draws =
      "[Draws]\n" + std::to_string(kestrumtest::sizeFor(50, 15)) + "\n";
  const std::string panel = "[PanelData]\nID\nB_Z_B_Z_S\n" + draws;
  const Family families[] = {
      {"logit", "B_Z * Z_%", "B_Z 0 -10 10 0\n", "", false},
      {"weighted logit", "B_Z * Z_%", "B_Z 0 -10 10 0\n", "[Weight]\nW\n",
       false},
      {"mixed logit", "B_Z [ B_Z_S ] * Z_%",
       "B_Z 0 -10 10 0\nB_Z_S 0.1 -10 10 0\n", draws.c_str(), false},
      {"panel", "B_Z [ B_Z_S ] * Z_%", "B_Z 0 -10 10 0\nB_Z_S 0.1 -10 10 0\n",
       panel.c_str(), false},
      {"lognormal", "exp( B_Z [ B_Z_S ] ) * Z_%",
       "B_Z -0.7 -10 10 0\nB_Z_S 0.1 -10 10 0\n", draws.c_str(), true},
      // A GEV model's generating function is homogeneous: the shift
      // cancels in its probabilities too.
      {"nested logit", "B_Z * Z_%", "B_Z 0 -10 10 0\n",
       "[Mu]\n1 0.001 1 1\n[NLNests]\nN12 2 1 10 1 1 2\nN3 1 1 10 1 3\n",
       false, "$NL"}};
  const std::vector<std::string> names = {"ASC_2", "ASC_3", "B_T", "B_C",
                                          "B_Z"};
  for (const Family& f : families) {
    SCOPED_TRACE(f.name);
    const std::string model = familyModel(f);
    std::vector<double> classical, robust;
    double without = 0.0;
    {
      qelKestrum k;
      run(k, model, shiftedSample(rows, 0.0), "CFSQP");
      ASSERT_EQ(nullptr, err) << err->describe();
      without = k.estimationResult.loglikelihood;
      for (const std::string& n : names) {
        classical.push_back(drivertest::standardErrorOf(k, n));
        robust.push_back(robustStandardErrorOf(k, n));
      }
    }
    for (const double mean : {1e6, 1e9}) {
      SCOPED_TRACE(mean);
      qelKestrum k;
      run(k, model, shiftedSample(rows, mean), "CFSQP");
      ASSERT_EQ(nullptr, err) << err->describe();
      EXPECT_FALSE(k.estimationResult.isNotMaximum);
      EXPECT_NEAR(without, k.estimationResult.loglikelihood, 1e-6);
      for (std::size_t n = 0; n < names.size(); ++n) {
        EXPECT_NEAR(classical[n], drivertest::standardErrorOf(k, names[n]),
                    1e-5 * classical[n])
            << names[n];
        EXPECT_NEAR(robust[n], robustStandardErrorOf(k, names[n]),
                    1e-5 * robust[n])
            << names[n];
      }
    }
  }
}

// A column common to every alternative under one coefficient (a person's
// covariate), of mean 1e9: no probability depends on B_ZC. Its utilities'
// terms of 1e12 at B_ZC = 1000 once carried a rounding that raised a
// weighted log-likelihood 0.21 above the maximum, and KES held B_ZC at that
// bound with a standard error of 0. Shifted with the other columns, it is
// not identified under every optimiser, at the maximum of the model
// without it, whose figures the others get.
TEST_F(SharedShift, AColumnCommonToEveryAlternativeFarFromZeroIsNotIdentified) {
  const Family families[] = {
      {"logit", "B_Z * Z_%", "B_Z 0 -10 10 0\n", "", false},
      {"weighted logit", "B_Z * Z_%", "B_Z 0 -10 10 0\n", "[Weight]\nW\n",
       false}};
  const std::vector<std::string> names = {"ASC_2", "ASC_3", "B_T", "B_C",
                                          "B_Z"};
  const std::string data = shiftedSample(1000, 1e9);
  for (const Family& f : families) {
    SCOPED_TRACE(f.name);
    std::vector<double> classical;
    double without = 0.0;
    {
      qelKestrum k;
      run(k, familyModel(f), data, "CFSQP");
      ASSERT_EQ(nullptr, err) << err->describe();
      without = k.estimationResult.loglikelihood;
      for (const std::string& n : names) {
        classical.push_back(drivertest::standardErrorOf(k, n));
      }
    }
    // ZC, a column of its own: Z_1 read again.
    const std::string betas = std::string(f.betas) + "B_ZC 0 -1000 1000 0\n";
    const std::string sections = std::string("ZC = Z_1 * 1\n") + f.sections;
    const Family common = {f.name, "B_Z * Z_% + B_ZC * ZC", betas.c_str(),
                           sections.c_str(), false};
    // Under the missing-value code 0 too, which the column's smallest
    // value would become shifted by it.
    for (const char* code : {"99999.0", "0.0"}) {
      SCOPED_TRACE(code);
      const std::string extra =
          std::string("[GEV]\ngevMissingValue = ") + code + "\n";
      for (const char* algorithm : {"KES", "CFSQP"}) {
        SCOPED_TRACE(algorithm);
        qelKestrum k;
        run(k, familyModel(common), data, algorithm, extra);
        ASSERT_EQ(nullptr, err) << err->describe();
        const qelEstimationResult& r = k.estimationResult;
        EXPECT_FALSE(r.isNotMaximum);
        // To the optimisers' stops, far below the rise of 0.21.
        EXPECT_NEAR(without, r.loglikelihood, 1e-5);
        EXPECT_EQ(std::vector<unsigned long>{drivertest::indexOf("B_ZC")},
                  r.notIdentified);
        EXPECT_LE(1, screen.count("For example, fix B_ZC."));
        EXPECT_EQ(0, screen.count("held at its bound"));
        for (std::size_t n = 0; n < names.size(); ++n) {
          EXPECT_NEAR(classical[n], drivertest::standardErrorOf(k, names[n]),
                      1e-5 * classical[n])
              << names[n];
        }
      }
      // Fixed at its bound, where the values carried the rounding of 1e12.
      const std::string held =
          std::string(f.betas) + "B_ZC 1000 -1000 1000 1\n";
      const Family fixed = {f.name, "B_Z * Z_% + B_ZC * ZC", held.c_str(),
                            sections.c_str(), false};
      qelKestrum k;
      run(k, familyModel(fixed), data, "CFSQP", extra);
      ASSERT_EQ(nullptr, err) << err->describe();
      EXPECT_NEAR(without, k.estimationResult.loglikelihood, 1e-5);
    }
  }
}

// bench/cases/common-columns/pair-through-square.mod on examples/mnl.dat:
// B_A * TT / 100 + B_B * (TT / 100 + 1e6 + 2^-40 CO^2), where the data
// determine the pair through the square's few spacings of the doubles near
// 1e6, and its rewriting on the same doubles, (B_A + B_B) TT / 100 + B_B D,
// D = (PB - 1e6) - TT / 100, which the optimisers fit without that
// cancellation.
std::string pairThroughSquare(bool rewritten) {
  std::string model =
      "[ModelDescription]\n\"pair through a square\"\n[Choice]\nCHOICE\n"
      "[Beta]\nASC_TRAIN 0 -10 10 0\nASC_SM 0 -10 10 1\nASC_CAR 0 -10 10 0\n"
      "B_COST 0 -10 10 0\nB_A 0 -1e30 1e30 0\nB_B 0 -1e30 1e30 0\n"
      "[Utilities]\n";
  std::string expressions = "[Expressions]\none = 1\n";
  const char* names[] = {"TRAIN", "SM", "CAR"};
  for (int j = 0; j < 3; ++j) {
    const std::string n = names[j];
    model += std::to_string(j + 1) + " " + n + " " + n + "_AV ASC_" + n +
             " * one + B_COST * " + n + "_CO100 + B_A * " + n + "_TT100 + B_B * " +
             n + (rewritten ? "_D" : "_PB") + "\n";
    expressions += n + "_CO100 = " + n + "_CO / 100\n" + n + "_TT100 = " + n +
                   "_TT / 100\n" + n + "_PB = " + n +
                   "_TT / 100 + 1000000 + 9.094947017729282e-13 * " + n +
                   "_CO * " + n + "_CO\n" + n + "_D = ( " + n +
                   "_PB - 1000000 ) - " + n + "_TT100\n";
  }
  // Rewritten, B_A stands for the sum of the two.
  return model + expressions +
         "[Exclude]\n( PURPOSE != 1 ) * ( PURPOSE != 3 )\n[Model]\n$MNL\n";
}

// Under gevVarCovarFromBHHH too: the others' BHHH figures are those of the
// rewriting, not those of a model without both members of the pair (which
// gave ASC_CAR 0.0707 where the rewriting gives 0.0883).
TEST_F(SharedShift, APairThroughASquareGetsTheRewritingsFigures) {
  const std::string data = drivertest::example("mnl.dat");
  const std::vector<std::string> others = {"ASC_TRAIN", "ASC_CAR", "B_COST"};
  for (const char* bhhh : {"0", "1"}) {
    SCOPED_TRACE(std::string("gevVarCovarFromBHHH = ") + bhhh);
    const std::string extra =
        std::string("[GEV]\ngevVarCovarFromBHHH = ") + bhhh + "\n";
    double maximum = 0.0;
    std::vector<double> classical, robust;
    {
      qelKestrum k;
      run(k, pairThroughSquare(true), data, "CFSQP", extra);
      ASSERT_EQ(nullptr, err) << err->describe();
      ASSERT_FALSE(k.estimationResult.isNotMaximum);
      maximum = k.estimationResult.loglikelihood;
      for (const std::string& n : others) {
        classical.push_back(drivertest::standardErrorOf(k, n));
        robust.push_back(robustStandardErrorOf(k, n));
      }
    }
    for (const char* algorithm : {"KES", "CFSQP", "SOLVOPT"}) {
      SCOPED_TRACE(algorithm);
      qelKestrum k;
      run(k, pairThroughSquare(false), data, algorithm, extra);
      ASSERT_EQ(nullptr, err) << err->describe();
      EXPECT_NEAR(maximum, k.estimationResult.loglikelihood, 1e-6);
      EXPECT_FALSE(
          k.estimationResult.hasStandardError(drivertest::indexOf("B_A")));
      EXPECT_FALSE(
          k.estimationResult.hasStandardError(drivertest::indexOf("B_B")));
      EXPECT_EQ(0, screen.count("not identified"));
      EXPECT_LE(1, screen.count("cannot hold"));
      for (std::size_t n = 0; n < others.size(); ++n) {
        EXPECT_NEAR(classical[n], drivertest::standardErrorOf(k, others[n]),
                    1e-3 * classical[n])
            << others[n];
        EXPECT_NEAR(robust[n], robustStandardErrorOf(k, others[n]),
                    1e-3 * robust[n])
            << others[n];
      }
      drivertest::expectAWordForEveryWithheldFigure(k, screen);
    }
  }
}

// A column X near 1e9 in every alternative and its copy Y = X (1 + 5 eps
// z), which differs from it by the doubles' rounding there; a cost C under
// a random coefficient (mixed logit), whose Hessian comes from differences
// of the gradient. The data tell the pair's difference only through those
// spacings: the scores leave it within their rounding, as an invariance,
// and the log-likelihood's values along it, the others re-estimated, rise
// toward a maximum far along it.
std::string nearCopySample(unsigned long rows) {
  std::mt19937 gen(11);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 2.0);
  std::extreme_value_distribution<double> gumbel(0.0, 1.0);
  const double eps = std::numeric_limits<double>::epsilon();
  const double constants[3] = {0.0, 0.3, -0.2};
  std::ostringstream out;
  out << "ID\tCHOICE\tAV\tX_1\tX_2\tX_3\tY_1\tY_2\tY_3\tC_1\tC_2\tC_3\n";
  for (unsigned long i = 0; i < rows; ++i) {
    double x[3], y[3], c[3], u[3];
    for (int j = 0; j < 3; ++j) {
      const double d = normal(gen);
      x[j] = 1e6 + d;
      y[j] = x[j] * (1.0 + 5.0 * eps * normal(gen));
      c[j] = uniform(gen);
      u[j] = constants[j] - 0.5 * d - c[j] + gumbel(gen);
    }
    const int choice =
        (u[0] >= u[1] && u[0] >= u[2]) ? 1 : (u[1] >= u[2] ? 2 : 3);
    out << i + 1 << "\t" << choice << "\t1";
    for (const double* column : {x, y}) {
      for (int j = 0; j < 3; ++j) {
        out << "\t" << drivertest::exactNumber(column[j] * 1000.0);
      }
    }
    for (int j = 0; j < 3; ++j) out << "\t" << drivertest::exactNumber(c[j]);
    out << "\n";
  }
  return out.str();
}

std::string nearCopyModel(const char* b2Status) {
  const std::string draws =
      std::to_string(kestrumtest::sizeFor(100, 20));
  return std::string(
             "[ModelDescription]\n\"near copy\"\n[Choice]\nCHOICE\n[Beta]\n"
             "ASC_2 0 -100 100 0\nASC_3 0 -100 100 0\nB1 0 -1e30 1e30 0\n"
             "B2 0 -1e30 1e30 ") +
         b2Status +
         "\nBC 0 -100 100 0\nBC_S 0.1 -10 10 0\n[Utilities]\n"
         "1 A1 AV B1 * X_1 + B2 * Y_1 + BC [ BC_S ] * C_1\n"
         "2 A2 AV ASC_2 * one + B1 * X_2 + B2 * Y_2 + BC [ BC_S ] * C_2\n"
         "3 A3 AV ASC_3 * one + B1 * X_3 + B2 * Y_3 + BC [ BC_S ] * C_3\n"
         "[Expressions]\none = 1\n[Draws]\n" + draws +
         "\n[Model]\n$MNL\n";
}

// At the maximum of the model with B2 held at 0, B2 freed: the point is
// not a maximum along the pair, by a rise no larger than the whole
// model's maximum gives (once, CFSQP stopped there and called the point a
// maximum, its figures "which the data determine nonetheless"). The
// sanitizer build takes 300 rows and 20 draws: the pair's spacings are
// those of every row, freeing B2 gains about 3, and the variance step's
// moves up the pair stop short of the maximum there too.
TEST_F(SharedShift, ANearCopysRiseOverTheScoresReachIsNotAMaximum) {
  const std::string data = nearCopySample(kestrumtest::sizeFor(1000, 300));
  const std::vector<std::string> names = {"ASC_2", "ASC_3", "B1",
                                          "B2",    "BC",    "BC_S"};
  trVector held(names.size(), 0.0);
  double atHeld = 0.0;
  {
    qelKestrum k;
    run(k, nearCopyModel("1"), data, "CFSQP");
    ASSERT_EQ(nullptr, err) << err->describe();
    atHeld = k.estimationResult.loglikelihood;
    for (std::size_t n = 0; n < names.size(); ++n) {
      if (names[n] != "B2") held[n] = drivertest::estimateOf(names[n]);
    }
  }
  double maximum = 0.0;
  {
    qelKestrum k;
    run(k, nearCopyModel("0"), data, "SOLVOPT");
    ASSERT_EQ(nullptr, err) << err->describe();
    maximum = k.estimationResult.loglikelihood;
  }
  ASSERT_GT(maximum - atHeld, 0.01);
  qelKestrum::resetProcessState();
  screen.lines.clear();
  qelKestrum k;
  writeAndLoad(k, "shift", nearCopyModel("0"), data,
               drivertest::withAlgorithm(runPar, "CFSQP"));
  ASSERT_EQ(nullptr, err) << err->describe();
  trVector end(names.size(), 0.0);
  for (std::size_t n = 0; n < names.size(); ++n) {
    end[drivertest::indexOf(names[n])] = held[n];
  }
  drivertest::estimateWithScriptedEnd(k, end, false, err);
  if (HasFatalFailure()) return;
  ASSERT_EQ(nullptr, err) << err->describe();
  // The variance step's moves may take the point up along the pair.
  const double reported = k.estimationResult.loglikelihood;
  EXPECT_GE(reported, atHeld - 1e-6);
  EXPECT_LE(reported, maximum + 1e-6);
  EXPECT_TRUE(k.estimationResult.isNotMaximum);
  EXPECT_GT(k.estimationResult.rise, 0.0);
  EXPECT_LE(k.estimationResult.rise, maximum - reported + 1e-6);
  EXPECT_EQ(1, screen.count("Not a maximum along the combination of B1 and "
                            "B2: the observations' scores leave that "
                            "combination within the rounding of their terms"));
}

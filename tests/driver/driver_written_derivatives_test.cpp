// Derivatives written in [Derivatives] that disagree with the
// log-likelihood: at the optimiser's end the run names the coefficient
// with both figures, on the screen and in the reports' diagnostic, and its
// standard errors and verdict are those of the log-likelihood itself. An
// ordinal logit whose derivative of B_INCOME is written twice too large
// ends at the maximum: its standard errors against a finite-difference
// Hessian and a BHHH matrix of the ordinal log-likelihood written here; the
// Box-Cox logit whose cost derivative is twice too large in one utility
// ends short of the maximum, which every run then says. Derivatives that
// agree give no word.

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver_scriptedOptimiser.h"
#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "testSupport.h"

using drivertest::DriverTest;
using drivertest::edited;
using drivertest::example;

namespace {

const char* const disagree =
    "The derivatives written in [Derivatives] disagree with the "
    "log-likelihood";

std::string guide(const std::string& name) {
  return kestrumtest::readFile(std::string(KESTRUM_SOURCE_DIR) +
                               "/tests/data/guide/" + name);
}

std::string parameters(const std::string& algo, int bhhh) {
  return "[GEV]\ngevScreenPrintLevel = 1\ngevAlgo = \"" + algo +
         "\"\ngevVarCovarFromBHHH = " + std::to_string(bhhh) + "\n";
}

// The weighted ordinal logit of tests/data/guide/rating.mod, its
// coefficients B_AGE, B_INCOME, B_INCOME_FEMALE and thresholds TAU_2 to
// TAU_4, in closed form: log-likelihood, and each row's weight and score.
struct Ordinal {
  struct Row {
    int k;
    double income, age, female, w;
  };
  std::vector<Row> rows;
  explicit Ordinal(const std::string& data) {
    std::istringstream in(data);
    std::string header;
    std::getline(in, header);
    double id;
    Row r;
    while (in >> id >> r.k >> r.income >> r.age >> r.female >> r.w) {
      rows.push_back(r);
    }
  }
  static double F(double z) { return 1.0 / (1.0 + std::exp(-z)); }
  // b: B_AGE, B_INCOME, B_INCOME_FEMALE, TAU_2, TAU_3, TAU_4.
  double logLikelihood(const std::vector<double>& b) const {
    double sum = 0.0;
    for (const Row& r : rows) sum += r.w * std::log(probability(r, b));
    return sum;
  }
  double probability(const Row& r, const std::vector<double>& b) const {
    const double eta =
        b[1] * r.income + b[0] * r.age / 10 + b[2] * r.income * r.female;
    const double up = r.k == 4 ? 1.0 : F(b[2 + r.k] - eta);
    const double low = r.k == 1 ? 0.0 : F(b[1 + r.k] - eta);
    return up - low;
  }
  // The row's score by central differences of its log-probability.
  std::vector<double> score(const Row& r, std::vector<double> b) const {
    std::vector<double> g(6);
    for (int i = 0; i < 6; ++i) {
      const double h = 1e-6, x = b[i];
      b[i] = x + h;
      const double up = std::log(probability(r, b));
      b[i] = x - h;
      g[i] = (up - std::log(probability(r, b))) / (2 * h);
      b[i] = x;
    }
    return g;
  }
};

// The inverse of a symmetric positive definite matrix, by Gauss-Jordan.
std::vector<std::vector<double> > inverse(std::vector<std::vector<double> > a) {
  const std::size_t n = a.size();
  std::vector<std::vector<double> > inv(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    const double p = a[c][c];
    for (std::size_t l = 0; l < n; ++l) {
      a[c][l] /= p;
      inv[c][l] /= p;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (std::size_t l = 0; l < n; ++l) {
        a[r][l] -= f * a[c][l];
        inv[r][l] -= f * inv[c][l];
      }
    }
  }
  return inv;
}

// examples/logit.mod with its costs, in units of 1e-4, in generalized
// utilities whose derivatives are written with their sign flipped.
std::string signSlip() {
  std::string model = example("logit.mod");
  std::string utilities = "[GeneralizedUtilities]\n";
  std::string derivatives = "[Derivatives]\n";
  std::string columns;
  for (const char* j : {"1", "2", "3"}) {
    model = edited(model, std::string(" + B_COST * COST_") + j, "");
    utilities += std::string(j) + " B_COST * CD_" + j + "\n";
    derivatives += std::string(j) + " B_COST - CD_" + j + "\n";
    columns += std::string("CD_") + j + " = COST_" + j + " * 10000\n";
  }
  return edited(model, "[Expressions]\none = 1\n",
                utilities + derivatives + "[Expressions]\none = 1\n" +
                    columns);
}

// What every advice after the optimiser's failure or stop says first, on
// signSlip() run as slip.mod, and where the other advice begins.
const char* const correction =
    "The derivatives written disagree with the log-likelihood, and the "
    "optimiser took its steps with them: correct the entries of "
    "[Derivatives] in slip.mod for B_COST (alternatives 1, 2 and 3), or "
    "remove them, before anything else.";
const char* const otherAdvice[] = {"Try ", "Start from other values",
                                   "try another optimiser", "raise "};

// The correction is in `words`, before any other advice.
void expectCorrectionFirst(const std::string& words) {
  const std::string::size_type at = words.find(correction);
  ASSERT_NE(std::string::npos, at) << words;
  for (const char* a : otherAdvice) {
    const std::string::size_type other = words.find(a);
    if (other != std::string::npos) {
      EXPECT_LT(at, other) << "\"" << a << "\" in " << words;
    }
  }
}

class WrittenDerivatives : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

// The kept ordinal case: B_INCOME's derivative written twice too large
// leaves the optimiser at the maximum and made its standard errors
// 0.026693 (Hessian) and 0.010834 (BHHH); the model gives 0.021622 and
// 0.021668, which the differences of its log-likelihood give here.
TEST_F(WrittenDerivatives, OrdinalLogitReadsItsOwnLogLikelihood) {
  const std::string data = guide("rating.dat");
  std::string model = edited(guide("rating.mod"), "B_INCOME * INCOME + ", "");
  model = edited(model, "[Expressions]",
                 "[GeneralizedUtilities]\n1 B_INCOME * INCOME\n\n"
                 "[Derivatives]\n1 B_INCOME 2 * INCOME\n\n[Expressions]");
  const Ordinal ordinal(data);
  const char* const names[] = {"B_AGE", "B_INCOME", "B_INCOME_FEMALE",
                               "TAU_2", "TAU_3", "TAU_4"};
  for (int bhhh : {0, 1}) {
    SCOPED_TRACE(bhhh ? "BHHH" : "Hessian");
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(k, "ordinal", model, data, parameters("KES", bhhh),
                         err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const int said = drivertest::firstLine(screen, disagree);
    ASSERT_NE(-1, said);
    EXPECT_NE(std::string::npos,
              screen.lines[said].find("along B_INCOME the observations' "
                                      "scores have a size"));
    EXPECT_NE(std::string::npos,
              screen.lines[said].find("for B_INCOME (alternative 1)"));
    EXPECT_NE(std::string::npos,
              k.estimationResult.reportedDiagnostic().find(disagree));
    EXPECT_FALSE(k.estimationResult.isNotMaximum);

    std::vector<double> b;
    for (const char* n : names) b.push_back(drivertest::estimateOf(n));
    std::vector<std::vector<double> > information(6, std::vector<double>(6));
    if (bhhh) {
      for (const Ordinal::Row& r : ordinal.rows) {
        const std::vector<double> g = ordinal.score(r, b);
        for (int i = 0; i < 6; ++i) {
          for (int j = 0; j < 6; ++j) information[i][j] += r.w * g[i] * g[j];
        }
      }
    } else {
      const double h = 1e-4;
      for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
          auto at = [&](double di, double dj) {
            std::vector<double> y = b;
            y[i] += di;
            y[j] += dj;
            return ordinal.logLikelihood(y);
          };
          information[i][j] =
              -(at(h, h) - at(h, -h) - at(-h, h) + at(-h, -h)) / (4 * h * h);
        }
      }
    }
    const std::vector<std::vector<double> > v = inverse(information);
    for (int i = 0; i < 6; ++i) {
      drivertest::expectFigure(k, names[i], std::sqrt(v[i][i]));
    }
    EXPECT_NEAR(bhhh ? 0.021668 : 0.021622,
                drivertest::standardErrorOf(k, "B_INCOME"), 2e-6);
  }
}

// The Box-Cox logit of examples/boxcox.mod with its cost terms in the
// generalized utilities and the derivative of alternative 1's written
// twice too large: the optimiser ends below the maximum, -2662.4464174,
// and every run says so, naming B_COST, whichever the matrix. (KES alone
// under the sanitizers: the end is CFSQP's as wrong, and the words the
// same.)
TEST_F(WrittenDerivatives, BoxCoxCostDerivativeTwiceTooLarge) {
  std::string model = example("boxcox.mod");
  for (const char* alt : {"TRAIN", "SM", "CAR"}) {
    const std::string term = std::string(" + B_COST * ") + alt + "_CO_100";
    model = edited(model, term, "");
    model = edited(model, std::string("( ") + alt + "_TT / 60 ) ^ LAMBDA - 1 ) / LAMBDA\n",
                   std::string("( ") + alt + "_TT / 60 ) ^ LAMBDA - 1 ) / LAMBDA" +
                       term + "\n");
  }
  model = edited(model, "[Expressions]",
                 "[Derivatives]\n1 B_COST 2 * TRAIN_CO_100\n"
                 "2 B_COST SM_CO_100\n3 B_COST CAR_CO_100\n\n[Expressions]");
  ASSERT_NE(std::string::npos, model.find("LAMBDA + B_COST * CAR_CO_100\n"));
  const std::string data = example("boxcox.dat");
  const std::vector<std::string> algorithms =
      kestrumtest::sizeFor(std::vector<std::string>{"KES", "CFSQP"},
                           std::vector<std::string>{"KES"});
  for (const std::string& algo : algorithms) {
    for (int bhhh : {0, 1}) {
      SCOPED_TRACE(algo + (bhhh ? " BHHH" : " Hessian"));
      qelKestrum::resetProcessState();
      screen.lines.clear();
      qelKestrum k;
      drivertest::estimate(k, "boxcox", model, data, parameters(algo, bhhh),
                           err);
      ASSERT_EQ(nullptr, err) << err->describe();
      const int said = drivertest::firstLine(screen, disagree);
      ASSERT_NE(-1, said);
      EXPECT_NE(std::string::npos,
                screen.lines[said].find(
                    "along B_COST the gradient of the log-likelihood is "));
      EXPECT_LT(k.estimationResult.loglikelihood, -2662.4464174 - 1e-3);
      EXPECT_TRUE(k.estimationResult.isNotMaximum);
      const std::string diagnostic = k.estimationResult.reportedDiagnostic();
      EXPECT_NE(std::string::npos, diagnostic.find("The point is not a maximum"));
      EXPECT_NE(std::string::npos, diagnostic.find(disagree));
    }
  }
}

// The derivatives of tests/data/guide/derivatives.mod are right: no word,
// and the run's figures are those of examples/boxcox.mod, which writes
// none.
TEST_F(WrittenDerivatives, RightDerivativesGiveNoWord) {
  const std::string data = example("boxcox.dat");
  qelKestrum written;
  drivertest::estimate(written, "derivatives", guide("derivatives.mod"), data,
                       parameters("KES", 0), err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_EQ(-1, drivertest::firstLine(screen, "disagree"));
  EXPECT_EQ(std::string::npos,
            written.estimationResult.reportedDiagnostic().find("disagree"));
  const double se = drivertest::standardErrorOf(written, "LAMBDA");
  qelKestrum::resetProcessState();
  qelKestrum own;
  drivertest::estimate(own, "boxcox", example("boxcox.mod"), data,
                       parameters("KES", 0), err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_NEAR(drivertest::standardErrorOf(own, "LAMBDA"), se, 1e-6 * se);
}

// The check of the derivatives at the start (gevCheckDerivatives): at the
// start of derivatives.mod, B_TIME = 0 makes the derivative with respect
// to LAMBDA 0 both ways, whose error is 0, not "-nan%".
TEST_F(WrittenDerivatives, StartCheckGivesAFigureWhereBothAreZero) {
  qelKestrum k;
  writeAndLoad(k, "check", guide("derivatives.mod"), example("boxcox.dat"),
               "[GEV]\ngevScreenPrintLevel = 1\ngevCheckDerivatives = 1\n");
  ASSERT_EQ(nullptr, err) << err->describe();
  ASSERT_EQ(qelTRUE, k.initLikelihoodFunction(err));
  k.defineBounds(err);
  k.computeLikelihoodOfTrivialModel(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  const int row = drivertest::firstLine(screen, "% LAMBDA");
  ASSERT_NE(-1, row);
  EXPECT_EQ(" +0.0000000e+00\t+0.0000000e+00\t+0.00e+00% LAMBDA\t",
            screen.lines[row]);
  for (const std::string& l : screen.lines) {
    EXPECT_EQ(std::string::npos, l.find("nan")) << l;
  }
}

// The sign of the cost's derivative flipped: every optimiser's failure or
// stop names the derivatives written before any other advice, DONLP2's
// failure, which is the run's error, in its words before its own advice
// ("Try another optimiser"), the others in the warning of a point that is
// not a maximum, the iteration limit's advice included.
TEST_F(WrittenDerivatives, AfterASlipTheAdviceNamesTheDerivativesFirst) {
  const struct {
    const char* algo;
    int bhhh;
    const char* extra;
    const char* advice;  // the advice that follows
  } all[] = {
      {"DONLP2", 0, "", "Try another optimiser"},
      {"DONLP2", 1, "", "Try another optimiser"},
      {"KES", 0, "", "Start from other values"},
      {"KES", 1, "[BasicTrustRegion]\nBTRMaxIter = 3\n", "raise BTRMaxIter"},
      {"BTRA", 0, "", "Start from other values"},
      {"CFSQP", 1, "", "Start from other values"},
      {"SOLVOPT", 0, "", "Start from other values"},
  };
  // Under the sanitizers DONLP2's two runs and KES's: the failure's words
  // and the not-a-maximum warning, the two kinds of place of the advice.
  const std::size_t count = kestrumtest::sanitizedBuild ? 3 : 7;
  const std::string data = example("logit.dat");
  for (std::size_t c = 0; c < count; ++c) {
    SCOPED_TRACE(std::string(all[c].algo) + (all[c].bhhh ? " BHHH" : ""));
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(k, "slip", signSlip(), data,
                         parameters(all[c].algo, all[c].bhhh) + all[c].extra,
                         err);
    ASSERT_NE(-1, drivertest::firstLine(screen, disagree));
    std::string words;
    if (std::string(all[c].algo) == "DONLP2") {
      ASSERT_NE(nullptr, err);
      words = err->describe();
      EXPECT_EQ(0u, words.find("Error: DONLP2 failed: Unsuccessful linesearch. "
                               "It stopped after "))
          << words;
      delete err;
      err = NULL;
    } else {
      ASSERT_EQ(nullptr, err) << err->describe();
      const int line = drivertest::firstLine(
          screen, "at a point that is not a maximum of the log-likelihood");
      ASSERT_NE(-1, line);
      words = screen.lines[line];
    }
    EXPECT_NE(std::string::npos, words.find(all[c].advice)) << words;
    expectCorrectionFirst(words);
  }
}

// A solver's failure that is the run's error takes the correction before
// the advice that closes its words, or after its words where they give
// none.
TEST_F(WrittenDerivatives, AFailureTakesTheCorrectionBeforeItsAdvice) {
  for (const std::string advice : {"Try again.", ""}) {
    SCOPED_TRACE(advice);
    qelKestrum::resetProcessState();
    qelKestrum k;
    writeAndLoad(k, "slip", signSlip(), example("logit.dat"),
                 parameters("DONLP2", 0));
    ASSERT_EQ(nullptr, err) << err->describe();
    drivertest::estimateWithScriptedEnd(k, trVector(4, 0.0), true, err, false,
                                        false, advice);
    ASSERT_NE(nullptr, err);
    EXPECT_EQ("Error: The scripted optimiser failed. " +
                  std::string(correction) +
                  (advice.empty() ? "" : " " + advice),
              err->describe());
    delete err;
    err = NULL;
  }
}

// A logit whose time enters every utility as B_TIME * exp( G * t ), t in
// hours, started at the saddle B_TIME = G = 0, with the derivatives of
// the time's terms written where `written`.
std::string exponentialTime(bool written) {
  std::string model =
      "[Choice]\nCHOICE\n[Beta]\n"
      "ASC_TRAIN 0 -10 10 0\nASC_SM 0 -10 10 1\nASC_CAR 0 -10 10 0\n"
      "B_TIME 0 -10 10 0\nB_COST 0 -10 10 0\nG 0 -5 5 0\n"
      "[Utilities]\n"
      "1 Train TRAIN_AV ASC_TRAIN * one + B_COST * TRAIN_CO_100\n"
      "2 SM SM_AV ASC_SM * one + B_COST * SM_CO_100\n"
      "3 Car CAR_AV ASC_CAR * one + B_COST * CAR_CO_100\n"
      "[GeneralizedUtilities]\n";
  std::string derivatives = "[Derivatives]\n";
  int j = 0;
  for (const char* t : {"TRAIN_TT", "SM_TT", "CAR_TT"}) {
    const std::string id = std::to_string(++j);
    const std::string e = std::string("exp( G * ") + t + " / 60 )";
    model += id + " B_TIME * " + e + "\n";
    derivatives += id + " B_TIME " + e + "\n" + id + " G B_TIME * " + t +
                   " / 60 * " + e + "\n";
  }
  return model + (written ? derivatives : "") +
         "[Expressions]\none = 1\nTRAIN_CO_100 = TRAIN_CO / 100\n"
         "SM_CO_100 = SM_CO / 100\nCAR_CO_100 = CAR_CO / 100\n"
         "[Model]\n$MNL\n";
}

// Right derivatives where the gradient is 0: a coefficient that enters
// every utility alike (B_Z, with its derivative 1), at the end of KES and
// CFSQP and at an iteration limit, and the saddle of an exponential time
// started at B_TIME = G = 0. No word of a disagreement, and at the
// optimiser's end the figures of the run that writes no [Derivatives].
TEST_F(WrittenDerivatives, RightDerivativesWhereTheGradientIsZeroGiveNoWord) {
  std::string common = signSlip();
  for (const char* j : {"1", "2", "3"}) {
    common = edited(common, std::string(" B_COST - CD_") + j,
                    std::string(" B_COST CD_") + j + "\n" + j + " B_Z 1");
    common = edited(common, std::string(" B_COST * CD_") + j + "\n",
                    std::string(" B_COST * CD_") + j + " + B_Z * one\n");
  }
  common = edited(common, "[Utilities]",
                  "B_Z 0 -10 10 0\n\n[Utilities]");
  // The same model without [Derivatives].
  std::string own = common.substr(0, common.find("[Derivatives]")) +
                    common.substr(common.find("[Expressions]"));
  const struct {
    const char* what;
    std::string model;
    std::string without;
    const char* data;
    const char* algo;
    const char* extra;
    bool compared;  // the path to the end is the run's without them
  } cases[] = {
      {"a column common to every utility", common, own, "logit.dat", "KES",
       "", true},
      {"the same under CFSQP", common, own, "logit.dat", "CFSQP", "", true},
      {"the same at an iteration limit", common, own, "logit.dat", "KES",
       "[BasicTrustRegion]\nBTRMaxIter = 2\n", false},
      {"at the saddle", exponentialTime(true), exponentialTime(false),
       "boxcox.dat", "KES", "", true},
      {"from the saddle under CFSQP", exponentialTime(true),
       exponentialTime(false), "boxcox.dat", "CFSQP", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    double figures[2][2];
    for (int w = 0; w < 2; ++w) {
      qelKestrum::resetProcessState();
      screen.lines.clear();
      qelKestrum k;
      drivertest::estimate(k, "right", w == 0 ? c.model : c.without,
                           example(c.data), parameters(c.algo, 0) + c.extra,
                           err);
      ASSERT_EQ(nullptr, err) << err->describe();
      EXPECT_EQ(-1, drivertest::firstLine(screen, "disagree"));
      figures[w][0] = k.estimationResult.loglikelihood;
      figures[w][1] = drivertest::standardErrorOf(k, "B_COST");
    }
    if (!c.compared) continue;
    EXPECT_NEAR(figures[1][0], figures[0][0], 1e-7);
    EXPECT_NEAR(figures[1][1], figures[0][1], 1e-6 * figures[1][1]);
  }
}

// Sums of 10,000 terms, in a named expression and in a generalized
// utility (with parameters in every term, or none in the sum): the
// log-likelihood and its gradient at a fixed point are the sums the test
// computes from the data, and `kestrum` reaches the estimates that the
// test's own Newton iterations give. A part of a generalized utility whose
// value the rows keep is left alone in the rows that do not read it, and
// serves the panel models too.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qelError.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "reportReader.h"
#include "testSupport.h"
#include "trFunction.h"

namespace {

// The number of terms of each sum. Under the sanitizers, where the
// estimation of the utility with parameters in every term takes most of a
// minute at 10,000 terms, the sums have 2,000: the same nodes, texts and
// passes (a sum is one node over the list of its terms, and its text is
// flat beyond 100 of them), in a fifth of the time. The Release build keeps 10,000 terms, where a
// recursion or a cost that grows faster than the sum would show.
const int kTerms = kestrumtest::sizeFor(10000, 2000);
// The number of times each of the 4 terms of a pattern comes in a sum.
const int kRepeats = kTerms / 4;
// Coefficients of the terms, exact in single precision.
const char* const kC1 = "0.00048828125";   // 2^-11
const char* const kC2 = "0.000244140625";  // 2^-12
const double c1 = std::ldexp(1.0, -11);
const double c2 = std::ldexp(1.0, -12);

// The binary logit of the data: alternative 1 has the utility `v1`, the
// other 0.
struct Row {
  int choice;
  double x;
};

// 150 rows from P(1) = 1 / (1 + exp(-(0.4 - 0.8 X))), X a multiple of
// 1/16 between -1.5 and 1.5 (exact in the data file).
std::vector<Row> rows() {
  std::mt19937 gen(1861);
  auto u = [&gen]() { return (gen() + 0.5) / 4294967296.0; };
  std::vector<Row> data;
  for (int n = 0; n < 150; ++n) {
    const double x = (static_cast<int>(u() * 49) - 24) / 16.0;
    const double p = 1.0 / (1.0 + std::exp(-(0.4 - 0.8 * x)));
    data.push_back(Row{u() < p ? 1 : 2, x});
  }
  return data;
}

std::string sample() {
  std::ostringstream out;
  out << "ONE CHOICE X\n";
  for (const Row& r : rows()) out << "1 " << r.choice << " " << r.x << "\n";
  return out.str();
}

// A sum of kTerms terms, term k being the k % 4 entry of `pattern`
// (its first character the sign, '+' or '-').
std::string chain(const std::vector<std::string>& pattern) {
  std::string text;
  for (int k = 0; k < kTerms; ++k) {
    const std::string& term = pattern[k % 4];
    text += (k == 0) ? term.substr(2) : term;
    text += " ";
  }
  return text;
}

const char* const kHead =
    "[Choice]\nCHOICE\n\n[Beta]\nA 0 -10 10 0\nB 0 -10 10 0\n\n";

// V1 = A * (R (c1 - c2)) + B * X * (R (c1 + c2)), R = kRepeats.
std::string generalizedModel() {
  return std::string(kHead) +
         "[Utilities]\n1 One ONE $NONE\n2 Two ONE $NONE\n\n"
         "[GeneralizedUtilities]\n1 " +
         chain({std::string("+ A * ") + kC1, std::string("+ B * X * ") + kC1,
                std::string("- A * ") + kC2,
                std::string("+ X * B * ") + kC2}) +
         "\n\n[Model]\n$MNL\n";
}
const double generalizedA = kRepeats * (c1 - c2);
const double generalizedB = kRepeats * (c1 + c2);

// Z = X * (R (2 c1 - c2)) + R c2, and V1 = A + B * Z.
std::string expressionModel() {
  return std::string(kHead) +
         "[Utilities]\n1 One ONE A * ONE + B * Z\n2 Two ONE $NONE\n\n"
         "[Expressions]\nZ = " +
         chain({std::string("+ X * ") + kC1, std::string("+ ONE * ") + kC2,
                std::string("- X * ") + kC2, std::string("+ X * ") + kC1}) +
         "\n\n[Model]\n$MNL\n";
}
const double zSlope = kRepeats * (2 * c1 - c2);
const double zIntercept = kRepeats * c2;

// The same utility with Z written inside the generalized utility, V1 =
// A + B * (...): the sum holds no parameter, and the rows keep its value.
std::string factoredModel() {
  return std::string(kHead) +
         "[Utilities]\n1 One ONE $NONE\n2 Two ONE $NONE\n\n"
         "[GeneralizedUtilities]\n1 A + B * ( " +
         chain({std::string("+ X * ") + kC1, std::string("+ ONE * ") + kC2,
                std::string("- X * ") + kC2, std::string("+ X * ") + kC1}) +
         ")\n\n[Model]\n$MNL\n";
}

// The utility of alternative 1 as a + b X.
struct Line {
  double a;
  double b;
};

// The utility of each model at (A, B).
Line generalizedLine(double A, double B) {
  return Line{generalizedA * A, generalizedB * B};
}
Line expressionLine(double A, double B) {
  return Line{A + B * zIntercept, B * zSlope};
}

// The log-likelihood of the line and its derivatives in a and b.
struct LogLikelihood {
  double value = 0.0;
  double da = 0.0;
  double db = 0.0;
  double daa = 0.0;
  double dab = 0.0;
  double dbb = 0.0;
};

LogLikelihood logLikelihood(const Line& line) {
  LogLikelihood ll;
  for (const Row& r : rows()) {
    const double v = line.a + line.b * r.x;
    const double p = 1.0 / (1.0 + std::exp(-v));
    const double y = (r.choice == 1) ? 1.0 : 0.0;
    ll.value += y * v - std::log1p(std::exp(v));
    ll.da += y - p;
    ll.db += (y - p) * r.x;
    const double w = p * (1.0 - p);
    ll.daa -= w;
    ll.dab -= w * r.x;
    ll.dbb -= w * r.x * r.x;
  }
  return ll;
}

// The maximum of the log-likelihood in (a, b), by Newton's method.
Line maximum() {
  Line line{0.0, 0.0};
  for (int it = 0; it < 50; ++it) {
    const LogLikelihood ll = logLikelihood(line);
    const double det = ll.daa * ll.dbb - ll.dab * ll.dab;
    line.a -= (ll.dbb * ll.da - ll.dab * ll.db) / det;
    line.b -= (ll.daa * ll.db - ll.dab * ll.da) / det;
  }
  return line;
}

const char* const kParameters =
    "[GEV]\ngevSignificantDigitsParameters = 15\n"
    "gevDecimalDigitsStats = 10\n"
    "[BasicTrustRegion]\nBTRTolerance = 1e-10\n";

void writeRun(const std::string& name, const std::string& model) {
  kestrumtest::writeFile(name + ".mod", model);
  kestrumtest::writeFile(name + ".par", kParameters);
  kestrumtest::writeFile("m.dat", sample());
}

// Minus the log-likelihood and its gradient in (A, B) at (A, B), through
// the run driver; `parts` is the number of parts of the generalized
// utilities whose values the rows keep.
std::vector<double> evaluate(const std::string& name,
                             const std::string& model, double A, double B,
                             unsigned long parts) {
  qelKestrum::resetProcessState();
  writeRun(name, model);
  qelFileNames::the()->setModelName(name);
  qelFileNames::the()->addSamFile("m.dat");
  qelError* err = NULL;
  qelKestrum k;
  k.loadModelAndSample(err);
  EXPECT_EQ(nullptr, err) << err->describe();
  if (err != NULL || !k.initLikelihoodFunction(err)) return {};
  EXPECT_EQ(parts, qelModelSpec::the()->getRowConstantSubtrees().getNbrSubtrees());
  qelBoolean found = qelFALSE;
  const unsigned long a = qelModelSpec::the()->getIndexFromName("A", &found);
  EXPECT_TRUE(found);
  const unsigned long b = qelModelSpec::the()->getIndexFromName("B", &found);
  EXPECT_TRUE(found);
  trVector x(2, 0.0);
  x[a] = A;
  x[b] = B;
  trVector g(2, 0.0);
  qelBoolean success = qelTRUE;
  const double value =
      k.minimizedFunction->getFunctionAndGradient(&x, &g, &success, err);
  EXPECT_EQ(nullptr, err);
  EXPECT_TRUE(success);
  return {value, g[a], g[b]};
}

// The estimates of A and B by `kestrum` in a directory of their own.
kestrumtest::Report estimate(const std::string& dir,
                             const std::string& model) {
  const std::filesystem::path top = std::filesystem::current_path();
  std::filesystem::create_directory(dir);
  std::filesystem::current_path(dir);
  writeRun("m", model);
  EXPECT_EQ(0, kestrumtest::runCommand(std::string("\"") + KESTRUM_PROGRAM +
                                       "\" m m.dat > run.out 2>&1"))
      << kestrumtest::readFile("run.out");
  kestrumtest::Report r = kestrumtest::readReport("m.rep", {"A", "B"});
  std::filesystem::current_path(top);
  return r;
}

void expectNear(double want, double got, double tolerance,
                const std::string& what) {
  EXPECT_NEAR(want, got, tolerance * (1.0 + std::fabs(want))) << what;
}

// The two models with the parts of their checks that differ: the line of
// each at (A, B), the gradient in (A, B) from that in (a, b), and (A, B)
// from the maximum in (a, b).
struct ChainModel {
  const char* name;
  std::string (*model)();
  unsigned long parts;
  Line (*line)(double A, double B);
  std::vector<double> (*gradient)(double da, double db);
  std::vector<double> (*estimates)(const Line& best);
};

const ChainModel kModels[] = {
    {"generalized", generalizedModel, 0, generalizedLine,
     [](double da, double db) {
       return std::vector<double>{da * generalizedA, db * generalizedB};
     },
     [](const Line& best) {
       return std::vector<double>{best.a / generalizedA,
                                  best.b / generalizedB};
     }},
    {"expression", expressionModel, 0, expressionLine,
     [](double da, double db) {
       return std::vector<double>{da, da * zIntercept + db * zSlope};
     },
     [](const Line& best) {
       const double B = best.b / zSlope;
       return std::vector<double>{best.a - B * zIntercept, B};
     }},
    {"factored", factoredModel, 1, expressionLine,
     [](double da, double db) {
       return std::vector<double>{da, da * zIntercept + db * zSlope};
     },
     [](const Line& best) {
       const double B = best.b / zSlope;
       return std::vector<double>{best.a - B * zIntercept, B};
     }},
};

TEST(LongChains, SumsOfTenThousandTermsGiveTheLikelihoodAndEstimates) {
  const double A = 0.3;
  const double B = -0.6;
  const Line best = maximum();
  for (const ChainModel& m : kModels) {
    SCOPED_TRACE(m.name);
    const LogLikelihood ll = logLikelihood(m.line(A, B));
    const std::vector<double> got = evaluate(m.name, m.model(), A, B, m.parts);
    ASSERT_EQ(3u, got.size());
    expectNear(-ll.value, got[0], 1e-12, "value");
    const std::vector<double> gradient = m.gradient(ll.da, ll.db);
    expectNear(-gradient[0], got[1], 1e-12, "gradient in A");
    expectNear(-gradient[1], got[2], 1e-12, "gradient in B");

    const kestrumtest::Report r = estimate(m.name, m.model());
    expectNear(logLikelihood(best).value, r.finalLogLikelihood, 1e-9,
               "final log-likelihood");
    const std::vector<double> want = m.estimates(best);
    expectNear(want[0], r.parameters.at("A").value, 1e-6, "A");
    expectNear(want[1], r.parameters.at("B").value, 1e-6, "B");
  }
}

// V1 = A + B * log(X), X written as a sum of 16 terms that holds no
// parameter (kept by the rows) or alone; alternative 1 is available where
// AV1 is 1. Where it is not, X is 0: the kept part cannot be computed
// there, which neither the reading nor the likelihood minds.
std::string logModel(bool kept) {
  std::string x = "X";
  if (kept) {
    x = "X * 0.0625";
    for (int k = 1; k < 16; ++k) x += " + X * 0.0625";
  }
  return "[Choice]\nCHOICE\n\n[Beta]\nA 0 -10 10 0\nB 0 -10 10 0\n\n"
         "[Utilities]\n1 One AV1 $NONE\n2 Two ONE $NONE\n\n"
         "[GeneralizedUtilities]\n1 A + B * log( " +
         x + " )\n\n[Model]\n$MNL\n";
}

struct LogRow {
  int available;
  int choice;
  double x;
};

std::string logSample(const std::vector<LogRow>& rows) {
  std::ostringstream out;
  out << "ONE AV1 CHOICE X\n";
  for (const LogRow& r : rows) {
    out << "1 " << r.available << " " << r.choice << " " << r.x << "\n";
  }
  return out.str();
}

TEST(LongChains, APartKeptByTheRowsIsLeftAloneWhereNoUtilityReadsIt) {
  const std::vector<LogRow> rows = {{1, 1, 2}, {0, 2, 0}, {1, 2, 3},
                                    {1, 1, 5}, {0, 2, 0}, {1, 2, 0.5}};
  const double A = 0.25;
  const double B = -0.75;
  // Minus the log-likelihood and its gradient, from the rows where the
  // choice is between the two (the others have probability 1).
  double value = 0.0;
  double dA = 0.0;
  double dB = 0.0;
  for (const LogRow& r : rows) {
    if (!r.available) continue;
    const double v = A + B * std::log(r.x);
    const double p = 1.0 / (1.0 + std::exp(-v));
    const double y = (r.choice == 1) ? 1.0 : 0.0;
    value -= y * v - std::log1p(std::exp(v));
    dA -= y - p;
    dB -= (y - p) * std::log(r.x);
  }
  qelKestrum::resetProcessState();
  kestrumtest::writeFile("log.mod", logModel(true));
  kestrumtest::writeFile("log.dat", logSample(rows));
  qelFileNames::the()->setModelName("log");
  qelFileNames::the()->addSamFile("log.dat");
  qelError* err = NULL;
  qelKestrum k;
  k.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  ASSERT_TRUE(k.initLikelihoodFunction(err));
  EXPECT_EQ(1u, qelModelSpec::the()->getRowConstantSubtrees().getNbrSubtrees());
  qelBoolean found = qelFALSE;
  const unsigned long a = qelModelSpec::the()->getIndexFromName("A", &found);
  const unsigned long b = qelModelSpec::the()->getIndexFromName("B", &found);
  trVector x(2, 0.0);
  x[a] = A;
  x[b] = B;
  trVector g(2, 0.0);
  qelBoolean success = qelTRUE;
  expectNear(value,
             k.minimizedFunction->getFunctionAndGradient(&x, &g, &success, err),
             1e-12, "value");
  EXPECT_EQ(nullptr, err);
  EXPECT_TRUE(success);
  expectNear(dA, g[a], 1e-12, "gradient in A");
  expectNear(dB, g[b], 1e-12, "gradient in B");

  // Where the alternative is available, the logarithm of 0 fails the
  // starting point as it does without a kept part.
  std::vector<LogRow> failing = rows;
  failing[3].x = 0;
  std::vector<std::string> messages;
  for (bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept" : "alone");
    const std::filesystem::path top = std::filesystem::current_path();
    const std::string dir = kept ? "kept" : "alone";
    std::filesystem::create_directory(dir);
    std::filesystem::current_path(dir);
    kestrumtest::writeFile("log.mod", logModel(kept));
    kestrumtest::writeFile("log.dat", logSample(failing));
    EXPECT_NE(0, kestrumtest::runCommand(std::string("\"") + KESTRUM_PROGRAM +
                                         "\" log log.dat > run.out 2>&1"));
    const std::string out = kestrumtest::readFile("run.out");
    const std::string::size_type at = out.find(
        "Error: Numerical problem at the starting point for observation 4");
    EXPECT_NE(std::string::npos, at) << out;
    if (at != std::string::npos) {
      messages.push_back(out.substr(at, out.find('\n', at) - at));
    }
    std::filesystem::current_path(top);
  }
  if (messages.size() == 2) {
    EXPECT_EQ(messages[0], messages[1]);
  }
}

// Minus the log-likelihood and its gradient at the starting point of the
// model file, over examples/panel.dat, through the run driver.
std::vector<double> panelAtStart(const std::string& model) {
  qelKestrum::resetProcessState();
  kestrumtest::writeFile("panel.mod", model);
  kestrumtest::writeFile(
      "panel.dat",
      kestrumtest::readFile(std::string(KESTRUM_SOURCE_DIR) +
                            "/examples/panel.dat"));
  qelFileNames::the()->setModelName("panel");
  qelFileNames::the()->addSamFile("panel.dat");
  qelError* err = NULL;
  qelKestrum k;
  k.loadModelAndSample(err);
  EXPECT_EQ(nullptr, err) << err->describe();
  if (err != NULL || !k.initLikelihoodFunction(err)) return {};
  trVector x = qelModelSpec::the()->getEstimatedCoefficients(err);
  trVector g(x.size(), 0.0);
  qelBoolean success = qelTRUE;
  std::vector<double> result = {
      k.minimizedFunction->getFunctionAndGradient(&x, &g, &success, err)};
  EXPECT_EQ(nullptr, err);
  EXPECT_TRUE(success);
  result.insert(result.end(), g.begin(), g.end());
  return result;
}

// The panel mixed logit of examples/, with the train's cost term moved
// into a generalized utility as a sum of 16 sixteenths that the rows keep,
// gives the value and gradient of the model as written.
TEST(LongChains, PanelModelsReadTheKeptParts) {
  const std::string model = kestrumtest::readFile(
      std::string(KESTRUM_SOURCE_DIR) + "/examples/panel.mod");
  const std::string term = " + B_COST * TRAIN_CO";
  const std::string::size_type at = model.find(term);
  ASSERT_NE(std::string::npos, at);
  std::string sixteenths = "TRAIN_CO / 16";
  for (int k = 1; k < 16; ++k) sixteenths += " + TRAIN_CO / 16";
  std::string moved = model;
  moved.erase(at, term.size());
  moved.replace(moved.find("[Expressions]"), 13,
                "[GeneralizedUtilities]\n1 B_COST * ( " + sixteenths +
                    " )\n\n[Expressions]");
  // A draw count that keeps the test short.
  moved.replace(moved.find("\n30\n"), 4, "\n5\n");
  std::string written = model;
  written.replace(written.find("\n30\n"), 4, "\n5\n");

  const std::vector<double> want = panelAtStart(written);
  const std::vector<double> got = panelAtStart(moved);
  EXPECT_EQ(1u, qelModelSpec::the()->getRowConstantSubtrees().getNbrSubtrees());
  ASSERT_EQ(want.size(), got.size());
  ASSERT_GT(want.size(), 1u);
  for (std::size_t i = 0; i < want.size(); ++i) {
    expectNear(want[i], got[i], 1e-12, "entry " + std::to_string(i));
  }
}

}  // namespace

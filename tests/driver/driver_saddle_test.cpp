// Saddles: points where an optimiser stops, its gradient 0, while the
// log-likelihood curves upward along a combination whose singular value
// lies far above gevSingularValueThreshold, and whose inverse keeps every
// variance positive (with correlations beyond 1). Each is not a maximum:
// a search from it rises with the combination's members moved, on the
// screen, in the run driver's warning and in the report's diagnostic, and
// names a point higher by that rise; the readers' own words of a saddle
// ("curves upward", "though no variance is negative") give way to the
// search's. The members have no figure and a word, the others those of
// the model with them held; no correlation of the matrix handed out lies
// beyond 1. Where an optimiser leaves the saddle for the maximum, that is
// a maximum.
//
// The cases: the logit of examples/logit.dat with the utility
// (B1 - B2) COST - (B1 + B2)^2 TIME, started at its stationary point
// B1 + B2 = 0 (the time coefficient -(B1 + B2)^2 is 0 there, and the data
// want it negative); and four latent classes on panel data
// (tests/data/verdicts/lc4-saddle, a class nearly empty at CFSQP's and
// DONLP2's ends, where the matrix curves upward along the class's
// probability and mass point: a mixture is concave along its
// probabilities, and the class, moved into the box, rises); and three
// latent classes stopped by an iteration limit
// where the log-likelihood curves upward along their weights
// (tests/data/verdicts/three-classes), the weight that their equality
// ties to the two taken out left with no figure of its own. The independent facts: the log-likelihood along one
// coefficient alone, from runs of the model with every coefficient fixed
// at the reported point and that one moved (it curves upward there, and is
// higher on one side); the log-likelihood at the point that the search
// names, evaluated here with the parameters that it does not name
// re-estimated here (Newton steps, the class probabilities' sum kept); for
// the logit, the log-likelihood in closed form: its largest rise along
// B1 + B2, which the search's rise reaches, the maximum of the linear
// logit that the model maps to, which no rise passes, the others' figures
// of the model with B1 and B2 held, and, at SOLVOPT's end, the gradient of
// the linear logit in the time and cost coefficients that it maps to, 0
// at that logit's maximum.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver_logitClosedForm.h"
#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "testSupport.h"

namespace {

// The logit at its stationary point along B1 + B2: the logit of the
// constants and the cost alone (the time coefficient 0), whose maximum is
// ASC_BUS -0.967483698682, ASC_TRAIN 0.153323045299, cost -0.507085078784,
// shared as B1 - B2 with B1 + B2 = 0.
const char* const logitSaddle =
    "[Choice]\nCHOICE\n[Beta]\n"
    "ASC_CAR 0 -10 10 1\n"
    "ASC_BUS -0.967483698682 -10 10 0\n"
    "ASC_TRAIN 0.153323045299 -10 10 0\n"
    "B1 -0.253542539392 -10 10 0\n"
    "B2 0.253542539392 -10 10 0\n"
    "[Utilities]\n"
    "1 Car one ASC_CAR * one\n"
    "2 Bus one ASC_BUS * one\n"
    "3 Train one ASC_TRAIN * one\n"
    "[GeneralizedUtilities]\n"
    "1 ( B1 - B2 ) * COST_1 - ( B1 + B2 ) * ( B1 + B2 ) * TIME_1\n"
    "2 ( B1 - B2 ) * COST_2 - ( B1 + B2 ) * ( B1 + B2 ) * TIME_2\n"
    "3 ( B1 - B2 ) * COST_3 - ( B1 + B2 ) * ( B1 + B2 ) * TIME_3\n"
    "[Expressions]\none = 1\n[Model]\n$MNL\n";

std::string verdictsFile(const std::string& name) {
  return kestrumtest::readFile(kestrumtest::dataFile("verdicts/" + name));
}

// The log-likelihood of the linear logit of logit.dat at the constants,
// time and cost coefficients given.
double logitLogLikelihood(const std::vector<logitform::Row>& rows,
                          double ascBus, double ascTrain, double time,
                          double cost) {
  double ll = 0.0;
  for (const logitform::Row& r : rows) {
    double v[3];
    double top = -1e300;
    for (int j = 0; j < 3; ++j) {
      v[j] = (j == 1 ? ascBus : j == 2 ? ascTrain : 0.0) + time * r.time[j] +
             cost * r.cost[j];
      top = std::max(top, v[j]);
    }
    double sum = 0.0;
    for (int j = 0; j < 3; ++j) sum += std::exp(v[j] - top);
    ll += v[r.choice - 1] - top - std::log(sum);
  }
  return ll;
}

// The logit's estimates in its linear coefficients: time -(B1 + B2)^2,
// cost B1 - B2.
logitform::Estimates linearLogitAt(double ascBus, double ascTrain, double b1,
                                   double b2) {
  logitform::Estimates at;
  at.names = {"ASC_BUS", "ASC_TRAIN", "B_TIME", "B_COST"};
  at.values = {ascBus, ascTrain, -(b1 + b2) * (b1 + b2), b1 - b2};
  return at;
}

// The maximum of the linear logit of logit.dat over its constants, time
// and cost coefficients (concave), by Newton steps in closed form from 0.
double linearLogitMaximum(const std::vector<logitform::Row>& rows) {
  logitform::Estimates est;
  est.names = {"ASC_BUS", "ASC_TRAIN", "B_COST", "B_TIME"};
  est.values.assign(4, 0.0);
  for (int step = 0; step < 12; ++step) {
    std::vector<double> g;
    logitform::Dense H;
    logitform::logitDerivatives(rows, est, 1.0, &g, &H);
    const logitform::Dense V = logitform::inverse(H);
    for (size_t a = 0; a < 4; ++a) {
      for (size_t b = 0; b < 4; ++b) est.values[a] -= V[a][b] * g[b];
    }
  }
  return logitform::logLikelihood(
      rows, {est.values[0], est.values[1], est.values[2], est.values[3]});
}

// The rows of lc4-saddle's data (its text).
std::vector<drivertest::ClassRow> lc4Rows(const std::string& data) {
  std::istringstream in(data);
  std::string line;
  std::getline(in, line);
  std::vector<drivertest::ClassRow> rows;
  double id, person, choice;
  drivertest::ClassRow r;
  while (in >> id >> person >> choice >> r.time[0] >> r.time[1] >>
         r.time[2] >> r.cost[0] >> r.cost[1] >> r.cost[2]) {
    r.person = static_cast<int>(person);
    r.choice = static_cast<int>(choice);
    rows.push_back(r);
  }
  return rows;
}

// The log-likelihood of lc4-saddle's four classes of the time coefficient
// at `b` on `data` (its rows): each person's probability the mixture over
// the classes of the product of the logits of their choices.
double lc4LogLikelihood(const std::map<std::string, double>& b,
                        const std::string& data) {
  return drivertest::latentClassLogLikelihood(lc4Rows(data), b, 4, "B_T_",
                                              "BC");
}

struct SaddleCase {
  const char* name;
  const char* optimiser;
  bool logit;
  /// The point is a saddle, not a maximum; the variables taken out.
  bool saddle;
  std::vector<const char*> notMaximumAlong;
  /// The coefficient along which alone the log-likelihood curves upward
  /// at the saddle, and the step of the fixed runs along it.
  const char* alone;
  double step;
  /// A latent class that the point sees only through a small probability:
  /// not a maximum along its mass point and probability (in that order),
  /// read across the box, never "curves upward".
  bool classRise = false;
};

void PrintTo(const SaddleCase& c, std::ostream* os) {
  *os << c.name << " " << c.optimiser;
}

const SaddleCase saddleCases[] = {
    {"logit", "KES", true, true, {"B1", "B2"}, "B1", 0.01},
    {"logit", "BTRA", true, true, {"B1", "B2"}, "B1", 0.01},
    {"logit", "CFSQP", true, true, {"B1", "B2"}, "B1", 0.01},
    {"logit", "DONLP2", true, true, {"B1", "B2"}, "B1", 0.01},
    // SOLVOPT's first steps leave B1 + B2 = 0 for the maximum.
    {"logit", "SOLVOPT", true, false, {}, nullptr, 0.0},
    // Class 3 nearly empty (W3 2.9e-4); B_T_3 curves upward alone by 1.69.
    {"lc4", "CFSQP", false, true, {"B_T_3", "W3"}, "B_T_3", 0.005, true},
    // Class 4 nearly empty (W4 2e-6); B_T_4 curves upward alone by 0.006.
    {"lc4", "DONLP2", false, true, {"B_T_4", "W4"}, "B_T_4", 0.005, true},
};

class Saddles : public drivertest::DriverTest,
                public ::testing::WithParamInterface<SaddleCase> {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }

  std::string modelOf(const SaddleCase& c) const {
    return c.logit ? std::string(logitSaddle) : verdictsFile("lc4-saddle.mod");
  }
  std::string dataOf(const SaddleCase& c) const {
    return c.logit ? drivertest::example("logit.dat")
                   : verdictsFile("lc4-saddle.dat");
  }

  void run(qelKestrum& k, const std::string& model, const std::string& data,
           const char* algorithm) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    drivertest::estimate(
        k, "saddle", model, data,
        drivertest::withAlgorithm("[GEV]\ngevSignificantDigitsParameters = 9\n",
                                  algorithm),
        err);
  }

  // The log-likelihood of the model with every coefficient fixed at
  // `values` (the estimation vector) and `moved` moved by `by`: a run of
  // its own (its linear constraints, on fixed coefficients, left out).
  double fixedLogLikelihood(const SaddleCase& c,
                            const std::map<std::string, double>& values,
                            const std::string& moved, double by) {
    std::map<std::string, double> at = values;
    if (at.count(moved) != 0) at[moved] += by;
    return fixedLogLikelihood(c, at);
  }

  // The same at `values` as they are.
  double fixedLogLikelihood(const SaddleCase& c,
                            const std::map<std::string, double>& values) {
    std::istringstream in(modelOf(c));
    std::ostringstream out;
    bool beta = false;
    bool constraints = false;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] == '[') {
        beta = (line == "[Beta]");
        constraints = (line == "[LinearConstraints]");
        if (constraints) continue;
      }
      if (constraints) continue;
      std::istringstream fields(line);
      std::string name;
      fields >> name;
      if (beta && values.count(name) != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", values.at(name));
        out << name << " " << text << " -10 10 1\n";
        continue;
      }
      out << line << "\n";
    }
    qelKestrum k;
    run(k, out.str(), dataOf(c), "CFSQP");
    EXPECT_EQ(nullptr, err) << err->describe();
    return k.estimationResult.loglikelihood;
  }

  // The logit at its saddle in closed form: the rise along B1 + B2 and
  // the constants' figures.
  void expectLogitInClosedForm(const qelKestrum& k,
                               const std::vector<logitform::Row>& rows,
                               std::map<std::string, double>& at) {
    const qelEstimationResult& r = k.estimationResult;
    // Along B1 + B2 (the direction (1, 1) / sqrt 2
    // of the coefficients, the only one along which the matrix curves
    // upward, by symmetry), the largest rise: the time coefficient
    // -(B1 + B2 + sqrt 2 t)^2 at the best t, by golden sections (the
    // log-likelihood is concave in that coefficient, which falls with |t|).
    const double s = at["B1"] + at["B2"];
    const auto along11 = [&](double t) {
      const double sum = s + std::sqrt(2.0) * t;
      return logitLogLikelihood(rows, at["ASC_BUS"], at["ASC_TRAIN"],
                                -sum * sum, at["B1"] - at["B2"]);
    };
    const double ll0 = along11(0.0);
    EXPECT_NEAR(r.loglikelihood, ll0, 1e-6);
    double a = 0.0;
    double b = 2.0;
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int i = 0; i < 80; ++i) {
      const double x1 = b - ratio * (b - a);
      const double x2 = a + ratio * (b - a);
      if (along11(x1) > along11(x2)) {
        b = x2;
      } else {
        a = x1;
      }
    }
    const double largest = along11(0.5 * (a + b)) - ll0;
    EXPECT_GT(largest, 100.0);
    // The search rises at least as far as a reading along the combination
    // did (within a factor 2 of the best point on it), and never above the
    // maximum of the linear logit that the model maps to.
    EXPECT_GE(r.searchedRise.rise, 0.6 * largest);
    EXPECT_LE(r.loglikelihood + r.searchedRise.rise,
              linearLogitMaximum(rows) + 1e-6);
    // The point named, B1 and B2 at their values there and the constants
    // re-estimated here: higher by the rise said.
    drivertest::Values named = at;
    for (const auto& n : drivertest::namedPoint(r.searchedRise.point, "")) {
      named[n.first] = n.second;
    }
    const auto logLike = [&rows](const drivertest::Values& v) {
      return logitLogLikelihood(rows, v.at("ASC_BUS"), v.at("ASC_TRAIN"),
                                -(v.at("B1") + v.at("B2")) *
                                    (v.at("B1") + v.at("B2")),
                                v.at("B1") - v.at("B2"));
    };
    named = drivertest::reestimated(logLike, named, {"ASC_BUS", "ASC_TRAIN"});
    EXPECT_GT(logLike(named) - ll0, r.searchedRise.rise * (1.0 - 1e-4))
        << r.searchedRise.point;
    // The constants' figures: those of the model with B1 and B2 held, the
    // logit's Hessian over the constants alone.
    std::vector<double> g;
    logitform::Dense full;
    logitform::logitDerivatives(
        rows, linearLogitAt(at["ASC_BUS"], at["ASC_TRAIN"], at["B1"], at["B2"]),
        1.0, &g, &full);
    const logitform::Dense held = logitform::inverse(
        {{full[0][0], full[0][1]}, {full[1][0], full[1][1]}});
    EXPECT_NEAR(std::sqrt(held[0][0]),
                drivertest::standardErrorOf(k, "ASC_BUS"),
                1e-4 * std::sqrt(held[0][0]));
    EXPECT_NEAR(std::sqrt(held[1][1]),
                drivertest::standardErrorOf(k, "ASC_TRAIN"),
                1e-4 * std::sqrt(held[1][1]));
  }

  // A class that the point sees through a small probability: the search
  // rises with its mass point and probability moved, credited with them,
  // to a point that it names whole, on W1 + W2 + W3 + W4 = 1 as written;
  // nothing curves upward. Evaluated here, that point is higher by the rise
  // said.
  void expectClassRise(const SaddleCase& c, const qelKestrum& k,
                       const std::map<std::string, double>& at) {
    const qelEstimationResult& r = k.estimationResult;
    const std::string mass = c.notMaximumAlong[0];
    const std::string weight = c.notMaximumAlong[1];
    EXPECT_EQ(-1, drivertest::firstLine(screen, "curves upward"));
    EXPECT_EQ(std::string::npos, r.reportedDiagnostic().find("curves upward"));
    EXPECT_EQ(mass + " and " + weight, r.searchedRise.along);
    EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(mass)));
    EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(weight)));
    drivertest::expectAWordForEveryWithheldFigure(k, screen);
    const std::string data = verdictsFile("lc4-saddle.dat");
    EXPECT_NEAR(lc4LogLikelihood(at, data), r.loglikelihood, 1e-8);
    const std::vector<drivertest::ClassRow> rows = lc4Rows(data);
    const auto logLike = [&rows](const drivertest::Values& v) {
      return drivertest::latentClassLogLikelihood(rows, v, 4, "B_T_", "BC");
    };
    const drivertest::Values named = drivertest::expectWholeNamedPoint(
        r, at, drivertest::searchedEnd(k), logLike);
    EXPECT_NEAR(1.0, named.at("W1") + named.at("W2") + named.at("W3") +
                         named.at("W4"),
                1e-9)
        << r.searchedRise.point;
    EXPECT_LE(-1.0, named.at(mass));
    EXPECT_GE(1.0, named.at(mass));
    EXPECT_LE(0.0, named.at(weight));
    EXPECT_GE(1.0, named.at(weight));
    EXPECT_GT(r.searchedRise.rise, 0.01);
  }

  // The matrix handed out is a variance over the parameters with figures:
  // no correlation beyond [-1, 1] by more than its rounding.
  void expectCorrelationsWithinOne(const qelKestrum& k) {
    const qelEstimationResult& r = k.estimationResult;
    ASSERT_TRUE(r.varCovar != nullptr);
    const qelMyMatrix& v = *r.varCovar;
    const unsigned long n = qelModelSpec::the()->getNbrNonFixedParameters();
    for (unsigned long i = 0; i < n; ++i) {
      for (unsigned long j = i + 1; j < n; ++j) {
        if (!r.hasStandardError(i) || !r.hasStandardError(j)) continue;
        const double ratio =
            v.rowPtr[i][j] / std::sqrt(v.rowPtr[i][i] * v.rowPtr[j][j]);
        EXPECT_LE(std::fabs(ratio), 1.0 + 1e-10) << i << " " << j;
      }
    }
  }
};

bool contains(const std::string& text, const std::string& fragment) {
  return text.find(fragment) != std::string::npos;
}

}  // namespace

TEST_P(Saddles, AreNotMaximaWithTheCombinationAndItsRise) {
  const SaddleCase& c = GetParam();
  if (kestrumtest::sanitizedBuild && std::string(c.optimiser) != "CFSQP") {
    GTEST_SKIP() << "one optimiser a model under the sanitizers";
  }
  qelKestrum k;
  run(k, modelOf(c), dataOf(c), c.optimiser);
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  const std::string diagnostic = r.reportedDiagnostic();
  std::map<std::string, double> at;
  qelModelSpec* spec = qelModelSpec::the();
  for (unsigned long i = 0; i < spec->getNbrNonFixedParameters(); ++i) {
    at[spec->getEstimatedParameterName(i)] = drivertest::estimateOf(
        spec->getEstimatedParameterName(i));
  }
  const std::vector<logitform::Row> rows =
      c.logit ? logitform::logitRows() : std::vector<logitform::Row>();
  if (!c.saddle) {
    EXPECT_FALSE(r.isNotMaximum) << diagnostic;
    EXPECT_TRUE(r.notMaximumAlong.empty());
    ASSERT_TRUE(r.isVarCovarAvailable);
    expectCorrelationsWithinOne(k);
    // The linear logit's gradient at the point that this one maps to is 0
    // to a thousandth of a standard error: that logit's maximum, concave,
    // whose coefficients B1 and B2 give (B1 + B2 away from 0).
    ASSERT_GT(std::fabs(at["B1"] + at["B2"]), 0.1);
    std::vector<double> g;
    logitform::Dense h;
    logitform::logitDerivatives(
        rows, linearLogitAt(at["ASC_BUS"], at["ASC_TRAIN"], at["B1"], at["B2"]),
        1.0, &g, &h);
    const logitform::Dense v = logitform::inverse(h);
    for (unsigned long i = 0; i < g.size(); ++i) {
      EXPECT_LT(std::fabs(g[i]) * std::sqrt(v[i][i]), 1e-3) << i;
    }
    return;
  }
  EXPECT_TRUE(r.isNotMaximum) << diagnostic;
  if (c.classRise) {
    expectClassRise(c, k, at);
    return;
  }
  // The rise is credited to the combination's members.
  EXPECT_EQ(std::string(c.notMaximumAlong[0]) + " and " + c.notMaximumAlong[1],
            r.searchedRise.along);
  // The readers' words of the saddle give way to the search's.
  EXPECT_TRUE(r.notMaximumAlong.empty());
  EXPECT_FALSE(contains(diagnostic, "curves upward")) << diagnostic;
  EXPECT_TRUE(contains(diagnostic, "The point is not a maximum: a search "
                                   "from it finds the log-likelihood"))
      << diagnostic;
  EXPECT_EQ(-1, drivertest::firstLine(screen, "though no variance is "
                                              "negative"));
  EXPECT_NE(-1, drivertest::firstLine(screen, "A search from the point ("));
  EXPECT_EQ(-1, drivertest::firstLine(screen, "not identified"));
  for (const char* name : c.notMaximumAlong) {
    EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(name))) << name;
  }
  ASSERT_TRUE(r.isVarCovarAvailable);
  expectCorrelationsWithinOne(k);
  drivertest::expectAWordForEveryWithheldFigure(k, screen);
  expectLogitInClosedForm(k, rows, at);

  // Along the coefficient alone, by runs of their own at the reported
  // point: the log-likelihood curves upward, and is higher on one side.
  const double h = c.step;
  const double l0 = fixedLogLikelihood(c, at, c.alone, 0.0);
  const double up = fixedLogLikelihood(c, at, c.alone, h);
  const double down = fixedLogLikelihood(c, at, c.alone, -h);
  EXPECT_GT((up + down - 2.0 * l0) / (h * h), 1e-3);
  EXPECT_GT(std::max(up, down) - l0, 1e-8);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Saddles, ::testing::ValuesIn(saddleCases),
    [](const ::testing::TestParamInfo<SaddleCase>& info) {
      return std::string(info.param.name) + "_" + info.param.optimiser;
    });

namespace {

class StoppedSaddles : public drivertest::DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

// Three latent classes of the time coefficient, W1 + W2 + W3 = 1
// (tests/data/verdicts/three-classes), stopped by the iteration limit
// after 6 iterations, where the matrix curves upward along the classes'
// coefficients with the weights: a mixture's log-likelihood is concave
// along its weights, so the coefficients are taken out along it, never a
// weight, and the weights keep the figures of the model with those held;
// every coefficient inside its box that has a figure has a standard error
// above 0 (no weight is pinned to a variance of 0).
TEST_F(StoppedSaddles, TheWeightsBesideCoefficientsTakenOutKeepFigures) {
  std::vector<const char*> optimisers = {"SOLVOPT", "CFSQP"};
  if (kestrumtest::sanitizedBuild) optimisers.resize(1);
  for (const char* algorithm : optimisers) {
    SCOPED_TRACE(algorithm);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    const std::string section = algorithm == std::string("SOLVOPT")
                                    ? "[solvopt]\nsolvoptMaxIter = 6\n"
                                    : "[cfsqp]\ncfsqpMaxIter = 6\n";
    // A model name of its own, so that each run writes its reports under
    // their first names.
    const std::string name = std::string("stopped") + algorithm;
    qelKestrum k;
    drivertest::estimate(
        k, name, verdictsFile("three-classes.mod"),
        verdictsFile("three-classes.dat"),
        drivertest::withAlgorithm(
            "[GEV]\ngevSignificantDigitsParameters = 12\n" + section,
            algorithm),
        err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    ASSERT_TRUE(r.isNotMaximum);
    ASSERT_TRUE(r.isVarCovarAvailable);
    // Taken out along the upward curvature: the classes' coefficients,
    // never a weight, along which a mixture is concave; each weight keeps
    // a figure of the model with them held, or a word.
    ASSERT_FALSE(r.notMaximumAlong.empty());
    for (unsigned long i : r.notMaximumAlong) {
      const std::string taken = qelModelSpec::the()->getEstimatedParameterName(i);
      EXPECT_EQ(0u, taken.compare(0, 4, "B_T_")) << taken;
    }
    for (const char* w : {"W1", "W2", "W3"}) {
      EXPECT_EQ(std::string::npos,
                r.reportedDiagnostic().find(std::string("curves upward along ") +
                                            w))
          << r.reportedDiagnostic();
    }
    // Inside the box (the weights' is [0, 1], the others' [-10, 10]),
    // every figure printed is a standard error above 0.
    qelModelSpec* spec = qelModelSpec::the();
    for (unsigned long i = 0; i < spec->getNbrNonFixedParameters(); ++i) {
      if (!r.hasStandardError(i)) continue;
      const std::string name = spec->getEstimatedParameterName(i);
      const double x = drivertest::estimateOf(name);
      const bool weight = name[0] == 'W';
      if (x <= (weight ? 0.0 : -10.0) || x >= (weight ? 1.0 : 10.0)) continue;
      EXPECT_GT(r.varCovar->rowPtr[i][i], 0.0) << name;
    }
  }
}

// Four latent classes of the time coefficient (tests/data/verdicts/
// twins-apart), one empty, where DONLP2 ends with two classes 0.011 apart
// (-1.1052 and -1.0945), and the run's steps along the class probabilities
// bring them together at the model of two classes, which, fitted
// independently, reaches -1551.0001283301. It is not the maximum of four:
// there the mixture's gradient function rises to +0.0173 at a time
// coefficient of 0.56 (computed independently), so a class more adds to
// the log-likelihood. A search from the point rises, credited to the
// empty class's coefficient and probability (and to the class that its
// start took the probability from, where the end moves that one too), to
// an end inside the box whose probabilities sum to 1, above the two
// classes' maximum and by the rise said as the mixture computed here gives
// it. The credited ones, and they alone, have no figure, and the words
// that withhold them say that the rise moved them; the figures printed
// are those of the model with the credited ones held at their values (the
// curvature of the mixture computed here over the printed ones, the two
// probabilities left free tied by their sum). A mixture is concave along
// its probabilities alone: no word says that the log-likelihood curves
// upward along one, or that no variance is negative.
TEST_F(StoppedSaddles, NearTwinsCurveUpwardAlongTheirCoefficients) {
  qelKestrum k;
  const std::string data = verdictsFile("twins-apart.dat");
  drivertest::estimate(
      k, "twinsApart", verdictsFile("twins-apart.mod"), data,
      drivertest::withAlgorithm("[GEV]\ngevSignificantDigitsParameters = 12\n",
                                "DONLP2"),
      err);
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  ASSERT_TRUE(r.isNotMaximum);
  // Each row its own person: the rows of a cross-section.
  std::vector<drivertest::ClassRow> rows;
  {
    std::istringstream in(data);
    std::string header;
    std::getline(in, header);
    drivertest::ClassRow row;
    while (in >> row.person >> row.choice >> row.time[0] >> row.time[1] >>
           row.time[2] >> row.cost[0] >> row.cost[1] >> row.cost[2]) {
      rows.push_back(row);
    }
  }
  ASSERT_EQ(1663u, rows.size());
  const auto logLike = [&rows](const drivertest::Values& b) {
    return drivertest::latentClassLogLikelihood(rows, b, 4, "BT_", "BC");
  };
  const drivertest::Values at = drivertest::estimatesByName();
  EXPECT_NEAR(logLike(at), r.loglikelihood, 1e-8);
  EXPECT_LT(r.loglikelihood, -1551.0001283301 + 1e-6);
  // The end named.
  const drivertest::Values end = drivertest::searchedEnd(k);
  EXPECT_NEAR(1.0, end.at("W1") + end.at("W2") + end.at("W3") + end.at("W4"),
              1e-9);
  EXPECT_NEAR(r.searchedRise.logLikelihood, logLike(end), 1e-8);
  EXPECT_NEAR(r.loglikelihood + r.searchedRise.rise,
              r.searchedRise.logLikelihood, 1e-8);
  EXPECT_GT(logLike(end), -1551.0001283301 + 1e-6);
  EXPECT_EQ(0, screen.count("held at its bound"));
  EXPECT_GT(end.at("W4"), 1e-4);
  // The credited ones: the empty class's coefficient and probability among
  // them, each moved by the end; they alone have no figure.
  std::set<std::string> credited;
  {
    std::string names = r.searchedRise.along;
    for (const char* sep : {" and ", ", "}) {
      for (size_t pos = names.find(sep); pos != std::string::npos;
           pos = names.find(sep)) {
        names.replace(pos, std::string(sep).size(), "|");
      }
    }
    std::istringstream in(names);
    for (std::string n; std::getline(in, n, '|');) credited.insert(n);
  }
  EXPECT_EQ(1u, credited.count("BT_4")) << r.searchedRise.along;
  EXPECT_EQ(1u, credited.count("W4")) << r.searchedRise.along;
  std::vector<std::string> printed;
  for (const auto& v : at) {
    const bool shown = r.hasStandardError(drivertest::indexOf(v.first));
    EXPECT_EQ(credited.count(v.first) == 0, shown) << v.first;
    if (credited.count(v.first) != 0) {
      EXPECT_GT(std::fabs(end.at(v.first) - v.second), 1e-6) << v.first;
    }
    if (shown) printed.push_back(v.first);
  }
  // The words that withhold them say that the rise moved them, and no
  // other coefficient.
  const std::string withheldWords =
      "The standard errors of " + r.searchedRise.along +
      " are not available: the point is not a maximum, and a search from it "
      "rises with them moved";
  EXPECT_EQ(1, screen.count(withheldWords));
  EXPECT_EQ(1, screen.count("a search from it rises with"));
  // The figures printed: the model with the credited ones held, its two
  // free probabilities tied by their sum (the second takes what the first
  // leaves, with the same figure). Steps of a thousandth: along the twins'
  // coefficients the mixture is so nearly flat that the values' rounding
  // over steps of a ten-thousandth moves their figures by a part in a
  // thousand.
  std::vector<std::string> coordinates;
  std::vector<std::string> freeWeights;
  for (const std::string& n : printed) {
    (n[0] == 'W' ? freeWeights : coordinates).push_back(n);
  }
  ASSERT_EQ(2u, freeWeights.size());
  coordinates.push_back(freeWeights[0]);
  const double pair = at.at(freeWeights[0]) + at.at(freeWeights[1]);
  const auto onTheSum = [&](const drivertest::Values& b) {
    drivertest::Values m = b;
    m[freeWeights[1]] = pair - m.at(freeWeights[0]);
    return logLike(m);
  };
  const std::vector<double> figures =
      drivertest::curvatureErrors(onTheSum, at, coordinates, 1e-3);
  for (size_t i = 0; i < coordinates.size(); ++i) {
    EXPECT_NEAR(figures[i], drivertest::standardErrorOf(k, coordinates[i]),
                1e-3 * figures[i])
        << coordinates[i];
  }
  EXPECT_NEAR(figures.back(), drivertest::standardErrorOf(k, freeWeights[1]),
              1e-3 * figures.back())
      << freeWeights[1];
  const std::string said = r.reportedDiagnostic();
  for (const char* w : {"W1", "W2", "W3", "W4"}) {
    EXPECT_EQ(std::string::npos,
              said.find(std::string("curves upward along ") + w))
        << said;
    EXPECT_EQ(0, screen.count(std::string("curves upward along ") + w));
  }
  EXPECT_EQ(0, screen.count("Not a maximum along"));
  EXPECT_EQ(0, screen.count("though no variance is negative"));
  EXPECT_EQ(0, screen.count("beside a class probability whose variance "
                            "would be negative"));
  drivertest::expectAWordForEveryWithheldFigure(k, screen);
}

// The logit example with B_TIME - 0.5 B_COST^2 = 0 and ASC_BUS - ASC_TRAIN
// = -1, stopped by SolvOpt's iteration limit far off both constraints,
// where the log-likelihood curves upward along B_COST and B_TIME. A rise
// that the report gives is one read at a point on the constraints' surface
// that the point lies on: it never puts the log-likelihood above the
// maximum of the logit without constraints (in closed form, by Newton's
// steps). B_TIME, which the nonlinear equality ties to the withheld
// B_COST, has no figure of its own.
TEST_F(StoppedSaddles, ARiseIsReadOnTheConstraintsThePointLiesOn) {
  const std::string model =
      "[Choice]\nCHOICE\n[Beta]\n"
      "ASC_CAR 0.0 -10.0 10.0 1\n"
      "ASC_BUS 0.0 -10.0 10.0 0\n"
      "ASC_TRAIN 0.0 -10.0 0.2 0\n"
      "B_TIME -0.01 -10.0 10.0 0\n"
      "B_COST -0.5 -10.0 10.0 0\n"
      "[Utilities]\n"
      "1 Car one ASC_CAR * one + B_TIME * TIME_1 + B_COST * COST_1\n"
      "2 Bus one ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2\n"
      "3 Train one ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3\n"
      "[Expressions]\none = 1\n"
      "[LinearConstraints]\nASC_BUS - ASC_TRAIN = -1.0\n"
      "[NonLinearEqualityConstraints]\nB_TIME - 0.5 * B_COST * B_COST\n"
      "[Model]\n$MNL\n";
  // The unconstrained maximum in closed form.
  const std::vector<logitform::Row> rows = logitform::logitRows();
  logitform::Estimates est;
  est.names = {"ASC_BUS", "ASC_TRAIN", "B_COST", "B_TIME"};
  est.values.assign(4, 0.0);
  for (int step = 0; step < 12; ++step) {
    std::vector<double> g;
    logitform::Dense H;
    logitform::logitDerivatives(rows, est, 1.0, &g, &H);
    const logitform::Dense V = logitform::inverse(H);
    for (size_t a = 0; a < 4; ++a) {
      for (size_t b = 0; b < 4; ++b) est.values[a] -= V[a][b] * g[b];
    }
  }
  const double free = logitform::logLikelihood(
      rows, {est.values[0], est.values[1], est.values[2], est.values[3]});
  ASSERT_NEAR(-2571.1166, free, 1e-3);
  qelKestrum k;
  drivertest::estimate(
      k, "square", model, drivertest::example("logit.dat"),
      drivertest::withAlgorithm("[GEV]\ngevSignificantDigitsParameters = 12\n"
                                "[solvopt]\nsolvoptMaxIter = 5\n",
                                "SOLVOPT"),
      err);
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  ASSERT_TRUE(r.isNotMaximum);
  EXPECT_LT(r.loglikelihood, free);
  if (r.rise > 0.0) {
    EXPECT_LE(r.loglikelihood + r.rise, free + 1e-6);
  }
  EXPECT_EQ(0, screen.count("9256"));
  EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("B_COST")));
  EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("B_TIME")));
}

namespace {

class ClassRises : public drivertest::DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
};

}  // namespace

// lc4-saddle's first 350 rows, where CFSQP ends (-304.7001356) with three
// classes merged (B_T_2, B_T_3 and B_T_4 alike): moving one of the twins'
// coefficients away, with probability, rises. A search from the point
// rises by more than the 0.04 that a twin emptied into another gives, to
// an end inside the box whose class probabilities sum to 1, higher by the
// rise said as the mixture computed here gives it. The coefficients that
// its start moved have no figure; the others', the free class
// probabilities W1 and W2 among them (never a standard error of 0 beside
// the held ones), are those of the model with the credited ones held at
// their values, W1 taking what the others leave: the curvature of the
// mixture computed here over the others.
TEST_F(ClassRises, AGroupOfTwinsRiseIsNamedAtAPointOnTheConstraints) {
  std::istringstream all(verdictsFile("lc4-saddle.dat"));
  std::string data;
  std::string line;
  for (int n = 0; n <= 350 && std::getline(all, line); ++n) data += line + "\n";
  qelKestrum k;
  drivertest::estimate(
      k, "lc4rows", verdictsFile("lc4-saddle.mod"), data,
      drivertest::withAlgorithm("[GEV]\ngevSignificantDigitsParameters = 10\n",
                                "CFSQP"),
      err);
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_NEAR(-304.7001356, r.loglikelihood, 1e-6);
  ASSERT_TRUE(r.isNotMaximum);
  const drivertest::Values at = drivertest::estimatesByName();
  EXPECT_NEAR(lc4LogLikelihood(at, data), r.loglikelihood, 1e-8);
  EXPECT_NEAR(at.at("B_T_2"), at.at("B_T_3"), 1e-4);
  EXPECT_NEAR(at.at("B_T_2"), at.at("B_T_4"), 1e-4);
  // The end named: inside the box, on the constraint, and higher.
  const drivertest::Values end = drivertest::searchedEnd(k);
  EXPECT_NEAR(1.0, end.at("W1") + end.at("W2") + end.at("W3") + end.at("W4"),
              1e-9);
  EXPECT_NEAR(r.searchedRise.logLikelihood, lc4LogLikelihood(end, data), 1e-7);
  EXPECT_NEAR(r.loglikelihood + r.searchedRise.rise,
              r.searchedRise.logLikelihood, 1e-8);
  EXPECT_GT(lc4LogLikelihood(end, data) - r.loglikelihood, 0.04);
  EXPECT_EQ(0, screen.count("held at its bound"));
  EXPECT_EQ(0, screen.count("Not a maximum along"));
  EXPECT_EQ(1, screen.count("Start again from the point named"));
  // The point named, whole and on the constraint as written.
  const auto lc4 = [&data](const drivertest::Values& v) {
    return lc4LogLikelihood(v, data);
  };
  const drivertest::Values named =
      drivertest::expectWholeNamedPoint(r, at, end, lc4);
  EXPECT_NEAR(1.0, named.at("W1") + named.at("W2") + named.at("W3") +
                       named.at("W4"),
              1e-9)
      << r.searchedRise.point;
  // The credited ones: a twin's coefficient among them, each moved, and
  // none with a figure.
  std::set<std::string> credited;
  for (const std::string& n : drivertest::namesIn(r.searchedRise.along)) {
    credited.insert(n);
    EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(n))) << n;
    EXPECT_NE(at.at(n), end.at(n)) << n;
  }
  EXPECT_TRUE(credited.count("B_T_2") + credited.count("B_T_3") +
                  credited.count("B_T_4") >=
              1)
      << r.searchedRise.along;
  // The others' figures: the held model, W1 = 1 - W2 - W3 - W4 (or the
  // first free probability taking the rest).
  std::string keeper;
  std::vector<std::string> others;
  for (const auto& v : at) {
    if (credited.count(v.first) != 0) continue;
    if (keeper.empty() && v.first.compare(0, 1, "W") == 0) {
      keeper = v.first;
      continue;
    }
    others.push_back(v.first);
  }
  ASSERT_FALSE(keeper.empty());
  const std::vector<drivertest::ClassRow> rows = lc4Rows(data);
  const auto held = [&rows, &keeper](drivertest::Values v) {
    v[keeper] = 1.0 - v["W1"] - v["W2"] - v["W3"] - v["W4"] + v[keeper];
    return drivertest::latentClassLogLikelihood(rows, v, 4, "B_T_", "BC");
  };
  const std::vector<double> figures =
      drivertest::curvatureErrors(held, at, others, 1e-4);
  for (size_t i = 0; i < others.size(); ++i) {
    ASSERT_GT(figures[i], 0.0) << others[i];
    EXPECT_NEAR(figures[i], drivertest::standardErrorOf(k, others[i]),
                1e-3 * figures[i])
        << others[i];
  }
  // With one other probability free, the keeper's figure is that one's.
  std::vector<size_t> free;
  for (size_t i = 0; i < others.size(); ++i) {
    if (others[i].compare(0, 1, "W") == 0) free.push_back(i);
  }
  if (free.size() == 1) {
    EXPECT_NEAR(figures[free[0]], drivertest::standardErrorOf(k, keeper),
                1e-3 * figures[free[0]])
        << keeper;
  }
  drivertest::expectAWordForEveryWithheldFigure(k, screen);
}

// The point that a run reports where coefficients are held at their
// bounds, and where an optimiser ends outside its box, against what the
// data give.
//
// A logit with the time measured twice, 1e-5 of its spread apart, every
// coefficient bounded at -10 and 10 (tests/data/verdicts/held-pair): the
// maximum of the model without bounds lies far along the pair, beyond the
// box at both ends; the maximum in the box holds B_TB at -10, B_TA free
// at 9.9492. The independent figures are those of the model with B_TB
// fixed at -10 in its own model file, fitted by itself. Under every
// optimiser the run reports that maximum: B_TB held, the others its
// estimates and standard errors, its log-likelihood, which is never below
// the optimiser's own end.
//
// A weighted logit whose cost coefficient is bounded a tenth of its
// standard error inside its free maximum (tests/data/verdicts/box-out),
// each optimiser stopped after four iterations: SolvOpt's penalty leaves
// its end outside the box, which is taken onto the box and reported there,
// not a maximum, with its gradient; the others end inside it.
//
// The log-likelihood of each reported point is computed here from the
// data in closed form.
//
// Where an optimiser stops short of a bound beyond which the maximum of
// the model without bounds lies (tests/data/verdicts/bound-pair and
// bound-003se), the point reported is never below its end: the held
// model's maximum, or, where the search for it falls short, the end with
// nothing held, said to be no maximum; and the held point's step reads the
// flat direction of the model without bounds once, whose inverse stands at
// the held point.
//
// Beside a linear equality that ties two constants, each within a
// thousandth of its bound, only the bound that a point on the equality
// reaches is held, and the run reports the constrained maximum, computed
// apart. Where the held model's steps leave a point that no point near it
// with the held bounds meets (an equality whose gradient vanishes on it,
// which their Gauss-Newton steps do not close), the point is taken as it
// is, every report is written there, and nothing calls it the held model's
// maximum.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dataTable.h"
#include "driver_logitClosedForm.h"
#include "driver_testHelpers.h"
#include "qelFileExists.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "testSupport.h"
#include "varianceStepPasses.h"

namespace {

std::string verdictsFile(const std::string& name) {
  return kestrumtest::readFile(kestrumtest::dataFile("verdicts/" + name));
}

using Table = kestrumtest::DataTable;

// The log-likelihood of a logit of three alternatives whose utility
// `utility(row, j)` gives for alternative j (0, 1, 2), each row weighted by
// its column `weight` (1 when empty).
double logitLogLikelihood(
    const Table& t,
    const std::function<double(const std::vector<double>&, int)>& utility,
    const std::string& weight = std::string()) {
  const unsigned long choice = t.column("CHOICE");
  const unsigned long w = weight.empty() ? 0 : t.column(weight);
  double sum = 0.0;
  for (const std::vector<double>& r : t.rows) {
    double v[3];
    double top = -1e300;
    for (int j = 0; j < 3; ++j) top = std::max(top, v[j] = utility(r, j));
    double total = 0.0;
    for (int j = 0; j < 3; ++j) total += std::exp(v[j] - top);
    const int chosen = static_cast<int>(r[choice]) - 1;
    sum += (weight.empty() ? 1.0 : r[w]) *
           (v[chosen] - top - std::log(total));
  }
  return sum;
}

// The log-likelihood of the time pair's logit at the run's estimates, and
// B_TB's value tb.
double pairLogLikelihood(const Table& t, double tb) {
  const double asc[3] = {0.0, drivertest::estimateOf("ASC_2"),
                         drivertest::estimateOf("ASC_3")};
  const double ta = drivertest::estimateOf("B_TA");
  const double cost = drivertest::estimateOf("B_COST");
  return logitLogLikelihood(t, [&](const std::vector<double>& r, int j) {
    const std::string k = std::to_string(j + 1);
    return asc[j] + ta * r[t.column("TA" + k)] + tb * r[t.column("TB" + k)] +
           cost * r[t.column("C" + k)];
  });
}

// The weighted logit of the bounded cost at the run's estimates.
double boxLogLikelihood(const Table& t) {
  const double asc[3] = {0.0, drivertest::estimateOf("ASC_2"),
                         drivertest::estimateOf("ASC_3")};
  const double b1 = drivertest::estimateOf("B1");
  const double bc = drivertest::estimateOf("BC");
  return logitLogLikelihood(
      t,
      [&](const std::vector<double>& r, int j) {
        const std::string k = std::to_string(j + 1);
        return asc[j] + b1 * r[t.column("X1_" + k)] +
               bc * r[t.column("C_" + k)];
      },
      "W");
}

// The log-likelihoods that the screen gives for a point moved from the
// optimiser's end, "... whose log-likelihood is A (B at the optimiser's
// point)": A and B, or nothing where no line says so.
std::vector<double> movedFromTheEnd(const RecordingScreen& screen) {
  const std::string is = "whose log-likelihood is ";
  for (const std::string& line : screen.lines) {
    const std::string::size_type at = line.find(is);
    if (at == std::string::npos ||
        line.find(" at the optimiser's point)") == std::string::npos) {
      continue;
    }
    const char* start = line.c_str() + at + is.size();
    char* end = nullptr;
    const double reported = std::strtod(start, &end);
    const double atTheEnd = std::strtod(end + 2, nullptr);
    return {reported, atTheEnd};
  }
  return {};
}

class HeldPoints : public drivertest::DriverTest {
 protected:
  void run(qelKestrum& k, const std::string& model, const std::string& data,
           const std::string& par) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    drivertest::estimate(k, "held", model, data, par, err);
  }
};

const char* const debugPar =
    "[GEV]\ngevSignificantDigitsParameters = 9\ngevScreenPrintLevel = 3\n";

}  // namespace

TEST_F(HeldPoints, APairLeavingTheBoxIsHeldAtTheFirstBoundItCrosses) {
  const std::string model = verdictsFile("held-pair.mod");
  const std::string data = verdictsFile("held-pair.dat");
  const Table table = Table::parsed(data);
  // The held model fitted by itself: B_TB fixed at -10.
  qelKestrum fixed;
  run(fixed,
      drivertest::edited(model, "B_TB    0  -10  10  0", "B_TB  -10  -10  10  1"),
      data, drivertest::withAlgorithm(debugPar, "CFSQP"));
  ASSERT_EQ(nullptr, err) << err->describe();
  ASSERT_FALSE(fixed.estimationResult.isNotMaximum);
  const double heldMaximum = fixed.estimationResult.loglikelihood;
  EXPECT_NEAR(heldMaximum, pairLogLikelihood(table, -10.0), 1e-8);
  const char* const names[] = {"ASC_2", "ASC_3", "B_TA", "B_COST"};
  std::vector<double> estimates, errors;
  for (const char* name : names) {
    estimates.push_back(drivertest::estimateOf(name));
    errors.push_back(drivertest::standardErrorOf(fixed, name));
  }
  EXPECT_NEAR(9.9492, estimates[2], 1e-4);

  for (const char* algorithm : drivertest::everyOptimiser()) {
    SCOPED_TRACE(algorithm);
    qelKestrum k;
    run(k, model, data, drivertest::withAlgorithm(debugPar, algorithm));
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
    ASSERT_TRUE(r.isVarCovarAvailable);
    EXPECT_EQ(-10.0, drivertest::estimateOf("B_TB"));
    EXPECT_EQ(0.0, drivertest::standardErrorOf(k, "B_TB"));
    for (unsigned long i = 0; i < estimates.size(); ++i) {
      EXPECT_NEAR(estimates[i], drivertest::estimateOf(names[i]),
                  1e-2 * errors[i])
          << names[i];
      EXPECT_NEAR(errors[i], drivertest::standardErrorOf(k, names[i]),
                  1e-3 * errors[i])
          << names[i];
    }
    // The log-likelihood reported is the reported point's, the held
    // maximum's, and never below the optimiser's end.
    EXPECT_NEAR(pairLogLikelihood(table, drivertest::estimateOf("B_TB")),
                r.loglikelihood, 1e-8);
    EXPECT_NEAR(heldMaximum, r.loglikelihood, 1e-5);
    const std::vector<double> moved = movedFromTheEnd(screen);
    if (!moved.empty()) {
      EXPECT_NEAR(r.loglikelihood, moved[0], 1e-8);
      EXPECT_GE(moved[0], moved[1] - 1e-9);
    }
  }
}

namespace {

// An optimiser stopped after four iterations on the bounded cost.
struct EndCase {
  const char* optimiser;
  const char* limit;
  // Its end lies outside the box, and is taken onto it.
  bool outside;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.optimiser; }

const EndCase endCases[] = {
    {"SOLVOPT", "[solvopt]\nsolvoptMaxIter = 4\n", true},
    {"CFSQP", "[cfsqp]\ncfsqpMaxIter = 4\n", false},
    {"KES", "[BasicTrustRegion]\nBTRMaxIter = 4\n", false},
};

class EndsOfAnIterationLimit
    : public HeldPoints,
      public ::testing::WithParamInterface<EndCase> {};

}  // namespace

TEST_P(EndsOfAnIterationLimit, AreReportedInTheBoxAsNoMaximum) {
  const EndCase& c = GetParam();
  const std::string data = verdictsFile("box-out.dat");
  qelKestrum k;
  run(k, verdictsFile("box-out.mod"), data,
      drivertest::withAlgorithm(debugPar, c.optimiser) + c.limit);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_TRUE(qelFileExists()("held.rep"));
  EXPECT_TRUE(qelFileExists()("held.res"));
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_TRUE(r.isNotMaximum);
  EXPECT_GT(r.optimalityMeasure, 0.1);
  EXPECT_NE(std::string::npos,
            r.reportedDiagnostic().find("The point is not a maximum: its "
                                        "gradient is"))
      << r.reportedDiagnostic();
  // The bound as the model file's single precision holds it.
  const double bound = static_cast<float>(-0.446929);
  EXPECT_LE(drivertest::estimateOf("BC"), bound);
  EXPECT_NEAR(boxLogLikelihood(Table::parsed(data)), r.loglikelihood, 1e-8);
  EXPECT_EQ(c.outside ? 1 : 0,
            screen.count("misses the upper bound -0.446929 of BC by 0.039"
                         "2953: the reports give the nearest point"));
  if (c.outside) {
    EXPECT_EQ(bound, drivertest::estimateOf("BC"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndsOfAnIterationLimit, ::testing::ValuesIn(endCases),
    [](const ::testing::TestParamInfo<EndCase>& info) {
      return std::string(info.param.optimiser);
    });

namespace {

// The pair 8.75e-8 of its spread apart at the run's estimates.
double boundPairLogLikelihood(const Table& t) {
  const double asc[3] = {0.0, drivertest::estimateOf("ASC2"),
                         drivertest::estimateOf("ASC3")};
  const double b1 = drivertest::estimateOf("B1");
  const double b2 = drivertest::estimateOf("B2");
  return logitLogLikelihood(t, [&](const std::vector<double>& r, int j) {
    const std::string k = std::to_string(j + 1);
    return asc[j] + b1 * r[t.column("X1_" + k)] + b2 * r[t.column("X2_" + k)];
  });
}

}  // namespace

// SolvOpt stops 0.0233 short of B2's bound at 100000, beside a partner
// 8.75e-8 of its spread apart. With the Hessian of finite differences
// (ASC2 written in [GeneralizedUtilities]), the followers of the held
// coefficient leave the log-likelihood 8e-8 below the end's, and a Newton
// step of the held model takes it above. Either way the point reported is
// B2 on its bound, B1 with the standard error of the model with B2 held
// (0.0299888), and a log-likelihood, that of the reported point, at least
// the end's.
TEST_F(HeldPoints, TheReportedPointIsNeverBelowTheOptimisersEnd) {
  const std::string model = verdictsFile("bound-pair.mod");
  const std::string generalized = drivertest::edited(
      drivertest::edited(model, "2\tA2\tone\tASC2 * one + ", "2\tA2\tone\t"),
      "[Expressions]", "[GeneralizedUtilities]\n2 ASC2 * one\n\n[Expressions]");
  const std::string data = verdictsFile("robust-pair.dat");
  const Table table = Table::parsed(data);
  for (const std::string& m : {model, generalized}) {
    SCOPED_TRACE(&m == &model ? "analytic Hessian" : "finite differences");
    qelKestrum k;
    run(k, m, data, drivertest::withAlgorithm(debugPar, "SOLVOPT"));
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
    EXPECT_EQ(100000.0, drivertest::estimateOf("B2"));
    EXPECT_NEAR(0.0299888, drivertest::standardErrorOf(k, "B1"),
                1e-3 * 0.0299888);
    const std::vector<double> moved = movedFromTheEnd(screen);
    ASSERT_EQ(2u, moved.size());
    EXPECT_NEAR(r.loglikelihood, moved[0], 1e-8);
    EXPECT_GE(moved[0], moved[1] - 1e-9);
    EXPECT_NEAR(boundPairLogLikelihood(table), r.loglikelihood, 1e-7);
  }
}

namespace {

// The logit of three pairs 1e-6 apart at the run's estimates.
double threePairsLogLikelihood(const Table& t) {
  const double asc[3] = {0.0, drivertest::estimateOf("ASC2"),
                         drivertest::estimateOf("ASC3")};
  double b[3], g[3];
  for (int p = 0; p < 3; ++p) {
    b[p] = drivertest::estimateOf("B" + std::to_string(p + 1));
    g[p] = drivertest::estimateOf("G" + std::to_string(p + 1));
  }
  return logitLogLikelihood(t, [&](const std::vector<double>& r, int j) {
    const std::string k = "_" + std::to_string(j + 1);
    double v = asc[j];
    for (int p = 0; p < 3; ++p) {
      const std::string pair = std::to_string(p + 1);
      v += b[p] * r[t.column("X" + pair + k)] +
           g[p] * r[t.column("Z" + pair + k)];
    }
    return v;
  });
}

}  // namespace

// B1's bound 0.03 of its free standard error inside its free maximum,
// beside two more pairs 1e-6 apart, with the Hessian of finite
// differences (ASC2 written in [GeneralizedUtilities]): DONLP2 stops 1352
// inside the bound. The held bounds' search holds B1 there, and the held
// model's steps, whose Hessian carries the rounding of its differences
// along the other two pairs, take the curvature that the readings give
// those pairs, each refined until what the others take of it is known:
// they reach the held model's maximum (that of the model with B1 fixed,
// whose log-likelihood the analytic Hessian's runs reach) and the run
// says so.
TEST_F(HeldPoints, HeldStepsBesideFlatPairsReachTheHeldMaximum) {
  const std::string model = drivertest::edited(
      drivertest::edited(verdictsFile("bound-003se.mod"),
                         "2 A2 one ASC2 * one + ", "2 A2 one "),
      "[Expressions]", "[GeneralizedUtilities]\n2 ASC2 * one\n\n[Expressions]");
  const std::string data = verdictsFile("bound-003se.dat");
  qelKestrum k;
  run(k, model, data, drivertest::withAlgorithm(debugPar, "DONLP2"));
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_EQ(static_cast<double>(49640.2f), drivertest::estimateOf("B1"));
  EXPECT_EQ(0.0, drivertest::standardErrorOf(k, "B1"));
  EXPECT_NEAR(threePairsLogLikelihood(Table::parsed(data)), r.loglikelihood, 1e-7);
  // The held maximum; DONLP2's end is -1507.1534.
  EXPECT_NEAR(-1507.148664182, r.loglikelihood, 1e-7);
  EXPECT_EQ(1, screen.count("the reports give the maximum of the model with"));
  EXPECT_EQ(0, screen.count("short of its maximum"));
  const std::vector<double> moved = movedFromTheEnd(screen);
  ASSERT_EQ(2u, moved.size());
  EXPECT_NEAR(-1507.1534, moved[1], 1e-4);
  EXPECT_FALSE(r.isNotMaximum);
}

// B2's bound at 100000, which SolvOpt stops 0.0233 short of, along a pair
// 8.75e-8 of its spread apart: the model without bounds has one direction
// to read, and the held model none.
TEST_F(HeldPoints, AHeldPointReadsTheModelWithoutBoundsOnce) {
  qelKestrum k;
  run(k, verdictsFile("bound-pair.mod"), verdictsFile("robust-pair.dat"),
      drivertest::withAlgorithm(debugPar, "SOLVOPT"));
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_FALSE(k.estimationResult.isNotMaximum);
  EXPECT_EQ(100000.0, drivertest::estimateOf("B2"));
  const kestrumtest::VarianceStepPasses p =
      kestrumtest::varianceStepPasses(screen.lines);
  EXPECT_EQ(1u, p.directions);
}

namespace {

// The logit of examples/logit.dat with ASC_BUS + ASC_TRAIN = 0, ASC_TRAIN
// bounded below at 0.5 and ASC_BUS above at `busBound`: the free maximum
// (ASC_BUS -0.539, ASC_TRAIN 0.343) lies beyond both bounds, and along the
// equality the maximum is ASC_TRAIN on its bound, ASC_BUS at -0.5, short of
// its own bound (-0.4996 or -0.4999: within a thousandth of its size, the
// gradient pushing against it). No point on the equality within the box
// has ASC_BUS on its bound: ASC_TRAIN would be below 0.5.
std::string besideEqualityModel(const std::string& busBound) {
  std::string m = drivertest::example("logit.mod");
  m = drivertest::edited(m, "ASC_BUS       0       -10     10      0",
                         "ASC_BUS       -0.6    -10     " + busBound + " 0");
  m = drivertest::edited(m, "ASC_TRAIN     0       -10     10      0",
                         "ASC_TRAIN     0.6     0.5     10      0");
  return drivertest::edited(m, "[Model]",
                            "[LinearConstraints]\n"
                            "ASC_BUS + ASC_TRAIN = 0.0\n\n[Model]");
}

std::vector<const char*> equalityOptimisers() {
  return kestrumtest::sanitizedBuild
             ? std::vector<const char*>{"CFSQP"}
             : std::vector<const char*>{"CFSQP", "DONLP2", "SOLVOPT"};
}

// The constrained maximum, fitted apart (numpy: the logit with ASC_BUS =
// -0.5 and ASC_TRAIN = 0.5 substituted, Newton steps over B_TIME and
// B_COST to a gradient of 1e-12), and the standard errors of the Hessian's
// and of the BHHH matrix's inverses there.
const double constrainedMaximum = -2576.6138653957;
const double heldTime = -0.0404520739;
const double heldCost = -0.6108794876;
const double timeError[2] = {0.0015879433, 0.0015728926};
const double costError[2] = {0.021091757, 0.02059725};

struct BesideCase {
  const char* busBound;
  const char* optimiser;
  int bhhh;
};

void PrintTo(const BesideCase& c, std::ostream* os) {
  *os << c.busBound << " " << c.optimiser << (c.bhhh ? " BHHH" : " Hessian");
}

std::vector<BesideCase> besideCases() {
  std::vector<BesideCase> cases;
  for (const char* bound : {"-0.4999", "-0.4996"}) {
    for (const char* optimiser : equalityOptimisers()) {
      for (int bhhh : {0, 1}) cases.push_back({bound, optimiser, bhhh});
    }
  }
  return cases;
}

class HeldBesideAnEquality : public HeldPoints,
                             public ::testing::WithParamInterface<BesideCase> {
};

}  // namespace

// ASC_BUS's bound, which no point on the equality reaches with ASC_TRAIN
// held, is not held: ASC_TRAIN alone is, ASC_BUS follows it on the
// equality, and the run reports the optimiser's own end, the constrained
// maximum, with the held model's figures. Nothing misses the equality, and
// no log-likelihood lies above the constrained maximum (holding ASC_BUS at
// -0.4999 beside ASC_TRAIN at 0.5 gave -2576.61193, 0.0019 above it, as a
// maximum).
TEST_P(HeldBesideAnEquality, HoldsTheBoundThatThePointReaches) {
  const BesideCase& c = GetParam();
  qelKestrum k;
  run(k, besideEqualityModel(c.busBound), drivertest::example("logit.dat"),
      drivertest::withAlgorithm(debugPar, c.optimiser) +
          "gevVarCovarFromBHHH = " + std::to_string(c.bhhh) + "\n");
  ASSERT_EQ(nullptr, err) << err->describe();
  for (const char* ext : {".rep", ".html", ".tex", ".F12", ".res", ".sta"}) {
    EXPECT_TRUE(qelFileExists()(std::string("held") + ext)) << ext;
  }
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
  EXPECT_EQ("", r.missedConstraints);
  EXPECT_EQ(0, screen.count("does not meet"));
  EXPECT_EQ(drivertest::indicesOf({"ASC_TRAIN"}), r.heldAtBounds);
  const double bus = drivertest::estimateOf("ASC_BUS");
  const double train = drivertest::estimateOf("ASC_TRAIN");
  EXPECT_EQ(0.5, train);
  EXPECT_NEAR(0.0, bus + train, 1e-12);
  const double time = drivertest::estimateOf("B_TIME");
  const double cost = drivertest::estimateOf("B_COST");
  EXPECT_NEAR(logitform::logLikelihood(logitform::logitRows(),
                                       {bus, train, cost, time}),
              r.loglikelihood, 1e-8);
  EXPECT_NEAR(constrainedMaximum, r.loglikelihood, 1e-7);
  EXPECT_LE(r.loglikelihood, constrainedMaximum + 1e-9);
  EXPECT_NEAR(heldTime, time, 1e-3 * timeError[c.bhhh]);
  EXPECT_NEAR(heldCost, cost, 1e-3 * costError[c.bhhh]);
  EXPECT_NEAR(timeError[c.bhhh], drivertest::standardErrorOf(k, "B_TIME"),
              1e-3 * timeError[c.bhhh]);
  EXPECT_NEAR(costError[c.bhhh], drivertest::standardErrorOf(k, "B_COST"),
              1e-3 * costError[c.bhhh]);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldBesideAnEquality, ::testing::ValuesIn(besideCases()),
    [](const ::testing::TestParamInfo<BesideCase>& info) {
      std::string bound = info.param.busBound;
      bound = bound.substr(bound.size() - 4);
      return "Bound" + bound + "_" + info.param.optimiser +
             (info.param.bhhh ? "_BHHH" : "_Hessian");
    });

namespace {

// examples/logit.mod with B_COST at most -0.7 (its free estimate -0.598)
// and ASC_BUS = -ASC_TRAIN^2 written as the square of that difference, an
// equality whose gradient vanishes wherever it holds.
std::string squaredEqualityModel() {
  std::string m = drivertest::example("logit.mod");
  m = drivertest::edited(m, "ASC_BUS       0       -10     10      0",
                         "ASC_BUS       -0.1    -10     10      0");
  m = drivertest::edited(m, "ASC_TRAIN     0       -10     10      0",
                         "ASC_TRAIN     0.3     -10     10      0");
  m = drivertest::edited(m, "B_COST        0       -10     10      0",
                         "B_COST        0       -10     -0.7    0");
  return drivertest::edited(
      m, "[Model]",
      "[NonLinearEqualityConstraints]\n"
      "( ASC_BUS + ASC_TRAIN * ASC_TRAIN ) * "
      "( ASC_BUS + ASC_TRAIN * ASC_TRAIN )\n\n[Model]");
}

// The maximum of that logit with B_COST at -0.7 (as single precision
// holds it) and ASC_BUS = -ASC_TRAIN^2, fitted apart (Newton steps over
// ASC_TRAIN and B_TIME on the closed form, to a gradient of 6e-7): ASC_TRAIN
// 0.60555336, B_TIME -0.04416665.
const double squaredHeldMaximum = -2596.3867090048;

}  // namespace

// Under DONLP2 B_COST ends on its bound, held; the held model's steps gain
// 1.2e-4 of log-likelihood along the equality, whose square their
// Gauss-Newton steps cannot bring back below its tolerance with B_COST on
// its bound: the point is taken as it is. Every report is written there,
// the words say that the steps stopped, never that the point is the held
// model's maximum, and the point reported is the one whose log-likelihood
// the reports print, on the equality to the run's measure of a miss and
// short of the held model's maximum by what the steps left.
TEST_F(HeldPoints, AHeldPointThatTheStepsLeaveOffAnEqualityIsReportedAsItIs) {
  qelKestrum k;
  run(k, squaredEqualityModel(), drivertest::example("logit.dat"),
      drivertest::withAlgorithm(debugPar, "DONLP2"));
  ASSERT_EQ(nullptr, err) << err->describe();
  for (const char* ext : {".rep", ".html", ".tex", ".F12", ".res", ".sta"}) {
    EXPECT_TRUE(qelFileExists()(std::string("held") + ext)) << ext;
  }
  EXPECT_EQ(2, screen.count("no point near the one moved to meets the "
                            "equalities"));
  EXPECT_EQ(1, screen.count("the reports give the point where the steps of "
                            "the model with it held stopped"));
  EXPECT_EQ(0, screen.count("the maximum of the model with"));
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_EQ(drivertest::indicesOf({"B_COST"}), r.heldAtBounds);
  const double bus = drivertest::estimateOf("ASC_BUS");
  const double train = drivertest::estimateOf("ASC_TRAIN");
  const double cost = drivertest::estimateOf("B_COST");
  const double time = drivertest::estimateOf("B_TIME");
  EXPECT_EQ(static_cast<double>(-0.7f), cost);
  EXPECT_NEAR(0.0, bus + train * train, 1e-6);
  EXPECT_NEAR(logitform::logLikelihood(logitform::logitRows(),
                                       {bus, train, cost, time}),
              r.loglikelihood, 1e-8);
  EXPECT_NEAR(squaredHeldMaximum, r.loglikelihood, 1e-5);
  EXPECT_LE(r.loglikelihood, squaredHeldMaximum + 1e-8);
}

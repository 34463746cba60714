// Standard errors of whole estimations of the logit of examples/logit.dat,
// each against the variance-covariance matrix computed in the test at the
// run's own estimates: the closed-form Hessian of the logit, restricted to
// the null space of the constraints (delta method), or to the free
// coefficients when one is held at its bound. The runs write their
// constraints or attributes in other units, which must change nothing but
// the units of the standard errors.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver_logitClosedForm.h"
#include "driver_testHelpers.h"
#include "driver_tripRows.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelVarianceStep.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "qelParameters.h"
#include "qelPythonResults.h"

using drivertest::DriverTest;
using namespace logitform;

namespace {

// D H D with D_ii = 1 / sqrt(H_ii), and D.
Dense equilibrated(const Dense& H, std::vector<double>* d) {
  const size_t n = H.size();
  d->resize(n);
  for (size_t i = 0; i < n; ++i) (*d)[i] = 1.0 / std::sqrt(std::fabs(H[i][i]));
  Dense S = H;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) S[i][j] *= (*d)[i] * (*d)[j];
  return S;
}

// The smallest singular value of a symmetric matrix: the smallest
// magnitude of its eigenvalues, found by cyclic Jacobi rotations.
double smallestSingularValue(Dense a) {
  const size_t n = a.size();
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    for (size_t p = 0; p < n; ++p)
      for (size_t q = p + 1; q < n; ++q) off += a[p][q] * a[p][q];
    if (off < 1e-40) break;
    for (size_t p = 0; p < n; ++p) {
      for (size_t q = p + 1; q < n; ++q) {
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) /
                         (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (size_t k = 0; k < n; ++k) {
          const double kp = a[k][p], kq = a[k][q];
          a[k][p] = c * kp - s * kq;
          a[k][q] = s * kp + c * kq;
        }
        for (size_t k = 0; k < n; ++k) {
          const double pk = a[p][k], qk = a[q][k];
          a[p][k] = c * pk - s * qk;
          a[q][k] = s * pk + c * qk;
        }
      }
    }
  }
  double smallest = std::fabs(a[0][0]);
  for (size_t i = 1; i < n; ++i) smallest = std::min(smallest, std::fabs(a[i][i]));
  return smallest;
}

const std::vector<std::string> coefficientNames = {"ASC_BUS", "ASC_TRAIN",
                                                   "B_TIME", "B_COST"};

// logit.mod with the bounds of B_COST, the cost divided by `costUnit`, the
// extra sections given and the bounds of the other coefficients.
std::string logitModel(const std::string& costBounds, double costUnit,
                       const std::string& extra,
                       const std::string& bounds = "-10 10") {
  std::ostringstream unit;
  unit.precision(17);
  unit << costUnit;
  return "[Choice]\nCHOICE\n\n[Beta]\nASC_CAR 0 " + bounds + " 1\n"
         "ASC_BUS 0 " + bounds + " 0\nASC_TRAIN 0 " + bounds + " 0\n"
         "B_TIME 0 " + bounds + " 0\nB_COST 0 " + costBounds + " 0\n\n"
         "[Utilities]\n"
         "1 Car one ASC_CAR * one + B_TIME * TIME_1 + B_COST * C_1\n"
         "2 Bus one ASC_BUS * one + B_TIME * TIME_2 + B_COST * C_2\n"
         "3 Train one ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * C_3\n\n"
         "[Expressions]\none = 1\nC_1 = COST_1 / " + unit.str() +
         "\nC_2 = COST_2 / " + unit.str() + "\nC_3 = COST_3 / " + unit.str() +
         "\n\n" + extra + "[Model]\n$MNL\n";
}

class VarCovarRuns : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }
  // Estimates the model under the name with the optimiser on the data
  // (logit.dat by default); a fatal failure when the run ends without its
  // variance-covariance matrix.
  void run(qelKestrum& k, const std::string& name, const std::string& mod,
           const std::string& algo, qelPythonResults* record = NULL,
           const std::string& data = drivertest::example("logit.dat")) {
    kestrumtest::writeFile(name + ".mod", mod);
    kestrumtest::writeFile("sample.dat", data);
    kestrumtest::writeFile(name + ".par", "[GEV]\ngevScreenPrintLevel = 1\n"
                                          "gevAlgo = \"" + algo + "\"\n");
    qelFileNames::the()->setModelName(name);
    qelFileNames::the()->addSamFile("sample.dat");
    k.loadModelAndSample(err);
    ASSERT_EQ(nullptr, err) << err->describe();
    k.estimate(record, err);
    ASSERT_EQ(nullptr, err) << err->describe();
    ASSERT_TRUE(k.estimationResult.isVarCovarAvailable) << name;
    // The only flat directions are those of parameters not identified.
    EXPECT_EQ(k.estimationResult.notIdentified.size(),
              k.estimationResult.eigenVectors.size())
        << name;
  }
  // The run's estimates, and the gradient and Hessian of minus the
  // log-likelihood there.
  Estimates atEstimates(double costUnit, std::vector<double>* g, Dense* H) {
    const Estimates est = runEstimates(coefficientNames);
    logitDerivatives(rows, est, costUnit, g, H);
    return est;
  }
  // The run's standard errors against the restricted inverse of L.
  void expectStandardErrors(const qelKestrum& k, const Dense& L,
                            const Dense& constraints, double tol) {
    const Dense V = restrictedInverse(L, nullSpace(constraints, L.size()));
    for (size_t i = 0; i < L.size(); ++i) {
      const double se = std::sqrt(k.estimationResult.varCovar->rowPtr[i][i]);
      EXPECT_NEAR(std::sqrt(V[i][i]), se, tol * std::sqrt(V[i][i])) << i;
    }
  }
  std::vector<Row> rows = logitRows();

  // The logit with B_Z * z in the bus, the expression z as given and B_Z's
  // line of [Beta].
  static std::string logitWithZ(const std::string& z, const std::string& bz) {
    std::string model = logitModel("-10 10", 1.0, "");
    model.replace(model.find("B_COST 0 -10 10 0\n"), 18,
                  "B_COST 0 -10 10 0\n" + bz + "\n");
    model.replace(model.find("ASC_BUS * one"), 13, "ASC_BUS * one + B_Z * z");
    model.replace(model.find("one = 1\n"), 8, "one = 1\nz = " + z + "\n");
    return model;
  }
  // Its observations, z = c * ( ID % 2 ).
  std::vector<Observation> sampleWithZ(double c) const {
    std::vector<double> ids;
    std::istringstream in(drivertest::example("logit.dat"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream row(line);
      double id;
      if (row >> id) ids.push_back(id);
    }
    EXPECT_EQ(rows.size(), ids.size());
    std::vector<Observation> sample;
    for (size_t r = 0; r < rows.size() && r < ids.size(); ++r) {
      Observation o;
      for (int j = 0; j < 3; ++j) o.alternatives.push_back(features(rows[r], j, 1.0));
      o.alternatives[1]["B_Z"] = c * std::fmod(ids[r], 2.0);
      o.chosen = rows[r].choice - 1;
      sample.push_back(o);
    }
    return sample;
  }
};

// ASC_TRAIN = ASC_BUS written with the coefficients 1 and 0.01: the same
// standard errors, those of the null-space formula.
TEST_F(VarCovarRuns, LinearConstraintInOtherUnitsGivesTheSameErrors) {
  std::vector<double> se[2];
  const char* constraints[2] = {"ASC_TRAIN - ASC_BUS = 0",
                                "0.01 * ASC_TRAIN - 0.01 * ASC_BUS = 0"};
  for (int c = 0; c < 2; ++c) {
    qelKestrum::resetProcessState();
    qelKestrum k;
    run(k, c == 0 ? "unit" : "hundredth",
        logitModel("-10 10", 1.0,
                   std::string("[LinearConstraints]\n") + constraints[c] + "\n\n"),
        "CFSQP");
    if (HasFatalFailure()) return;
    std::vector<double> g;
    Dense H;
    const Estimates est = atEstimates(1.0, &g, &H);
    std::vector<double> a(est.names.size(), 0.0);
    a[est.at("ASC_TRAIN")] = 1.0;
    a[est.at("ASC_BUS")] = -1.0;
    expectStandardErrors(k, H, {a}, 1e-8);
    for (size_t i = 0; i < est.names.size(); ++i) {
      se[c].push_back(std::sqrt(k.estimationResult.varCovar->rowPtr[i][i]));
    }
  }
  for (size_t i = 0; i < se[0].size(); ++i) {
    EXPECT_NEAR(se[0][i], se[1][i], 1e-6 * se[0][i]) << i;
  }
}

// ASC_TRAIN = ASC_BUS written as a nonlinear constraint with a factor of
// 1e20 or 1e30: the optimisers get it scaled and reach the constrained
// maximum, where the closed-form gradient, each coefficient measured in
// 1 / sqrt(H_ii), has no part along the constraint's free directions, and
// the standard errors are those of its null space.
TEST_F(VarCovarRuns, NonLinearConstraintWrittenLargeReachesTheMaximum) {
  const struct {
    const char* algo;
    const char* factor;
  } cases[] = {{"CFSQP", "1e20"}, {"DONLP2", "1e20"}, {"SOLVOPT", "1e30"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.algo) + " " + c.factor);
    qelKestrum::resetProcessState();
    qelKestrum k;
    run(k, std::string("large") + c.algo,
        logitModel("-10 10", 1.0,
                   std::string("[NonLinearEqualityConstraints]\n") +
                       c.factor + " * ( ASC_TRAIN - ASC_BUS )\n\n"),
        c.algo);
    if (HasFatalFailure()) return;
    std::vector<double> g;
    Dense H;
    const Estimates est = atEstimates(1.0, &g, &H);
    const size_t train = est.at("ASC_TRAIN"), bus = est.at("ASC_BUS");
    EXPECT_NEAR(est.values[train], est.values[bus], 1e-6);
    // The scaled gradient off the constraint's normal.
    double ss = 0.0, sn = 0.0, nn = 0.0;
    for (size_t i = 0; i < g.size(); ++i) {
      const double d = 1.0 / std::sqrt(H[i][i]);
      const double n = (i == train) ? d : (i == bus) ? -d : 0.0;
      ss += d * g[i] * d * g[i];
      sn += d * g[i] * n;
      nn += n * n;
    }
    EXPECT_LT(std::sqrt(std::fabs(ss - sn * sn / nn)), 1e-2);
    std::vector<double> a(est.names.size(), 0.0);
    a[train] = 1.0;
    a[bus] = -1.0;
    expectStandardErrors(k, H, {a}, 1e-6);
  }
}

// A nonlinear equality whose gradient vanishes at the start, ASC_TRAIN = 0:
// 1e30 * ASC_TRAIN * ASC_TRAIN - 1e30 * 0.09, and ASC_TRAIN^3 = 0.027.
// Scaled from its value, each leads CFSQP and DONLP2 to ASC_TRAIN = 0.3,
// where the closed-form gradient of the other coefficients vanishes and
// the standard errors are those of the null space of the constraint's
// normal, ASC_TRAIN alone. On the cube, DONLP2's penalty weights, grown at
// the start far beyond the multiplier, leave it no acceptable step there:
// it ends on its failure to find a step size, and the run driver keeps the
// reports of that point, a feasible maximum, with DONLP2's words.
TEST_F(VarCovarRuns, NonLinearConstraintFlatAtTheStartReachesTheMaximum) {
  const struct {
    const char* name;
    const char* constraint;
    const char* ends[2];  // the diagnostic's start, CFSQP and DONLP2
  } cases[] = {
      {"flat", "1e30 * ASC_TRAIN * ASC_TRAIN - 1e30 * 0.09",
       {"Normal termination", "Convergence reached"}},
      {"cube", "ASC_TRAIN * ASC_TRAIN * ASC_TRAIN - 0.027",
       {"Normal termination",
        "Unsuccessful linesearch. The point meets the constraints and is a "
        "maximum: its gradient is "}},
  };
  for (const auto& c : cases) {
    for (const char* algo : {"CFSQP", "DONLP2"}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << algo);
      qelKestrum::resetProcessState();
      qelKestrum k;
      run(k, std::string(c.name) + algo,
          logitModel("-10 10", 1.0,
                     std::string("[NonLinearEqualityConstraints]\n") +
                         c.constraint + "\n\n"),
          algo);
      if (HasFatalFailure()) return;
      std::vector<double> g;
      Dense H;
      const Estimates est = atEstimates(1.0, &g, &H);
      const size_t train = est.at("ASC_TRAIN");
      EXPECT_NEAR(0.3, est.values[train], 1e-6);
      for (size_t i = 0; i < g.size(); ++i) {
        if (i == train) continue;
        EXPECT_LT(std::fabs(g[i]) / std::sqrt(H[i][i]), 1e-2) << i;
      }
      std::vector<double> a(est.names.size(), 0.0);
      a[train] = 1.0;
      expectStandardErrors(k, H, {a}, 1e-6);
      EXPECT_FALSE(k.estimationResult.isNotMaximum);
      EXPECT_EQ(0u, k.estimationResult.diagnostic.find(c.ends[algo[0] == 'D']))
          << k.estimationResult.diagnostic;
    }
  }
}

// ASC_TRAIN at most 0.1, a bound on which the maximum lies, and
// B_TIME = 2 B_COST: CFSQP and DONLP2 stop on the bound, SolvOpt about
// 2e-8 inside it. All three hold ASC_TRAIN there and give the standard
// errors of the null space of the bound and the equality, computed here
// from the closed-form Hessian at each run's estimates.
TEST_F(VarCovarRuns, BoundAndEqualityGiveOneSetOfErrorsWhateverTheOptimiser) {
  std::string model = logitModel(
      "-10 10", 1.0, "[LinearConstraints]\nB_TIME - 2 * B_COST = 0.0\n\n");
  const std::string free = "ASC_TRAIN 0 -10 10 0";
  model.replace(model.find(free), free.size(), "ASC_TRAIN 0 -10 0.1 0");
  std::map<std::string, std::vector<double> > se;
  for (const char* algo : {"CFSQP", "DONLP2", "SOLVOPT"}) {
    SCOPED_TRACE(algo);
    qelKestrum::resetProcessState();
    qelKestrum k;
    run(k, std::string("bound") + algo, model, algo);
    if (HasFatalFailure()) return;
    std::vector<double> g;
    Dense H;
    const Estimates est = atEstimates(1.0, &g, &H);
    const size_t train = est.at("ASC_TRAIN");
    EXPECT_NEAR(static_cast<double>(0.1f), est.values[train], 1e-6);
    std::vector<double> pin(est.names.size(), 0.0), a = pin;
    pin[train] = 1.0;
    a[est.at("B_TIME")] = 1.0;
    a[est.at("B_COST")] = -2.0;
    expectStandardErrors(k, H, {pin, a}, 1e-6);
    for (size_t i = 0; i < est.names.size(); ++i) {
      se[algo].push_back(std::sqrt(k.estimationResult.varCovar->rowPtr[i][i]));
    }
    EXPECT_EQ(0.0, se[algo][train]);
  }
  for (size_t i = 0; i < se["CFSQP"].size(); ++i) {
    EXPECT_NEAR(se["CFSQP"][i], se["SOLVOPT"][i], 1e-4 * se["CFSQP"][i]) << i;
    EXPECT_NEAR(se["CFSQP"][i], se["DONLP2"][i], 1e-4 * se["CFSQP"][i]) << i;
  }
}

// A constrained optimiser whose stopping test is met at the start
// (cfsqpEps of 1000) reports a normal end there, far from the maximum of
// ASC_TRAIN = ASC_BUS: the run keeps its reports, and the gradient along
// the constraint's free directions, each coefficient measured in
// 1 / sqrt(H_ii) or in the metric of the variance-covariance matrix under
// the constraint, whichever reads more, is the one computed here in
// closed form.
TEST_F(VarCovarRuns, ConstrainedOptimiserShortOfTheMaximumIsMeasured) {
  kestrumtest::writeFile(
      "short.mod",
      logitModel("-10 10", 1.0,
                 "[NonLinearEqualityConstraints]\nASC_TRAIN - ASC_BUS\n\n"));
  kestrumtest::writeFile("sample.dat", drivertest::example("logit.dat"));
  kestrumtest::writeFile("short.par",
                         "[GEV]\ngevScreenPrintLevel = 1\ngevAlgo = \"CFSQP\"\n"
                         "[cfsqp]\ncfsqpEps = 1000.0\n");
  qelFileNames::the()->setModelName("short");
  qelFileNames::the()->addSamFile("sample.dat");
  qelKestrum k;
  k.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  k.estimate(NULL, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_TRUE(kestrumtest::fileExists("short.rep"));
  EXPECT_TRUE(k.estimationResult.isNotMaximum);
  const double measure = k.estimationResult.optimalityMeasure;

  std::vector<double> g;
  Dense H;
  const Estimates est = atEstimates(1.0, &g, &H);
  std::vector<double> s(g.size()), n(g.size());
  double nn = 0.0, sn = 0.0, ss = 0.0;
  for (size_t i = 0; i < g.size(); ++i) {
    const double d = 1.0 / std::sqrt(H[i][i]);
    s[i] = d * g[i];
    n[i] = (i == est.at("ASC_TRAIN") ? d : i == est.at("ASC_BUS") ? -d : 0.0);
    nn += n[i] * n[i];
    sn += s[i] * n[i];
    ss += s[i] * s[i];
  }
  const double held = std::sqrt(ss - sn * sn / nn);
  EXPECT_GT(held, 1.0);
  // The same projected gradient p, in the coefficients' units, in the
  // metric of the variance-covariance matrix V under the constraint:
  // sqrt(p' V p).
  Dense constraint(1, std::vector<double>(g.size(), 0.0));
  constraint[0][est.at("ASC_TRAIN")] = 1.0;
  constraint[0][est.at("ASC_BUS")] = -1.0;
  const Dense V = restrictedInverse(H, nullSpace(constraint, H.size()));
  std::vector<double> projected(g.size());
  for (size_t i = 0; i < g.size(); ++i) {
    projected[i] = (s[i] - sn / nn * n[i]) * std::sqrt(H[i][i]);
  }
  double estimates = 0.0;
  for (size_t i = 0; i < g.size(); ++i)
    for (size_t j = 0; j < g.size(); ++j)
      estimates += projected[i] * V[i][j] * projected[j];
  const double expected = std::max(held, std::sqrt(estimates));
  EXPECT_NEAR(expected, measure, 1e-5 * expected);
}

// B_TIME * B_COST = 0.024: a time coefficient whose Hessian is near 1e6
// and a constraint gradient below 1.
TEST_F(VarCovarRuns, NonLinearEqualityMatchesTheDeltaMethod) {
  qelKestrum k;
  run(k, "product",
      logitModel("-10 -0.01", 1.0,
                 "[NonLinearEqualityConstraints]\nB_TIME * B_COST - 3 / 125\n\n"),
      "CFSQP");
  if (HasFatalFailure()) return;
  std::vector<double> g;
  Dense H;
  const Estimates est = atEstimates(1.0, &g, &H);
  const size_t t = est.at("B_TIME"), c = est.at("B_COST");
  std::vector<double> a(est.names.size(), 0.0);
  a[t] = est.values[c];
  a[c] = est.values[t];
  // The multiplier of the stationarity condition g + mu a = 0, and the
  // Lagrangian's Hessian H + mu (the Hessian of the product).
  double ga = 0.0, aa = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    ga += g[i] * a[i];
    aa += a[i] * a[i];
  }
  const double mu = -ga / aa;
  H[t][c] += mu;
  H[c][t] += mu;
  expectStandardErrors(k, H, {a}, 1e-6);
}

// The cost measured in units of 10000: its coefficient and standard error
// are 10000 times larger, and nothing is called unidentified (its Hessian
// is below the singularity threshold).
TEST_F(VarCovarRuns, CostInLargeUnitsScalesItsStandardError) {
  double se[2];
  for (int large = 0; large < 2; ++large) {
    const double unit = large ? 1e4 : 1.0;
    qelKestrum::resetProcessState();
    qelKestrum k;
    run(k, large ? "large" : "units", logitModel("-1e5 1e5", unit, ""), "KES");
    if (HasFatalFailure()) return;
    std::vector<double> g;
    Dense H;
    const Estimates est = atEstimates(unit, &g, &H);
    expectStandardErrors(k, H, {}, 1e-8);
    const size_t c = est.at("B_COST");
    se[large] = std::sqrt(k.estimationResult.varCovar->rowPtr[c][c]);
  }
  // The two runs' estimates agree to the optimiser's tolerance only.
  EXPECT_NEAR(1e4 * se[0], se[1], 1e-2 * se[1]);
}

}  // namespace

namespace {

// The line of `file` that starts with `start` (after blanks), or "".
std::string lineStarting(const std::string& file, const std::string& start) {
  std::istringstream in(kestrumtest::readFile(file));
  for (std::string line; std::getline(in, line);) {
    const size_t from = line.find_first_not_of(" \t");
    if (from != std::string::npos && line.compare(from, start.size(), start) == 0) {
      return line;
    }
  }
  return "";
}

// B_COST ends on its upper bound -0.7 (its estimate without the bound is
// near -0.6): it is held there, its variance is exactly 0 and the reports
// show its value and that standard error with no test, as they leave a
// withheld figure; the other coefficients get the errors of the model
// with B_COST fixed at the bound.
TEST_F(VarCovarRuns, CoefficientHeldAtItsBoundHasAZeroStandardError) {
  qelKestrum k;
  qelPythonResults record;
  kestrumtest::writeFile("summary.lis", "B_COST\nB_TIME\n");
  run(k, "held", logitModel("-10 -0.7", 1.0, ""), "KES", &record);
  if (HasFatalFailure()) return;
  std::vector<double> g;
  Dense H;
  const Estimates est = atEstimates(1.0, &g, &H);
  const size_t c = est.at("B_COST");
  EXPECT_EQ(static_cast<double>(-0.7f), est.values[c]);
  const qelMyMatrix& V = *k.estimationResult.varCovar;
  for (unsigned long j = 0; j < V.nCols; ++j) {
    EXPECT_EQ(0.0, V.rowPtr[c][j]) << j;
    EXPECT_EQ(0.0, V.rowPtr[j][c]) << j;
  }
  EXPECT_FALSE(k.estimationResult.isRobustVarCovarAvailable);

  // The model with B_COST fixed: the inverse of the others' Hessian block.
  std::vector<double> pin(est.names.size(), 0.0);
  pin[c] = 1.0;
  expectStandardErrors(k, H, {pin}, 1e-10);

  // The reports: the value and a zero standard error, the t-test, the
  // p-value and the warning mark left blank.
  std::istringstream rep(lineStarting("held.rep", "B_COST"));
  std::vector<std::string> cells;
  for (std::string cell; rep >> cell;) cells.push_back(cell);
  EXPECT_EQ((std::vector<std::string>{"B_COST", "-0.700", "0.00"}), cells);
  const std::string html = kestrumtest::readFile("held.html");
  // The parameter's row, not the diagnostic that names it: the cells of
  // a tested row, empty.
  const size_t row = html.find("\nB_COST </td>");
  ASSERT_NE(std::string::npos, row);
  const std::string htmlRow = html.substr(row, html.find("</tr>", row) - row);
  EXPECT_EQ("\nB_COST </td><td>-0.700</td><td>0.00</td><td></td><td>\t</td>"
            "<td></td><td></td><td></td><td></td>",
            htmlRow);
  // The LaTeX row is numbered; its numbers are split at the point, and a
  // blank number takes the two columns of one.
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile("held.tex")
                .find(" & B\\_COST & -0&700 & 0&00 & \\multicolumn{2}{l}{} & "
                      "\\multicolumn{2}{l}{} \\\\\n"));
  // The summary row: the value, and "-" for its t-test, beside B_TIME's.
  const std::string summary = kestrumtest::readFile("summary.html");
  EXPECT_NE(std::string::npos,
            summary.find("<td>-0.700</td><td align=center>-</td><td>"))
      << summary;
  std::ostringstream f12Row;
  f12Row << c << "\tB_COST\tF\t" << est.values[c] << "\t0";
  EXPECT_EQ(f12Row.str(), lineStarting("held.F12", std::to_string(c) + "\tB_COST"));

  // The record of a scripting caller: the 0 and, as the reports leave
  // them blank, no t-test and no p-value.
  size_t at = 0;
  for (size_t i = 0; i < record.paramNames.size() && record.paramNames[i] != "B_COST"; ++i) {
    if (record.fixed[i] == 0) ++at;
  }
  ASSERT_LT(at, record.stdErr.size());
  EXPECT_EQ(0.0, record.stdErr[at]);
  EXPECT_TRUE(std::isnan(record.tTest[at]));
  EXPECT_TRUE(std::isnan(record.pValue[at]));
}


// ASC_BUS + ASC_TRAIN + B_COST = 0 with ASC_TRAIN ending on its upper
// bound 0.5 and B_COST on its lower bound -0.4: nothing free moves
// ASC_BUS, held at -0.1 by the equality. Under each optimiser it gets the
// exact 0 of a held coefficient (zeros in its row and column), B_TIME the
// standard error of the model with the three fixed, computed here from the
// closed-form Hessian; every writer leaves the tests of ASC_BUS and of
// the pairs of the three blank, and the diagnostic says what holds it.
TEST_F(VarCovarRuns, ACoefficientThatHeldBoundsDetermineHasAZeroWithoutTests) {
  std::string model = logitModel(
      "-0.4 0", 1.0,
      "[LinearConstraints]\nASC_BUS + ASC_TRAIN + B_COST = 0.0\n\n");
  const std::string train = "ASC_TRAIN 0 -10 10 0";
  model.replace(model.find(train), train.size(), "ASC_TRAIN 0 -1 0.5 0");
  for (const char* algo : {"CFSQP", "DONLP2", "SOLVOPT"}) {
    SCOPED_TRACE(algo);
    qelKestrum::resetProcessState();
    qelKestrum k;
    qelPythonResults record;
    kestrumtest::writeFile("summary.lis", "ASC_BUS\nB_TIME\n");
    const std::string name = std::string("tied") + algo;
    run(k, name, model, algo, &record);
    if (HasFatalFailure()) return;
    std::vector<double> g;
    Dense H;
    const Estimates est = atEstimates(1.0, &g, &H);
    const size_t bus = est.at("ASC_BUS");
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_NEAR(-0.1, est.values[bus], 1e-6);
    EXPECT_EQ((std::vector<unsigned long>{bus}), r.heldByConstraints);
    EXPECT_EQ(qelEstimationResult::Figure::Zero, r.figureOf(bus, false));
    const qelMyMatrix& V = *r.varCovar;
    for (unsigned long j = 0; j < V.nCols; ++j) {
      EXPECT_EQ(0.0, V.rowPtr[bus][j]) << j;
      EXPECT_EQ(0.0, V.rowPtr[j][bus]) << j;
    }
    std::vector<double> pinTrain(est.names.size(), 0.0), pinCost = pinTrain,
                        a = pinTrain;
    pinTrain[est.at("ASC_TRAIN")] = 1.0;
    pinCost[est.at("B_COST")] = 1.0;
    a[bus] = a[est.at("ASC_TRAIN")] = a[est.at("B_COST")] = 1.0;
    expectStandardErrors(k, H, {pinTrain, pinCost, a}, 1e-6);
    const std::string words =
        "ASC_BUS is held at one value by the constraints, with ASC_TRAIN "
        "and B_COST held at their bounds: nothing free moves it, its "
        "standard error is 0, and its t-test and p-value are left blank.";
    EXPECT_NE(std::string::npos, r.reportedDiagnostic().find(words))
        << r.reportedDiagnostic();

    // Its row of the .rep: the value and the 0, and nothing after; the
    // pairs of two held coefficients: covariance and correlation only.
    const auto cellsOf = [](const std::string& line) {
      std::istringstream in(line);
      std::vector<std::string> cells;
      for (std::string cell; in >> cell;) cells.push_back(cell);
      return cells;
    };
    EXPECT_EQ((std::vector<std::string>{"ASC_BUS", "-0.100", "0.00"}),
              cellsOf(lineStarting(name + ".rep", "ASC_BUS ")));
    for (const char* pair : {"ASC_BUS   ASC_TRAIN", "ASC_BUS   B_COST",
                             "ASC_TRAIN B_COST"}) {
      EXPECT_EQ(4u, cellsOf(lineStarting(name + ".rep", pair)).size())
          << pair;
    }
    // A held coefficient beside a free one keeps the t-test of their
    // difference, the free one's standard error.
    EXPECT_EQ(5u, cellsOf(lineStarting(name + ".rep", "ASC_BUS   B_TIME"))
                      .size());
    const std::string html = kestrumtest::readFile(name + ".html");
    EXPECT_NE(std::string::npos,
              html.find("\nASC_BUS </td><td>-0.100</td><td>0.00</td><td>"
                        "</td><td>\t</td><td></td><td></td><td></td><td>"
                        "</td></tr>"));
    EXPECT_NE(std::string::npos,
              html.find("\nASC_BUS\t</td><td>ASC_TRAIN</td><td>0.00</td>"
                        "<td>0.00</td><td></td><td>\t</td><td></td><td>"));
    EXPECT_NE(std::string::npos,
              kestrumtest::readFile(name + ".tex")
                  .find(" & ASC\\_BUS & -0&100 & 0&00 & \\multicolumn{2}"
                        "{l}{} & \\multicolumn{2}{l}{} \\\\\n"));
    EXPECT_NE(std::string::npos,
              kestrumtest::readFile("summary.html")
                  .find("<td>-0.100</td><td align=center>-</td><td>"));
    std::ostringstream f12Row;
    f12Row << bus << "\tASC_BUS\tF\t" << est.values[bus] << "\t0";
    EXPECT_EQ(f12Row.str(), lineStarting(name + ".F12",
                                         std::to_string(bus) + "\tASC_BUS"));
    size_t at = 0;
    for (size_t i = 0; i < record.paramNames.size() &&
                       record.paramNames[i] != "ASC_BUS";
         ++i) {
      if (record.fixed[i] == 0) ++at;
    }
    ASSERT_LT(at, record.stdErr.size());
    EXPECT_EQ(0.0, record.stdErr[at]);
    EXPECT_TRUE(std::isnan(record.tTest[at]));
    EXPECT_TRUE(std::isnan(record.pValue[at]));
  }
}

}  // namespace

namespace {

// The measure of identification of the logit estimated within bounds of
// 10 and of 1000: in both runs the smallest singular value of D H D, the
// closed-form Hessian at the run's estimates equilibrated; the bounds,
// none of them active, change nothing.
TEST_F(VarCovarRuns, SmallestSingularValueIsThatOfTheEquilibratedHessian) {
  double smallest[2];
  const char* bounds[2] = {"-10 10", "-1000 1000"};
  for (int b = 0; b < 2; ++b) {
    qelKestrum::resetProcessState();
    qelKestrum k;
    run(k, b == 0 ? "ten" : "thousand",
        logitModel(bounds[b], 1.0, "", bounds[b]), "KES");
    if (HasFatalFailure()) return;
    std::vector<double> g, d;
    Dense H;
    atEstimates(1.0, &g, &H);
    const double expected = smallestSingularValue(equilibrated(H, &d));
    smallest[b] = k.estimationResult.smallestSingularValue;
    EXPECT_TRUE(k.estimationResult.isSmallestSingularValueAvailable);
    EXPECT_NEAR(expected, smallest[b], 1e-8 * expected) << bounds[b];
  }
  // The two runs' estimates agree to the optimiser's tolerance only.
  EXPECT_NEAR(smallest[0], smallest[1], 1e-4 * smallest[0]);
}

// tests/data/varcovar/sixalternatives.mod: 25 coefficients, constants far
// out, a smallest singular value of D H D near 1.6e-4, which the bordered
// matrix of all the bounds made three times smaller, below
// gevSingularValueThreshold. The run gets its standard errors, those of
// D (D H D)^-1 D at its estimates, and reports that singular value.
TEST_F(VarCovarRuns, WeaklyIdentifiedModelGetsItsStandardErrors) {
  const std::string data =
      kestrumtest::readFile(kestrumtest::dataFile("varcovar/sixalternatives.dat"));
  qelKestrum k;
  run(k, "six",
      kestrumtest::readFile(kestrumtest::dataFile("varcovar/sixalternatives.mod")),
      "KES", NULL, data);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(k.estimationResult.isRobustVarCovarAvailable);

  std::vector<Observation> sample;
  std::istringstream in(data);
  std::string header;
  std::getline(in, header);
  for (double id, choice; in >> id >> choice;) {
    Observation o;
    o.chosen = static_cast<size_t>(choice) - 1;
    o.alternatives.resize(6);
    for (int j = 1; j <= 5; ++j) {
      const std::string alt = std::to_string(j);
      o.alternatives[j - 1]["ASC" + alt] = 1.0;
      for (int m = 1; m <= 4; ++m) in >> o.alternatives[j - 1]["B" + alt + std::to_string(m)];
    }
    sample.push_back(o);
  }
  ASSERT_EQ(214u, sample.size());
  std::vector<std::string> names;
  for (int j = 1; j <= 5; ++j) {
    names.push_back("ASC" + std::to_string(j));
    for (int m = 1; m <= 4; ++m) names.push_back("B" + std::to_string(10 * j + m));
  }
  const Estimates est = runEstimates(names);
  ASSERT_EQ(25u, est.names.size());
  EXPECT_LT(est.values[est.at("ASC5")], -30.0);
  std::vector<double> g, d;
  Dense H;
  mnlDerivatives(sample, est, &g, &H);
  const Dense S = equilibrated(H, &d);
  const double expected = smallestSingularValue(S);
  EXPECT_NEAR(expected, k.estimationResult.smallestSingularValue, 1e-6 * expected);
  const Dense inverseS = inverse(S);
  for (size_t i = 0; i < H.size(); ++i) {
    const double se = d[i] * std::sqrt(inverseS[i][i]);
    EXPECT_NEAR(se, std::sqrt(k.estimationResult.varCovar->rowPtr[i][i]), 1e-8 * se)
        << est.names[i];
  }
}

}  // namespace

namespace {

// examples/mnl.dat as the logit's observations: train, SM and car, each
// when available, with ASC_SM fixed at 0.
std::vector<Observation> mnlDatSample() {
  std::istringstream in(drivertest::example("mnl.dat"));
  std::string line;
  std::getline(in, line);
  std::map<std::string, size_t> column;
  {
    std::istringstream header(line);
    for (std::string name; header >> name;) column[name] = column.size();
  }
  const char* const alternatives[3] = {"TRAIN", "SM", "CAR"};
  std::vector<Observation> sample;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::vector<double> cells;
    for (double v; row >> v;) cells.push_back(v);
    if (cells.size() != column.size()) continue;
    Observation o;
    o.chosen = 0;
    for (int j = 0; j < 3; ++j) {
      const std::string alt = alternatives[j];
      if (cells[column[alt + "_AV"]] == 0.0) continue;
      if (j + 1 == cells[column["CHOICE"]]) o.chosen = o.alternatives.size();
      ByName f = {{"B_TIME", cells[column[alt + "_TT"]]},
                  {"B_COST", cells[column[alt + "_CO"]]}};
      if (j == 0) f["ASC_TRAIN"] = 1.0;
      if (j == 2) f["ASC_CAR"] = 1.0;
      o.alternatives.push_back(f);
    }
    sample.push_back(o);
  }
  return sample;
}

// examples/latentclass.mod (two classes of the time coefficient) on
// examples/mnl.dat, under CFSQP, B_TIME_1 in [-1, -0.05]: the first class
// ends empty (W1 = 0 on its bound), at the maximum of the logit, which is
// one over that box: with any B_TIME_1 there, the log-likelihood falls as
// probability moves into the class (its derivative along W1 is at most
// -23 at 0, computed independently). B_TIME_1 then enters the likelihood
// with a probability 0: it is not identified and said to be, and the
// others get the standard errors of the logit without that class,
// computed here in closed form; W1, held at its bound, gets 0, so that
// its t-test against 0 is not a number: it reads nan with the mark, and
// no other statistic does.
std::string latentClassWithTimeBox(const std::string& box) {
  std::istringstream in(drivertest::example("latentclass.mod"));
  std::ostringstream out;
  for (std::string line; std::getline(in, line);) {
    out << (line.compare(0, 9, "B_TIME_1 ") == 0 ? box : line) << "\n";
  }
  return out.str();
}

TEST_F(VarCovarRuns, EmptyLatentClassGetsTheErrorsOfTheModelWithoutIt) {
  qelKestrum k;
  kestrumtest::writeFile(
      "empty.mod", latentClassWithTimeBox("B_TIME_1 -0.1 -1 -0.05 0"));
  kestrumtest::writeFile("mnl.dat", drivertest::example("mnl.dat"));
  kestrumtest::writeFile("empty.par",
                         "[GEV]\ngevScreenPrintLevel = 1\ngevAlgo = \"CFSQP\"\n");
  qelFileNames::the()->setModelName("empty");
  qelFileNames::the()->addSamFile("mnl.dat");
  k.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  k.estimate(NULL, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  ASSERT_TRUE(k.estimationResult.isVarCovarAvailable);

  qelModelSpec* spec = qelModelSpec::the();
  qelError* e = NULL;
  const qelVariables x = spec->getEstimatedCoefficients(e);
  ASSERT_EQ(nullptr, e);
  auto index = [&](const std::string& name) {
    qelBoolean found = qelFALSE;
    const unsigned long i = spec->getIndexFromName(name, &found);
    EXPECT_TRUE(found) << name;
    return i;
  };
  ASSERT_EQ(0.0, x[index("W1")]);
  EXPECT_EQ(std::vector<unsigned long>{index("B_TIME_1")},
            k.estimationResult.notIdentified);

  // The logit without the class, at the run's estimates: train, SM and
  // car, each when available, with ASC_SM fixed at 0.
  const char* const runNames[4] = {"ASC_TRAIN", "ASC_CAR", "B_TIME_2",
                                   "B_COST"};
  Estimates logit;
  logit.names = {"ASC_TRAIN", "ASC_CAR", "B_TIME", "B_COST"};
  for (const char* name : runNames) logit.values.push_back(x[index(name)]);
  const std::vector<Observation> sample = mnlDatSample();
  ASSERT_EQ(3000u, sample.size());
  std::vector<double> g;
  Dense H;
  mnlDerivatives(sample, logit, &g, &H);
  const Dense V = inverse(H);
  const qelMyMatrix& runV = *k.estimationResult.varCovar;
  for (size_t a = 0; a < 4; ++a) {
    const unsigned long i = index(runNames[a]);
    EXPECT_NEAR(std::sqrt(V[a][a]), std::sqrt(runV.rowPtr[i][i]),
                1e-3 * std::sqrt(V[a][a]))
        << runNames[a];
  }
  EXPECT_EQ(0.0, runV.rowPtr[index("W1")][index("W1")]);

  EXPECT_NE(-1, drivertest::firstLine(screen, "Not identified: B_TIME_1"));
  EXPECT_NE(std::string::npos,
            lineStarting("empty.rep", "B_TIME_1").find("var-covar unavailable"));
  // W1, held at its bound 0, has its value and standard error and no
  // test: no line of any report holds a t-test of 0 / 0.
  std::istringstream w1(lineStarting("empty.rep", "W1 "));
  std::vector<std::string> cells;
  for (std::string cell; w1 >> cell;) cells.push_back(cell);
  EXPECT_EQ((std::vector<std::string>{"W1", "0.00", "0.00"}), cells);
  const struct {
    const char* file;
    std::string w1Row;
  } files[] = {{"empty.html", "W1 </td><td>0.00</td><td>0.00</td><td></td>"
                              "<td>\t</td><td></td><td></td><td></td>"
                              "<td></td></tr>"},
               {"empty.tex", "7 & W1 & 0&00 & 0&00 & \\multicolumn{2}{l}{} & "
                             "\\multicolumn{2}{l}{} \\\\"},
               {"empty.F12", ""}};
  for (const auto& f : files) {
    std::istringstream in(kestrumtest::readFile(f.file));
    bool found = f.w1Row.empty();
    for (std::string line; std::getline(in, line);) {
      EXPECT_EQ(std::string::npos, line.find("nan")) << f.file << ": " << line;
      found = found || line == f.w1Row;
    }
    EXPECT_TRUE(found) << f.file;
  }
  const std::string html = kestrumtest::readFile("empty.html");
  // The table's row (the diagnostic's advice names the class too).
  const size_t row = html.find("B_TIME_1 </td>");
  ASSERT_NE(std::string::npos, row);
  EXPECT_NE(std::string::npos,
            html.substr(row, html.find("</tr>", row) - row).find("var-covar unavailable"));
}

// The same over the example's own box, B_TIME_1 in [-1, 1]: the first
// class still ends empty under CFSQP, but no maximum is there, since a
// class of B_TIME_1 near 1 (those who chose the slower alternative) and
// probability 0.01, taken from W2, raises the log-likelihood by 0.047 or
// more: a search from the point rises with B_TIME_1 and W1 moved, to a
// point that the mixture of the two logits computed here (the others
// re-estimated here, W2 = 1 - W1) finds higher by the rise said.
TEST_F(VarCovarRuns, EmptyLatentClassFromWhichTheValuesRiseIsNoMaximum) {
  qelKestrum k;
  kestrumtest::writeFile("rising.mod", drivertest::example("latentclass.mod"));
  kestrumtest::writeFile("mnl.dat", drivertest::example("mnl.dat"));
  kestrumtest::writeFile("rising.par",
                         "[GEV]\ngevScreenPrintLevel = 1\ngevAlgo = \"CFSQP\"\n");
  qelFileNames::the()->setModelName("rising");
  qelFileNames::the()->addSamFile("mnl.dat");
  k.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  k.estimate(NULL, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_TRUE(r.isNotMaximum);
  ASSERT_EQ(0.0, drivertest::estimateOf("W1"));
  EXPECT_EQ(0, screen.count("Not a maximum along"));
  const std::vector<triprows::TripRow> rows =
      triprows::tripRows(drivertest::example("mnl.dat"));
  const auto logLike = [&rows](std::map<std::string, double> b) {
    b["W2"] = 1.0 - b["W1"];
    return triprows::classesLogLikelihood(rows, b, 2);
  };
  std::map<std::string, double> at;
  for (const char* name : {"ASC_TRAIN", "ASC_CAR", "B_TIME_1", "B_TIME_2",
                           "B_COST", "W1", "W2"}) {
    at[name] = drivertest::estimateOf(name);
  }
  EXPECT_NEAR(logLike(at), r.loglikelihood, 1e-8);
  // "with B_TIME_1 at b, W1 at w and W2 at 1 - w, the other parameters
  // re-estimated".
  std::map<std::string, double> named = at;
  for (const auto& n : drivertest::namedPoint(r.searchedRise.point, "")) {
    ASSERT_EQ(1u, at.count(n.first)) << r.searchedRise.point;
    named[n.first] = n.second;
  }
  EXPECT_LE(-1.0, named["B_TIME_1"]);
  EXPECT_GE(1.0, named["B_TIME_1"]);
  EXPECT_LT(0.0, named["W1"]);
  EXPECT_GE(1.0, named["W1"]);
  std::vector<std::string> others;
  for (const char* name : {"ASC_TRAIN", "ASC_CAR", "B_TIME_2", "B_COST"}) {
    if (named[name] == at[name]) others.push_back(name);
  }
  named = drivertest::reestimated(logLike, named, others);
  EXPECT_LT(0.047, r.searchedRise.rise);
  EXPECT_GT(logLike(named) - r.loglikelihood,
            r.searchedRise.rise * (1.0 - 1e-3))
      << r.searchedRise.point;
  EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("B_TIME_1")));
  EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("W1")));
  EXPECT_EQ(0, screen.count("held at its bound"));
}

// A panel of 200 people choosing 8 times among three alternatives, drawn
// from two classes of the time coefficient; the model has three, the
// first empty: W1 = 0 and B_TIME_1 = 0.6, under which every person's
// choices have a probability near 0, so that W1's curvature is near 0
// too. Started there, at the maximum of the two-class model, each of the
// three constrained optimisers stays, and none is at a maximum: the
// mixture's gradient function D(b) = sum (P(b) / P - 1) over the people
// reaches 2.28 at b = -0.141 there (numpy), and the maximum of the three
// classes (scipy, from W1 0.001 at B_TIME_1 -0.136) is -1416.309911, with
// W1 0.00239 at B_TIME_1 -0.1318, 0.0026 above the two classes' -1416.312487.
// Each says so, with the rise that the panel's mixture computed here
// gives at the point that its words name, and the others keep the errors
// of the two-class model, that with the class held.
std::string panelSample() {
  std::mt19937 random(20261228);
  std::uniform_real_distribution<double> time(10.0, 100.0), cost(0.5, 5.0),
      unit(0.0, 1.0);
  std::ostringstream out;
  out << "ID\tCHOICE\tTIME1\tTIME2\tTIME3\tCOST1\tCOST2\tCOST3\n";
  for (int person = 1; person <= 200; ++person) {
    const double bTime = unit(random) < 0.7 ? -0.01 : -0.05;
    for (int t = 0; t < 8; ++t) {
      double tt[3], cc[3], v[3], sum = 0.0;
      const double asc[3] = {0.0, 0.5, -0.2};
      for (int j = 0; j < 3; ++j) {
        tt[j] = std::round(time(random));
        cc[j] = std::round(10.0 * cost(random)) / 10.0;
        v[j] = std::exp(asc[j] + bTime * tt[j] - 0.5 * cc[j]);
        sum += v[j];
      }
      const double u = unit(random) * sum;
      const int choice = u < v[0] ? 1 : (u < v[0] + v[1] ? 2 : 3);
      out << person << "\t" << choice;
      for (double d : tt) out << "\t" << d;
      for (double d : cc) out << "\t" << d;
      out << "\n";
    }
  }
  return out.str();
}

std::string panelModel(const std::string& betas, const std::string& classes,
                       const std::string& constraint) {
  return "[Choice]\nCHOICE\n\n[Beta]\n" + betas +
         "\n[Utilities]\n"
         "1 A1 one B_TIME * TIME1 + B_COST * COST1\n"
         "2 A2 one ASC2 * one + B_TIME * TIME2 + B_COST * COST2\n"
         "3 A3 one ASC3 * one + B_TIME * TIME3 + B_COST * COST3\n\n"
         "[Expressions]\none = 1\n\n[PanelData]\nID\n\n"
         "[DiscreteDistributions]\nB_TIME < " + classes + " >\n\n"
         "[LinearConstraints]\n" + constraint + "\n\n[Model]\n$MNL\n";
}

// The log-likelihood of panelModel's three classes on `sample` at `b`:
// each person's probability the mixture over the classes of the product of
// the logits of their choices.
double panelLogLikelihood(const std::string& sample,
                          const std::map<std::string, double>& b) {
  std::istringstream in(sample);
  std::string header;
  std::getline(in, header);
  std::vector<drivertest::ClassRow> rows;
  double id, choice;
  drivertest::ClassRow r;
  while (in >> id >> choice >> r.time[0] >> r.time[1] >> r.time[2] >>
         r.cost[0] >> r.cost[1] >> r.cost[2]) {
    r.person = static_cast<int>(id);
    r.choice = static_cast<int>(choice);
    rows.push_back(r);
  }
  return drivertest::latentClassLogLikelihood(rows, b, 3, "B_TIME_",
                                              "B_COST");
}

TEST_F(VarCovarRuns, EmptyClassOfAPanelIsNoMaximumWhereItsGradientRises) {
  const std::string data = panelSample();
  const std::vector<std::string> shared = {"ASC2", "ASC3", "B_COST", "B_TIME_2",
                                           "B_TIME_3", "W2", "W3"};
  auto values = [](const std::vector<std::string>& names) {
    std::map<std::string, std::pair<double, double> > out;
    qelModelSpec* spec = qelModelSpec::the();
    qelError* e = NULL;
    const qelVariables x = spec->getEstimatedCoefficients(e);
    EXPECT_EQ(nullptr, e);
    for (const std::string& n : names) {
      qelBoolean found = qelFALSE;
      const unsigned long i = spec->getIndexFromName(n, &found);
      EXPECT_TRUE(found) << n;
      if (!found) continue;
      out[n] = std::make_pair(x[i], i);
    }
    return out;
  };
  // The two-class model, its estimates and standard errors.
  std::map<std::string, std::pair<double, double> > two;
  {
    qelKestrum k;
    run(k, "two",
        panelModel("ASC2 0 -10 10 0\nASC3 0 -10 10 0\nB_COST 0 -10 10 0\n"
                   "B_TIME_2 -0.005 -1 1 0\nB_TIME_3 -0.03 -1 1 0\n"
                   "W2 0.5 0 1 0\nW3 0.5 0 1 0\n",
                   "B_TIME_2 ( W2 ) B_TIME_3 ( W3 )", "W2 + W3 = 1.0"),
        "CFSQP", NULL, data);
    if (HasFatalFailure()) return;
    for (const auto& v : values(shared)) {
      const unsigned long i = static_cast<unsigned long>(v.second.second);
      two[v.first] = std::make_pair(
          v.second.first, std::sqrt(k.estimationResult.varCovar->rowPtr[i][i]));
    }
  }
  std::ostringstream betas;
  betas.precision(17);
  for (const char* n : {"ASC2", "ASC3", "B_COST"}) {
    betas << n << " " << two[n].first << " -10 10 0\n";
  }
  betas << "B_TIME_1 0.6 -1 1 0\n";
  for (const char* n : {"B_TIME_2", "B_TIME_3"}) {
    betas << n << " " << two[n].first << " -1 1 0\n";
  }
  betas << "W1 0 0 1 0\nW2 " << two["W2"].first << " 0 1 0\nW3 "
        << 1.0 - two["W2"].first << " 0 1 0\n";
  const std::string three =
      panelModel(betas.str(),
                 "B_TIME_1 ( W1 ) B_TIME_2 ( W2 ) B_TIME_3 ( W3 )",
                 "W1 + W2 + W3 = 1.0");
  for (const char* algo : {"CFSQP", "DONLP2", "SOLVOPT"}) {
    SCOPED_TRACE(algo);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    run(k, std::string("three") + algo, three, algo, NULL, data);
    if (HasFatalFailure()) return;
    ASSERT_NE(nullptr, k.problem);
    EXPECT_TRUE(k.estimationResult.isNotMaximum);
    const int said = drivertest::firstLine(
        screen, "Not a maximum along B_TIME_1 and W1: with B_TIME_1 at ");
    ASSERT_NE(-1, said);
    const std::string& words = screen.lines[said];
    std::map<std::string, double> point;
    for (const char* name : {"ASC2", "ASC3", "B_COST", "B_TIME_1", "B_TIME_2",
                             "B_TIME_3", "W1", "W2", "W3"}) {
      point[name] = drivertest::estimateOf(name);
    }
    const std::map<std::string, double> moved =
        drivertest::classRisePoint(words, "W1", point);
    const double at = panelLogLikelihood(data, point);
    EXPECT_NEAR(at, k.estimationResult.loglikelihood, 1e-8);
    const double rise = panelLogLikelihood(data, moved) - at;
    EXPECT_GT(rise, 0.0);
    EXPECT_NEAR(rise, k.estimationResult.rise, 1e-4 * rise) << words;
    EXPECT_FALSE(k.estimationResult.hasStandardError(drivertest::indexOf("W1")));
    EXPECT_FALSE(
        k.estimationResult.hasStandardError(drivertest::indexOf("B_TIME_1")));
    // Classes 2 and 3 are one model in either order: an optimiser that
    // leaves the start far behind (SolvOpt) may end with them exchanged.
    std::map<std::string, std::pair<double, double> > found = values(shared);
    const bool exchanged =
        std::fabs(found["B_TIME_2"].first - two["B_TIME_3"].first) <
        std::fabs(found["B_TIME_2"].first - two["B_TIME_2"].first);
    for (const auto& v : found) {
      // The class's coefficient and probability: B_TIME_2 and W2.
      std::string name = v.first;
      const bool ofAClass =
          name.compare(0, 7, "B_TIME_") == 0 || name[0] == 'W';
      if (exchanged && ofAClass) name.back() = (name.back() == '2') ? '3' : '2';
      const unsigned long i = static_cast<unsigned long>(v.second.second);
      const double se = std::sqrt(k.estimationResult.varCovar->rowPtr[i][i]);
      EXPECT_NEAR(two[name].first, v.second.first, 0.05 * two[name].second)
          << v.first;
      EXPECT_NEAR(two[name].second, se, 0.02 * two[name].second) << v.first;
    }
  }
}

}  // namespace

namespace {

// The logit with B_Z * zero in the bus, zero = 1e-6 * ( ID % 2 ), B_Z in
// [-10, 10]: its standard error, about 9e4, dwarfs its box, which lies
// whole within a tenth of it. Yet the log-likelihood rises across the box
// to its upper bound, by 0.96 per standard error there (its maximum
// without the bound lies near 9e4): KES, which leaves B_Z at its start
// 0.5, and CFSQP, which takes it to 10, give one verdict, B_Z held at 10,
// and the others get the standard errors of the closed-form inverse
// Hessian of the model with B_Z fixed there; the robust matrix, with a
// bound active, is not kept.
TEST_F(VarCovarRuns, CoefficientWhoseBoxTheValuesRiseAcrossIsHeldAtItsBound) {
  const std::string withZ = logitWithZ("1e-6 * ( ID % 2 )", "B_Z 0.5 -10 10 0");
  const std::vector<Observation> sample = sampleWithZ(1e-6);
  for (const char* algo : {"KES", "CFSQP"}) {
    SCOPED_TRACE(algo);
    qelKestrum::resetProcessState();
    qelKestrum k;
    run(k, std::string("z") + algo, withZ, algo);
    if (HasFatalFailure()) return;
    std::vector<std::string> names = coefficientNames;
    names.push_back("B_Z");
    const Estimates est = runEstimates(names);
    const size_t z = est.at("B_Z");
    EXPECT_EQ(10.0, est.values[z]);
    std::vector<double> g;
    Dense H;
    mnlDerivatives(sample, est, &g, &H);
    EXPECT_GT(std::sqrt(inverse(H)[z][z]), 1e4);
    // The log-likelihood rises beyond the bound: -g along B_Z, per
    // standard error with the others held, is far beyond rounding.
    EXPECT_GT(-g[z] / std::sqrt(H[z][z]), 0.5);
    std::vector<double> pin(est.names.size(), 0.0);
    pin[z] = 1.0;
    const Dense V = restrictedInverse(H, nullSpace({pin}, H.size()));
    for (size_t i = 0; i < V.size(); ++i) {
      EXPECT_NEAR(std::sqrt(V[i][i]),
                  std::sqrt(k.estimationResult.varCovar->rowPtr[i][i]),
                  1e-6 * std::sqrt(V[i][i]) + 1e-300)
          << est.names[i];
    }
    EXPECT_EQ(0.0, k.estimationResult.varCovar->rowPtr[z][z]);
    EXPECT_FALSE(k.estimationResult.isRobustVarCovarAvailable);
    EXPECT_EQ(1u, k.problem->getVarianceStep().getActiveConstraintsAtSolution());
    EXPECT_FALSE(k.estimationResult.isNotMaximum);
  }
}

}  // namespace

namespace {

// The logit with B_Z * z in the bus, z = c * ( ID % 2 ), B_Z from 0.5 in
// [-1e10, 1e10]: in units of 1e-7 or 1e-8, the gradient of B_Z is so small
// that every optimiser's own test is met at its start. Each optimiser
// reaches the maximum in every unit, which the closed-form gradient
// shows (every component under 0.01 per standard error), with the
// log-likelihood, the t-test of B_Z, its standard error times c and the
// others' standard errors of the first unit, to the optimisers' tolerance.
TEST_F(VarCovarRuns, ColumnInAnyUnitsGivesOneMaximumUnderEveryOptimiser) {
  const std::vector<const char*> algos =
      kestrumtest::sanitizedBuild
          ? std::vector<const char*>{"KES", "CFSQP"}
          : std::vector<const char*>{"KES", "BTRA", "CFSQP", "DONLP2", "SOLVOPT"};
  std::vector<std::string> names = coefficientNames;
  names.push_back("B_Z");
  for (const char* algo : algos) {
    double reference[3] = {0.0, 0.0, 0.0};  // log-likelihood, t, B_Z
    std::vector<double> referenceErrors;
    for (double c : {1.0, 1e-7, 1e-8}) {
      SCOPED_TRACE(testing::Message() << algo << ", unit " << c);
      std::ostringstream unit;
      unit.precision(17);
      unit << c;
      qelKestrum::resetProcessState();
      qelKestrum k;
      run(k, std::string("units") + algo,
          logitWithZ(unit.str() + " * ( ID % 2 )", "B_Z 0.5 -1e10 1e10 0"), algo);
      if (HasFatalFailure()) return;
      const Estimates est = runEstimates(names);
      const std::vector<Observation> sample = sampleWithZ(c);
      std::vector<double> g;
      Dense H;
      mnlDerivatives(sample, est, &g, &H);
      const Dense V = inverse(H);
      for (size_t i = 0; i < g.size(); ++i) {
        EXPECT_LT(std::fabs(g[i]) * std::sqrt(V[i][i]), 0.01) << est.names[i];
      }
      EXPECT_FALSE(k.estimationResult.isNotMaximum);
      const size_t z = est.at("B_Z");
      const qelMyMatrix& runV = *k.estimationResult.varCovar;
      std::vector<double> errors;
      for (size_t i = 0; i < g.size(); ++i) {
        errors.push_back(std::sqrt(runV.rowPtr[i][i]) * (i == z ? c : 1.0));
        EXPECT_NEAR(std::sqrt(V[i][i]), std::sqrt(runV.rowPtr[i][i]),
                    1e-3 * std::sqrt(V[i][i]))
            << est.names[i];
      }
      const double figures[3] = {k.estimationResult.loglikelihood,
                                 est.values[z] / std::sqrt(runV.rowPtr[z][z]),
                                 est.values[z] * c};
      if (c == 1.0) {
        for (int f = 0; f < 3; ++f) reference[f] = figures[f];
        referenceErrors = errors;
        EXPECT_NEAR(1.355, figures[1], 0.001);
        continue;
      }
      // Each run stops within its optimiser's tolerance of the maximum,
      // about 0.01 of a standard error.
      EXPECT_NEAR(reference[0], figures[0], 1e-4);
      EXPECT_NEAR(reference[1], figures[1], 0.01);
      EXPECT_NEAR(reference[2], figures[2], 0.01 * referenceErrors[z]);
      for (size_t i = 0; i < errors.size(); ++i) {
        EXPECT_NEAR(referenceErrors[i], errors[i], 1e-3 * referenceErrors[i])
            << est.names[i];
      }
    }
  }
}

// The costs of the logit divided by c, so that B_COST's unit per
// observation at the start, 0.93 in francs, is 9e-6 in units of 1e-5 (a
// column in large units) and 9e3 in units of 1e4 (in small units): the
// optimisers work on B_COST in the units of the other coefficients, and
// keep a constraint on it (B_TIME = 0.1 B_COST in francs, 0.1 / c B_COST
// in the other units) at the size it has in francs. Each optimiser reaches
// the maximum of francs: the same log-likelihood, B_COST / c within a
// hundredth of its standard error, and a point measured as a maximum. The
// circle ASC_BUS^2 + ASC_TRAIN^2 = 1 does not involve B_COST; SolvOpt
// does not leave its start, where the circle's gradient is 0.
TEST_F(VarCovarRuns, EveryOptimiserReachesTheMaximumWhateverTheUnitsOfACost) {
  const std::vector<const char*> unconstrained =
      kestrumtest::sanitizedBuild
          ? std::vector<const char*>{"KES", "CFSQP"}
          : std::vector<const char*>{"KES", "BTRA", "CFSQP", "DONLP2", "SOLVOPT"};
  const std::vector<const char*> constrained =
      kestrumtest::sanitizedBuild ? std::vector<const char*>{"CFSQP"}
                                  : std::vector<const char*>{"CFSQP", "DONLP2",
                                                             "SOLVOPT"};
  const std::vector<const char*> circle =
      kestrumtest::sanitizedBuild ? std::vector<const char*>{"CFSQP"}
                                  : std::vector<const char*>{"CFSQP", "DONLP2"};
  enum Constraint { NONE, LINEAR, CIRCLE };
  const struct {
    const char* name;
    double unit;
    Constraint constraint;
    const std::vector<const char*>& algos;
  } cases[] = {
      {"costs in 1e-5 francs", 1e-5, NONE, unconstrained},
      {"costs in 1e4 francs", 1e4, NONE, unconstrained},
      {"costs in 1e-5 francs, B_TIME = 1e4 B_COST", 1e-5, LINEAR, constrained},
      {"costs in 1e4 francs, B_TIME = 1e-5 B_COST", 1e4, LINEAR, constrained},
      {"costs in 1e-5 francs, on a circle", 1e-5, CIRCLE, circle},
  };
  auto constraintText = [](Constraint c, double unit) {
    if (c == CIRCLE) {
      return std::string("[NonLinearEqualityConstraints]\n"
                         "ASC_BUS * ASC_BUS + ASC_TRAIN * ASC_TRAIN - 1\n\n");
    }
    if (c == NONE) return std::string();
    std::ostringstream text;
    text << "[LinearConstraints]\nB_TIME - " << 0.1 / unit
         << " * B_COST = 0\n\n";
    return text.str();
  };
  for (const auto& c : cases) {
    for (const char* algo : c.algos) {
      double reference[3] = {0.0, 0.0, 0.0};  // log-likelihood, B_COST, std err
      for (const double unit : {1.0, c.unit}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << algo << ", unit "
                                        << unit);
        qelKestrum::resetProcessState();
        qelKestrum k;
        run(k, std::string("costs") + algo,
            logitModel("-1e12 1e12", unit, constraintText(c.constraint, unit)),
            algo);
        if (HasFatalFailure()) return;
        EXPECT_FALSE(k.estimationResult.isNotMaximum)
            << k.estimationResult.diagnostic;
        const Estimates est = runEstimates(coefficientNames);
        const size_t cost = est.at("B_COST");
        const double figures[3] = {
            k.estimationResult.loglikelihood, est.values[cost] / unit,
            std::sqrt(k.estimationResult.varCovar->rowPtr[cost][cost]) / unit};
        if (unit == 1.0) {
          for (int f = 0; f < 3; ++f) reference[f] = figures[f];
          continue;
        }
        EXPECT_NEAR(reference[0], figures[0], 1e-6 * std::fabs(reference[0]));
        EXPECT_NEAR(reference[1], figures[1], 0.01 * reference[2]);
        EXPECT_NEAR(reference[2], figures[2], 1e-3 * reference[2]);
      }
    }
  }
}

// Three latent classes of the time coefficient on 50 travellers whose
// choices come from one logit (tests/data/varcovar/twoemptyclasses.dat),
// started with the first two classes empty: DONLP2 leaves B_TIME_2 inside
// its box with W2 below 1e-14, where the log-likelihood curves upward along
// it by a hair. Its variance would be negative, and was written as the
// largest double. The reports give it no figure: where its curvature
// changes the log-likelihood by more than rounding across its box, they say
// that the point is not a maximum along it (the others getting the standard
// errors of the model with it held); where W2 is so small that it does not
// (DONLP2 ends at W2 = 8e-16), that it is not identified. The upward case
// itself is shown on closed forms in the variance-covariance tests.
TEST_F(VarCovarRuns, NegativeVarianceReadsAsNoFigure) {
  const std::string model = panelModel(
      "ASC2 0 -10 10 0\nASC3 0 -10 10 0\nB_COST 0 -10 10 0\n"
      "B_TIME_1 0.05 -0.05 0.05 0\nB_TIME_2 -0.05 -0.05 0.05 0\n"
      "B_TIME_3 -0.01 -0.05 0.05 0\nW1 0 0 1 0\nW2 0 0 1 0\nW3 1 0 1 0\n",
      "B_TIME_1 ( W1 ) B_TIME_2 ( W2 ) B_TIME_3 ( W3 )", "W1 + W2 + W3 = 1.0");
  qelKestrum k;
  run(k, "upward", model, "DONLP2", NULL,
      kestrumtest::readFile(kestrumtest::dataFile("varcovar/twoemptyclasses.dat")));
  if (HasFatalFailure()) return;
  qelBoolean found = qelFALSE;
  const unsigned long b2 =
      qelModelSpec::the()->getIndexFromName("B_TIME_2", &found);
  ASSERT_TRUE(found);
  const bool upward =
      k.estimationResult.notMaximumAlong == std::vector<unsigned long>{b2};
  const std::vector<unsigned long>& none = k.estimationResult.notIdentified;
  const bool flat = std::find(none.begin(), none.end(), b2) != none.end();
  ASSERT_TRUE(upward != flat) << k.estimationResult.diagnostic;
  EXPECT_EQ(upward, static_cast<bool>(k.estimationResult.isNotMaximum));
  const qelMyMatrix& V = *k.estimationResult.varCovar;
  for (unsigned long i = 0; i < V.nRows; ++i) {
    EXPECT_EQ(0.0, V.rowPtr[b2][i]) << i;
    EXPECT_GE(V.rowPtr[i][i], 0.0) << i;
  }
  EXPECT_NE(std::string::npos,
            lineStarting("upward.rep", "B_TIME_2").find("var-covar unavailable"));
  EXPECT_EQ(upward,
            lineStarting("upward.rep", "Diagnostic")
                    .find("The point is not a maximum along B_TIME_2, along "
                          "which the log-likelihood curves upward") !=
                std::string::npos);
  const int said = drivertest::firstLine(
      screen, upward ? "Not a maximum along B_TIME_2" : "Not identified: ");
  ASSERT_NE(-1, said);
  EXPECT_NE(std::string::npos, screen.lines[said].find("B_TIME_2"));
  for (const char* file : {"upward.rep", "upward.html", "upward.tex", "upward.F12"}) {
    const std::string text = kestrumtest::readFile(file);
    EXPECT_EQ(std::string::npos, text.find("e+308")) << file;
  }
}

}  // namespace

namespace {

// The logit of logit.dat with one more coefficient X whose column is
// `unit`: `walk` a fourth alternative, available and never chosen, with the
// constant X (from 0, down to -1e6 / unit); otherwise X added to the three
// utilities (from 0.3 / unit, within 10 / unit).
std::string logitWithX(bool walk, double unit) {
  std::ostringstream u;
  u.precision(17);
  u << unit;
  std::ostringstream m;
  m.precision(17);
  m << "[Choice]\nCHOICE\n\n[Beta]\nASC_CAR 0 -10 10 1\n"
    << "ASC_BUS 0 -10 10 0\nASC_TRAIN 0 -10 10 0\nB_TIME 0 -10 10 0\n"
    << "B_COST 0 -10 10 0\n";
  if (walk) {
    m << "X 0 " << -1e6 / unit << " " << 10.0 / unit << " 0\n";
  } else {
    m << "X " << 0.3 / unit << " " << -10.0 / unit << " " << 10.0 / unit
      << " 0\n";
  }
  const std::string all = walk ? "" : " + X * u";
  m << "\n[Utilities]\n"
    << "1 Car one ASC_CAR * one + B_TIME * TIME_1 + B_COST * COST_1" << all
    << "\n2 Bus one ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2" << all
    << "\n3 Train one ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3"
    << all << "\n";
  if (walk) m << "4 Walk one X * u + B_TIME * TIME_1\n";
  m << "\n[Expressions]\none = 1\nu = " << u.str() << "\n\n[Model]\n$MNL\n";
  return m.str();
}

// ASC_BUS - ASC_TRAIN = 0.5, both free: the two move as one, so that the
// variance of their difference is 0 and what the matrix holds of it is
// the rounding of the entries it subtracts (a t-test of 7.6e8 under one
// optimiser and 0 under another, where the difference came out negative).
// Under each optimiser the pair's row gives its covariance and
// correlation and no t-test; the pairs beside it keep theirs.
TEST_F(VarCovarRuns, APairThatTheConstraintsTieHasNoTest) {
  const std::string model = logitModel(
      "-10 10", 1.0, "[LinearConstraints]\nASC_BUS - ASC_TRAIN = 0.5\n\n");
  const auto cellsOf = [](const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> cells;
    for (std::string cell; in >> cell;) cells.push_back(cell);
    return cells;
  };
  for (const char* algo : {"CFSQP", "DONLP2", "SOLVOPT"}) {
    SCOPED_TRACE(algo);
    qelKestrum::resetProcessState();
    qelKestrum k;
    const std::string name = std::string("pairtied") + algo;
    run(k, name, model, algo);
    if (HasFatalFailure()) return;
    const qelEstimationResult& r = k.estimationResult;
    const unsigned long bus = drivertest::indexOf("ASC_BUS");
    const unsigned long train = drivertest::indexOf("ASC_TRAIN");
    EXPECT_NEAR(0.5, drivertest::estimateOf("ASC_BUS") -
                         drivertest::estimateOf("ASC_TRAIN"),
                1e-6);
    EXPECT_EQ(qelEstimationResult::Figure::Tested, r.figureOf(bus, false));
    EXPECT_EQ(qelEstimationResult::Figure::Tested, r.figureOf(train, false));
    EXPECT_EQ(4u, cellsOf(lineStarting(name + ".rep", "ASC_BUS   ASC_TRAIN"))
                      .size());
    EXPECT_EQ(5u, cellsOf(lineStarting(name + ".rep", "ASC_BUS   B_TIME"))
                      .size());
    const std::string html = kestrumtest::readFile(name + ".html");
    const std::string::size_type at = html.find("\nASC_BUS\t</td><td>ASC_TRAIN</td>");
    ASSERT_NE(std::string::npos, at);
    const std::string row = html.substr(at, html.find('\n', at + 1) - at);
    EXPECT_NE(std::string::npos, row.find("</td><td></td><td>\t</td><td></td>"))
        << row;
  }
}

}  // namespace

// A coefficient that the likelihood does not determine is "Not identified"
// under every optimiser and in two units of its column, with no figure,
// classical or robust; the other coefficients keep both, those of the
// model without it, which the test computes from the closed-form Hessian
// of the logit at the run's estimates.
// - The constant of a fourth alternative, never chosen, that may fall to
//   -1e6: the log-likelihood keeps rising as it falls, and every
//   optimiser stops somewhere on the way (-16 to -50).
// - A constant added to the three utilities, which the likelihood does not
//   see: its curvature is 0 and its gradient rounding; the observations'
//   scores along it are what is left of terms that cancel, and it is
//   an invariance, X to fix.
// The sanitizer build reads the first 1000 rows of logit.dat, which show
// both as the whole file does.
TEST_F(VarCovarRuns, CoefficientTheLikelihoodDoesNotDetermineHasNoFigure) {
  std::vector<std::string> names = coefficientNames;
  names.push_back("X");
  const std::size_t used =
      kestrumtest::sizeFor<std::size_t>(rows.size(), 1000);
  const std::string data =
      kestrumtest::firstRows(drivertest::example("logit.dat"), used);
  for (const bool walk : {true, false}) {
    for (const char* algo : drivertest::everyOptimiser()) {
      for (const double unit : {1.0, 1e-2}) {
        SCOPED_TRACE(testing::Message()
                     << (walk ? "never chosen" : "in every utility") << ", "
                     << algo << ", unit " << unit);
        qelKestrum::resetProcessState();
        screen.lines.clear();
        qelKestrum k;
        run(k, "x", logitWithX(walk, unit), algo, NULL, data);
        if (HasFatalFailure()) return;
        const Estimates est = runEstimates(names);
        const size_t x = est.at("X");
        EXPECT_EQ(std::vector<unsigned long>{x}, k.estimationResult.notIdentified);
        EXPECT_FALSE(k.estimationResult.isNotMaximum);
        // The constant added to every utility is an invariance that the
        // scores show: one coefficient to fix, the same in both units.
        if (walk) {
          EXPECT_NE(-1, drivertest::firstLine(screen, "Not identified: X."));
        } else {
          const int said = drivertest::firstLine(
              screen, "no observation's scores move along X,");
          ASSERT_NE(-1, said);
          EXPECT_NE(std::string::npos,
                    screen.lines[said].find("For example, fix X."));
        }
        const std::string row = lineStarting("x.rep", "X ");
        EXPECT_NE(std::string::npos, row.find("var-covar unavailable")) << row;
        EXPECT_EQ(std::string::npos,
                  row.find_first_not_of(" ", row.find("unavailable") + 11))
            << row;
        ASSERT_TRUE(k.estimationResult.isRobustVarCovarAvailable);
        // The closed-form Hessian over the others.
        std::vector<Observation> sample;
        for (std::size_t n = 0; n < used; ++n) {
          const Row& r = rows[n];
          Observation o;
          for (int j = 0; j < 3; ++j) {
            o.alternatives.push_back(features(r, j, 1.0));
            if (!walk) o.alternatives.back()["X"] = unit;
          }
          if (walk) o.alternatives.push_back({{"X", unit}, {"B_TIME", r.time[0]}});
          o.chosen = r.choice - 1;
          sample.push_back(o);
        }
        std::vector<double> g;
        Dense H;
        mnlDerivatives(sample, est, &g, &H);
        Dense others;
        for (size_t i = 0; i < H.size(); ++i) {
          if (i == x) continue;
          others.push_back({});
          for (size_t j = 0; j < H.size(); ++j)
            if (j != x) others.back().push_back(H[i][j]);
        }
        const Dense V = inverse(others);
        const qelMyMatrix& runV = *k.estimationResult.varCovar;
        for (size_t i = 0, a = 0; i < H.size(); ++i) {
          if (i == x) {
            EXPECT_EQ(0.0, runV.rowPtr[i][i]);
            EXPECT_EQ(0.0, k.estimationResult.robustVarCovar->rowPtr[i][i]);
            continue;
          }
          EXPECT_NEAR(std::sqrt(V[a][a]), std::sqrt(runV.rowPtr[i][i]),
                      1e-4 * std::sqrt(V[a][a]))
              << est.names[i];
          ++a;
        }
      }
    }
  }
}

// The nest coefficient of a nest of one alternative (examples/nested.mod
// with the car's nest PRIVATE estimated): the log-likelihood does not
// depend on it, and the finite-difference Hessian reads only the rounding
// of its gradient. Not identified under every optimiser, with the times in
// minutes or in tenths of them; the others get the standard errors of the
// model with PRIVATE fixed, which KES estimates apart.
TEST_F(VarCovarRuns, NestOfOneAlternativeIsNotIdentified) {
  const auto model = [](double unit, int status) {
    std::string m = drivertest::example("nested.mod");
    const std::string from = "PRIVATE        1      1      10     1";
    EXPECT_NE(std::string::npos, m.find(from));
    m.replace(m.find(from), from.size(),
              "PRIVATE        1.5    1      10     " + std::to_string(status));
    std::ostringstream u;
    u.precision(17);
    u << unit;
    for (const char* tt : {"TRAIN_TT", "SM_TT", "CAR_TT"}) {
      const std::string use = std::string("B_TIME * ") + tt;
      m.replace(m.find(use), use.size(), std::string("B_TIME * U") + tt);
      m.replace(m.find("one = 1\n"), 8,
                "one = 1\nU" + std::string(tt) + " = " + tt + " * " + u.str() +
                    "\n");
    }
    return m;
  };
  const std::string data = drivertest::example("nested.dat");
  for (const double unit : {1.0, 10.0}) {
    qelKestrum::resetProcessState();
    qelKestrum fixed;
    run(fixed, "fixed", model(unit, 1), "KES", NULL, data);
    if (HasFatalFailure()) return;
    std::vector<double> reference;
    for (unsigned long i = 0; i < fixed.estimationResult.varCovar->nRows; ++i) {
      reference.push_back(std::sqrt(fixed.estimationResult.varCovar->rowPtr[i][i]));
    }
    for (const char* algo : drivertest::everyOptimiser()) {
      SCOPED_TRACE(testing::Message() << algo << ", unit " << unit);
      qelKestrum::resetProcessState();
      screen.lines.clear();
      qelKestrum k;
      run(k, "nest", model(unit, 0), algo, NULL, data);
      if (HasFatalFailure()) return;
      qelBoolean found = qelFALSE;
      const unsigned long p =
          qelModelSpec::the()->getIndexFromName("PRIVATE", &found);
      ASSERT_TRUE(found);
      EXPECT_EQ(std::vector<unsigned long>{p}, k.estimationResult.notIdentified);
      EXPECT_TRUE(k.estimationResult.notMaximumAlong.empty());
      EXPECT_NE(-1, drivertest::firstLine(screen, "Not identified: PRIVATE."));
      EXPECT_NE(std::string::npos,
                lineStarting("nest.rep", "PRIVATE").find("var-covar unavailable"));
      // The estimation vector of the fixed model is this one without PRIVATE.
      const qelMyMatrix& V = *k.estimationResult.varCovar;
      for (unsigned long i = 0, a = 0; i < V.nRows; ++i) {
        if (i == p) continue;
        EXPECT_NEAR(reference[a], std::sqrt(V.rowPtr[i][i]), 1e-3 * reference[a])
            << i;
        ++a;
      }
    }
  }
}

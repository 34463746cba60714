// The passes over the sample of a whole estimation of the generated logit
// example: the starting point is evaluated once, an iteration passes over
// the sample at most at its Cauchy point and at its candidate (whose
// derivatives come with its value), and the results analysis and the
// variance-covariance matrix need no pass of their own. The optimisers
// that take gradients alone sum no matrix along their path: the variance
// step sums all it reads at their end, in one pass.

#include <cmath>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>

#include "../estimation/countingMnlModel.h"
#include "driver_logitClosedForm.h"
#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelParameters.h"
#include "trNonLinearAlgo.h"

using drivertest::DriverTest;

namespace {

// The logit with 30 dummies of ID % 31 in the car's utility: 34 estimated
// coefficients, whose BHHH matrix the passes of the analytic Hessian sum
// only on request.
std::string manyCoefficients() {
  std::string mod = drivertest::example("logit.mod");
  std::string betas, terms, dummies;
  for (int d = 0; d < 30; ++d) {
    const std::string n = std::to_string(d);
    betas += "B_D" + n + " 0 -10 10 0\n";
    terms += " + B_D" + n + " * D" + n;
    dummies += "D" + n + " = ( ID % 31 ) == " + n + "\n";
  }
  mod.replace(mod.find("[Utilities]"), 11, betas + "[Utilities]");
  const std::string car = "B_COST * COST_1";
  mod.replace(mod.find(car), car.size(), car + terms);
  mod.replace(mod.find("[Expressions]"), 13, "[Expressions]\n" + dummies);
  return mod;
}

class RunPasses : public DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }

  // Loads the example and puts the counting logit in place of the
  // driver's model (the driver deletes it).
  void load(qelKestrum& k, const std::string& par,
            const std::string& mod = drivertest::example("logit.mod")) {
    kestrumtest::writeFile("logit.mod", mod);
    kestrumtest::writeFile("logit.dat", drivertest::example("logit.dat"));
    kestrumtest::writeFile("logit.par", par);
    qelFileNames::the()->setModelName("logit");
    qelFileNames::the()->addSamFile("logit.dat");
    k.loadModelAndSample(err);
    ASSERT_EQ(nullptr, err) << err->describe();
    original.reset(k.probaModel);
    model = new liketest::CountingMnlModel(k.utility);
    k.probaModel = model;
  }

  // The estimation chain step by step, the passes counted between them.
  void estimate(qelKestrum& k) {
    ASSERT_EQ(qelTRUE, k.initLikelihoodFunction(err));
    k.defineBounds(err);
    ASSERT_EQ(nullptr, err);
    k.computeLikelihoodOfTrivialModel(err);
    ASSERT_EQ(nullptr, err);
    ASSERT_EQ(1u, model->passes.size());
    EXPECT_TRUE(model->passes[0].derivatives);
    k.addConstraints(err);
    k.initAlgorithm(err);
    k.runAlgorithm(err);
    ASSERT_EQ(nullptr, err);
    k.keepBestPointMet(err);
    ASSERT_EQ(nullptr, err);
    afterOptimiser = model->passes.size();
    k.analyzeResults(NULL, err);
    ASSERT_EQ(nullptr, err);
    EXPECT_TRUE(k.estimationResult.isVarCovarAvailable);
    iterations = k.algorithm->nbrIter();
  }

  // The passes with derivatives after the start and up to the optimiser's
  // end, and those after it, with the Hessian summed or not.
  struct Derivatives {
    unsigned long withHessian = 0;
    unsigned long withoutHessian = 0;
  };
  Derivatives derivativePasses(std::size_t from, std::size_t to) const {
    Derivatives d;
    for (std::size_t i = from; i < to && i < model->passes.size(); ++i) {
      const auto& p = model->passes[i];
      if (!p.derivatives) continue;
      ++(p.hessian ? d.withHessian : d.withoutHessian);
    }
    return d;
  }

  // The start has one pass, and a pass never repeats the point of the
  // pass before it, except a pass with the derivatives after a value pass
  // (a candidate at its Cauchy point, accepted).
  void expectNoRepeatedPass() {
    const auto& p = model->passes;
    for (std::size_t i = 1; i < p.size(); ++i) {
      EXPECT_NE(p[0].beta, p[i].beta) << "pass " << i << " at the start";
      if (p[i].beta == p[i - 1].beta) {
        EXPECT_TRUE(!p[i - 1].derivatives && p[i].derivatives)
            << "pass " << i << " repeats its predecessor";
      }
    }
  }

  // The standard errors of the run, classical and robust, against the
  // closed form at its estimates: the inverse of the Hessian, and the
  // sandwich with the sum of the observations' outer products.
  void expectClosedFormErrors(const qelKestrum& k) {
    using logitform::Dense;
    const logitform::Estimates est = logitform::runEstimates(coefficients);
    const std::vector<logitform::Row> rows = logitform::logitRows();
    std::vector<double> g;
    Dense H;
    logitform::logitDerivatives(rows, est, 1.0, &g, &H);
    const std::size_t n = coefficients.size();
    Dense B(n, std::vector<double>(n, 0.0));
    for (const logitform::Row& r : rows) {
      std::vector<double> gi;
      Dense Hi;
      logitform::logitDerivatives({r}, est, 1.0, &gi, &Hi);
      for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) B[a][b] += gi[a] * gi[b];
      }
    }
    const Dense V = logitform::inverse(H);
    ASSERT_TRUE(k.estimationResult.isRobustVarCovarAvailable);
    const qelMyMatrix& runV = *k.estimationResult.varCovar;
    const qelMyMatrix& runR = *k.estimationResult.robustVarCovar;
    for (std::size_t i = 0; i < n; ++i) {
      double robust = 0.0;
      for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) {
          robust += V[i][a] * B[a][b] * V[b][i];
        }
      }
      EXPECT_NEAR(std::sqrt(V[i][i]), std::sqrt(runV.rowPtr[i][i]),
                  1e-8 * std::sqrt(V[i][i]))
          << est.names[i];
      EXPECT_NEAR(std::sqrt(robust), std::sqrt(runR.rowPtr[i][i]),
                  1e-8 * std::sqrt(robust))
          << est.names[i];
    }
  }

  // The parameters of a run under the optimiser `algo`.
  static std::string under(const char* algo) {
    return std::string("[GEV]\ngevScreenPrintLevel = 1\ngevAlgo = \"") +
           algo + "\"\n";
  }

  // The example's model started at `est`, written to 17 digits.
  static std::string withStart(const logitform::Estimates& est) {
    std::string mod = drivertest::example("logit.mod");
    for (std::size_t i = 0; i < est.names.size(); ++i) {
      const std::string head = est.names[i] + " ";
      const std::size_t at = mod.find("\n" + head);
      if (at == std::string::npos) {
        ADD_FAILURE() << est.names[i];
        continue;
      }
      const std::size_t value =
          mod.find_first_not_of(' ', at + 1 + head.size());
      const std::size_t end = mod.find_first_of(" \t", value);
      std::ostringstream start;
      start << std::setprecision(17) << est.values[i];
      mod.replace(value, end - value, start.str());
    }
    return mod;
  }

  const std::vector<std::string> coefficients = {"ASC_BUS", "ASC_TRAIN",
                                                 "B_TIME", "B_COST"};
  std::unique_ptr<qelProbaModel> original;
  liketest::CountingMnlModel* model = nullptr;
  std::size_t afterOptimiser = 0;
  unsigned long iterations = 0;
};

TEST_F(RunPasses, WithTheAnalyticHessian) {
  qelKestrum k;
  load(k, "[GEV]\ngevScreenPrintLevel = 1\n");
  estimate(k);
  ASSERT_GT(iterations, 1u);
  EXPECT_TRUE(model->passes.back().hessian);
  EXPECT_EQ(afterOptimiser, model->passes.size());
  EXPECT_LE(model->passes.size(), 1 + 2 * iterations);
  expectNoRepeatedPass();
}

TEST_F(RunPasses, WithBfgsUpdates) {
  qelKestrum k;
  load(k,
       "[GEV]\ngevScreenPrintLevel = 1\n"
       "[BasicTrustRegion]\nBTRForceExactHessianIfMnl = 0\n"
       "BTRExactHessian = 0\nBTRCheapHessian = 0\n");
  estimate(k);
  ASSERT_GT(iterations, 1u);
  EXPECT_FALSE(model->passes.back().hessian);
  EXPECT_LE(model->passes.size(), 1 + 2 * iterations);
  // The variance-covariance matrix takes finite differences of the
  // gradient: one pass per estimated coefficient after the optimiser.
  EXPECT_EQ(afterOptimiser + 4, model->passes.size());
  expectNoRepeatedPass();
}

// 34 coefficients (the logit with 30 dummies of ID % 31 in the car's
// utility): the analytic Hessian, whose BHHH matrix is summed only on
// request. The curvature that decides the optimiser's units at the start
// is the start pass's own: the optimiser's first pass is at another point.
TEST_F(RunPasses, ManyCoefficientsTakeNoPassOfTheirOwnAtTheStart) {
  qelKestrum k;
  load(k, "[GEV]\ngevScreenPrintLevel = 1\n", manyCoefficients());
  if (HasFatalFailure()) return;
  estimate(k);
  ASSERT_GT(model->passes.size(), 2u);
  ASSERT_EQ(35u, model->passes[0].beta.size());  // ASC_CAR fixed
  EXPECT_NE(model->passes[0].beta, model->passes[1].beta);
}

// SOLVOPT, CFSQP and DONLP2 read no matrix: with the analytic Hessian,
// from a start far from the maximum none of their gradients sums it (nor
// the BHHH matrix), and the variance step sums both at their end in one
// pass.
TEST_F(RunPasses, OptimisersOfGradientsAloneSumTheMatricesOnceAtTheirEnd) {
  for (const char* algo : {"SOLVOPT", "CFSQP", "DONLP2"}) {
    SCOPED_TRACE(algo);
    qelKestrum::resetProcessState();
    qelKestrum k;
    load(k, under(algo));
    if (HasFatalFailure()) return;
    estimate(k);
    if (HasFatalFailure()) return;
    ASSERT_NE(0, qelParameters::the()->getBTRExactHessian());
    const Derivatives along = derivativePasses(1, afterOptimiser);
    EXPECT_GT(along.withoutHessian, 3u);
    EXPECT_EQ(0u, along.withHessian);
    const Derivatives after =
        derivativePasses(afterOptimiser, model->passes.size());
    EXPECT_EQ(1u, after.withHessian);
    EXPECT_EQ(0u, after.withoutHessian);
    expectClosedFormErrors(k);
  }
}

// A run started at its maximum, from the estimates of a first run: CFSQP
// and DONLP2 stay there, where they may stop at any gradient, and each of
// their gradients sums the matrices of its point: the variance step finds
// those of the end and takes no pass with derivatives of its own. SOLVOPT
// steps away from the maximum first: its gradients there go alone, and
// their savings pay for the pass that sums the matrices at its end. The
// figures are those of the closed form at the estimates.
TEST_F(RunPasses, ARunFromItsEstimatesSumsTheMatricesWithItsLastGradient) {
  std::string mod;
  {
    qelKestrum first;
    load(first, "[GEV]\ngevScreenPrintLevel = 1\n");
    if (HasFatalFailure()) return;
    estimate(first);
    if (HasFatalFailure()) return;
    mod = withStart(logitform::runEstimates(coefficients));
  }
  const struct {
    const char* algo;
    bool passAtTheEnd;
  } cases[] = {{"CFSQP", false}, {"DONLP2", false}, {"SOLVOPT", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.algo);
    qelKestrum::resetProcessState();
    qelKestrum k;
    load(k, under(c.algo), mod);
    if (HasFatalFailure()) return;
    estimate(k);
    if (HasFatalFailure()) return;
    const Derivatives along = derivativePasses(1, afterOptimiser);
    const Derivatives after =
        derivativePasses(afterOptimiser, model->passes.size());
    if (c.passAtTheEnd) {
      EXPECT_GE(along.withoutHessian, 6u);
      EXPECT_EQ(1u, after.withHessian);
      EXPECT_EQ(0u, after.withoutHessian);
    } else {
      EXPECT_GT(along.withHessian, 1u);
      EXPECT_EQ(0u, along.withoutHessian);
      EXPECT_EQ(0u, after.withHessian + after.withoutHessian);
    }
    expectClosedFormErrors(k);
  }
}

// With 34 coefficients the BHHH matrix is summed on request only. Under
// KES the variance step keeps the Hessian of the optimiser's last pass,
// at its end, and sums the BHHH matrix alone; under SOLVOPT, whose
// gradients summed neither, it sums both in one pass.
TEST_F(RunPasses, ManyCoefficientsSumTheMatricesOfTheEndInOnePass) {
  const struct {
    const char* algo;
    bool hessianAtTheEnd;
  } cases[] = {{"KES", false}, {"SOLVOPT", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.algo);
    qelKestrum::resetProcessState();
    qelKestrum k;
    load(k, under(c.algo), manyCoefficients());
    if (HasFatalFailure()) return;
    estimate(k);
    if (HasFatalFailure()) return;
    const Derivatives along = derivativePasses(1, afterOptimiser);
    EXPECT_EQ(c.hessianAtTheEnd ? 0u : along.withHessian + along.withoutHessian,
              along.withHessian);
    const Derivatives after =
        derivativePasses(afterOptimiser, model->passes.size());
    EXPECT_EQ(1u, after.withHessian + after.withoutHessian);
    EXPECT_EQ(c.hessianAtTheEnd ? 1u : 0u, after.withHessian);
    EXPECT_TRUE(k.estimationResult.isRobustVarCovarAvailable);
  }
}

}  // namespace

// The passes over the sample of a whole estimation of the generated logit
// example: the starting point is evaluated once, an iteration passes over
// the sample at most at its Cauchy point and at its candidate (whose
// derivatives come with its value), and the results analysis and the
// variance-covariance matrix need no pass of their own.

#include <memory>

#include "../estimation/countingMnlModel.h"
#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "trNonLinearAlgo.h"

using drivertest::DriverTest;

namespace {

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
  qelKestrum k;
  load(k, "[GEV]\ngevScreenPrintLevel = 1\n", mod);
  if (HasFatalFailure()) return;
  estimate(k);
  ASSERT_GT(model->passes.size(), 2u);
  ASSERT_EQ(35u, model->passes[0].beta.size());  // ASC_CAR fixed
  EXPECT_NE(model->passes[0].beta, model->passes[1].beta);
}

}  // namespace

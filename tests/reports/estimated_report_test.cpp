// The report of the one-constant binary logit estimated by the default
// optimiser, with the variance-covariance matrix of the maximum-likelihood
// problem, against the closed form beta = log(30/70), se = sqrt(1/21).

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "../estimation/likelihood_testHelpers.h"
#include "qelEstimationResult.h"
#include "qelFileNames.h"
#include "qelMaxLikeProblem.h"
#include "qelParameters.h"
#include "qelProbaMnlModel.h"
#include "trBounds.h"
#include "trSimpleBoundsAlgo.h"

namespace {

class EstimatedReport : public liketest::LikelihoodFixture {};

TEST_F(EstimatedReport, OneConstantBinaryLogit) {
  std::string data = "CHOICE AV1 AV2\n";
  // Thirty of the 100 rows choose alternative 1. The second utility has no terms, so the fitted
  // share is 0.3 and ASC = log(0.3/0.7) = -0.847.
  for (int i = 0; i < 100; ++i) data += (i < 30) ? "1 1 1\n" : "2 1 1\n";
  loadModel("[Choice]\nCHOICE\n\n[Beta]\nASC 0 -10 10 0\n\n"
            "[Utilities]\n1 Yes AV1 ASC * one\n2 No AV2 $NONE\n\n"
            "[Expressions]\none = 1\n\n[Model]\n$MNL\n",
            data);
  qelProbaMnlModel model(utility.get());
  buildObjective(&model);
  trVector x0 = startingPoint();
  qelBoolean ok = qelFALSE;
  // The objective is the negated log-likelihood, which the algorithm minimises, so its values
  // change sign here and again when the solution is read.
  const qelReal initial = -objective->getFunction(&x0, &ok, err);
  qelParameters::the()->setBTRTypf(float(initial));
  // Same bounds as in the [Beta] section. The optimum lies well inside them, so the unconstrained
  // closed form applies.
  trBounds box(trVector(1, -10.0), trVector(1, 10.0), err);
  qelMaxLikeProblem problem(objective.get(), &box);
  trSimpleBoundsAlgo algo(&problem, x0, 1.0, err);
  ASSERT_EQ(NULL, err);
  qelEstimationResult r;
  r.diagnostic = algo.run(err);
  ASSERT_EQ(NULL, err);
  trVector solution = algo.getSolution(err);
  r.loglikelihood = -algo.getValueSolution(err);
  r.initLoglikelihood = initial;
  r.nullLoglikelihood = 100.0 * std::log(0.5);
  // The model has nothing but a constant, so its own maximum is also the constants-only
  // log-likelihood.
  r.cteLoglikelihood = r.loglikelihood;
  r.iterations = algo.nbrIter();
  r.numberOfObservations = 100;
  r.numberOfIndividuals = 100;
  // Fills the variance fields of r, so it has to run before r is handed to the model
  // specification.
  ASSERT_TRUE(problem.computeVarCovar(solution, &r, err));
  ASSERT_EQ(NULL, err);
  qelModelSpec* spec = qelModelSpec::the();
  spec->setEstimatedCoefficients(&solution, err);
  ASSERT_EQ(NULL, err);
  spec->setEstimationResults(r);

  qelFileNames::the()->setModelName("m");
  spec->writeReport(qelFileNames::the()->getRepFile(err), err);
  ASSERT_EQ(NULL, err) << err->describe();

  const std::string rep = kestrumtest::readFile("m.rep");
  // 30 log 0.3 + 70 log 0.7 = -61.086 against 100 log 0.5 = -69.315, hence a rho-square of 1 -
  // 61.086/69.315 = 0.119.
  EXPECT_NE(std::string::npos,
            rep.find("\n          Final log-likelihood: -61.086\n"));
  EXPECT_NE(std::string::npos,
            rep.find("\n           Null log-likelihood: -69.315\n"));
  EXPECT_NE(std::string::npos,
            rep.find("\n                    Rho-square: 0.119\n"));
  std::istringstream row(rep.substr(rep.find("\nASC ") + 1));
  std::string name, value, se, t, p, robustSe, robustT;
  row >> name >> value >> se >> t >> p >> robustSe >> robustT;
  EXPECT_EQ("-0.847", value);
  // The information is 100 * 0.3 * 0.7 = 21. The squared scores also sum to 30 * 0.49 + 70 * 0.09
  // = 21, so the robust error equals the classical one.
  EXPECT_EQ("0.218", se);
  EXPECT_EQ("-3.88", t);
  EXPECT_EQ("0.218", robustSe);
  EXPECT_EQ("-3.88", robustT);
  const std::string ascLine = rep.substr(rep.find("\nASC ") + 1,
                                         rep.find('\n', rep.find("\nASC ") + 1) -
                                             rep.find("\nASC ") - 1);
  EXPECT_EQ(std::string::npos, ascLine.find('*'));

  const std::string f12 = kestrumtest::readFile("m.F12");
  const std::string::size_type at = f12.find("\n0\tASC\tF\t");
  ASSERT_NE(std::string::npos, at);
  // The searched text is 9 characters long, tabs and leading newline included, so reading starts
  // at the estimate.
  std::istringstream fields(f12.substr(at + 9));
  double beta = 0.0, stdErr = 0.0;
  fields >> beta >> stdErr;
  EXPECT_NEAR(std::log(30.0 / 70.0), beta, 1e-5);
  EXPECT_NEAR(std::sqrt(1.0 / 21.0), stdErr, 1e-5);
  EXPECT_NE(std::string::npos, f12.find("\n-1\n100\t-69.3147\t-61.0864\t"));
}

}  // namespace

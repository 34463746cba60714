/*
 * Exercises a random coefficient whose value is a sum over a list of terms, each pairing a
 * parameter id with a draw id. The node holds only ids: a test publishes a parameter vector and a
 * draw in the shared evaluation environment, and the node reads them afresh at each call. Those
 * vectors are locals of the test, so a test that publishes them withdraws them at its end.
 * Failures yield 0 or an empty text plus an error, which takeError must consume before the next
 * check of err.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <random>

#include "core_testNodes.h"
#include "qelArithUnifRandom.h"
#include "qelUtilTerm.h"
#include "qelValueVariables.h"
#include "draw_support.h"

using namespace coretest;

namespace {

// The ids drive the arithmetic, while the names serve the texts, the literals and renaming.
qelUtilTerm term(const char* beta, unsigned long betaId, const char* x,
                 unsigned long xId) {
  qelUtilTerm t;
  t.beta = beta;
  t.betaId = betaId;
  t.x = x;
  t.xId = xId;
  return t;
}

// Location B (id 3) and scale S (id 7) with its draw at position 2.
qelArithUnifRandom* coefficient() {
  // Built without a parent; the caller owns the node and either wraps it or hands it to a tree.
  qelArithUnifRandom* u = new qelArithUnifRandom(NULL);
  u->setLocationParameter("B");
  u->setScaleParameter("S");
  // Order matters: the first term is the location, whose draw id is not read. The later term
  // multiplies its parameter by its draw.
  std::list<qelUtilTerm> terms = {term("B", 3, "ONE", 0),
                                  term("S", 7, "DRAW", 2)};
  u->setLinearExpression(terms);
  return u;
}

}  // namespace

TEST(CoreUnifRandom, NewNodeHasPlaceholderNamesAndNoValue) {
  qelArithUnifRandom u(NULL);
  qelError* err = NULL;
  EXPECT_EQ("??? { ??? } ", u.getOperatorName());
  EXPECT_EQ("??? { ??? } ", u.getExpression(err));
  // An empty list sums to 0 without touching the environment, so nothing has to be published here.
  EXPECT_EQ(0.0, u.getValue(err));
  EXPECT_EQ(0.0, u.getDerivative(0, err));
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(UNIF_DIST, u.getDistribution());
  EXPECT_EQ(qelArithNode::UNIF_RANDOM_OP, u.getOperatorType());
}

TEST(CoreUnifRandom, ValueAndDerivativesOverParametersAndDraws) {
  std::unique_ptr<qelArithUnifRandom> u(coefficient());
  // Eight entries, because the scale has id 7 and ids are positions in this vector.
  qelVariables params(8, 0.0);
  params[3] = 0.5;
  params[7] = 2.0;
  drawtest::PublishedDraw draws({0.1, 0.2, 0.25});
  qelValueVariables::the()->setVariables(&params);
  qelError* err = NULL;
  EXPECT_EQ("B { S } ", u->getExpression(err));
  // 0.5 + 2.0 * 0.25 = 1.0, with the draw taken from position 2.
  EXPECT_DOUBLE_EQ(1.0, u->getValue(err));
  EXPECT_EQ(1.0, u->getDerivative(3, err));
  // The derivative by the scale is the draw it multiplies, not the scale's own value 2.0.
  EXPECT_EQ(0.25, u->getDerivative(7, err));
  // Id 4 lies inside the vector but no term carries it, so the derivative is 0 and no error is
  // raised.
  EXPECT_EQ(0.0, u->getDerivative(4, err));
  EXPECT_EQ(NULL, err);

  // Central finite differences at random points.
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> any(-3.0, 3.0);
  const double h = 1e-6;
  for (int trial = 0; trial < 20; ++trial) {
    params[3] = any(gen);
    params[7] = any(gen);
    draws.set(2, any(gen));
    // Id 0 belongs to no term: both the difference and the derivative must come out as 0.
    for (unsigned long k : {3ul, 7ul, 0ul}) {
      const double saved = params[k];
      // Writing into the published vector is enough, since the node keeps no copy of the
      // parameters.
      params[k] = saved + h;
      const double up = u->getValue(err);
      params[k] = saved - h;
      const double down = u->getValue(err);
      // Restored before the next id is tried, so that each difference moves one parameter only.
      params[k] = saved;
      const double analytic = u->getDerivative(k, err);
      // The tolerance is absolute for derivatives up to 1 in size and relative above that, to
      // leave room for rounding in the difference.
      EXPECT_NEAR((up - down) / (2 * h), analytic,
                  1e-6 * std::max(1.0, std::fabs(analytic)));
    }
  }
  EXPECT_EQ(NULL, err);
  // The environment is shared by all tests and would otherwise keep a pointer to the local params.
  qelValueVariables::the()->clearPublishedVectors();
}

TEST(CoreUnifRandom, EnvironmentFailures) {
  std::unique_ptr<qelArithUnifRandom> u(coefficient());
  qelVariables params(8, 1.0);
  qelValueVariables::the()->setVariables(&params);
  qelError* err = NULL;
  // The location alone reads no draw.
  EXPECT_EQ(1.0, u->getDerivative(3, err));
  EXPECT_EQ(NULL, err);
  CapturingScreen screen;
  // The scale's derivative is its draw, so this fails where the location's derivative above
  // succeeded.
  EXPECT_EQ(0.0, u->getDerivative(7, err));
  EXPECT_EQ("Error: Pointer to qelObservationData is NULL. ", takeError(err));
  EXPECT_EQ(2, screen.count("qelObservationData is NULL"));  // environment, node
  EXPECT_EQ(0.0, u->getValue(err));
  EXPECT_EQ("Error: Pointer to qelObservationData is NULL. ", takeError(err));

  // One draw value leaves 0 as the sole valid position, while the scale term asks for position 2.
  drawtest::PublishedDraw shortDraws({0.5});
  EXPECT_EQ(0.0, u->getValue(err));
  EXPECT_EQ("Value 2 out of range [0,0] ", takeError(err));

  // Ids 0 to 4 are valid now, so the location (3) is read and the scale (7) fails. The short draw
  // is still published, yet the message names 7: a term's parameter is read before its draw.
  qelVariables fewParams(5, 1.0);
  qelValueVariables::the()->setVariables(&fewParams);
  EXPECT_EQ(0.0, u->getValue(err));
  EXPECT_EQ("Value 7 out of range [0,4] ", takeError(err));

  // Location term alone: no draw vector needed.
  qelArithUnifRandom locationOnly(NULL);
  locationOnly.addTermToLinearExpression(term("B", 3, "ONE", 0));
  // Withdraws the short draw while leaving fewParams published, from which id 3 gives 1.0.
  qelValueVariables::the()->setCurrentDraw(NULL, 0);
  EXPECT_EQ(1.0, locationOnly.getValue(err));
  EXPECT_EQ(NULL, err);
  qelValueVariables::the()->clearPublishedVectors();
}

TEST(CoreUnifRandom, SameParameterInBothTermsSumsTheirWeights) {
  qelArithUnifRandom u(NULL);
  // Both terms carry draw id 0, but the first ignores it. If it read the draw as well, the value
  // would be 1.5 + 1.5 = 3 instead of 4.5.
  u.addTermToLinearExpression(term("P", 0, "ONE", 0));
  u.addTermToLinearExpression(term("P", 0, "DRAW", 0));
  qelVariables params = {3.0};
  drawtest::PublishedDraw draws({0.5});
  qelValueVariables::the()->setVariables(&params);
  qelError* err = NULL;
  // P + P * 0.5: value 4.5, derivative 1 + 0.5.
  EXPECT_EQ(4.5, u.getValue(err));
  EXPECT_EQ(1.5, u.getDerivative(0, err));
  qelValueVariables::the()->clearPublishedVectors();
}

TEST(CoreUnifRandom, RenamingAndDeepCopy) {
  qelArithUnifRandom u(NULL);
  u.setLocationParameter("AX");
  u.setScaleParameter("SX");
  u.addTermToLinearExpression(term("AX", 1, "ONE", 0));
  u.addTermToLinearExpression(term("SX", 2, "DX", 5));
  // The replacement works on substrings and reaches the term names too, so the names in the list
  // stay in step with the location and scale. "ONE" holds no X and the ids do not move.
  u.replaceInLiterals("X", "Y");
  EXPECT_EQ("AY { SY } ", u.getOperatorName());
  const std::list<qelUtilTerm>& terms = *u.getLinearExpression();
  EXPECT_EQ("AY", terms.front().beta);
  EXPECT_EQ("ONE", terms.front().x);
  EXPECT_EQ("SY", terms.back().beta);
  EXPECT_EQ("DY", terms.back().x);
  EXPECT_EQ(2u, terms.back().betaId);
  EXPECT_EQ(5u, terms.back().xId);

  TestBinary parent("+", constant(1), constant(2));
  u.setParent(&parent);
  qelError* err = NULL;
  std::unique_ptr<qelArithUnifRandom> copy(
      static_cast<qelArithUnifRandom*>(u.getDeepCopy(err)));
  // The parent is declared after u and so destroyed first; u must not be left pointing to it.
  u.setParent(NULL);
  EXPECT_TRUE(copy->isTop());
  EXPECT_EQ("AY { SY } ", copy->getExpression(err));
  EXPECT_EQ(2u, copy->getLinearExpression()->size());
  // Growing the copy's list to three terms must leave the original at two, which shows that the
  // list itself is copied.
  copy->addTermToLinearExpression(term("Z", 0, "D", 0));
  EXPECT_EQ(2u, u.getLinearExpression()->size());
}

// The centred uniform draw has mean 0: the gnuplot text is the location.
TEST(CoreUnifRandom, GnuplotAtTheMeanRefusesCodeAndCovariance) {
  std::unique_ptr<qelArithUnifRandom> u(coefficient());
  qelError* err = NULL;
  // No environment is published: this text is built from the names alone.
  EXPECT_EQ("B", u->getGnuplot(err));
  EXPECT_EQ(NULL, err);
  // The C++ text is refused naming the coefficient as written.
  const std::string refused =
      "Error: The generated estimator does not write the uniform random "
      "coefficient B { S } in an expression: it takes uniform random "
      "coefficients in [Utilities] only";
  EXPECT_EQ("", u->getCppCode(err));
  EXPECT_EQ(refused, takeError(err));
  EXPECT_EQ("", u->getCppDerivativeCode(0, err));
  EXPECT_EQ(refused, takeError(err));
  // The call ends the process with code 255, so it runs in a child process and the other tests go
  // on.
  EXPECT_EXIT(u->addCovariance("C"), ::testing::ExitedWithCode(255),
              "");
}

TEST(CoreUnifRandom, LiteralsNameTheCoefficientOnlyWhenAsked) {
  std::unique_ptr<qelArithUnifRandom> u(coefficient());
  // The tree takes ownership of the node through release(), so it must not be deleted here as
  // well.
  TestBinary tree("*", variable("X"), u.release());
  std::vector<qelString> names;
  qelError* err = NULL;
  tree.getLiterals(&names, NULL, qelFALSE, err);
  EXPECT_EQ(std::vector<qelString>{"X"}, names);
  names.clear();
  tree.getLiterals(&names, NULL, qelTRUE, err);
  // Left child first, then the coefficient's full text with its trailing space, then its location
  // and its scale.
  EXPECT_EQ((std::vector<qelString>{"X", "B { S } ", "B", "S"}), names);
  EXPECT_EQ(NULL, err);
}

// The normally distributed random coefficient: its linear expression read
// from the evaluation environment, its texts, literals, renaming, copies
// and the fragments it writes for the generated estimator.

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arith_support.h"
#include "qelArithNormalRandom.h"
#include "qelArithUnifRandom.h"
#include "qelBetaLikeParameter.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelValueVariables.h"
#include "draw_support.h"

using arithtest::takeError;
using arithtest::WarningCapture;

namespace {

qelUtilTerm term(const std::string& beta, unsigned long betaId,
                 const std::string& x, unsigned long xId) {
  qelUtilTerm t;
  t.beta = beta;
  t.betaId = betaId;
  t.x = x;
  t.xId = xId;
  return t;
}

// "B [ S ] " with the location term of parameter 0 and the scale term of
// parameter 1 on draw 2; covariance C (parameter 3) on draw 0.
std::unique_ptr<qelArithNormalRandom> correlatedCoefficient() {
  std::unique_ptr<qelArithNormalRandom> node(new qelArithNormalRandom(NULL));
  node->setLocationParameter("B");
  node->setScaleParameter("S");
  node->setLinearExpression({term("B", 0, "one", 99), term("S", 1, "", 2)});
  node->addTermToLinearExpression(term("C", 3, "", 0));
  node->addCovariance("C");
  return node;
}

struct Environment {
  qelVariables params{1.5, 0.5, 9.0, -2.0};
  drawtest::PublishedDraw draws{{0.25, 7.0, 2.0}};
  Environment() { qelValueVariables::the()->setVariables(&params); }
  ~Environment() { qelValueVariables::the()->clearPublishedVectors(); }
};

}  // namespace

TEST(RandomNormal, ValueAndDerivativesFollowTheLinearExpression) {
  Environment env;
  std::unique_ptr<qelArithNormalRandom> node = correlatedCoefficient();
  qelError* err = NULL;
  // 1.5 + 0.5 * 2.0 + (-2.0) * 0.25; the head term's draw id is never read.
  EXPECT_DOUBLE_EQ(node->getValue(err), 2.0);
  EXPECT_EQ(node->getDerivative(0, err), 1.0);
  EXPECT_EQ(node->getDerivative(1, err), 2.0);
  EXPECT_EQ(node->getDerivative(3, err), 0.25);
  EXPECT_EQ(node->getDerivative(2, err), 0.0);
  EXPECT_EQ(err, nullptr);
  // The value follows the draw vector published at each call.
  env.draws.set(2, 4.0);
  EXPECT_DOUBLE_EQ(node->getValue(err), 3.0);
  // Never structurally zero, even for a parameter that no term carries.
  EXPECT_FALSE(node->isDerivativeStructurallyZero(2, err));
  EXPECT_EQ(err, nullptr);

  // The derivative is linear in each parameter: a central difference
  // agrees.
  for (unsigned long k : {0ul, 1ul, 3ul}) {
    const qelReal h = 1e-4;
    qelReal saved = env.params[k];
    env.params[k] = saved + h;
    qelReal up = node->getValue(err);
    env.params[k] = saved - h;
    qelReal down = node->getValue(err);
    env.params[k] = saved;
    EXPECT_NEAR((up - down) / (2 * h), node->getDerivative(k, err), 1e-9);
  }
}

// A coefficient with a mass at zero on its own draw (2): a draw on the mass
// makes the whole coefficient 0, covariance term included, in its value and
// its derivatives; a flag on another draw changes nothing. The same for
// both distributions, and for copies.
TEST(RandomCoefficient, ADrawOnTheMassAtZeroMakesTheCoefficientZero) {
  Environment env;
  std::unique_ptr<qelArithRandom> normal = correlatedCoefficient();
  std::unique_ptr<qelArithRandom> uniform(new qelArithUnifRandom(NULL));
  uniform->setLinearExpression(*normal->getLinearExpression());
  qelError* err = NULL;
  for (qelArithRandom* node : {normal.get(), uniform.get()}) {
    node->setMassAtZeroDraw(2);
    std::unique_ptr<qelArithNode> copy(node->getDeepCopy(err));
    for (qelArithNode* n : {static_cast<qelArithNode*>(node), copy.get()}) {
      env.draws.observation.setDraw(1, 0, 0.25, qelTRUE);
      EXPECT_DOUBLE_EQ(n->getValue(err), 2.0);
      EXPECT_EQ(n->getDerivative(1, err), 2.0);
      env.draws.observation.setDraw(1, 0, 0.25, qelFALSE);
      env.draws.observation.setDraw(1, 2, 2.0, qelTRUE);
      EXPECT_EQ(n->getValue(err), 0.0);
      for (unsigned long k : {0ul, 1ul, 3ul}) {
        EXPECT_EQ(n->getDerivative(k, err), 0.0) << k;
      }
      env.draws.observation.setDraw(1, 2, 2.0, qelFALSE);
      EXPECT_DOUBLE_EQ(n->getValue(err), 2.0);
      EXPECT_EQ(err, nullptr);
    }
  }
  // Without a mass at zero the flag is never read.
  normal->setMassAtZeroDraw(qelBadId);
  env.draws.observation.setDraw(1, 2, 2.0, qelTRUE);
  EXPECT_DOUBLE_EQ(normal->getValue(err), 2.0);
  EXPECT_EQ(err, nullptr);
}

TEST(RandomNormal, EmptyAndHeadOnlyExpressionsNeedNoDraws) {
  qelError* err = NULL;
  qelArithNormalRandom empty(NULL);
  EXPECT_EQ(empty.getValue(err), 0.0);
  EXPECT_EQ(empty.getDerivative(0, err), 0.0);
  EXPECT_EQ(err, nullptr);

  qelVariables params{0.0, 4.5};
  qelValueVariables::the()->setVariables(&params);
  qelArithNormalRandom head(NULL);
  head.addTermToLinearExpression(term("B", 1, "one", 1000));
  EXPECT_EQ(head.getValue(err), 4.5);
  EXPECT_EQ(head.getDerivative(1, err), 1.0);
  EXPECT_EQ(head.getDerivative(0, err), 0.0);
  EXPECT_EQ(err, nullptr);
  qelValueVariables::the()->clearPublishedVectors();
}

TEST(RandomNormal, EnvironmentErrorsAreReportedTwiceAndGiveZero) {
  std::unique_ptr<qelArithNormalRandom> node = correlatedCoefficient();
  qelError* err = NULL;
  {
    // No parameter vector: the head term fails before any draw is read.
    WarningCapture warnings;
    EXPECT_EQ(node->getValue(err), 0.0);
    EXPECT_NE(dynamic_cast<qelErrNullPointer*>(err), nullptr);
    takeError(err);
    EXPECT_EQ(warnings.messages.size(), 2u);
  }
  Environment env;
  env.draws.reset({0.25, 7.0});  // the scale term's draw 2 is now beyond the end
  {
    WarningCapture warnings;
    EXPECT_EQ(node->getValue(err), 0.0);
    EXPECT_NE(dynamic_cast<qelErrOutOfRange<unsigned long>*>(err), nullptr);
    takeError(err);
    EXPECT_EQ(warnings.messages.size(), 2u);
  }
  EXPECT_EQ(node->getDerivative(1, err), 0.0);
  EXPECT_NE(err, nullptr);
  takeError(err);
  EXPECT_EQ(node->getDerivative(0, err), 1.0);
  EXPECT_EQ(err, nullptr);
}

TEST(RandomNormal, TextsAndGnuplotAtTheMean) {
  qelError* err = NULL;
  qelArithNormalRandom fresh(NULL);
  EXPECT_EQ(fresh.getExpression(err), "??? [ ??? ] ");
  EXPECT_EQ(fresh.getOperatorType(), qelArithNode::NORMAL_RANDOM_OP);
  EXPECT_EQ(fresh.getDistribution(), NORMAL_DIST);

  std::unique_ptr<qelArithNormalRandom> node = correlatedCoefficient();
  EXPECT_EQ(node->getOperatorName(), "B [ S ] ");
  EXPECT_EQ(node->getExpression(err), "B [ S ] ");
  EXPECT_EQ(err, nullptr);
  std::string location = node->getLocationParameter();
  location += "X";
  EXPECT_EQ(node->getLocationParameter(), "B");
  EXPECT_EQ(node->getScaleParameter(), "S");

  // The gnuplot text is the mean, the location: the spread and the
  // covariance terms multiply draws of mean 0.
  WarningCapture warnings;
  EXPECT_EQ(node->getGnuplot(err), "B");
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(warnings.messages.size(), 0u);
}

TEST(RandomNormal, ReplaceInLiteralsRenamesEveryNameButNoId) {
  std::unique_ptr<qelArithNormalRandom> node = correlatedCoefficient();
  node->setLocationParameter("B_i");
  node->getLinearExpression()->front().beta = "B_i";
  node->getLinearExpression()->front().x = "one_i";
  node->addCovariance("C_i_S");
  node->replaceInLiterals("_i", "_2");
  EXPECT_EQ(node->getLocationParameter(), "B_2");
  EXPECT_EQ(node->getScaleParameter(), "S");
  EXPECT_EQ(node->getCovarianceNames(),
            (std::vector<std::string>{"C", "C_2_S"}));
  const std::list<qelUtilTerm>& terms = *node->getLinearExpression();
  EXPECT_EQ(terms.front().beta, "B_2");
  EXPECT_EQ(terms.front().x, "one_2");
  EXPECT_EQ(terms.front().betaId, 0u);
  EXPECT_EQ(terms.front().xId, 99u);
  node->replaceInLiterals("zzz", "y");
  qelError* err = NULL;
  EXPECT_EQ(node->getExpression(err), "B_2 [ S ] ");
}

TEST(RandomNormal, DeepCopyIsIndependent) {
  Environment env;
  std::unique_ptr<qelArithNormalRandom> node = correlatedCoefficient();
  qelError* err = NULL;
  std::unique_ptr<qelArithNode> copy(node->getDeepCopy(err));
  ASSERT_NE(copy, nullptr);
  qelArithNormalRandom* normalCopy =
      dynamic_cast<qelArithNormalRandom*>(copy.get());
  ASSERT_NE(normalCopy, nullptr);
  EXPECT_EQ(copy->getParent(), nullptr);
  EXPECT_EQ(copy->getLeftChild(), nullptr);
  EXPECT_EQ(copy->getExpression(err), "B [ S ] ");
  EXPECT_EQ(normalCopy->getCovarianceNames(), node->getCovarianceNames());
  EXPECT_DOUBLE_EQ(copy->getValue(err), node->getValue(err));

  normalCopy->addTermToLinearExpression(term("S", 1, "", 1));
  normalCopy->replaceInLiterals("B", "D");
  EXPECT_DOUBLE_EQ(node->getValue(err), 2.0);
  EXPECT_DOUBLE_EQ(copy->getValue(err), 2.0 + 0.5 * 7.0);
  EXPECT_EQ(node->getExpression(err), "B [ S ] ");
  EXPECT_EQ(node->getLinearExpression()->size(), 3u);
  EXPECT_EQ(err, nullptr);
}

TEST(RandomNormal, LiteralsListTheCoefficientOnlyWhenAsked) {
  Environment env;
  std::unique_ptr<qelArithNormalRandom> node = correlatedCoefficient();
  qelError* err = NULL;
  std::vector<std::string> names{"before"};
  std::vector<qelReal> values;

  EXPECT_EQ(node->getLiterals(&names, &values, qelFALSE, err), &names);
  EXPECT_EQ(names.size(), 1u);

  EXPECT_EQ(node->getLiterals(&names, NULL, qelTRUE, err), &names);
  EXPECT_EQ(names, (std::vector<std::string>{"before", "B [ S ] ", "B", "S"}));

  // With values, one per name: the coefficient, its location and scale.
  names.clear();
  EXPECT_EQ(node->getLiterals(&names, &values, qelTRUE, err), &names);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_DOUBLE_EQ(values[0], 2.0);
  EXPECT_EQ(values[1], 1.5);
  EXPECT_EQ(values[2], 0.5);
  EXPECT_EQ(err, nullptr);

  // The literal listing of a tree holding a coefficient pairs them.
  std::ostringstream listing;
  node->printLiterals(listing, err);
  EXPECT_EQ(err, nullptr);
  EXPECT_NE(listing.str().find("B=1.5"), std::string::npos);

  WarningCapture warnings;
  EXPECT_EQ(node->getLiterals(NULL, NULL, qelTRUE, err), nullptr);
  EXPECT_EQ(takeError(err), "Error: Pointer to vector<qelString> is NULL. ");

  err = new qelErrMiscError("earlier");
  names.clear();
  EXPECT_EQ(node->getLiterals(&names, NULL, qelTRUE, err), nullptr);
  EXPECT_TRUE(names.empty());
  takeError(err);

  // A failing evaluation: no list, the names appended, no value.
  env.params.resize(1);
  values.clear();
  EXPECT_EQ(node->getLiterals(&names, &values, qelTRUE, err), nullptr);
  EXPECT_EQ(names.size(), 3u);
  EXPECT_TRUE(values.empty());
  EXPECT_NE(err, nullptr);
  takeError(err);
}

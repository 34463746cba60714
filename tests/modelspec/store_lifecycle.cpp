// Construction, the single instance, its reset, and the release of what the
// specification owns (run under the sanitizer build: a double delete or a
// use after free fails there).

#include <gtest/gtest.h>

#include <list>

#include "qelArithBinaryPlus.h"
#include "qelArithConstant.h"
#include "qelArithMult.h"
#include "qelArithNormalRandom.h"
#include "qelArithUnifRandom.h"
#include "qelArithVariable.h"
#include "qelError.h"
#include "qelModelSpec.h"

namespace {

int constantsAlive = 0;
int randomsAlive = 0;

// A constant leaf that counts the live instances, so that a test sees each
// tree released exactly once.
class CountedConstant : public qelArithConstant {
 public:
  explicit CountedConstant(qelReal v) : qelArithConstant(NULL) {
    setValue(v);
    ++constantsAlive;
  }
  ~CountedConstant() override { --constantsAlive; }
};

class CountedNormal : public qelArithNormalRandom {
 public:
  CountedNormal(const qelString& mean, const qelString& spread)
      : qelArithNormalRandom(NULL) {
    setLocationParameter(mean);
    setScaleParameter(spread);
    ++randomsAlive;
  }
  ~CountedNormal() override { --randomsAlive; }
};

qelArithNode* sumOfTwo(qelArithNode* a, qelArithNode* b) {
  qelArithNode* sum = new qelArithBinaryPlus(NULL, a, b);
  a->setParent(sum);
  b->setParent(sum);
  return sum;
}

}  // namespace

TEST(StoreLifecycle, SingleInstanceAndFreshState) {
  qelModelSpec* spec = qelModelSpec::the();
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec, qelModelSpec::the(qelFALSE));

  qelError* err = NULL;
  EXPECT_EQ(spec->getNbrAlternatives(), 0u);
  EXPECT_EQ(spec->getNbrAttributes(), 0u);
  EXPECT_EQ(spec->getNbrUsedAttributes(), 0u);
  EXPECT_EQ(spec->getNbrOrigBeta(), 0u);
  EXPECT_EQ(spec->getNbrHeaders(0), 0u);
  EXPECT_EQ(spec->getNbrNonFixedParameters(), 0u);
  EXPECT_EQ(spec->getChoiceExpr(err), nullptr);
  EXPECT_EQ(spec->getGroupExpr(err), nullptr);
  EXPECT_EQ(spec->getExcludeExpr(err), nullptr);
  EXPECT_FALSE(spec->isPanelData());
  EXPECT_FALSE(spec->isSampleWeighted());
  EXPECT_FALSE(spec->isAggregateObserved());
  EXPECT_FALSE(spec->isMixedLogit());
  EXPECT_FALSE(spec->isPelmor());
  EXPECT_FALSE(spec->isModelTypeDefined());
  EXPECT_EQ(spec->rootNodeName, "__ROOT");
  EXPECT_EQ(spec->getNumberOfDraws(), 150u);
  EXPECT_EQ(spec->getAlgoNumberOfDraws(), 150u);
  EXPECT_EQ(spec->getLargestAlternativeUserId(), 0u);
  EXPECT_EQ(spec->allAlternativesAlwaysAvailable, qelTRUE);
  EXPECT_EQ(spec->automaticScaling, qelFALSE);
  EXPECT_EQ(spec->syntaxError, nullptr);
  EXPECT_TRUE(spec->getRefusedEntry().empty());

  qelBetaLikeParameter mu = spec->getMu(err);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(mu.name, "???");
  EXPECT_EQ(mu.defaultValue, 1.0);
  EXPECT_EQ(mu.estimated, 1.0);
  EXPECT_EQ(mu.lowerBound, 0.0);
  EXPECT_EQ(mu.upperBound, 1.0);
  EXPECT_TRUE(spec->isMuFixed());
  EXPECT_EQ(mu.index, qelBadId);
  EXPECT_EQ(mu.id, qelBadId);
}

TEST(StoreLifecycle, ResetGivesAnEmptyStore) {
  qelModelSpec* spec = qelModelSpec::the();
  spec->addBeta("B", 0.0, -1.0, 1.0, qelFALSE);
  spec->setNumberOfDraws(1000);
  spec->refuseEntry("something was refused");
  qelModelSpec::resetProcessState();
  spec = qelModelSpec::the();
  qelBoolean found = qelTRUE;
  spec->getBeta("B", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(spec->getNumberOfDraws(), 150u);
  EXPECT_TRUE(spec->getRefusedEntry().empty());
}

TEST(StoreLifecycle, TeardownReleasesEveryOwnedTreeOnce) {
  qelModelSpec* spec = qelModelSpec::the();
  qelError* err = NULL;

  // Row expressions, one of them set twice (the replaced one is kept and
  // released with the store), one pointer set in two sections.
  spec->setChoice(new CountedConstant(1.0));
  spec->setChoice(new CountedConstant(2.0));
  CountedConstant* both = new CountedConstant(3.0);
  spec->setWeight(both);
  spec->setAggregateWeight(both);
  spec->setGroup(new CountedConstant(1.0));
  spec->setExclude(new CountedConstant(0.0));

  // Named expressions, one name defined twice.
  spec->addExpression("E", new CountedConstant(4.0), err);
  ASSERT_EQ(err, nullptr);
  spec->addExpression("E", new CountedConstant(5.0), err);
  ASSERT_EQ(err, nullptr);

  // Generalized utilities and user derivatives, replaced once each.
  spec->addNonLinearUtility(1, new CountedConstant(6.0));
  spec->addNonLinearUtility(1, new CountedConstant(7.0));
  spec->addDerivative(1, "B", new CountedConstant(8.0));
  spec->addDerivative(1, "B", new CountedConstant(9.0));

  // One random coefficient registered once and used by two trees.
  CountedNormal* shared = new CountedNormal("B", "S");
  EXPECT_EQ(spec->addRandomExpression(shared), nullptr);
  EXPECT_TRUE(shared->isSharedByStore());
  CountedNormal* duplicate = new CountedNormal("B", "S");
  EXPECT_EQ(spec->addRandomExpression(duplicate), shared);
  delete duplicate;  // the reader's copy, replaced by the registered node
  spec->addNonLinearUtility(2, sumOfTwo(shared, new CountedConstant(1.0)));
  spec->addExpression("R", sumOfTwo(new CountedConstant(1.0), shared), err);
  ASSERT_EQ(err, nullptr);

  // Kept iterators.
  spec->createAllParametersIterator();
  spec->createFullCnlAlphaIterator();

  EXPECT_EQ(constantsAlive, 13);
  EXPECT_EQ(randomsAlive, 1);
  qelModelSpec::resetProcessState();
  EXPECT_EQ(constantsAlive, 0);
  EXPECT_EQ(randomsAlive, 0);
}

TEST(StoreLifecycle, UnreadStoreTearsDownCleanly) {
  qelModelSpec::the();
  qelModelSpec::resetProcessState();
  qelModelSpec* spec = qelModelSpec::the();
  EXPECT_EQ(spec->getNbrAlternatives(), 0u);
}

TEST(StoreLifecycle, RandomCoefficientWithTwoDistributionsIsNotShared) {
  qelModelSpec* spec = qelModelSpec::the();
  CountedNormal* normal = new CountedNormal("B", "S");
  EXPECT_EQ(spec->addRandomExpression(normal), nullptr);
  qelArithUnifRandom* uniform = new qelArithUnifRandom(NULL);
  uniform->setLocationParameter("B");
  uniform->setScaleParameter("S");
  // Refused: the reader keeps its own node, which is not the store's.
  EXPECT_EQ(spec->addRandomExpression(uniform), nullptr);
  EXPECT_FALSE(uniform->isSharedByStore());
  EXPECT_EQ("Random parameter B_S cannot have two different distributions",
            spec->getRefusedEntry());
  delete uniform;
  EXPECT_EQ(spec->getNbrRandomParameters(), 1u);
  EXPECT_TRUE(spec->isMixedLogit());
  EXPECT_EQ(spec->addRandomExpression(NULL), nullptr);
  qelModelSpec::resetProcessState();
  EXPECT_EQ(randomsAlive, 0);
}

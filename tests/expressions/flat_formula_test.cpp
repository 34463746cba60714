// The flat form of a coefficient of parameters and random coefficients:
// its value and gradient are the tree's, to the last bit, at draws on and
// off the mass at zero; it stops where a node would fail, and refuses the
// formulas it cannot write.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "arith_support.h"
#include "arith_trees.h"
#include "draw_support.h"
#include "qelArithChain.h"
#include "qelArithNormalRandom.h"
#include "qelFlatFormula.h"
#include "qelUtilTerm.h"
#include "qelValueVariables.h"
#include "qelVariables.h"

using namespace arithtree;
using arithtest::takeError;

namespace {

qelUtilTerm term(unsigned long betaId, unsigned long drawId) {
  qelUtilTerm t;
  t.betaId = betaId;
  t.xId = drawId;
  return t;
}

class FlatFormulaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // R = B0 + B1 * d0 + B2 * d1 (a covariance term), shared as the store
    // shares it; Q = B3 + B4 * d2, with a mass at zero on d2.
    R->setSharedByStore(qelTRUE);
    R->setLinearExpression({term(0, qelBadId), term(1, 0), term(2, 1)});
    Q->setSharedByStore(qelTRUE);
    Q->setLinearExpression({term(3, qelBadId), term(4, 2)});
    Q->setMassAtZeroDraw(2);
    qelValueVariables::the()->setVariables(&beta);
  }
  void TearDown() override { qelValueVariables::the()->reset(); }

  // The tree's value and derivatives against the flat form's, at the
  // published draw.
  void expectTheTree(const qelArithNode& tree, const qelReal* draws,
                     const qelBoolean* atZero) {
    std::unique_ptr<qelFlatFormula> flat = qelFlatFormula::build(&tree);
    ASSERT_NE(nullptr, flat);
    const std::vector<unsigned long>& ids = flat->getParameterIds();
    std::vector<qelReal> gradient(ids.size(), 0.0);
    qelReal value = 0.0;
    ASSERT_TRUE(
        flat->evaluate(beta.data(), draws, atZero, value, gradient.data()));
    qelError* err = nullptr;
    EXPECT_EQ(tree.computeValue(err), value);
    for (std::size_t p = 0; p < ids.size(); ++p) {
      EXPECT_EQ(tree.computeDerivative(ids[p], err), gradient[p])
          << "parameter " << ids[p];
    }
    EXPECT_EQ(nullptr, err) << takeError(err);
  }

  std::unique_ptr<qelArithNormalRandom> R{new qelArithNormalRandom(NULL)};
  std::unique_ptr<qelArithNormalRandom> Q{new qelArithNormalRandom(NULL)};
  qelVariables beta{-1.25, 0.5, 0.3, 0.75, -2.0, 1.5};
};

}  // namespace

TEST_F(FlatFormulaTest, ValueAndGradientAreTheTrees) {
  const qelReal draws[] = {0.6, -1.1, 0.9};
  drawtest::PublishedDraw published({draws[0], draws[1], draws[2]});
  qelArithNode* r = R.get();
  qelArithNode* q = Q.get();
  std::unique_ptr<qelArithNode> formulas[] = {
      std::unique_ptr<qelArithNode>(ex(r)),
      std::unique_ptr<qelArithNode>(neg(ex(r))),
      std::unique_ptr<qelArithNode>(mul(r, r)),
      std::unique_ptr<qelArithNode>(dvd(ex(add(r, P(5))), sub(C(3.0), q))),
      std::unique_ptr<qelArithNode>(pw(sq(ex(q)), P(5))),
      std::unique_ptr<qelArithNode>(lg(add(mul(r, r), C(1.0)))),
      std::unique_ptr<qelArithNode>(dvd(C(0.0), sub(r, r))),
      std::unique_ptr<qelArithNode>(pw(sub(q, q), r)),
  };
  for (std::unique_ptr<qelArithNode>& f : formulas) {
    SCOPED_TRACE(*f);
    expectTheTree(*f, draws, nullptr);
  }
  // Q at its mass at zero: 0, and so are its derivatives.
  qelBoolean atZero[] = {qelFALSE, qelFALSE, qelTRUE};
  published.observation = qelObservationData(0, 0, 3, 0, 1);
  for (unsigned long k = 0; k < 3; ++k) {
    published.observation.setDraw(1, k, draws[k], atZero[k]);
  }
  qelValueVariables::the()->setCurrentDraw(&published.observation, 1);
  qelError* err = nullptr;
  ASSERT_EQ(0.0, Q->computeValue(err));
  ASSERT_EQ(0.0, Q->computeDerivative(4, err));
  ASSERT_EQ(nullptr, err) << takeError(err);
  for (std::unique_ptr<qelArithNode>& f : formulas) {
    SCOPED_TRACE(*f);
    expectTheTree(*f, draws, atZero);
  }
}

// Where a node fails, the flat form says so (the tree then says why).
TEST_F(FlatFormulaTest, StopsWhereANodeWouldFail) {
  const qelReal draws[] = {0.6, -1.1, 0.9};
  qelArithNode* r = R.get();
  beta[5] = 1e4;
  std::unique_ptr<qelArithNode> failing[] = {
      std::unique_ptr<qelArithNode>(ex(mul(P(5), ex(r)))),
      std::unique_ptr<qelArithNode>(lg(sub(r, r))),
      std::unique_ptr<qelArithNode>(dvd(ex(r), sub(r, r))),
      std::unique_ptr<qelArithNode>(sq(neg(ex(r)))),
      std::unique_ptr<qelArithNode>(pw(neg(ex(r)), C(0.5))),
  };
  for (std::unique_ptr<qelArithNode>& f : failing) {
    SCOPED_TRACE(*f);
    std::unique_ptr<qelFlatFormula> flat = qelFlatFormula::build(f.get());
    ASSERT_NE(nullptr, flat);
    std::vector<qelReal> gradient(flat->getParameterIds().size());
    qelReal value = 0.0;
    EXPECT_FALSE(flat->evaluate(beta.data(), draws, nullptr, value,
                                gradient.data()));
  }
}

TEST_F(FlatFormulaTest, TheIdsAndTheFormulasItRefuses) {
  qelArithNode* r = R.get();
  std::unique_ptr<qelArithNode> written(mul(ex(r), Q.get()));
  std::unique_ptr<qelFlatFormula> flat = qelFlatFormula::build(written.get());
  ASSERT_NE(nullptr, flat);
  EXPECT_EQ((std::vector<unsigned long>{0, 1, 2, 3, 4}),
            flat->getParameterIds());
  EXPECT_EQ((std::vector<unsigned long>{0, 1, 2}), flat->getDrawIds());
  qelArithChain* chain = new qelArithChain(nullptr, ex(r), '+', P(0));
  chain->append('+', P(1));
  std::unique_ptr<qelArithNode> refused[] = {
      std::unique_ptr<qelArithNode>(mul(r, A(0))),
      std::unique_ptr<qelArithNode>(ab(r)),
      std::unique_ptr<qelArithNode>(chain),
  };
  for (std::unique_ptr<qelArithNode>& f : refused) {
    SCOPED_TRACE(*f);
    EXPECT_EQ(nullptr, qelFlatFormula::build(f.get()));
  }
}

// The flat form of a coefficient of parameters and random coefficients,
// and of a formula that also reads the row (its attributes, its kept parts
// and the factors of linear terms): its value and gradient are the tree's,
// to the last bit, at draws on and off the mass at zero, chains of
// operands included; it stops where a node would fail, and refuses the
// formulas it cannot write.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "arith_support.h"
#include "arith_trees.h"
#include "draw_support.h"
#include "qelArithChain.h"
#include "qelArithNormalRandom.h"
#include "qelFlatFormula.h"
#include "qelLinearFactor.h"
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

  // The tree's value and derivatives against those of the flat form that
  // reads the row x, and its value alone.
  void expectTheTreeOfRow(const qelArithNode& tree,
                          const qelObservationData::qelAttributeBlock& x,
                          const qelReal* draws) {
    std::unique_ptr<qelFlatFormula> flat = qelFlatFormula::buildOfRow(&tree);
    ASSERT_NE(nullptr, flat);
    const std::vector<unsigned long>& ids = flat->getParameterIds();
    std::vector<qelReal> gradient(ids.size(), 0.0);
    qelReal value = 0.0;
    ASSERT_TRUE(flat->evaluate(beta.data(), x.data(), draws, nullptr, value,
                               gradient.data()));
    qelReal alone = 0.0;
    ASSERT_TRUE(
        flat->evaluateValue(beta.data(), x.data(), draws, nullptr, alone));
    qelError* err = nullptr;
    EXPECT_EQ(tree.computeValue(err), value);
    EXPECT_EQ(value, alone);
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
      // Every operation moves, with one, two and five parameters.
      std::unique_ptr<qelArithNode>(ex(P(5))),
      std::unique_ptr<qelArithNode>(dvd(q, ex(q))),
      std::unique_ptr<qelArithNode>(mul(sub(r, q), ex(q))),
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
  std::unique_ptr<qelArithNode> refused[] = {
      std::unique_ptr<qelArithNode>(mul(r, A(0))),
      std::unique_ptr<qelArithNode>(ab(r)),
  };
  for (std::unique_ptr<qelArithNode>& f : refused) {
    SCOPED_TRACE(*f);
    EXPECT_EQ(nullptr, qelFlatFormula::build(f.get()));
  }
  // A function the flat form has no operation for is refused with the row
  // too; an attribute is read.
  std::unique_ptr<qelArithNode> absolute(mul(ab(P(0)), A(0)));
  EXPECT_EQ(nullptr, qelFlatFormula::buildOfRow(absolute.get()));
  std::unique_ptr<qelArithNode> row(mul(P(0), A(1)));
  std::unique_ptr<qelFlatFormula> ofRow = qelFlatFormula::buildOfRow(row.get());
  ASSERT_NE(nullptr, ofRow);
  EXPECT_EQ(1u, ofRow->getLargestAttributeId());
}

// Chains of three operands or more are the chains of binary operations
// they stand for: sums with differences, and products.
TEST_F(FlatFormulaTest, ChainsAreTheTrees) {
  const qelReal draws[] = {0.6, -1.1, 0.9};
  drawtest::PublishedDraw published({draws[0], draws[1], draws[2]});
  qelArithNode* r = R.get();
  qelArithChain* sum = new qelArithChain(nullptr, ex(r), '+', P(0));
  sum->append('-', mul(P(5), r));
  sum->append('+', C(2.5));
  qelArithChain* product = new qelArithChain(nullptr, P(3), '*', ex(r));
  product->append('*', C(-0.5));
  product->append('*', P(3));
  std::unique_ptr<qelArithNode> formulas[] = {
      std::unique_ptr<qelArithNode>(sum),
      std::unique_ptr<qelArithNode>(product),
  };
  for (std::unique_ptr<qelArithNode>& f : formulas) {
    SCOPED_TRACE(*f);
    expectTheTree(*f, draws, nullptr);
  }
}

// A formula of the row: attributes, a kept part read from its entry, the
// factor of a linear term that moves with parameters (a Box-Cox transform
// over a parameter, its products and quotients), chains, and a random
// coefficient; where the kept part's entry is NaN, the pass stops.
TEST_F(FlatFormulaTest, FormulasOfTheRowAreTheTrees) {
  const qelReal draws[] = {0.6, -1.1, 0.9};
  drawtest::PublishedDraw published({draws[0], draws[1], draws[2]});
  qelObservationData::qelAttributeBlock x(4);
  x[0].value = 42.0;
  x[1].value = 0.75;
  x[2].value = 0.0;
  qelValueVariables::the()->setAttributes(&x);
  qelArithNode* r = R.get();
  // ((X0 / 100) ^ B5 - 1) / B5, with B5 = 1.5.
  auto boxCox = [](unsigned long attribute) {
    return dvd(sub(pw(dvd(A(attribute), C(100.0)), P(5)), C(1.0)), P(5));
  };
  std::unique_ptr<qelArithNode> n1(sub(pw(dvd(A(0), C(100.0)), P(5)), C(1.0)));
  std::unique_ptr<qelArithNode> d1(P(5));
  std::unique_ptr<qelArithNode> n2(A(1));
  std::unique_ptr<qelArithNode> n3(ex(P(3)));
  qelLinearFactor factor({{1.0, {n1.get()}, {d1.get()}},
                          {-1.0, {n2.get(), n3.get()}, {}},
                          {1.0, {}, {d1.get()}}});
  // The kept part: X1 * 3, whose entry the row holds.
  qelArithNode* kept = mul(A(1), C(3.0));
  kept->setRowConstant(qelTRUE);
  kept->setRowSlot(3);
  x[3].value = 2.25;
  qelArithChain* chain = new qelArithChain(nullptr, A(0), '*', P(5));
  chain->append('*', kept);
  std::unique_ptr<qelArithNode> formulas[] = {
      std::unique_ptr<qelArithNode>(boxCox(0)),
      std::unique_ptr<qelArithNode>(boxCox(2)),
      std::unique_ptr<qelArithNode>(mul(ex(mul(r, A(0))), A(1))),
      std::unique_ptr<qelArithNode>(chain),
  };
  for (std::unique_ptr<qelArithNode>& f : formulas) {
    SCOPED_TRACE(*f);
    expectTheTreeOfRow(*f, x, draws);
  }
  expectTheTreeOfRow(factor, x, draws);
  // The entry of the kept part not computed by the reader.
  x[3].value = std::numeric_limits<qelReal>::quiet_NaN();
  std::unique_ptr<qelFlatFormula> flat =
      qelFlatFormula::buildOfRow(formulas[3].get());
  ASSERT_NE(nullptr, flat);
  qelReal value = 0.0;
  qelReal gradient[1] = {0.0};
  EXPECT_FALSE(
      flat->evaluate(beta.data(), x.data(), draws, nullptr, value, gradient));
}

// The bounds of the gradient over the rows whose attributes lie within
// given magnitudes: for B1 B2 X0 - (B3 + X1) X0, |X0| <= 2 and |X1| <= 5,
// the derivatives B2 X0, B1 X0 and -X0 are bounded by 2 |B2|, 2 |B1| and
// 2, and every row within those magnitudes has its gradient within them.
// A formula of another operation, or an attribute without a magnitude,
// has none.
TEST_F(FlatFormulaTest, TheGradientsBoundOverRowsOfGivenMagnitudes) {
  std::unique_ptr<qelArithNode> f(
      sub(mul(mul(P(1), P(2)), A(0)), mul(add(P(3), A(1)), A(0))));
  std::unique_ptr<qelFlatFormula> flat = qelFlatFormula::buildOfRow(f.get());
  ASSERT_NE(nullptr, flat);
  ASSERT_EQ((std::vector<unsigned long>{1, 2, 3}), flat->getParameterIds());
  const auto magnitude = [](unsigned long id, qelReal* m) {
    *m = id == 0 ? 2.0 : 5.0;
    return id <= 1;
  };
  std::vector<qelReal> bound(3, -1.0);
  ASSERT_TRUE(flat->boundGradient(beta.data(), magnitude, bound.data()));
  EXPECT_DOUBLE_EQ(2.0 * std::fabs(beta[2]), bound[0]);
  EXPECT_DOUBLE_EQ(2.0 * std::fabs(beta[1]), bound[1]);
  EXPECT_DOUBLE_EQ(2.0, bound[2]);
  qelObservationData::qelAttributeBlock x(2);
  for (qelReal x0 : {-2.0, -0.5, 1.3, 2.0}) {
    for (qelReal x1 : {-5.0, 0.0, 4.5}) {
      x[0].value = x0;
      x[1].value = x1;
      qelReal value = 0.0;
      std::vector<qelReal> g(3, 0.0);
      ASSERT_TRUE(flat->evaluate(beta.data(), x.data(), nullptr, nullptr,
                                 value, g.data()));
      for (int p = 0; p < 3; ++p) EXPECT_LE(std::fabs(g[p]), bound[p]);
    }
  }
  std::unique_ptr<qelArithNode> unknown(mul(P(1), A(2)));
  flat = qelFlatFormula::buildOfRow(unknown.get());
  ASSERT_NE(nullptr, flat);
  EXPECT_FALSE(flat->boundGradient(beta.data(), magnitude, bound.data()));
  std::unique_ptr<qelArithNode> curved(mul(ex(P(1)), A(0)));
  flat = qelFlatFormula::buildOfRow(curved.get());
  ASSERT_NE(nullptr, flat);
  EXPECT_FALSE(flat->boundGradient(beta.data(), magnitude, bound.data()));
}

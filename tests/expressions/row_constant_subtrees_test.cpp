// The analysis of the utility formulas: the sub-trees that depend on the
// row only are read from the row when it keeps them and never
// differentiated; which sub-trees the rows keep.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "arith_support.h"
#include "arith_trees.h"
#include "draw_support.h"
#include "qelArithChain.h"
#include "qelArithNormalRandom.h"
#include "qelErrNumerical.h"
#include "qelObservationData.h"
#include "qelRowConstantSubtrees.h"
#include "qelUtilTerm.h"
#include "qelValueVariables.h"
#include "qelVariables.h"

using namespace arithtree;
using arithtest::FakeLeaves;
using arithtest::FakeNode;
using arithtest::takeError;

namespace {

// The sum of `operands`, one chain node.
qelArithNode* sum(const std::vector<qelArithNode*>& operands) {
  qelArithChain* c =
      new qelArithChain(nullptr, operands[0], '+', operands[1]);
  for (std::size_t k = 2; k < operands.size(); ++k) c->append('+', operands[k]);
  return c;
}

// The random coefficient B0 [ B1 ] on draw 0 (B0 alone without
// `spread`), shared as the store shares it.
std::unique_ptr<qelArithNormalRandom> randomCoefficient(bool spread) {
  std::unique_ptr<qelArithNormalRandom> random(new qelArithNormalRandom(NULL));
  random->setSharedByStore(qelTRUE);
  qelUtilTerm location;
  location.betaId = 0;
  location.xId = qelBadId;
  qelUtilTerm draw;
  draw.betaId = 1;
  draw.xId = 0;
  if (spread) {
    random->setLinearExpression({location, draw});
  } else {
    random->setLinearExpression({location});
  }
  return random;
}

// X0 / d + X0 / d + ... (n terms): 3 n + 1 nodes that depend on the row.
qelArithNode* rowSum(unsigned long n, double d) {
  std::vector<qelArithNode*> terms;
  for (unsigned long k = 0; k < n; ++k) terms.push_back(dvd(A(0), C(d)));
  return sum(terms);
}

class RowConstantSubtreesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qelValueVariables::the()->setVariables(&beta);
    qelValueVariables::the()->setAttributes(&attributes);
  }
  void TearDown() override { qelValueVariables::the()->reset(); }

  qelVariables beta = qelVariables(3, 0.0);
  // X0, X1, then the entry of the first kept part.
  qelObservationData::qelAttributeBlock attributes =
      qelObservationData::qelAttributeBlock(3);
  const unsigned long firstSlot = 2;

  // Analyses `formulas`, the i-th formula being alternative i's.
  void analyse(qelRowConstantSubtrees& parts,
               const std::vector<qelArithNode*>& formulas) const {
    std::vector<qelRowConstantSubtrees::qelFormula> numbered;
    for (std::size_t i = 0; i < formulas.size(); ++i) {
      numbered.push_back({formulas[i], i});
    }
    parts.analyse(numbered, firstSlot);
  }
};

}  // namespace

// B0 * (f1 + ... + f16) + B1 * X1, the fi leaves that depend on the row
// and record their calls: once the row keeps the sum, neither its value
// nor its derivative asks them anything; where the row holds no number
// for it, the value is computed from them, never the derivative.
TEST_F(RowConstantSubtreesTest, KeptPartsAreReadFromTheRowAndNeverDifferentiated) {
  FakeLeaves leaves;
  std::vector<qelArithNode*> fs;
  double fSum = 0.0;
  for (int i = 1; i <= 16; ++i) {
    FakeNode* f = leaves.make("f" + std::to_string(i), 0.25 * i, 7.0);
    f->kind = qelArithNode::CONSTANT_OP;
    fs.push_back(f);
    fSum += 0.25 * i;
  }
  qelArithNode* part = sum(fs);
  std::unique_ptr<qelArithNode> formula(
      add(mul(P(0), part), mul(P(1), A(1))));
  qelRowConstantSubtrees parts;
  parts.analyse({{formula.get(), 4}}, firstSlot);
  ASSERT_EQ(1u, parts.getNbrSubtrees());
  EXPECT_EQ(part, parts.getSubtree(0));
  EXPECT_EQ(std::vector<unsigned long>{4}, parts.getAlternatives(0));
  EXPECT_EQ(firstSlot, part->getRowSlot());
  EXPECT_TRUE(part->isRowConstant());
  EXPECT_FALSE(formula->isRowConstant());

  beta[0] = -0.5;
  beta[1] = 2.0;
  attributes[1].value = 3.0;
  const double value = -0.5 * fSum + 2.0 * 3.0;
  const double gradient[3] = {fSum, 3.0, 0.0};
  for (bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept by the row" : "not a number in the row");
    qelError* err = nullptr;
    attributes[firstSlot].value =
        kept ? part->getValue(err)
             : std::numeric_limits<double>::quiet_NaN();
    const std::size_t before = leaves.calls().size();
    EXPECT_DOUBLE_EQ(value, formula->computeValue(err));
    for (unsigned long k = 0; k < 3; ++k) {
      EXPECT_DOUBLE_EQ(gradient[k], formula->computeDerivative(k, err))
          << "parameter " << k;
    }
    EXPECT_EQ(nullptr, err) << takeError(err);
    const std::vector<std::string> calls = leaves.calls();
    for (std::size_t c = before; c < calls.size(); ++c) {
      EXPECT_FALSE(kept) << calls[c];
      EXPECT_EQ(std::string::npos, calls[c].find("derivative")) << calls[c];
    }
    if (!kept) {
      EXPECT_GT(calls.size(), before);
    }
  }
  // Written for the generated estimator, the part is the row's value.
  qelError* err = nullptr;
  EXPECT_EQ("observation->attributes[2].value", part->writeCppCode(err));
  EXPECT_EQ("0.0", part->writeCppDerivativeCode(0, err));
  EXPECT_EQ(nullptr, err) << takeError(err);

  // Taken off, the marks leave a formula that computes everything: the
  // leaves are asked for their derivatives again.
  qelRowConstantSubtrees::unmark(formula.get());
  EXPECT_EQ(qelBadId, part->getRowSlot());
  EXPECT_FALSE(part->isRowConstant());
  const std::size_t before = leaves.calls().size();
  formula->computeDerivative(0, err);
  const std::vector<std::string> calls = leaves.calls();
  EXPECT_NE(calls.end(),
            std::find(calls.begin() + before, calls.end(), "f1.derivative"));
}

TEST_F(RowConstantSubtreesTest, TheRowsKeepTheLargestPartsOnceEach) {
  // 3 n + 1 nodes below and at the smallest kept size.
  const unsigned long small = (qelRowConstantSubtrees::minNodes - 2) / 3;
  const unsigned long large = qelRowConstantSubtrees::minNodes;
  FakeLeaves leaves;
  struct Case {
    const char* what;
    std::vector<qelArithNode*> formulas;
    // The kept parts' node counts, in the order of the slots.
    std::vector<unsigned long> nodes;
    // The alternatives of the first part.
    std::vector<unsigned long> alternatives;
  };
  auto draw = [&leaves]() {
    // A leaf the analysis does not know, as a draw: never row-constant.
    return leaves.make("draw");
  };
  std::vector<Case> cases;
  cases.push_back({"too small", {mul(P(0), rowSum(small, 2))}, {}, {}});
  cases.push_back(
      {"a whole formula that holds no parameter", {rowSum(large, 2)},
       {3 * large + 1}, {0}});
  cases.push_back({"the operands that hold none, under one that holds one",
                   {mul(P(0), add(rowSum(large, 2), mul(P(1), rowSum(large, 3))))},
                   {3 * large + 1, 3 * large + 1},
                   {0}});
  cases.push_back({"a draw makes a sub-tree move",
                   {mul(P(0), add(rowSum(large, 2), draw()))},
                   {3 * large + 1},
                   {0}});
  cases.push_back({"written in two alternatives, kept once",
                   {mul(P(0), rowSum(large, 2)), mul(P(1), rowSum(large, 2))},
                   {3 * large + 1},
                   {0, 1}});
  // 1 + 2^-40 and 1 print alike: still two values.
  cases.push_back({"numbers that differ beyond their printed digits",
                   {mul(P(0), rowSum(large, 1 + std::ldexp(1.0, -40))),
                    mul(P(1), rowSum(large, 1))},
                   {3 * large + 1, 3 * large + 1},
                   {0}});
  {
    // More parts than the rows keep: the largest, in the order met.
    // Every other one is longer: all of those are kept, then the shorter
    // ones first met.
    std::vector<qelArithNode*> terms;
    std::vector<unsigned long> nodes;
    const unsigned long n = qelRowConstantSubtrees::maxSubtrees + 3;
    const unsigned long shortKept = qelRowConstantSubtrees::maxSubtrees - n / 2;
    for (unsigned long k = 0; k < n; ++k) {
      const unsigned long length = (k % 2 == 0) ? large : large + 1;
      terms.push_back(mul(P(0), rowSum(length, 2 + k)));
      if (length > large || k / 2 < shortKept) nodes.push_back(3 * length + 1);
    }
    cases.push_back({"more parts than the rows keep", {sum(terms)}, nodes, {0}});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    qelRowConstantSubtrees parts;
    analyse(parts, c.formulas);
    std::vector<unsigned long> nodes;
    for (unsigned long k = 0; k < parts.getNbrSubtrees(); ++k) {
      // A part counts its own nodes: the sums here are chains of quotients.
      const qelArithNode* part = parts.getSubtree(k);
      nodes.push_back(1 + 3 * part->getNbrOperands());
      EXPECT_EQ(firstSlot + k, part->getRowSlot());
    }
    EXPECT_EQ(c.nodes, nodes);
    if (!c.alternatives.empty() && parts.getNbrSubtrees() > 0) {
      EXPECT_EQ(c.alternatives, parts.getAlternatives(0));
    }
    for (qelArithNode* f : c.formulas) delete f;
  }
}

// The split of the formulas into terms linear in the coefficients and the
// rest: each term's coefficient, sign and the entry its signed factor is
// read from (an attribute, a kept part, or an entry of its own after the
// parts, one per factor and sign); the rest's coefficients.
TEST_F(RowConstantSubtreesTest, LinearTermsAndTheEntriesOfTheirFactors) {
  const unsigned long large = qelRowConstantSubtrees::minNodes;
  const unsigned long own = firstSlot;  // the first entry after no part
  struct Term {
    unsigned long betaId;
    double sign;
    unsigned long column;
  };
  struct Case {
    const char* what;
    std::vector<qelArithNode*> formulas;
    std::vector<std::vector<Term> > terms;  // per formula
    std::vector<unsigned long> restCount;   // per formula
    std::vector<unsigned long> restIds;     // of the first formula
    unsigned long factors;                  // entries of their own
  };
  std::vector<Case> cases;
  cases.push_back({"coefficient times attribute, either way round",
                   {add(mul(P(0), A(1)), mul(A(0), P(1)))},
                   {{{0, 1.0, 1}, {1, 1.0, 0}}}, {0}, {}, 0});
  cases.push_back({"a difference and negations turn the sign",
                   {sub(neg(mul(neg(P(0)), A(1))), mul(P(1), A(0)))},
                   {{{0, 1.0, 1}, {1, -1.0, own}}}, {0}, {}, 1});
  cases.push_back({"a coefficient alone, and times a number, share 1",
                   {add(P(0), mul(P(1), C(1.0))), add(P(2), mul(C(2.0), P(1)))},
                   {{{0, 1.0, own}, {1, 1.0, own}},
                    {{2, 1.0, own}, {1, 1.0, own + 1}}},
                   {0, 0}, {}, 2});
  cases.push_back({"a small factor written twice has one entry",
                   {mul(P(0), dvd(A(0), C(2.0))), mul(P(1), dvd(A(0), C(2.0)))},
                   {{{0, 1.0, own}}, {{1, 1.0, own}}}, {0, 0}, {}, 1});
  cases.push_back({"a kept part is its own entry",
                   {mul(P(0), rowSum(large, 2))},
                   {{{0, 1.0, firstSlot}}}, {0}, {}, 0});
  cases.push_back({"the rest keeps its nodes and their coefficients",
                   {add(mul(P(0), A(0)),
                        add(ex(mul(P(2), A(1))), mul(mul(P(0), P(1)), A(1))))},
                   {{{0, 1.0, 0}}}, {2}, {0, 1, 2}, 0});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    qelRowConstantSubtrees parts;
    analyse(parts, c.formulas);
    EXPECT_EQ(c.factors, parts.getNbrFactors());
    for (std::size_t i = 0; i < c.formulas.size(); ++i) {
      const qelLinearTerms* split = parts.getLinearTerms(c.formulas[i]);
      ASSERT_NE(nullptr, split);
      ASSERT_EQ(c.terms[i].size(), split->terms.size());
      for (std::size_t t = 0; t < split->terms.size(); ++t) {
        const Term& want = c.terms[i][t];
        const qelLinearTerms::Term& got = split->terms[t];
        EXPECT_EQ(want.betaId, got.betaId) << "term " << t;
        EXPECT_EQ(want.sign, got.sign) << "term " << t;
        EXPECT_EQ(want.column, got.column) << "term " << t;
      }
      EXPECT_EQ(c.restCount[i], split->rest.size());
    }
    if (!c.restIds.empty()) {
      EXPECT_EQ(c.restIds, parts.getLinearTerms(c.formulas[0])->restIds);
    }
    for (qelArithNode* f : c.formulas) delete f;
  }
}

// More factors than get entries: the terms beyond keep no entry and their
// factors are computed from the formula.
TEST_F(RowConstantSubtreesTest, FactorsBeyondTheLastEntryKeepNone) {
  const unsigned long n = qelRowConstantSubtrees::maxFactors + 2;
  std::vector<qelArithNode*> terms;
  // One coefficient per term: the terms of one coefficient would be one.
  for (unsigned long k = 0; k < n; ++k) {
    terms.push_back(mul(P(k), dvd(A(0), C(1.0 + k))));
  }
  std::unique_ptr<qelArithNode> formula(sum(terms));
  qelRowConstantSubtrees parts;
  parts.analyse({{formula.get(), 0}}, firstSlot);
  ASSERT_EQ(qelRowConstantSubtrees::maxFactors, parts.getNbrFactors());
  EXPECT_EQ(qelRowConstantSubtrees::maxFactors, parts.getNbrSlots());
  const qelLinearTerms* split = parts.getLinearTerms(formula.get());
  ASSERT_NE(nullptr, split);
  ASSERT_EQ(n, split->terms.size());
  for (unsigned long k = 0; k < n; ++k) {
    EXPECT_EQ(k < qelRowConstantSubtrees::maxFactors ? firstSlot + k
                                                     : qelBadId,
              split->terms[k].column)
        << k;
  }
  EXPECT_TRUE(split->isLinear());
}

// Products and quotients in which one operand holds the coefficient and
// the others depend on the row only are terms linear in that coefficient,
// however they are written, and the terms of one coefficient in one
// formula are one term. Each term's signed factor, and the entry the
// reader fills for it, against the value worked out by hand at X0 = 3,
// X1 = 5; the formula's own value and derivatives, from its tree, against
// the terms. A coefficient in a denominator or twice in a product is left
// to the rest.
TEST_F(RowConstantSubtreesTest, ProductsAndQuotientsAroundOneCoefficient) {
  auto product = [](std::vector<qelArithNode*> operands) {
    qelArithChain* c =
        new qelArithChain(nullptr, operands[0], '*', operands[1]);
    for (std::size_t k = 2; k < operands.size(); ++k) {
      c->append('*', operands[k]);
    }
    return c;
  };
  struct Term {
    unsigned long betaId;
    double factor;
  };
  struct Case {
    const char* what;
    qelArithNode* formula;
    std::vector<Term> terms;
    unsigned long rest;
  };
  const Case cases[] = {
      {"B * X / c", dvd(mul(P(0), A(0)), C(60.0)), {{0, 3.0 / 60.0}}, 0},
      {"(B * X) * Y", mul(mul(P(0), A(0)), A(1)), {{0, 15.0}}, 0},
      {"X * B", mul(A(0), P(0)), {{0, 3.0}}, 0},
      {"-B * X", mul(neg(P(0)), A(0)), {{0, -3.0}}, 0},
      {"B * X / Y", dvd(mul(P(0), A(0)), A(1)), {{0, 0.6}}, 0},
      {"B * X * Y / c, a chain of products",
       dvd(product({P(0), A(0), A(1)}), C(4.0)), {{0, 3.75}}, 0},
      {"X * B * 2, the coefficient inside the chain",
       product({A(1), P(2), C(2.0)}), {{2, 10.0}}, 0},
      {"a Box-Cox term of fixed lambda",
       dvd(mul(P(0), sub(pw(dvd(A(0), C(60.0)), C(0.5)), C(1.0))), C(0.5)),
       {{0, (std::sqrt(0.05) - 1.0) / 0.5}}, 0},
      {"a negated quotient in a difference",
       sub(mul(P(1), A(1)), neg(dvd(mul(P(0), A(0)), C(2.0)))),
       {{1, 5.0}, {0, 1.5}}, 0},
      {"the terms of one coefficient merged, in the order of the first",
       sum({mul(P(0), A(0)), dvd(mul(P(1), A(1)), C(2.0)),
            neg(mul(P(0), A(1))), P(0), mul(mul(C(2.0), P(0)), A(0))}),
       {{0, 3.0 - 5.0 + 1.0 + 6.0}, {1, 2.5}}, 0},
      {"a coefficient in a denominator", dvd(A(0), P(0)), {}, 1},
      {"a coefficient twice in a product", mul(mul(P(0), P(0)), A(0)), {}, 1},
      {"two coefficients in a quotient", dvd(mul(P(0), A(0)), P(1)), {}, 1},
  };
  attributes[0].value = 3.0;
  attributes[1].value = 5.0;
  beta[0] = -0.5;
  beta[1] = 2.0;
  beta[2] = 0.75;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<qelArithNode> formula(c.formula);
    qelRowConstantSubtrees parts;
    parts.analyse({{formula.get(), 0}}, firstSlot);
    const qelLinearTerms* split = parts.getLinearTerms(formula.get());
    ASSERT_NE(nullptr, split);
    EXPECT_EQ(c.rest, split->rest.size());
    ASSERT_EQ(c.terms.size(), split->terms.size());
    qelError* err = nullptr;
    double value = 0.0;
    for (std::size_t t = 0; t < c.terms.size(); ++t) {
      const qelLinearTerms::Term& got = split->terms[t];
      const double want = c.terms[t].factor;
      const double tolerance = 1e-15 * (1.0 + std::fabs(want));
      EXPECT_EQ(c.terms[t].betaId, got.betaId) << "term " << t;
      const double factor =
          got.sign * (got.factor != NULL ? got.factor->getValue(err) : 1.0);
      EXPECT_NEAR(want, factor, tolerance) << "term " << t;
      // The rows hold the factor: an attribute, or an entry of its own.
      ASSERT_NE(qelBadId, got.column) << "term " << t;
      if (got.column >= firstSlot) {
        const unsigned long k =
            got.column - firstSlot - parts.getNbrSubtrees();
        ASSERT_LT(k, parts.getNbrFactors());
        EXPECT_NEAR(want,
                    parts.getFactorSign(k) * parts.getFactor(k)->getValue(err),
                    tolerance)
            << "entry of term " << t;
      } else {
        EXPECT_EQ(want, attributes[got.column].value) << "term " << t;
      }
      value += beta[got.betaId] * want;
      EXPECT_NEAR(want, formula->computeDerivative(got.betaId, err),
                  tolerance)
          << "derivative of the formula, term " << t;
    }
    if (c.rest == 0) {
      EXPECT_NEAR(value, formula->computeValue(err), 1e-14);
    }
    EXPECT_EQ(nullptr, err) << takeError(err);
  }
}

// A derivative written in [Derivatives] that reads the row only takes the
// entry that holds its value in every row: its attribute, a kept part, the
// factor of a term that computes it (as one sub-tree, or as a product of
// operands in the order the factor computes them), else an entry of its
// own, shared by the derivatives written alike and read by their
// alternatives. The entry's value, as the reader computes it, is the
// derivative's own value bit for bit (X0 = 3, X1 = 5); a derivative that
// moves with a parameter has no entry.
TEST_F(RowConstantSubtreesTest, WrittenDerivativesTakeTheEntryOfTheirValue) {
  // Alternative 0: B0 X0 + B1 X1 / 4 - B2 X0 + B3 X0 X1 / 4, whose last
  // three factors get entries; alternative 1: B0 times a kept part.
  std::unique_ptr<qelArithNode> first(
      add(sub(add(mul(P(0), A(0)), dvd(mul(P(1), A(1)), C(4.0))),
              mul(P(2), A(0))),
          dvd(mul(mul(P(3), A(0)), A(1)), C(4.0))));
  const unsigned long large = qelRowConstantSubtrees::minNodes;
  std::unique_ptr<qelArithNode> second(mul(P(0), rowSum(large, 2.0)));
  const unsigned long kept = firstSlot;
  const unsigned long none = qelBadId;
  struct Case {
    const char* what;
    qelArithNode* derivative;
    unsigned long alternative;
    // Its column: that of the term of alternative 0 it shares, the kept
    // part's, or one of its own (all none); none where it has no entry.
    unsigned long termShared;
    bool keptPart;
    bool entry;
  };
  std::vector<Case> cases = {
      {"a column", A(0), 0, 0, false, true},
      {"the quotient of a term", dvd(A(1), C(4.0)), 0, 1, false, true},
      {"a negated column", neg(A(0)), 0, 2, false, true},
      {"the product of a term", dvd(mul(A(0), A(1)), C(4.0)), 0, 3, false,
       true},
      {"the kept part, written again", rowSum(large, 2.0), 1, none, true,
       true},
      {"a product in another order", mul(dvd(A(0), C(4.0)), A(1)), 0, none,
       false, true},
      {"twice the column", mul(C(2.0), A(0)), 0, none, false, true},
      {"twice the column, for alternative 1", mul(C(2.0), A(0)), 1, none,
       false, true},
      {"a parameter", mul(P(0), A(0)), 0, none, false, false},
  };
  std::vector<qelRowConstantSubtrees::qelFormula> derivatives;
  for (const Case& c : cases) {
    derivatives.push_back({c.derivative, c.alternative});
  }
  qelRowConstantSubtrees parts;
  parts.analyse({{first.get(), 0}, {second.get(), 1}}, firstSlot,
                derivatives);
  const qelLinearTerms* split = parts.getLinearTerms(first.get());
  ASSERT_NE(nullptr, split);
  ASSERT_EQ(4u, split->terms.size());
  // Three factors of the terms, then one entry for twice the column and
  // one for the product in another order.
  EXPECT_EQ(5u, parts.getNbrFactors());
  attributes[0].value = 3.0;
  attributes[1].value = 5.0;
  qelError* err = nullptr;
  // The entry's value as the reader fills it.
  const auto entryValue = [&](unsigned long column) {
    if (column < firstSlot) return attributes[column].value;
    if (column == kept) return parts.getSubtree(0)->getValue(err);
    const unsigned long k = column - firstSlot - parts.getNbrSubtrees();
    return parts.getFactorSign(k) * parts.getFactor(k)->getValue(err);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned long column = parts.getDerivativeColumn(c.derivative);
    if (!c.entry) {
      EXPECT_EQ(none, column);
      continue;
    }
    ASSERT_NE(none, column);
    if (c.termShared != none) {
      EXPECT_EQ(split->terms[c.termShared].column, column);
    } else if (c.keptPart) {
      EXPECT_EQ(kept, column);
    } else {
      EXPECT_GE(column, firstSlot + parts.getNbrSubtrees() + 3);
    }
    EXPECT_EQ(c.derivative->getValue(err), entryValue(column));
    if (column > kept) {
      const std::vector<unsigned long>& readers = parts.getFactorAlternatives(
          column - firstSlot - parts.getNbrSubtrees());
      EXPECT_NE(readers.end(),
                std::find(readers.begin(), readers.end(), c.alternative));
    }
  }
  EXPECT_EQ(parts.getDerivativeColumn(cases[6].derivative),
            parts.getDerivativeColumn(cases[7].derivative));
  EXPECT_NE(parts.getDerivativeColumn(cases[3].derivative),
            parts.getDerivativeColumn(cases[5].derivative));
  EXPECT_EQ(nullptr, err) << takeError(err);
  for (Case& c : cases) delete c.derivative;
}

// A factor built for a quotient computes as "/" does: a numerator of 0
// gives 0 whatever the denominator, a denominator of 0 is a numerical
// failure with the division's message.
TEST_F(RowConstantSubtreesTest, ABuiltFactorFailsAsTheQuotientDoes) {
  std::unique_ptr<qelArithNode> formula(dvd(mul(P(0), A(0)), A(1)));
  qelRowConstantSubtrees parts;
  parts.analyse({{formula.get(), 0}}, firstSlot);
  const qelLinearTerms* split = parts.getLinearTerms(formula.get());
  ASSERT_NE(nullptr, split);
  ASSERT_EQ(1u, split->terms.size());
  const qelArithNode* factor = split->terms[0].factor;
  ASSERT_NE(nullptr, factor);
  qelError* err = nullptr;
  attributes[0].value = 0.0;
  attributes[1].value = 0.0;
  EXPECT_EQ(0.0, factor->getValue(err));
  EXPECT_EQ(nullptr, err) << takeError(err);
  attributes[0].value = 3.0;
  factor->getValue(err);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err));
  EXPECT_NE(std::string::npos, err->describe().find("Divide by zero error"))
      << err->describe();
  delete err;
}

// Terms whose coefficient is a random coefficient R = B0 + B1 * d (d the
// published draw), or a sub-tree of parameters and R that reads no row:
// each is one term of that coefficient times a factor the rows keep, the
// occurrences of one coefficient merged; the formula's value and
// derivatives are the coefficient's times the factor.
TEST_F(RowConstantSubtreesTest, TermsOfRandomCoefficientsAndOfCoefficientsOfDraws) {
  std::unique_ptr<qelArithNormalRandom> random = randomCoefficient(true);
  qelArithNode* R = random.get();
  drawtest::PublishedDraw draw({-0.8});
  attributes[0].value = 30.0;
  attributes[1].value = 12.0;
  beta[0] = -1.5;
  beta[1] = 0.4;
  beta[2] = 2.0;
  const double r = -1.5 + 0.4 * -0.8;
  struct Case {
    const char* what;
    qelArithNode* formula;
    // The factor of each term, whether its coefficient is R itself, and
    // its value.
    std::vector<double> factors;
    std::vector<bool> random;
    std::vector<double> coefficients;
    unsigned long rest;
  };
  const Case cases[] = {
      {"R * X", mul(R, A(0)), {30.0}, {true}, {r}, 0},
      {"X * R / c", dvd(mul(A(0), R), C(60.0)), {0.5}, {true}, {r}, 0},
      {"-R * X + R * Y / 2, merged", add(mul(neg(R), A(0)), dvd(mul(R, A(1)), C(2.0))),
       {-24.0}, {true}, {r}, 0},
      {"- exp( R ) * X / 100", dvd(mul(neg(ex(R)), A(0)), C(100.0)), {-0.3},
       {false}, {std::exp(r)}, 0},
      {"exp( R ) * X + exp( R ) * Y, written twice and merged",
       add(mul(ex(R), A(0)), mul(ex(R), A(1))), {42.0}, {false},
       {std::exp(r)}, 0},
      {"R * R * X", mul(mul(R, R), A(0)), {30.0}, {false}, {r * r}, 0},
      {"B2 * X + R, a parameter and R alone", add(mul(P(2), A(0)), R),
       {30.0, 1.0}, {false, true}, {2.0, r}, 0},
      {"exp( R * X ): not linear", ex(mul(R, A(0))), {}, {}, {}, 1},
      {"R * X ^ R: not linear", mul(R, pw(A(0), R)), {}, {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<qelArithNode> formula(c.formula);
    qelRowConstantSubtrees parts;
    parts.analyse({{formula.get(), 0}}, firstSlot);
    const qelLinearTerms* split = parts.getLinearTerms(formula.get());
    ASSERT_NE(nullptr, split);
    EXPECT_EQ(c.rest, split->rest.size());
    ASSERT_EQ(c.factors.size(), split->terms.size());
    qelError* err = nullptr;
    double value = 0.0;
    std::vector<double> derivative(3, 0.0);
    for (std::size_t t = 0; t < c.factors.size(); ++t) {
      const qelLinearTerms::Term& got = split->terms[t];
      const double factor =
          got.sign * (got.factor != NULL ? got.factor->getValue(err) : 1.0);
      EXPECT_NEAR(c.factors[t], factor, 1e-14) << "term " << t;
      ASSERT_NE(qelBadId, got.column) << "term " << t;
      EXPECT_EQ(c.random[t], got.isRandomCoefficient()) << "term " << t;
      if (got.coefficient == NULL) {
        EXPECT_EQ(2u, got.betaId);
        value += beta[got.betaId] * factor;
        derivative[got.betaId] += factor;
        continue;
      }
      EXPECT_EQ(qelBadId, got.betaId);
      EXPECT_EQ((std::vector<unsigned long>{0, 1}), got.coefficientIds);
      EXPECT_FALSE(got.coefficientKey.empty());
      EXPECT_NEAR(c.coefficients[t], got.coefficient->computeValue(err),
                  1e-14);
      value += got.coefficient->computeValue(err) * factor;
      for (unsigned long k : got.coefficientIds) {
        derivative[k] += factor * got.coefficient->computeDerivative(k, err);
      }
    }
    if (c.rest == 0) {
      EXPECT_NEAR(formula->computeValue(err), value, 1e-12);
      for (unsigned long k = 0; k < 3; ++k) {
        EXPECT_NEAR(formula->computeDerivative(k, err), derivative[k], 1e-12)
            << "parameter " << k;
      }
    }
    EXPECT_EQ(nullptr, err) << takeError(err);
  }
}

// A random coefficient times a factor of the row and of parameters that
// reads no draw: one term, the factor's parameters listed, its entry the
// first of a block after those of the factors (value, gradient, the
// parameters' values); the value and the derivatives of the formula are
// the coefficient times the factor and the chain rule over both, the
// factor's derivatives its own (a built factor's included). Beside a
// parameter, such a factor leaves the summand in the rest.
TEST_F(RowConstantSubtreesTest, TermsWhoseFactorsMoveWithParameters) {
  std::unique_ptr<qelArithNormalRandom> random = randomCoefficient(true);
  qelArithNode* R = random.get();
  drawtest::PublishedDraw draw({-0.8});
  attributes[0].value = 30.0;
  attributes[1].value = 12.0;
  beta[0] = -1.5;
  beta[1] = 0.4;
  beta[2] = 0.7;
  auto boxCox = [](unsigned long a) {
    return dvd(sub(pw(dvd(A(a), C(100.0)), P(2)), C(1.0)), P(2));
  };
  struct Case {
    const char* what;
    qelArithNode* formula;
    unsigned long terms;
    unsigned long rest;
  };
  const Case cases[] = {
      {"R * ( ( X / 100 ) ^ B2 - 1 ) / B2", mul(R, boxCox(0)), 1, 0},
      {"R * ( ( X / 100 ) ^ B2 - 1 ) / B2 written as a quotient",
       dvd(mul(R, sub(pw(dvd(A(0), C(100.0)), P(2)), C(1.0))), P(2)), 1, 0},
      {"- R * X ^ B2", neg(mul(R, pw(A(0), P(2)))), 1, 0},
      {"R * X * B2", mul(mul(R, A(0)), P(2)), 1, 0},
      {"R * X ^ B2 + Y * R, merged",
       add(mul(R, pw(A(0), P(2))), mul(A(1), R)), 1, 0},
      {"B2 * X ^ B2 + R * Y: a parameter's factor stays in the rest",
       add(mul(P(2), pw(A(0), P(2))), mul(R, A(1))), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<qelArithNode> formula(c.formula);
    qelRowConstantSubtrees parts;
    parts.analyse({{formula.get(), 0}}, firstSlot);
    const qelLinearTerms* split = parts.getLinearTerms(formula.get());
    ASSERT_NE(nullptr, split);
    EXPECT_EQ(c.rest, split->rest.size());
    ASSERT_EQ(c.terms, split->terms.size());
    const qelLinearTerms::Term& t = split->terms[0];
    ASSERT_TRUE(t.isRandomCoefficient());
    if (c.rest != 0) {
      EXPECT_FALSE(t.movesWithParameters());
      EXPECT_EQ(0u, parts.getNbrMovingFactors());
      continue;
    }
    EXPECT_EQ((std::vector<unsigned long>{2}), t.factorIds);
    ASSERT_EQ(1u, parts.getNbrMovingFactors());
    EXPECT_EQ(parts.getMovingFactorEntry(0), t.column);
    EXPECT_EQ(firstSlot + parts.getNbrSubtrees() + parts.getNbrFactors(),
              t.column);
    EXPECT_EQ(3u, parts.getMovingFactorSize(0));
    EXPECT_EQ(parts.getNbrSubtrees() + parts.getNbrFactors() + 3,
              parts.getNbrSlots());
    qelError* err = nullptr;
    const double f = t.sign * t.factor->computeValue(err);
    const double coefficient = t.coefficient->computeValue(err);
    EXPECT_NEAR(formula->computeValue(err), coefficient * f, 1e-12);
    for (unsigned long k = 0; k < 3; ++k) {
      double expected = 0.0;
      if (k < 2) expected += f * t.coefficient->computeDerivative(k, err);
      if (k == 2) {
        expected += coefficient * t.sign * t.factor->computeDerivative(k, err);
      }
      EXPECT_NEAR(formula->computeDerivative(k, err), expected, 1e-12)
          << "parameter " << k;
    }
    EXPECT_EQ(nullptr, err) << takeError(err);
  }
}

// The same factor in two utilities has one block; a factor of another
// parameter, or of the other sign, a block of its own.
TEST_F(RowConstantSubtreesTest, OneBlockPerFactorThatMoves) {
  std::unique_ptr<qelArithNormalRandom> random = randomCoefficient(false);
  qelArithNode* R = random.get();
  std::unique_ptr<qelArithNode> f0(mul(R, pw(A(0), P(2))));
  std::unique_ptr<qelArithNode> f1(mul(R, pw(A(0), P(2))));
  std::unique_ptr<qelArithNode> f2(mul(R, pw(A(0), P(1))));
  std::unique_ptr<qelArithNode> f3(neg(mul(R, pw(A(0), P(2)))));
  qelRowConstantSubtrees parts;
  analyse(parts, {f0.get(), f1.get(), f2.get(), f3.get()});
  ASSERT_EQ(3u, parts.getNbrMovingFactors());
  auto column = [&parts](const qelArithNode* f) {
    return parts.getLinearTerms(f)->terms.at(0).column;
  };
  EXPECT_EQ(column(f0.get()), column(f1.get()));
  EXPECT_NE(column(f0.get()), column(f2.get()));
  EXPECT_NE(column(f0.get()), column(f3.get()));
  EXPECT_NE(column(f2.get()), column(f3.get()));
}

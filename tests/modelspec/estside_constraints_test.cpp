// Linear constraints over the estimation vector, nest-coefficient
// equalities, constant products, cross-nested alpha iterators, the network
// GEV link check, user derivatives by parameter id and the binding of
// parameter ids in expression trees.

#include <list>
#include <memory>

#include "estside_testHelpers.h"
#include "qelArithBinaryPlus.h"
#include "qelArithVariable.h"
#include "qelConstraintNestIterator.h"
#include "qelErrMiscError.h"
#include "qelGEV.h"
#include "qelLinearConstraint.h"
#include "qelUtility.h"

using estsidetest::EstSpec;
using estsidetest::gevColumns;
using estsidetest::mnlColumns;
using store2test::LogWatch;

namespace {

qelLinearConstraint constraint(
    const std::vector<std::pair<qelReal, std::string> >& terms, int relation,
    qelReal rhs) {
  qelLinearConstraint c;
  for (const auto& t : terms) c.terms.push_back(qelConstraintTerm(t.first, t.second));
  c.relation = static_cast<qelConstraintRelation>(relation);
  c.rightHandSide = rhs;
  return c;
}

typedef std::pair<qelVariables, qelReal> Pair;

// mnl.mod: ASC (index 0, value 0), B_TIME (index 1, value -1), Scale2,
// mu; B_FIX fixed at 0.5.
class LinearConstraints : public EstSpec {
 protected:
  void SetUp() override {
    EstSpec::SetUp();
    indexFile("mnl.mod", mnlColumns);
  }
  void set(const std::list<qelLinearConstraint>& l) {
    std::list<qelLinearConstraint> copy = l;
    spec->setListLinearConstraints(&copy);
  }
};

TEST_F(LinearConstraints, FixedTermsFoldIntoTheRightHandSide) {
  set({constraint({{2, "ASC"}, {3, "B_FIX"}}, 0, 1),
       constraint({{1, "ASC"}, {-1, "B_TIME"}}, 2, 1),
       constraint({{4, "B_FIX"}}, 1, 3),               // fixed only
       constraint({{0, "ASC"}, {1, "B_FIX"}}, 0, 3),   // zero free coefficient
       constraint({{2, "B_TIME"}, {3, "B_TIME"}}, 1, 0),
       constraint({{2, "ASC"}, {-2, "ASC"}}, 1, 4),    // terms cancel
       constraint({{1, "ASC"}}, 7, 0)});                // no such relation
  std::list<Pair> eq = spec->getLinearEqualityConstraints(err);
  std::list<Pair> ineq = spec->getLinearInequalityConstraints(err);
  ASSERT_EQ(NULL, err) << errorText();

  ASSERT_EQ(1u, eq.size());
  EXPECT_EQ((qelVariables{2, 0, 0, 0}), eq.front().first);
  EXPECT_DOUBLE_EQ(-0.5, eq.front().second);

  ASSERT_EQ(2u, ineq.size());
  EXPECT_EQ((qelVariables{-1, 1, 0, 0}), ineq.front().first);
  EXPECT_DOUBLE_EQ(-1.0, ineq.front().second);
  // A free parameter named twice has the sum of its coefficients: the
  // constraint 2 B_TIME + 3 B_TIME <= 0 is 5 B_TIME <= 0.
  EXPECT_EQ((qelVariables{0, 5, 0, 0}), ineq.back().first);

  EXPECT_EQ("2*ASC = -0.5 [0 = -0.5]", spec->printEqConstraint(eq.front()));
  EXPECT_EQ("-1*ASC + 1*B_TIME <= -1 [-1 <= -1]",
            spec->printIneqConstraint(ineq.front()));
}

TEST_F(LinearConstraints, UnknownNamesAndEarlierErrors) {
  set({constraint({{1, "ASC"}}, 0, 0), constraint({{1, "B_TIME"}}, 0, 0),
       constraint({{1, "Scale2"}}, 0, 0)});
  EXPECT_TRUE(spec->getLinearEqualityConstraints(err).empty());
  EXPECT_EQ("Error: Unknown parameter: Scale2", errorText());

  // An error already there: empty result, the error stays.
  qelError* earlier = err;
  EXPECT_TRUE(spec->getLinearInequalityConstraints(err).empty());
  EXPECT_EQ(earlier, err);
  clearError();

  // A coefficient with a discrete distribution has no place in the
  // estimation vector: refused, naming it.
  spec->addDiscreteParameter(
      "ASC", {qelThreeStrings("B_TIME", "", "B_FIX")}, err);
  ASSERT_EQ(NULL, err) << errorText();
  set({constraint({{1, "ASC"}, {1, "B_TIME"}}, 1, 0)});
  EXPECT_TRUE(spec->getLinearInequalityConstraints(err).empty());
  EXPECT_EQ("Error: Parameter ASC has a discrete distribution and cannot "
            "appear in a linear constraint",
            errorText());
  clearError();

  // Without nonlinear constraints both lists are null.
  EXPECT_EQ(NULL, spec->getNonLinearEqualityConstraints(err));
  EXPECT_EQ(NULL, spec->getNonLinearInequalityConstraints(err));
}

// ---------------------------------------------------------------------
// Nest coefficients constrained equal.

std::vector<std::pair<unsigned long, unsigned long> > pairsOf(
    qelConstraintNestIterator* it) {
  std::vector<std::pair<unsigned long, unsigned long> > v;
  for (it->first(); !it->isDone(); it->next()) v.push_back(it->currentItem());
  delete it;
  return v;
}

TEST_F(EstSpec, NestConstraintsOfANestedLogit) {
  indexFile("nested.mod", gevColumns);
  // B 0; NA 1, NB 2 (NC fixed).
  spec->addConstraintNest("NA", "NB");
  spec->addConstraintNest("NA", "NA");
  spec->addConstraintNest("NA", "NB");
  // A fixed nest has no estimation index: the pair is left out with a
  // warning, whichever side names it.
  LogWatch log;
  spec->addConstraintNest("NA", "NC");
  spec->addConstraintNest("NC", "NB");
  qelConstraintNestIterator* it = spec->createConstraintNestIterator(err);
  ASSERT_NE(nullptr, it);
  EXPECT_EQ(NULL, err);
  typedef std::pair<unsigned long, unsigned long> P;
  EXPECT_EQ((std::vector<P>{P(1, 2), P(1, 1), P(1, 2)}), pairsOf(it));
  EXPECT_TRUE(log.has("Parameter NC is fixed. Constraint NA = NC ignored"));
  EXPECT_TRUE(log.has("Parameter NC is fixed. Constraint NC = NB ignored"));

  // An unknown name in the last entry discards every pair.
  spec->addConstraintNest("NB", "ZZ");
  EXPECT_EQ(nullptr, spec->createConstraintNestIterator(err));
  EXPECT_EQ("Error: Unknown parameter: ZZ", errorText());
}

TEST_F(EstSpec, NestConstraintsSkipFixedCrossNestedNests) {
  indexFile("crossnested.mod", gevColumns);
  LogWatch log;
  spec->addConstraintNest("N1", "N1");
  spec->addConstraintNest("N", "N2");
  qelConstraintNestIterator* it = spec->createConstraintNestIterator(err);
  ASSERT_NE(nullptr, it);
  EXPECT_EQ(NULL, err);
  qelBoolean found = qelFALSE;
  const qelBetaLikeParameter n = spec->getCnlNest("N", &found);
  const qelBetaLikeParameter n2 = spec->getCnlNest("N2", &found);
  typedef std::pair<unsigned long, unsigned long> P;
  EXPECT_EQ((std::vector<P>{P(n.index, n2.index)}), pairsOf(it));
  EXPECT_EQ(1, log.count("is fixed. Constraint"));
  EXPECT_TRUE(log.has("Parameter N1 is fixed. Constraint N1 = N1 ignored"));
}

TEST_F(EstSpec, NestConstraintsOfOtherModels) {
  indexFile("networkgev.mod", gevColumns);
  LogWatch log;
  spec->addConstraintNest("N1", "NX");
  EXPECT_EQ(nullptr, spec->createConstraintNestIterator(err));
  // The error's text, then the name of the nearest node.
  EXPECT_EQ("Error: Unkown parameter: NX: did you mean N1?", errorText());
  EXPECT_TRUE(log.has("Network GEV node NX not found"));
  clearError();

  // A multinomial logit ignores the entries.
  spec = qelModelSpec::the(qelTRUE);
  indexFile("mnl.mod", mnlColumns);
  spec->addConstraintNest("nothing", "atAll");
  qelConstraintNestIterator* it = spec->createConstraintNestIterator(err);
  ASSERT_NE(nullptr, it);
  EXPECT_TRUE(pairsOf(it).empty());
  EXPECT_EQ(NULL, err);
}

// ---------------------------------------------------------------------
// Constant products.

TEST_F(LinearConstraints, ConstantProductsResolveTheirIndices) {
  LogWatch log;
  spec->addConstantProduct("NOPE", "ALSO", 1.0);
  spec->addConstantProduct("B_TIME", "ASC", 2.0);
  spec->addConstantProduct("ASC", "NOPE2", 3.0);
  qelIterator<qelModelSpec::qelConstantProductIndex>* it =
      spec->createConstantProductIterator(err);
  ASSERT_NE(nullptr, it);
  it->first();
  ASSERT_FALSE(it->isDone());
  EXPECT_EQ(1ul, it->currentItem().firstIndex);
  EXPECT_EQ(0ul, it->currentItem().secondIndex);
  EXPECT_EQ(2.0, it->currentItem().constant);
  it->next();
  EXPECT_TRUE(it->isDone());
  delete it;
  EXPECT_EQ(1, log.count("Cannot identify parameter NOPE. Constraint ignored"));
  EXPECT_EQ(0, log.count("Cannot identify parameter ALSO"));
  EXPECT_EQ(1, log.count("Cannot identify parameter NOPE2. Constraint ignored"));
}

// ---------------------------------------------------------------------
// Cross-nested alpha iterators.

std::vector<unsigned long> itemsOf(qelIterator<unsigned long>* it) {
  std::vector<unsigned long> v;
  for (it->first(); !it->isDone(); it->next()) v.push_back(it->currentItem());
  return v;
}

TEST_F(EstSpec, AlphaIteratorsWalkTheDeclaredPairs) {
  indexFile("crossnested.mod", gevColumns);
  // Nests N 0, N1 1, N2 2; alternatives Bus 0, Car 1, Train 2. Car's alpha
  // in N is 0 and fixed: still declared.
  typedef std::vector<unsigned long> V;
  qelIterator<unsigned long>* n = spec->getAltIteratorForNonZeroAlphas(0);
  ASSERT_NE(nullptr, n);
  EXPECT_EQ((V{0, 1}), itemsOf(n));
  EXPECT_EQ((V{1, 2}), itemsOf(spec->getAltIteratorForNonZeroAlphas(1)));
  qelIterator<unsigned long>* empty = spec->getAltIteratorForNonZeroAlphas(2);
  ASSERT_NE(nullptr, empty);
  EXPECT_TRUE(itemsOf(empty).empty());
  // The nests of Car, in nest order (the alphas are numbered nest by nest).
  EXPECT_EQ((V{0, 1}), itemsOf(spec->getNestIteratorForNonZeroAlphas(1)));

  // One kept iterator per index, shared position.
  n->first();
  n->next();
  EXPECT_EQ(n, spec->getAltIteratorForNonZeroAlphas(0));
  EXPECT_EQ(1ul, spec->getAltIteratorForNonZeroAlphas(0)->currentItem());

  LogWatch log;
  EXPECT_EQ(nullptr, spec->getAltIteratorForNonZeroAlphas(3));
  EXPECT_EQ(nullptr, spec->getNestIteratorForNonZeroAlphas(3));
  EXPECT_TRUE(log.has("Unknown nest 3"));
  EXPECT_TRUE(log.has("Unknown alt 3"));
}

TEST_F(EstSpec, NoAlphaIteratorOutsideCrossNestedModels) {
  indexFile("mnl.mod", mnlColumns);
  LogWatch log;
  EXPECT_EQ(nullptr, spec->getAltIteratorForNonZeroAlphas(0));
  EXPECT_TRUE(log.has("Unknown nest 0"));
}

// ---------------------------------------------------------------------
// Network GEV links.

class NetworkLinks : public EstSpec {
 protected:
  void SetUp() override {
    EstSpec::SetUp();
    indexFile("networkgev.mod", gevColumns);
  }
};

TEST_F(NetworkLinks, DeclaredNodesPass) {
  spec->checkNetworkGevLinks();
  EXPECT_NE(qelBadId, spec->getNetworkGevNodeId("Bus"));
  EXPECT_EQ(qelBadId, spec->getNetworkGevNodeId("__ROOT"));
}

TEST_F(NetworkLinks, ALinkToAnUnknownNodeEndsTheProcess) {
  spec->addNetworkGevLink("N1", "Bux", 1, 0, 1, qelTRUE);
  EXPECT_EXIT(spec->checkNetworkGevLinks(), ::testing::ExitedWithCode(255),
              "");
  EXPECT_TRUE(LogWatch().has("") &&
              kestrumtest::readFile(qelFileNames::the()->getLogFile())
                      .find("Node Bux unknown") != std::string::npos);
}

TEST_F(NetworkLinks, ALinkFromAnUndeclaredNodeEndsTheProcess) {
  // Only the root may be an a-node without a declaration.
  spec->addNetworkGevLink("N3", "Car", 1, 0, 1, qelTRUE);
  EXPECT_EXIT(spec->checkNetworkGevLinks(), ::testing::ExitedWithCode(255),
              "");
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile(qelFileNames::the()->getLogFile())
                .find("Node N3 unknown"));
}

TEST_F(NetworkLinks, TheModelIsBuiltOnceAndCounted) {
  EXPECT_EQ(0ul, spec->getNbrModelParameters());
  qelGEV* root = spec->getNetworkGevModel();
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(root, spec->getNetworkGevModel());
  // Nodes N1, N2, Bus, Car and four links.
  EXPECT_EQ(8ul, spec->getNbrModelParameters());
  EXPECT_EQ(8ul, root->getNbrParameters());
  EXPECT_EQ("Network GEV Node __ROOT", root->getModelName());
}

TEST_F(NetworkLinks, TheUtilityIsBuilt) {
  // The linear utility alone for a model without generalized utilities.
  std::unique_ptr<qelUtility> utility(spec->getFullUtilityFunction(err));
  ASSERT_NE(nullptr, utility.get());
  EXPECT_EQ("Linear-in-parameters", utility->getName());
  EXPECT_EQ("", errorText());
}

// ---------------------------------------------------------------------
// User derivatives by parameter id, parameter ids in trees.

TEST_F(LinearConstraints, DerivativeByParameterIdAndAlternativeIndex) {
  // Alternatives: Car (index 0, id 2), Train (index 1, id 1); B_TIME has
  // beta id 2.
  qelArithVariable* d = new qelArithVariable(NULL);
  d->setName("ASC");
  spec->addDerivative(1, "B_TIME", d);
  const unsigned long bTime = beta("B_TIME").id;
  EXPECT_EQ(d, spec->getDerivative(1ul, bTime, err));
  EXPECT_EQ(nullptr, spec->getDerivative(0ul, bTime, err));
  EXPECT_EQ(NULL, err);

  EXPECT_EQ(nullptr, spec->getDerivative(1ul, 99ul, err));
  EXPECT_EQ("Error: No parameter with id 99", errorText());
  clearError();
  EXPECT_EQ(nullptr, spec->getDerivative(2ul, bTime, err));
  EXPECT_EQ("Error: Invalid id 2. There are 2 alternatives.", errorText());
}

TEST_F(LinearConstraints, BetaIdsReachEveryLeafOfTheirName) {
  spec->setVariablesBetaWithinExpression(NULL);
  qelArithVariable* b1 = new qelArithVariable(NULL);
  b1->setName("B_TIME");
  qelArithVariable* b2 = new qelArithVariable(NULL);
  b2->setName("B_TIME");
  qelArithVariable* other = new qelArithVariable(NULL);
  other->setName("NOT_A_BETA");
  // Each node owns its children.
  qelArithBinaryPlus tree(NULL, new qelArithBinaryPlus(NULL, b1, b2), other);
  spec->setVariablesBetaWithinExpression(&tree);
  const unsigned long bTime = beta("B_TIME").id;
  EXPECT_EQ(2.0, tree.getDerivative(bTime, err));
  EXPECT_EQ(0.0, tree.getDerivative(beta("ASC").id, err));
  EXPECT_EQ(NULL, err);
}

}  // namespace

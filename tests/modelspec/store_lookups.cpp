// Lookups that the expression nodes and the reader rely on, the chained
// parameter iterators, and the entries kept until indexing.

#include <gtest/gtest.h>

#include <iostream>
#include <list>
#include <vector>

#include "qelArithConstant.h"
#include "qelArithNode.h"
#include "qelArithVariable.h"
#include "qelLoop.h"
#include "qelError.h"
#include "qelModelSpec.h"

namespace {

// Fills the specification through its add and set calls, then reads the entries back by name, by
// id or through iterators, mostly before any indexing. The tests work on the single instance and
// count on finding it empty. Problems show up in two ways: some calls set an error object, which
// the test deletes, while others leave a message that getRefusedEntry returns until it is cleared.
// Expression trees handed over with addExpression or addDerivative belong to the store and are not
// deleted here.
std::vector<qelString> walk(qelIterator<qelBetaLikeParameter>* it) {
  std::vector<qelString> names;
  // Starts with first(), so the same iterator can be walked again after it has been refilled.
  for (it->first(); !it->isDone(); it->next()) {
    names.push_back(it->currentItem().name);
  }
  return names;
}

}  // namespace

TEST(StoreLookups, VariableExprMakesOneAttributeLeafPerColumn) {
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<qelString> headers;
  headers.push_back("id");
  headers.push_back("TIME");
  spec->setDataHeader(headers);
  spec->addAttribute("id");
  spec->addAttribute("TIME");
  qelError* err = NULL;

  qelArithNode* leaf = spec->getVariableExpr("TIME", err);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(leaf->getOperatorType(), qelArithNode::ATTRIBUTE_OP);
  // The same pointer as above: the first request makes the leaf and later ones return it.
  EXPECT_EQ(spec->getVariableExpr("TIME", err), leaf);
  EXPECT_EQ(spec->getAttributeId("TIME"), 1u);
  EXPECT_EQ(spec->getAttributeId("id"), 0u);
  EXPECT_EQ(spec->getAttributeId("unknown"), qelBadId);
  EXPECT_EQ(spec->getAttributeName(1), "TIME");
  // Ids 0 and 1 are taken, so 2 is just past the end; it gives a placeholder name and not a
  // failure.
  EXPECT_EQ(spec->getAttributeName(2), "UnknownAttribute");

  // Neither a named expression nor a column: nothing is made or kept.
  EXPECT_EQ(spec->getVariableExpr("COST", err), nullptr);
  // Asked a second time to show that the first miss left nothing behind that would now be found.
  EXPECT_EQ(spec->getVariableExpr("COST", err), nullptr);
  EXPECT_EQ(err, nullptr);

  // A named expression takes precedence over the column of the same name.
  qelArithConstant* two = new qelArithConstant(NULL);
  two->setValue(2.0);
  spec->addExpression("X2", two, err);
  ASSERT_EQ(err, nullptr);
  // Pointer equality shows that the stored tree itself is returned, not a copy.
  EXPECT_EQ(spec->getVariableExpr("X2", err), two);
}

TEST(StoreLookups, BetaLookups) {
  qelModelSpec* spec = qelModelSpec::the();
  spec->addBeta("ASC", 0.5, -10.0, 10.0, qelFALSE);
  // Set to the opposite of the expected answer, so the check passes only if the call writes it.
  qelBoolean found = qelFALSE;
  qelBetaLikeParameter b = spec->getBeta("ASC", &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(b.name, "ASC");
  EXPECT_EQ(b.defaultValue, 0.5);
  EXPECT_EQ(b.estimated, 0.5);
  EXPECT_EQ(b.isFixed, qelFALSE);

  b = spec->getBeta("asc", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(b.name, "???");

  qelError* err = NULL;
  // Ids are given by the indexing; before it the beta has none.
  EXPECT_EQ(spec->getBetaId("ASC", err), qelBadId);
  EXPECT_EQ(err, nullptr);
  // The returned id is the same as for ASC above; only the error tells an unknown name from a beta
  // that has no id yet.
  EXPECT_EQ(spec->getBetaId("NOPE", err), qelBadId);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->describe(), "Error: Parameter NOPE is unknown");
  delete err;

  spec->getParameterFromId(0, &found);
  EXPECT_FALSE(found);
  // ASC still carries qelBadId as its id, so searching for that value matches it. Being found by
  // this call therefore does not mean that a parameter has been indexed.
  b = spec->getParameterFromId(qelBadId, &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(b.name, "ASC");
}

TEST(StoreLookups, ParameterSearchFollowsTheModelType) {
  qelModelSpec* spec = qelModelSpec::the();
  std::list<long> alts;
  alts.push_back(1);
  // One parameter of each kind is stored at the same time; the model type only selects which of
  // them a search can see.
  spec->addBeta("B", 0.0, -1.0, 1.0, qelFALSE);
  spec->addNest("N", 1.0, 1.0, 10.0, qelFALSE, &alts);
  spec->addCNLNest("C", 1.0, 1.0, 10.0, qelFALSE);
  spec->addCNLAlpha("car", "C", 0.5, 0.0, 1.0, qelFALSE);
  spec->addNetworkGevNode("G", 1.0, 1.0, 10.0, qelFALSE);
  spec->addNetworkGevLink("G", "car", 0.5, 0.0, 1.0, qelTRUE);

  struct Case {
    qelModelSpec::qelModelType type;
    const char* name;
    bool found;
  };
  // Alphas and links are found under joined names: C_car is nest then alternative, although
  // addCNLAlpha takes the alternative first, and G_car is start node then end node.
  const Case cases[] = {
      {qelModelSpec::MNL, "B", true},         {qelModelSpec::MNL, "N", false},
      {qelModelSpec::NL, "N", true},          {qelModelSpec::NL, "C", false},
      {qelModelSpec::CNL, "C", true},         {qelModelSpec::CNL, "C_car", true},
      {qelModelSpec::CNL, "N", false},        {qelModelSpec::NetworkGEV, "G", true},
      {qelModelSpec::NetworkGEV, "G_car", true}, {qelModelSpec::NetworkGEV, "C", false},
  };
  for (const Case& c : cases) {
    // The type is switched back and forth on one store, which also shows that changing it discards
    // none of the entries.
    spec->setModelType(c.type);
    qelBoolean found = qelFALSE;
    qelBetaLikeParameter p = spec->getParameter(c.name, &found);
    EXPECT_EQ(found != 0, c.found) << c.name << " in model type " << c.type;
    if (c.found) {
      EXPECT_EQ(p.name, c.name);
    }
  }
}

TEST(StoreLookups, ChainsFollowTheModelTypeKnownAtTheirUse) {
  qelModelSpec* spec = qelModelSpec::the();
  // A chain asked for before the model type is known...
  qelIterator<qelBetaLikeParameter>* all = spec->createAllParametersIterator();
  qelIterator<qelBetaLikeParameter>* model = spec->createAllModelIterator();
  EXPECT_TRUE(walk(all).empty());

  spec->addBeta("B2", 0.0, -1.0, 1.0, qelFALSE);
  // Added after B2 and fixed, yet expected first below: the walk goes by name and includes fixed
  // parameters.
  spec->addBeta("B1", 0.0, -1.0, 1.0, qelTRUE);
  std::list<long> alts;
  spec->addNest("NEST", 1.0, 1.0, 10.0, qelFALSE, &alts);
  spec->addScale(1, 1.0, 1.0, 1.0, qelTRUE);
  spec->setModelType(qelModelSpec::NL);

  // ...is filled again for the model type it is used with; the caller's
  // pointer stays valid.
  EXPECT_EQ(spec->createAllParametersIterator(), all);
  EXPECT_EQ(spec->createAllModelIterator(), model);
  // The betas come first, then the parameters of the model type, then the scales.
  std::vector<qelString> expected = {"B1", "B2", "NEST", "Scale1"};
  EXPECT_EQ(walk(all), expected);
  EXPECT_EQ(walk(model), std::vector<qelString>({"NEST"}));
  EXPECT_EQ(walk(spec->createAllBetaIterator()),
            std::vector<qelString>({"B1", "B2"}));

  // With MNL the nest leaves the chain but stays in the store. The iterator is asked for again
  // before the walk, as that call refills it.
  spec->setModelType(qelModelSpec::MNL);
  EXPECT_EQ(walk(spec->createAllParametersIterator()),
            std::vector<qelString>({"B1", "B2", "Scale1"}));
}

TEST(StoreLookups, NetworkNodesAndLinks) {
  qelModelSpec* spec = qelModelSpec::the();
  spec->setModelType(qelModelSpec::NetworkGEV);
  // Default outside the bounds: moved into them.
  spec->addNetworkGevNode("N1", 0.0, 1.0, 10.0, qelFALSE);
  // 5.0 lies above the upper bound 1.0 and becomes 1.0, just as the node default 0.0 was raised to
  // its lower bound 1.0.
  spec->addNetworkGevLink("__ROOT", "N1", 5.0, 0.0, 1.0, qelFALSE);
  qelBoolean found = qelFALSE;
  qelBetaLikeParameter node = spec->getParameter("N1", &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(node.defaultValue, 1.0);
  EXPECT_EQ(node.estimated, 1.0);
  EXPECT_EQ(node.id, qelBadId);
  qelBetaLikeParameter link = spec->getParameter("__ROOT_N1", &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(link.defaultValue, 1.0);
  EXPECT_EQ(spec->getNetworkGevNodeId("unknown"), qelBadId);
  // Moving a default into its bounds is not a refusal, so no message is left.
  EXPECT_TRUE(spec->getRefusedEntry().empty());

  // Bounds in the wrong order are refused with a message naming the node.
  spec->addNetworkGevNode("N2", 0.0, 2.0, 1.0, qelFALSE);
  EXPECT_NE(spec->getRefusedEntry().find("N2"), qelString::npos);
  // Cleared so that the later checks see only messages from the links below.
  spec->clearRefusedEntry();
  EXPECT_TRUE(spec->getRefusedEntry().empty());

  // Link names never collide: A_B -> C and A -> B_C would both be A_B_C.
  spec->addNetworkGevLink("A_B", "C", 0.5, 0.0, 1.0, qelFALSE);
  // The same two ends again: this is a new definition of one link, not a collision, and its
  // default 0.7 replaces 0.5.
  spec->addNetworkGevLink("A_B", "C", 0.7, 0.0, 1.0, qelFALSE);
  EXPECT_TRUE(spec->getRefusedEntry().empty());
  EXPECT_EQ(spec->getParameter("A_B_C", &found).defaultValue, 0.7);
  spec->addNetworkGevLink("A", "B_C", 0.2, 0.0, 1.0, qelFALSE);
  EXPECT_EQ(spec->getRefusedEntry(),
            "Network GEV link A -> B_C has the same name A_B_C as the link "
            "A_B -> C");
  // Still 0.7 and not 0.2: the refused link has not overwritten the one that already had the name.
  EXPECT_EQ(spec->getParameter("A_B_C", &found).defaultValue, 0.7);
}

TEST(StoreLookups, EntriesKeptUntilIndexing) {
  qelModelSpec* spec = qelModelSpec::the();
  spec->setNumberOfDraws(500);
  spec->setAlgoNumberOfDraws(100);
  EXPECT_EQ(spec->getNumberOfDraws(), 500u);
  EXPECT_EQ(spec->getAlgoNumberOfDraws(), 100u);
  spec->setAlgoNumberOfDraws(800);
  // The 800 asked for exceeds the 500 draws set above and is cut down to that number.
  EXPECT_EQ(spec->getAlgoNumberOfDraws(), 500u);

  std::list<qelString> panel;
  panel.push_back("B_S");
  spec->setPanelVariables(&panel);
  spec->setPanelVariables(NULL);  // a warning, the list stays
  EXPECT_TRUE(spec->isIndividualSpecific("B_S"));
  EXPECT_FALSE(spec->isIndividualSpecific("B"));

  EXPECT_FALSE(spec->applySnpTransform());
  spec->addSnpTerm(1, "SNP1");
  spec->addSnpTerm(2, "SNP2");
  EXPECT_TRUE(spec->applySnpTransform());
  EXPECT_EQ(spec->numberOfSnpTerms(), 2u);

  EXPECT_FALSE(spec->isPelmor());
  spec->setDurationParameter("D");
  // The duration parameter alone is not enough; the answer turns true only once the starting time
  // is set as well.
  EXPECT_FALSE(spec->isPelmor());
  spec->setStartingTime("T0");
  EXPECT_TRUE(spec->isPelmor());

  qelError* err = NULL;
  EXPECT_FALSE(spec->utilDerivativesAvailableFromUser());
  qelArithConstant* d = new qelArithConstant(NULL);
  spec->addDerivative(3, "B", d);
  EXPECT_TRUE(spec->utilDerivativesAvailableFromUser());
  EXPECT_EQ(spec->getDerivative(3, qelString("B"), err), d);
  // A missing derivative gives a null pointer without an error, whether the parameter or the whole
  // alternative is unknown. The derivative for 3 does not create a utility expression for 3
  // either.
  EXPECT_EQ(spec->getDerivative(3, qelString("C"), err), nullptr);
  EXPECT_EQ(spec->getDerivative(4, qelString("B"), err), nullptr);
  EXPECT_EQ(spec->getNonLinearUtilExpr(3, err), nullptr);
  EXPECT_EQ(err, nullptr);
}

TEST(StoreLookups, DiscreteParameters) {
  qelModelSpec* spec = qelModelSpec::the();
  spec->addBeta("M1", 1.0, -10.0, 10.0, qelTRUE);
  spec->addBeta("M2", 2.0, -10.0, 10.0, qelFALSE);
  spec->addBeta("P1", 0.5, 0.0, 1.0, qelFALSE);
  spec->addBeta("P2", 0.5, 0.0, 1.0, qelFALSE);
  spec->addBeta("D", 0.0, -10.0, 10.0, qelFALSE);
  qelError* err = NULL;

  struct Case {
    std::vector<qelThreeStrings> terms;
    const char* error;
  };
  // Each entry breaks one rule: a random parameter in the middle place, an undefined first name,
  // an undefined last name. D itself is a known beta, so the messages come from the terms alone.
  const Case refused[] = {
      {{qelThreeStrings("M1", "B_S", "P1")},
       "Error: Kestrum does not allow discrete distributions to involve "
       "random parameters"},
      {{qelThreeStrings("X", "", "P1")},
       "Error: Parameters X used in the definition of D has not been defined"},
      {{qelThreeStrings("M1", "", "Y")},
       "Error: Parameter Y used in the definition of D has not been defined"},
  };
  for (const Case& c : refused) {
    spec->addDiscreteParameter("D", c.terms, err);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->describe(), c.error);
    delete err;
    err = NULL;
    // A refused definition must leave no partial entry behind, or the next round would start from
    // a changed store.
    EXPECT_FALSE(spec->containsDiscreteParameters());
  }

  std::vector<qelThreeStrings> terms = {qelThreeStrings("M1", "", "P1"),
                                        qelThreeStrings("M2", "", "P2")};
  spec->addDiscreteParameter("D", terms, err);
  EXPECT_EQ(err, nullptr);
  EXPECT_TRUE(spec->containsDiscreteParameters());
  qelBoolean found = qelFALSE;
  // Read only after the definition, because getBeta fills a separate object that would not follow
  // later changes. M1 is fixed and M2 is free, which is enough to keep D free.
  qelBetaLikeParameter d = spec->getBeta("D", &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(d.hasDiscreteDistribution, qelTRUE);
  // Not fixed: one of its mass points is estimated.
  EXPECT_EQ(d.isFixed, qelFALSE);
}

TEST(StoreLookupsDeathTest, AlphaIdsBeforeIndexingEndTheProcess) {
  // The statement below runs in a child process, so sending standard output to standard error
  // there does not affect the other tests.
  qelModelSpec* spec = qelModelSpec::the();
  // The screen is standard output; the death test matches standard error.
  EXPECT_EXIT((std::cout.rdbuf(std::cerr.rdbuf()), spec->getIdCnlAlpha(0, 0)),
              ::testing::ExitedWithCode(255),
              "Indices have not been computed yet");
}

TEST(StoreLookups, ExpressionLoops) {
  qelModelSpec* spec = qelModelSpec::the();
  qelArithVariable* templateExpr = new qelArithVariable(NULL);
  templateExpr->setName("TIME_$i");
  qelError* err = NULL;

  // Runs over 1, 3 and 5. The value replaces $i both in the name, giving T3, and inside the
  // template, giving TIME_3.
  qelLoop loop("$i", 1, 5, 2);
  spec->addExpressionLoop("T$i", templateExpr, &loop, err);
  ASSERT_EQ(err, nullptr);
  // T2 and T4 are stepped over, T6 is beyond the upper end, and the unexpanded name must not be
  // registered.
  for (const char* absent : {"T2", "T4", "T6", "T$i"}) {
    EXPECT_EQ(spec->getVariableExpr(absent, err), nullptr) << absent;
  }
  for (int v : {1, 3, 5}) {
    std::string name = "T" + std::to_string(v);
    qelArithNode* e = spec->getVariableExpr(name, err);
    ASSERT_NE(e, nullptr) << name;
    // The text of a variable ends with a blank, which is part of the expected string.
    EXPECT_EQ(e->getExpression(err), "TIME_" + std::to_string(v) + " ");
  }

  // Nothing to do when the lower end is above the upper one.
  qelLoop empty("$i", 3, 1, 1);
  // An empty range is accepted without an error, unlike the refused loops below, and defines no
  // name.
  spec->addExpressionLoop("U$i", templateExpr, &empty, err);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(spec->getVariableExpr("U3", err), nullptr);

  // Loops that would never end, or never stop allocating, are refused.
  const qelLoop refused[] = {qelLoop("$i", 1, 5, 0), qelLoop("$i", 1, 5, -1),
                             qelLoop("", 1, 5, 1),
                             qelLoop("$i", 0, 2000000000, 1)};
  for (const qelLoop& l : refused) {
    // The array is const while the call takes a pointer to a modifiable loop, hence the copy.
    qelLoop copy = l;
    spec->addExpressionLoop("V$i", templateExpr, &copy, err);
    ASSERT_NE(err, nullptr) << l.lower << " " << l.upper << " " << l.step;
    // Each refusal makes a new error object; it is released and the pointer cleared so that the
    // next round starts without a pending error.
    delete err;
    err = NULL;
  }
  delete templateExpr;  // the store copies the template and keeps no pointer
}

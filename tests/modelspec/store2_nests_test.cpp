// Nested-logit and cross-nested declarations, the number of nests and the
// hand-over of the nested-logit nests to the generating function.

#include <gtest/gtest.h>

#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "qelErrMiscError.h"
#include "qelModelSpec.h"
#include "store2_testHelpers.h"

using store2test::FreshSpec;
using store2test::LogWatch;

namespace {

// Nests and alternatives are declared directly into the store, and the nested-logit ones are then
// handed over through two callbacks, one per nest and one per alternative in it. handOver records
// these calls as text, so their order and the point where they stop can be compared. The model
// type has to be NL before the hand-over, and a store accepts only one such call, so a second run
// needs a fresh store.
class Nests : public FreshSpec {
 protected:
  // The utility has no terms: these tests need only the id and the name of an alternative.
  void addAlternative(unsigned long id, const std::string& name) {
    std::list<qelUtilTerm> none;
    spec->addUtil(id, name, "AV", &none);
  }
  void nest(const std::string& name, std::list<long> ids) {
    // The default 1 lies on the lower bound of [1, 10], so this declaration needs no correction.
    spec->addNest(name, 1.0, 1.0, 10.0, 0, &ids);
  }
  // Runs the hand-over and records every call as a line of text.
  std::string handOver(qelError*& e, const std::string& failOn = "") {
    std::ostringstream calls;
    spec->assignNLNestsWith(
        [&](unsigned long k, const qelString& name, qelError*& err2) {
          calls << "nest " << k << " " << name << "\n";
          // The line is recorded before the error is set, so a refused nest still shows in the
          // text.
          if (name == failOn) err2 = new qelErrMiscError("refused " + name);
        },
        [&](unsigned long id, const qelString& name, qelError*&) {
          calls << "alt " << id << " in " << name << "\n";
        },
        e);
    return calls.str();
  }
};

TEST_F(Nests, NestDeclarationCopiesTheListAndAppliesTheRule) {
  std::list<long> ids = {1, 3};
  LogWatch log;
  spec->addNest("N", 0.5, 1.0, 10.0, 0, &ids);
  // Added after the declaration: 7 must not turn up in the hand-over below, which shows that the
  // store holds its own list.
  ids.push_back(7);
  EXPECT_TRUE(log.has("Default value for N set to 1"));
  qelBoolean found = qelFALSE;
  qelBetaLikeParameter p = spec->getNlNest("N", &found);
  EXPECT_EQ(qelTRUE, found);
  // 0.5 is below the lower bound 1, so both the default and the estimated value become 1.
  EXPECT_EQ(1.0, p.defaultValue);
  EXPECT_EQ(1.0, p.estimated);
  EXPECT_EQ(qelBadId, p.index);
  spec->setModelType(qelModelSpec::NL);
  addAlternative(1, "A");
  addAlternative(3, "C");
  EXPECT_EQ("nest 0 N\nalt 1 in N\nalt 3 in N\n", handOver(err));
  EXPECT_EQ(NULL, err);
}

TEST_F(Nests, NumberOfNestsFollowsTheModelType) {
  nest("A", {1});
  nest("B", {2});
  nest("A", {3});  // replaces the first A
  spec->addCNLNest("C", 0.5, 0, 1, 0);
  EXPECT_EQ(0ul, spec->getNbrNests());  // no model type
  // The type selects which nests are counted: NL sees A and B, since the second A replaced the
  // first, and CNL sees only C. The types without nests give 0.
  const struct {
    qelModelSpec::qelModelType type;
    unsigned long count;
  } cases[] = {{qelModelSpec::OL, 0},  {qelModelSpec::BP, 0},
               {qelModelSpec::MNL, 0}, {qelModelSpec::NL, 2},
               {qelModelSpec::CNL, 1}};
  for (const auto& c : cases) {
    spec->setModelType(c.type);
    EXPECT_EQ(c.count, spec->getNbrNests()) << c.type;
  }
  spec->setModelType(qelModelSpec::NetworkGEV);
  LogWatch log;
  // The refusal is told by qelBadId and a log message, as this query has no error argument.
  EXPECT_EQ(qelBadId, spec->getNbrNests());
  EXPECT_TRUE(log.has("Number of nests is irrelevant for Network GEV models. "
                      "Should not be called"));
}

TEST_F(Nests, HandOverWalksNestsByNameAndReportsUnassignedAlternatives) {
  spec->setModelType(qelModelSpec::NL);
  // Declared from 5 down to 1, while the error below lists the unassigned ids in ascending order.
  // The unsigned counter ends the loop on reaching 0.
  for (unsigned long id = 5; id >= 1; --id) {
    addAlternative(id, "ALT" + std::to_string(id));
  }
  nest("B", {4, 3});
  nest("A", {1});
  nest("EMPTY", {});
  LogWatch log;
  // Nests are numbered in name order, not in declaration order, but the alternatives of B keep
  // their list order, 4 then 3. A nest without alternatives still takes a number.
  EXPECT_EQ("nest 0 A\nalt 1 in A\nnest 1 B\nalt 4 in B\nalt 3 in B\n"
            "nest 2 EMPTY\n",
            handOver(err));
  // The text above is complete, so the missing alternatives 2 and 5 do not hold back any nest: the
  // callbacks have all run when the error is returned.
  EXPECT_EQ("Error: Alternative(s) not assigned to any nest: 2,5", errorText());
  EXPECT_TRUE(log.has("Alternative(s) not assigned to any nest: 2,5"));
}

TEST_F(Nests, HandOverHappensOncePerStore) {
  spec->setModelType(qelModelSpec::MNL);
  addAlternative(1, "A");
  nest("N", {1});
  EXPECT_EQ("", handOver(err));
  EXPECT_EQ("Error: Not a nested logit model", errorText());
  clearError();
  spec->setModelType(qelModelSpec::NL);
  // The refused call under MNL already used up the single hand-over, so changing the type to NL
  // afterwards does not help.
  EXPECT_EQ("", handOver(err));
  EXPECT_EQ("Error: assignNLNests has already been called once", errorText());
  clearError();
  // A fresh store starts again (the guard belongs to the store).
  spec = qelModelSpec::the(qelTRUE);
  // The new store is empty, so the type, the alternative and the nest have to be declared again.
  spec->setModelType(qelModelSpec::NL);
  addAlternative(1, "A");
  nest("N", {1});
  EXPECT_EQ("nest 0 N\nalt 1 in N\n", handOver(err));
  EXPECT_EQ(NULL, err);
}

TEST_F(Nests, ErrorOfTheGeneratingFunctionStopsTheHandOver) {
  spec->setModelType(qelModelSpec::NL);
  addAlternative(1, "A");
  addAlternative(2, "B");
  nest("N1", {1});
  nest("N2", {2});
  nest("N3", {});
  // The error for N2 stops the walk at once: alternative 2 is not handed over and N3 is not named.
  EXPECT_EQ("nest 0 N1\nalt 1 in N1\nnest 1 N2\n", handOver(err, "N2"));
  EXPECT_EQ("Error: refused N2", errorText());
}

// A nest listing a user id that no alternative has: the generating function
// converts every listed id with getAltInternalId, which refuses it, and the
// hand-over stops there without naming the later nests.
TEST_F(Nests, NestNamingAnUnknownAlternativeStopsTheHandOver) {
  spec->setModelType(qelModelSpec::NL);
  addAlternative(1, "A");
  addAlternative(2, "B");
  nest("N1", {1, 9});
  nest("N2", {2});
  std::ostringstream calls;
  spec->assignNLNestsWith(
      [&](unsigned long k, const qelString& name, qelError*&) {
        calls << "nest " << k << " " << name << "\n";
      },
      [&](unsigned long id, const qelString& name, qelError*& e) {
        // Listed ids are user ids. Alternative 1 converts to internal id 0, while 9 sets the error
        // and leaves no line in the text.
        const unsigned long internal = spec->getAltInternalId(id, e);
        if (e == NULL) calls << "alt " << internal << " in " << name << "\n";
      },
      err);
  EXPECT_EQ("nest 0 N1\nalt 0 in N1\n", calls.str());
  EXPECT_EQ("Error: Alternative 9 is unknown", errorText());
}

TEST_F(Nests, AlphasAreKeyedNestThenAlternative) {
  LogWatch log;
  // The alternative is given first, but the name puts the nest first: N1_CAR. The default -0.5 is
  // raised to the lower bound 0.
  spec->addCNLAlpha("CAR", "N1", -0.5, 0, 1, 0);
  EXPECT_TRUE(log.has("Default value for N1_CAR set to 0"));
  spec->addCNLAlpha("CAR", "N1", 0.3, 0, 1, 1);  // same pair: replaces
  qelBoolean found = qelFALSE;
  // Here the nest comes first, the reverse of addCNLAlpha; swapped arguments find nothing, as
  // checked below.
  qelBetaLikeParameter a = spec->getCnlAlpha("N1", "CAR", &found);
  EXPECT_EQ(qelTRUE, found);
  EXPECT_EQ("N1_CAR", a.name);
  EXPECT_EQ(0.3, a.defaultValue);
  EXPECT_EQ(1, a.isFixed);
  spec->getCnlAlpha("CAR", "N1", &found);
  EXPECT_EQ(qelFALSE, found);
  std::pair<qelString, qelString> names =
      spec->getCnlAlphaAltNest("N1_CAR", &found);
  EXPECT_EQ(qelTRUE, found);
  // The pair holds the alternative first and the nest second, the reverse of the order in the
  // alpha's name.
  EXPECT_EQ("CAR", names.first);
  EXPECT_EQ("N1", names.second);
  names = spec->getCnlAlphaAltNest("CAR_N1", &found);
  EXPECT_EQ(qelFALSE, found);
  EXPECT_EQ("", names.first);
  EXPECT_EQ("", names.second);
  // Declaring the same pair again counts as a replacement, not as a refused entry.
  EXPECT_TRUE(spec->getRefusedEntry().empty());
}

TEST_F(Nests, AlphasOfDifferentPairsNeverShareAName) {
  spec->addCNLAlpha("B_C", "A", 0.4, 0, 1, 0);
  // "A" + "_" + "B_C" and "A_B" + "_" + "C" both give A_B_C. As the name is the key, the second
  // pair is refused and the first keeps it.
  spec->addCNLAlpha("C", "A_B", 0.6, 0, 1, 0);
  EXPECT_EQ(
      "The alpha of alternative C in nest A_B and the alpha of alternative B_C "
      "in nest A have the same name A_B_C",
      spec->getRefusedEntry());
  qelBoolean found = qelFALSE;
  std::pair<qelString, qelString> names =
      spec->getCnlAlphaAltNest("A_B_C", &found);
  EXPECT_EQ("B_C", names.first);
  EXPECT_EQ("A", names.second);
  // Nests N and N1 keep their own alphas.
  spec->addCNLAlpha("1_X", "N", 0.2, 0, 1, 0);
  spec->addCNLAlpha("X", "N1", 0.1, 0, 1, 0);
  // The separator keeps these two apart: N1_X for nest N1 and N_1_X for nest N.
  EXPECT_EQ(0.1, spec->getCnlAlpha("N1", "X", &found).defaultValue);
  EXPECT_EQ(0.2, spec->getCnlAlpha("N", "1_X", &found).defaultValue);
}

TEST_F(Nests, CrossNestedNestLookup) {
  spec->addCNLNest("N1", 1, 1, 10, 0);
  // A second declaration replaces the whole record of a cross-nested nest: default, upper bound
  // and fixed flag all change.
  spec->addCNLNest("N1", 2, 1, 5, 1);
  qelBoolean found = qelFALSE;
  qelBetaLikeParameter n = spec->getCnlNest("N1", &found);
  EXPECT_EQ(qelTRUE, found);
  EXPECT_EQ(2, n.defaultValue);
  EXPECT_EQ(5, n.upperBound);
  EXPECT_EQ(1, n.isFixed);
  EXPECT_EQ("???", spec->getCnlNest("N2", &found).name);
  EXPECT_EQ(qelFALSE, found);
  EXPECT_EQ("???", spec->getNlNest("N1", &found).name);
  EXPECT_EQ(qelFALSE, found);
}

TEST_F(Nests, NetworkLookups) {
  spec->addNetworkGevNode("NODE", 1, 1, 5, 0);
  spec->addNetworkGevLink("ROOT", "NODE", 1, 0, 1, 0);
  qelBoolean found = qelFALSE;
  EXPECT_EQ("NODE", spec->getNetworkNode("NODE", &found).name);
  EXPECT_EQ(qelTRUE, found);
  LogWatch log;
  // ROOT_NODE is the name of the link, built from its two ends. Nodes and links have separate
  // lookups, so neither finds the other's name.
  spec->getNetworkNode("ROOT_NODE", &found);
  EXPECT_EQ(qelFALSE, found);
  EXPECT_TRUE(log.has("Network GEV node ROOT_NODE not found"));
  EXPECT_EQ("ROOT_NODE", spec->getNetworkLink("ROOT_NODE", &found).name);
  EXPECT_EQ(qelTRUE, found);
  spec->getNetworkLink("NODE", &found);
  EXPECT_EQ(qelFALSE, found);
}

}  // namespace

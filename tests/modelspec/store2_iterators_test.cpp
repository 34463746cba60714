// The walkers over the specification's containers.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qelAttributeNamesIterator.h"
#include "qelBetaLikeIterator.h"
#include "qelCnlAlphaIterator.h"
#include "qelConstraintNestIterator.h"
#include "qelDiscreteParameterIterator.h"
#include "qelFullCnlAlphaIterator.h"
#include "qelModelSpec.h"
#include "qelNetworkAlphaIterator.h"
#include "qelNlNestIterator.h"
#include "qelUsedAttributeNamesIterator.h"

namespace {

// Names in walking order, following the calling protocol.
template <class It>
std::vector<std::string> names(It& it) {
  // Leaves the walker past its last element, which some callers use to check what currentItem
  // answers there.
  std::vector<std::string> out;
  for (it.first(); !it.isDone(); it.next()) out.push_back(it.currentItem().name);
  return out;
}

qelBetaLikeParameter record(const std::string& name) {
  qelBetaLikeParameter p;
  p.name = name;
  return p;
}

TEST(SpecificationIterators, ParameterMapsAreWalkedInByteOrder) {
  std::map<qelString, qelBetaLikeParameter> m;
  // The insertion order differs from the expected one. Bytes decide: 'B' (66) comes before 'Z'
  // (90) and 'b' (98), and BETA comes before BETA2 because it is its prefix.
  for (const char* n : {"beta", "BETA2", "BETA", "Z"}) m[n] = record(n);
  qelBetaLikeIterator it(&m);
  EXPECT_EQ((std::vector<std::string>{"BETA", "BETA2", "Z", "beta"}), names(it));
  // After the last element: a default record; a change to a copy stays out
  // of the map.
  EXPECT_EQ("???", it.currentItem().name);
  it.first();
  qelBetaLikeParameter copy = it.currentItem();
  copy.name = "changed";
  EXPECT_EQ("BETA", m.begin()->second.name);
  // The walk re-reads the map at first().
  m["A"] = record("A");
  // names() calls first() again, so the same walker finds the key added after its earlier walk.
  EXPECT_EQ("A", names(it).front());
}

TEST(SpecificationIterators, EmptyAndNullContainersAreDone) {
  std::map<qelString, qelBetaLikeParameter> empty;
  qelBetaLikeIterator onEmpty(&empty);
  onEmpty.first();
  EXPECT_TRUE(onEmpty.isDone());
  qelBetaLikeIterator onNull(NULL);
  onNull.first();
  EXPECT_TRUE(onNull.isDone());
  // A null container gives the same default record as a walker past its end.
  EXPECT_EQ("???", onNull.currentItem().name);
  qelFullCnlAlphaIterator fullNull(NULL);
  // Asked without first(): this walker already has a position once it is constructed.
  EXPECT_TRUE(fullNull.isDone());
  EXPECT_EQ("", fullNull.currentItem().nestName);
  qelUsedAttributeNamesIterator usedNull(NULL);
  usedNull.first();
  EXPECT_TRUE(usedNull.isDone());
  // The pair past the end holds id 0, which a real attribute can have too, so isDone() must be
  // asked first.
  EXPECT_EQ(std::make_pair(qelString(), 0ul), usedNull.currentItem());
  qelAttributeNamesIterator attrNull(NULL);
  attrNull.first();
  EXPECT_TRUE(attrNull.isDone());
}

TEST(SpecificationIterators, EmbeddedRecordsAreAnswered) {
  std::map<qelString, qelNlNestDefinition> nests;
  nests["N2"].nestCoef = record("N2");
  nests["N1"].nestCoef = record("N1");
  qelNlNestIterator nl(&nests);
  EXPECT_EQ((std::vector<std::string>{"N1", "N2"}), names(nl));
  // The walk inside names() ended past N2, hence the default record.
  EXPECT_EQ("???", nl.currentItem().name);

  std::map<qelString, qelCnlAlphaParameter> alphas;
  alphas["N1_C"].alpha = record("N1_C");
  alphas["N1_C"].nestName = "N1";
  alphas["N1_C"].altName = "C";
  alphas["N1X_A"].alpha = record("N1X_A");
  qelCnlAlphaIterator cnl(&alphas);
  // 'X' (88) sorts before '_' (95), so N1X_A precedes N1_C although N1 is the shorter nest name.
  EXPECT_EQ((std::vector<std::string>{"N1X_A", "N1_C"}), names(cnl));
  qelFullCnlAlphaIterator full(&alphas);
  // One step from the position set at construction, N1X_A, leads to N1_C, the entry whose nest and
  // alternative names were filled in.
  full.next();
  EXPECT_EQ("N1", full.currentItem().nestName);
  EXPECT_EQ("C", full.currentItem().altName);

  std::map<qelString, qelNetworkGevLinkParameter> links;
  links["R_N"].linkParameter = record("R_N");
  qelNetworkAlphaIterator network(&links);
  EXPECT_EQ((std::vector<std::string>{"R_N"}), names(network));
}

TEST(SpecificationIterators, AttributeWalkers) {
  std::vector<qelString> attributes = {"b", "a"};
  qelAttributeNamesIterator byId(&attributes);
  std::vector<std::string> seen;
  for (byId.first(); !byId.isDone(); byId.next()) seen.push_back(byId.currentItem());
  // Vector order is kept, so the place in the walk matches the place in the vector; nothing is
  // sorted.
  EXPECT_EQ((std::vector<std::string>{"b", "a"}), seen);

  std::map<qelString, unsigned long> used = {{"y", 1}, {"x", 0}};
  qelUsedAttributeNamesIterator usedIt(&used);
  usedIt.first();
  // The map orders by name, so x comes first although y was listed first.
  EXPECT_EQ(std::make_pair(qelString("x"), 0ul), usedIt.currentItem());
  usedIt.next();
  EXPECT_EQ(std::make_pair(qelString("y"), 1ul), usedIt.currentItem());
  usedIt.next();
  EXPECT_TRUE(usedIt.isDone());
}

TEST(SpecificationIterators, DiscreteParametersAreAnsweredInPlace) {
  std::vector<qelDiscreteParameter> params(2);
  params[0].name = "D0";
  params[1].name = "D1";
  qelDiscreteParameterIterator it(&params);
  it.first();
  // Addresses are compared: the walker answers a pointer to the vector's own element, so a change
  // made through it reaches the vector.
  EXPECT_EQ(&params[0], it.currentItem());
  it.next();
  EXPECT_EQ(&params[1], it.currentItem());
  it.next();
  EXPECT_TRUE(it.isDone());
}

TEST(SpecificationIterators, ConstraintPairsAreACopy) {
  std::vector<std::pair<unsigned long, unsigned long> > pairs = {{1, 2}, {3, 4}};
  qelConstraintNestIterator it(pairs);
  // Emptied before the walk, so the two pairs seen below can only come from the walker's own copy.
  pairs.clear();
  std::vector<std::pair<unsigned long, unsigned long> > seen;
  for (it.first(); !it.isDone(); it.next()) seen.push_back(it.currentItem());
  EXPECT_EQ(2u, seen.size());
  EXPECT_EQ(std::make_pair(3ul, 4ul), seen[1]);
}

TEST(SpecificationIterators, FactoriesWalkTheStoresContainers) {
  // Asks for a fresh store, so that attributes declared by other tests do not enter the walks.
  qelModelSpec* spec = qelModelSpec::the(qelTRUE);
  spec->addAttribute("A1");
  spec->addAttribute("A0");
  std::list<qelUtilTerm> terms(1);
  // Only A0 appears in a utility, so A1 is declared but does not count as used.
  terms.front().x = "A0";
  spec->addUtil(1, "ALT", "AV", &terms);
  qelIterator<qelString>* attr = spec->createAttributeNamesIterator();
  attr->first();
  // Declaration order, not name order: A1 was added first.
  EXPECT_EQ("A1", attr->currentItem());
  qelIterator<std::pair<qelString, unsigned long> >* used =
      spec->createUsedAttributeNamesIterator();
  used->first();
  // The used attribute is listed by name before it has received an id, which qelBadId marks.
  EXPECT_EQ(std::make_pair(qelString("A0"), qelBadId), used->currentItem());
  qelDiscreteParameterIterator* discrete = spec->getDiscreteParametersIterator();
  discrete->first();
  EXPECT_TRUE(discrete->isDone());
  // The walkers belong to the caller, who must delete them; the store keeps its containers.
  delete attr;
  delete used;
  delete discrete;
}

}  // namespace

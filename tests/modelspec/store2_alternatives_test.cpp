// Alternatives: declaration, numbering in byte order of the names, the
// translations between user ids, internal ids and names, utilities and
// availabilities.

#include <list>
#include <sstream>

#include "qelArithConstant.h"
#include "qelArithNode.h"
#include "qelModelSpec.h"
#include "qelUtilTerm.h"
#include "store2_testHelpers.h"

using store2test::FreshSpec;
using store2test::LogWatch;

namespace {

// Builds a utility with a single term, so a test can tell from one beta and one x which
// declaration a stored list came from.
std::list<qelUtilTerm> terms(const std::string& beta, const std::string& x) {
  std::list<qelUtilTerm> l;
  qelUtilTerm t;
  t.beta = beta;
  t.x = x;
  l.push_back(t);
  return l;
}

// The helpers work on the spec and the err of the fixture. Since err is shared by all calls of a
// test, an error left by an earlier call also fails the checks in internalId and userId; tests
// that provoke errors call clearError before they go on.
class Alternatives : public FreshSpec {
 protected:
  // The term is derived from the name: "A" gets beta B_A and attribute X_A, which
  // SecondIdOrNameIsRefused relies on. The list is a local that dies on return, so the helper
  // works only because the store keeps its own copy.
  void add(unsigned long id, const std::string& name,
           const std::string& avail = "AV") {
    std::list<qelUtilTerm> l = terms("B_" + name, "X_" + name);
    spec->addUtil(id, name, avail, &l);
  }
  unsigned long internalId(unsigned long userId) {
    unsigned long k = spec->getAltInternalId(userId, err);
    EXPECT_EQ(NULL, err) << userId;
    return k;
  }
  // Inverse of internalId: takes a position in the name order and gives back the declared id.
  unsigned long userId(unsigned long internal) {
    unsigned long k = spec->getAltId(internal, err);
    EXPECT_EQ(NULL, err) << internal;
    return k;
  }
};

TEST_F(Alternatives, InternalIdsFollowTheByteOrderOfTheNames) {
  add(3, "car");
  add(1, "Bus");
  add(2, "train");
  add(7, "Car2");
  // "Car" is declared after "Car2" but sorts before it, being its prefix. Capitals have smaller
  // byte values than small letters, so "Car2" still comes before "car".
  add(6, "Car");
  // Byte order: Bus, Car, Car2, car, train.
  EXPECT_EQ(5ul, spec->getNbrAlternatives());
  // No explicit numbering call is needed here; the lookup itself brings the numbering up to date.
  EXPECT_EQ(0ul, internalId(1));
  EXPECT_EQ(1ul, internalId(6));
  EXPECT_EQ(2ul, internalId(7));
  EXPECT_EQ(3ul, internalId(3));
  EXPECT_EQ(4ul, internalId(2));
  EXPECT_EQ(1ul, userId(0));
  EXPECT_EQ(2ul, userId(4));
  EXPECT_EQ(7ul, spec->getLargestAlternativeUserId());
  EXPECT_EQ("Car2", spec->getAltName(7, err));
  EXPECT_TRUE(spec->doesAltExists(3));
  // 4 is the internal id of "train" but no declared user id, so this also shows that doesAltExists
  // works on user ids.
  EXPECT_FALSE(spec->doesAltExists(4));
}

TEST_F(Alternatives, NamesAndUserIdsNeedNotBeContiguous) {
  add(30, "C");
  add(10, "A");
  add(20, "B");
  add(0, "D");  // user id 0 is an ordinary id
  // Here the numbering is computed explicitly, as the code generator is called without any lookup
  // before it.
  spec->compute_altIdToInternalId();
  std::ostringstream code;
  // The lines come out by ascending user id, while the values follow the names: A, B, C, D get 0
  // to 3, so id 0, named "D", is written first with index 3.
  spec->generateCppCodeForAltId(code, err);
  EXPECT_EQ(
      "    altIndex[0] = 3;\n    altIndex[10] = 0;\n    altIndex[20] = 1;\n"
      "    altIndex[30] = 2;\n",
      code.str());
}

TEST_F(Alternatives, AddingAnAlternativeRenumbersOnTheNextLookup) {
  add(1, "B");
  add(2, "C");
  // This lookup forces a first numbering. Without it the test would not show that a later addition
  // makes an existing numbering stale.
  EXPECT_EQ(0ul, internalId(1));
  add(3, "A");
  // "A" sorts before both older names, so "B" moves from 0 to 1 and "C" from 1 to 2. Internal ids
  // must not be kept across an addUtil.
  EXPECT_EQ(1ul, internalId(1));
  EXPECT_EQ(2ul, internalId(2));
  EXPECT_EQ(0ul, internalId(3));
}

TEST_F(Alternatives, LookupErrors) {
  struct Case {
    int kind;  // 0 getAltId, 1 getAltInternalId
    unsigned long arg;
    const char* text;
  };
  // With two alternatives the valid internal ids are 0 and 1, so 2 is the first one out of range.
  // The unknown user id gets a different message.
  const Case cases[] = {
      {0, 2, "Error: Invalid id 2. There are 2 alternatives."},
      {0, 99, "Error: Invalid id 99. There are 2 alternatives."},
      {1, 5, "Error: Alternative 5 is unknown"},
  };
  add(1, "A");
  add(2, "B");
  for (const Case& c : cases) {
    LogWatch log;
    unsigned long r = (c.kind == 0) ? spec->getAltId(c.arg, err)
                                    : spec->getAltInternalId(c.arg, err);
    // 0 is also a valid internal id and a valid user id, so a caller can recognise a failure only
    // by err, not by the result.
    EXPECT_EQ(0ul, r);
    EXPECT_EQ(c.text, errorText());
    EXPECT_TRUE(log.has(c.text));
    // A pending error would make the next case report the old message instead of doing its own
    // lookup.
    clearError();
  }
}

TEST_F(Alternatives, EmptySpecificationHasNoAlternative) {
  EXPECT_EQ(0ul, spec->getNbrAlternatives());
  spec->getAltId(0, err);
  EXPECT_EQ("Error: Invalid id 0. There are 0 alternatives.", errorText());
  clearError();
  spec->getAltInternalId(0, err);
  EXPECT_EQ("Error: Alternative 0 is unknown", errorText());
  // The largest id is 0 for an empty store too, which looks the same as a store whose only
  // alternative has id 0.
  EXPECT_EQ(0ul, spec->getLargestAlternativeUserId());
}

TEST_F(Alternatives, UnknownIdIsAnErrorForAnOrdinalLogitToo) {
  // The model type is set before the declaration; the lookup must fail for this type with the same
  // text as in LookupErrors.
  spec->setModelType(qelModelSpec::OL);
  add(1, "A");
  spec->getAltInternalId(2, err);
  EXPECT_EQ("Error: Alternative 2 is unknown", errorText());
}

TEST_F(Alternatives, PendingErrorIsReportedAndNothingIsLookedUp) {
  add(1, "A");
  // A local error pointer is used instead of the fixture's err, so this test owns the object and
  // deletes it at the end.
  qelError* pending = NULL;
  spec->getAltId(5, pending);  // sets pending
  ASSERT_NE(static_cast<qelError*>(NULL), pending);
  qelError* same = pending;
  // Watching starts after the first failure, so the count below covers only the four calls made
  // with the error already pending.
  LogWatch log;
  // Alternative 1 and internal id 0 both exist. The lookups give 0 or NULL only because an error
  // is pending, and each call logs that error once, which makes four.
  EXPECT_EQ(0ul, spec->getAltInternalId(1, pending));
  EXPECT_EQ(0ul, spec->getAltId(0, pending));
  EXPECT_EQ(NULL, spec->getUtil(1, pending));
  EXPECT_EQ(NULL, spec->getUtilFormula(1, pending));
  EXPECT_EQ(same, pending);
  EXPECT_EQ(4, log.count("Error: Invalid id 5. There are 1 alternatives."));
  delete pending;
}

// A second alternative with the first one's id, or with its name, is
// refused; the first declaration stays as it was.
TEST_F(Alternatives, SecondIdOrNameIsRefused) {
  // In the third case both id and name clash; the message about the name is the one reported.
  const struct {
    unsigned long id;
    const char* name;
    const char* refusal;
  } cases[] = {
      {1, "B", "Alternatives A and B have the same id 1"},
      {5, "A",
       "Alternative A is declared twice, with id 1 and with id 5: each "
       "alternative needs a name of its own"},
      {1, "A",
       "Alternative A is declared twice, with id 1 and with id 1: each "
       "alternative needs a name of its own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    // Each case needs a new store, because the refused entry and alternative 1 of the previous
    // case would otherwise still be there.
    spec = qelModelSpec::the(qelTRUE);
    add(1, "A", "AV1");
    // These terms and the availability AV5 differ from those of the first declaration, so an
    // overwritten utility or availability would show in the checks below.
    std::list<qelUtilTerm> l = terms("B2", "X2");
    spec->addUtil(c.id, c.name, "AV5", &l);
    // addUtil has no error argument; a refusal is read back from the store with getRefusedEntry.
    EXPECT_EQ(c.refusal, spec->getRefusedEntry());
    EXPECT_EQ(1ul, spec->getNbrAlternatives());
    EXPECT_EQ(0ul, internalId(1));
    EXPECT_EQ(1ul, userId(0));
    EXPECT_EQ("AV1", spec->getAvailName(1, err));
    std::list<qelUtilTerm>* u = spec->getUtil(1, err);
    ASSERT_NE(static_cast<std::list<qelUtilTerm>*>(NULL), u);
    EXPECT_EQ("B_A", u->front().beta);
  }
}

TEST_F(Alternatives, HugeUserIdIsRefused) {
  std::list<qelUtilTerm> l;
  // Converting -1 wraps to the largest unsigned long, which is 18446744073709551615 where that
  // type has 64 bits. The expected text depends on that width.
  spec->addUtil(static_cast<unsigned long>(-1L), "A", "AV", &l);
  // A find result of 0 means the message starts with this text; whatever follows is left open.
  EXPECT_EQ(0u, spec->getRefusedEntry().find("Id 18446744073709551615 of "
                                              "alternative A is out of range"));
  EXPECT_EQ(0ul, spec->getNbrAlternatives());
}

TEST_F(Alternatives, UtilitiesAreCopiedAndStayAtTheirPlace) {
  std::list<qelUtilTerm> l = terms("ASC", "ONE");
  spec->addUtil(1, "A", "AV", &l);
  l.clear();  // the caller's list is the caller's
  std::list<qelUtilTerm> empty;
  // An alternative without terms is legal: getUtil then gives a pointer to an empty list, not
  // NULL, which is kept for failures.
  spec->addUtil(2, "B", "AV", &empty);
  spec->compute_altIdToInternalId();
  std::list<qelUtilTerm>* working = spec->getUtil(1, err);
  std::list<qelUtilTerm>* formula = spec->getUtilFormula(1, err);
  ASSERT_NE(static_cast<std::list<qelUtilTerm>*>(NULL), working);
  ASSERT_NE(static_cast<std::list<qelUtilTerm>*>(NULL), formula);
  EXPECT_NE(working, formula);  // two records: working and as written
  EXPECT_EQ("ASC", working->front().beta);
  EXPECT_EQ("ONE", formula->front().x);
  EXPECT_TRUE(spec->getUtil(2, err)->empty());
  // The address is the same after the lookup of another alternative, so callers may hold on to the
  // pointer between lookups.
  EXPECT_EQ(working, spec->getUtil(1, err));
  EXPECT_EQ(NULL, err);
  // Every attribute of the terms is a used attribute.
  EXPECT_EQ(1ul, spec->getNbrUsedAttributes());
}

TEST_F(Alternatives, UnknownUtilityListsTheAlternatives) {
  // Declared in reverse, so the expected listing cannot be mere declaration order.
  add(2, "Car");
  add(1, "Bus");
  spec->compute_altIdToInternalId();
  EXPECT_EQ(NULL, spec->getUtil(9, err));
  EXPECT_EQ("Error: Alternatives: \n1\tBus\n2\tCar\nAlternative 9 not found",
            errorText());
}

TEST_F(Alternatives, AvailabilityNameLookup) {
  add(1, "A", "AV_A");
  EXPECT_EQ("AV_A", spec->getAvailName(1, err));
  EXPECT_EQ(NULL, err);
  // The placeholder comes with an error here, unlike getAltName below, which returns its own
  // placeholder and leaves err at NULL.
  EXPECT_EQ("Unknown", spec->getAvailName(7, err));
  EXPECT_EQ("Error: Alternative 7 not found", errorText());
  clearError();
  // Alternative 1 is declared, but nothing so far in this test has brought the numbering up to
  // date. The availability name was found without it.
  EXPECT_EQ("KESTRUM__UnknownAlt", spec->getAltName(1, err));  // not numbered
  EXPECT_EQ(NULL, err);
}

TEST_F(Alternatives, AvailabilityOfAColumnIsOneSharedLeaf) {
  std::vector<qelString> headers = {"CHOICE", "AV", "AV2"};
  // The header is set first so that the availability names can be resolved as data columns.
  spec->setDataHeader(headers);
  add(1, "A", "AV");
  add(2, "B", "AV");
  add(3, "C", "AV2");
  qelArithNode* a = spec->getAvailExpr(1, err);
  ASSERT_NE(static_cast<qelArithNode*>(NULL), a);
  // Pointers are compared, not values: alternatives 1 and 2 name the same column and must get the
  // very same node, also when asked again. Code that changes the node for one alternative changes
  // it for the other.
  EXPECT_EQ(a, spec->getAvailExpr(2, err));
  EXPECT_EQ(a, spec->getAvailExpr(1, err));
  EXPECT_NE(a, spec->getAvailExpr(3, err));
  EXPECT_EQ(NULL, err);
}

TEST_F(Alternatives, AvailabilityPrefersTheNamedExpression) {
  std::vector<qelString> headers = {"AV"};
  spec->setDataHeader(headers);
  // The name AV now stands for both a column and an expression. Getting back this same pointer
  // shows that the expression wins and that the registered node itself is handed out.
  qelArithConstant* one = new qelArithConstant(NULL);
  one->setValue(1.0);
  spec->addExpression("AV", one, err);
  ASSERT_EQ(NULL, err);
  add(1, "A", "AV");
  EXPECT_EQ(one, spec->getAvailExpr(1, err));
}

TEST_F(Alternatives, AvailabilityFailures) {
  // NOWHERE is neither a column nor a named expression, so the declaration is accepted and the
  // failure appears only when the expression is asked for.
  add(1, "A", "NOWHERE");
  spec->compute_altIdToInternalId();
  EXPECT_EQ(NULL, spec->getAvailExpr(1, err));
  EXPECT_EQ(
      "Error: Expression [NOWHERE] defining availability for alt. 1 is not "
      "defined. The availability of alternative 1 must be a column of the "
      "data in sample.dat or a named expression of [Expressions]",
      errorText());
  clearError();
  // An undeclared alternative has no availability name to resolve, hence the shorter message.
  EXPECT_EQ(NULL, spec->getAvailExpr(4, err));
  EXPECT_EQ("Error: No availability has been defined for alt 4", errorText());
}

}  // namespace

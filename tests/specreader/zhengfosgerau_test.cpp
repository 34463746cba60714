// The [ZhengFosgerau] section reaches the store as test definitions.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "qelArithNode.h"
#include "qelModelSpec.h"
#include "qelOneZhengFosgerau.h"
#include "readerTestSupport.h"

using readertest::parseModel;
using readertest::shape;

namespace {

// The alternatives that the tests on a probability name.
const char* const utilities =
    "[Utilities]\n1 CAR one $NONE\n2 TRAIN one $NONE\n";

// The four entries cover a probability, an expression, an empty name and an exact duplicate, so
// that one parse shows order, kind and the absence of any merging.
TEST(SpecParserZhengFosgerau, EntriesBecomeDefinitionsInFileOrder) {
  // Starts from an empty model, so that the counts below come from this text alone.
  qelModelSpec::the(qelTRUE);
  ASSERT_EQ("", parseModel(std::string(utilities) +
                           "[ZhengFosgerau]\n"
                           "$P{CAR } 0.1 0 1 \"T_1\"\n"
                           "$E{X * 2 } 1 0.333333333 123456789 \"e\"\n"
                           "$P{TRAIN } 2.0 -1 1.0 \"\"\n"
                           "$P{CAR } 0.1 0 1 \"T_1\"\n"));
  std::vector<qelOneZhengFosgerau>* tests =
      qelModelSpec::the()->getZhengFosgerauVariables();
  // Fatal on a mismatch, because the indexing below would otherwise run past the end of the
  // vector.
  ASSERT_EQ(4u, tests->size());

  const qelOneZhengFosgerau& car = (*tests)[0];
  EXPECT_TRUE(car.isProbability());
  EXPECT_EQ("CAR", car.getAltName());
  EXPECT_EQ("T_1", car.getTheName());
  // Single precision, widened exactly.
  EXPECT_EQ(0.100000001490116119384765625, car.bandwidth);
  EXPECT_EQ(0.0, car.getLowerBound());
  EXPECT_EQ(1.0, car.getUpperBound());

  const qelOneZhengFosgerau& e = (*tests)[1];
  EXPECT_FALSE(e.isProbability());
  EXPECT_EQ("", e.getAltName());
  EXPECT_EQ("e", e.getTheName());
  // Parsing leaves the index unset; this check has to come before the call that counts the tests,
  // after which the index is 0.
  EXPECT_EQ(qelBadId, e.expressionIndex);
  EXPECT_EQ(0.3333333432674407958984375, e.getLowerBound());
  // Single precision again: floats near 123456789 lie 8 apart, and the nearest one is 15432099 * 8
  // = 123456792.
  EXPECT_EQ(123456792.0, e.getUpperBound());
  ASSERT_TRUE(e.expression != NULL);
  EXPECT_EQ("*(X,2)", shape(e.expression));

  EXPECT_EQ("", (*tests)[2].getTheName());
  EXPECT_EQ(-1.0, (*tests)[2].getLowerBound());
  // Two identical entries give two tests.
  EXPECT_EQ("T_1", (*tests)[3].getTheName());

  unsigned short nbrProba = 0;
  // The return value counts both kinds and the argument receives the probabilities alone: 4 tests,
  // 3 of them on probabilities, which leaves 1 expression.
  EXPECT_EQ(4, qelModelSpec::the()->numberOfZhengFosgerau(&nbrProba));
  EXPECT_EQ(3, nbrProba);
  // The entry is second in the list but its index is 0, so the index does not give the position
  // among all tests.
  EXPECT_EQ(0u, (*tests)[1].expressionIndex);
}

// A test on the probability of a name that no alternative has is stored
// as written, without a message: only a simulation looks for its column.
TEST(SpecParserZhengFosgerau, ATestOnANameOfNoAlternativeIsStoredSilently) {
  qelModelSpec::the(qelTRUE);
  // Set up before the parse, so that the messages written while reading are recorded.
  ScreenConnection connection;
  ASSERT_EQ("", parseModel(std::string(utilities) +
                           "[ZhengFosgerau]\n$P{PLANE } 1 0 1 \"p\"\n"));
  // Debug lines only: no warning, nothing about the alternatives.
  EXPECT_EQ(0, connection.screen.count("Warning"));
  EXPECT_EQ(0, connection.screen.count("alternative"));
  std::vector<qelOneZhengFosgerau>* tests =
      qelModelSpec::the()->getZhengFosgerauVariables();
  ASSERT_EQ(1u, tests->size());
  EXPECT_EQ("PLANE", (*tests)[0].getAltName());
  // The name is kept as text, while looking up its id gives qelBadId.
  EXPECT_EQ(qelBadId, (*tests)[0].getAltInternalId());
}

TEST(SpecParserZhengFosgerau, NoneGivesNoTest) {
  qelModelSpec::the(qelTRUE);
  ASSERT_EQ("", parseModel("[ZhengFosgerau] $NONE\n"));
  // The count of probabilities is optional: NULL is accepted in its place.
  EXPECT_EQ(0, qelModelSpec::the()->numberOfZhengFosgerau(NULL));
}

// The section written back reads again into the same tests; it is the
// last section of the rewritten file.
TEST(SpecParserZhengFosgerau, WrittenSectionReadsAgain) {
  qelModelSpec::the(qelTRUE);
  ASSERT_EQ("", parseModel(std::string(utilities) +
                           "[ZhengFosgerau]\n"
                           "$P{CAR } 0.5 0 1 \"T_1\"\n"
                           "$E{(X * 2) + AGE } 1 -1000 1000 \"e\"\n"));
  std::ostringstream first;
  qelModelSpec::the()->writeZhengFosgerauSection(first);
  const std::string section = first.str();
  // Position 0, not merely found: the header and its remark open the section.
  EXPECT_EQ(0u, section.find("[ZhengFosgerau]\n// This section is used only "
                             "by kessim for simulation, not by kestrum for "
                             "estimation\n"));
  EXPECT_NE(std::string::npos,
            section.find("//\n$P { CAR } 0.5 0 1 \"T_1\"\n$E { "));
  // Compares the tail only, so the spelling of the expression before it is left open here and
  // checked through its tree below.
  EXPECT_EQ("1 -1000 1000 \"e\"\n",
            section.substr(section.size() - std::string("1 -1000 1000 "
                                                         "\"e\"\n")
                                                 .size()));

  // A new model again, so that the two tests found below come from the written text and not from
  // the first parse.
  qelModelSpec::the(qelTRUE);
  ASSERT_EQ("", parseModel(utilities + section));
  std::vector<qelOneZhengFosgerau>* tests =
      qelModelSpec::the()->getZhengFosgerauVariables();
  ASSERT_EQ(2u, tests->size());
  EXPECT_EQ("CAR", (*tests)[0].getAltName());
  EXPECT_EQ("T_1", (*tests)[0].getTheName());
  // 0.5 is exact in binary, so the trip through text and single precision can be compared with
  // equality.
  EXPECT_EQ(0.5, (*tests)[0].bandwidth);
  EXPECT_EQ("e", (*tests)[1].getTheName());
  EXPECT_EQ(-1000.0, (*tests)[1].getLowerBound());
  EXPECT_EQ("+(*(X,2),AGE)", shape((*tests)[1].expression));
  std::ostringstream second;
  qelModelSpec::the()->writeZhengFosgerauSection(second);
  // Writing is stable: the second text equals the first byte for byte.
  EXPECT_EQ(section, second.str());

  qelModelSpec::the(qelTRUE);
  std::ostringstream none;
  qelModelSpec::the()->writeZhengFosgerauSection(none);
  // The last 9 characters are "//", a newline, "$NONE" and a newline: 2 + 1 + 5 + 1.
  EXPECT_EQ("//\n$NONE\n", none.str().substr(none.str().size() - 9));
}

}  // namespace

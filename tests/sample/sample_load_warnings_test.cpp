// What the reading says, or keeps quiet about, while the model goes on as
// it reads: the parts of the generalized utilities that the rows keep are
// computed without a message, a cell of the missing-value code that a
// generalized utility reads is warned once per column, aggregate
// observations whose aggregate weights are not shares are warned once, and
// so are alternatives that the rows offer and never choose.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qelParameters.h"
#include "qelRowConstantSubtrees.h"
#include "sample_testHelpers.h"

using sampletest::ReadSample;
using sampletest::occurrences;
using sampletest::mnlModel;

namespace {

std::vector<qelObservationData> observations(qelSample* sample) {
  std::vector<qelObservationData> all;
  std::unique_ptr<qelIterator<qelObservationData*> > it =
      sample->createObsIterator();
  for (it->first(); !it->isDone(); it->next()) {
    all.push_back(*it->currentItem());
  }
  return all;
}

// Reads the model and the data with the screen captured; the screen.
class ReadQuietly : public ReadSample {
 protected:
  std::string readScreen(const std::string& model, const std::string& data) {
    testing::internal::CaptureStdout();
    qelError* e = read(model, data);
    const std::string screen = testing::internal::GetCapturedStdout();
    EXPECT_EQ(nullptr, e) << e->describe() << "\n" << screen;
    return screen;
  }
};

}  // namespace

// B * (log(X) + Y / 10 + ... + Y / 50): the sum holds no parameter and is
// large enough for the rows to keep it. Where log(X) fails (X = 0, X < 0)
// the row holds NaN for it, so that the utility computes it with its own
// messages; the reading writes none.
TEST_F(ReadQuietly, KeptPartsThatFailLeaveNoMessage) {
  const std::string model =
      "[Choice]\nCHOICE\n\n[Beta]\nB 0 -10 10 0\n\n"
      "[Utilities]\n1 A1 one $NONE\n2 A2 one $NONE\n\n"
      "[GeneralizedUtilities]\n"
      "1 B * ( log( X ) + Y / 10 + Y / 20 + Y / 30 + Y / 40 + Y / 50 )\n\n"
      "[Expressions]\none = 1\n\n[Model]\n$MNL\n";
  const struct {
    double x;
    double y;
  } rows[] = {{1, 10}, {0, 20}, {2, 30}, {-1, 40}, {0.5, 50}};
  std::string data = "CHOICE X Y\n";
  for (const auto& r : rows) {
    data += "1 " + std::to_string(r.x) + " " + std::to_string(r.y) + "\n";
  }
  const std::string screen = readScreen(model, data);
  EXPECT_EQ(std::string::npos, screen.find("Try to compute")) << screen;
  const qelRowConstantSubtrees& parts =
      qelModelSpec::the()->getRowConstantSubtrees();
  ASSERT_EQ(1u, parts.getNbrSubtrees());
  const unsigned long slot = parts.getFirstSlot();
  const std::vector<qelObservationData> obs = observations(sample.get());
  ASSERT_EQ(5u, obs.size());
  for (std::size_t k = 0; k < obs.size(); ++k) {
    SCOPED_TRACE(k);
    const double x = rows[k].x;
    const double y = rows[k].y;
    const double kept = obs[k].attributes[slot].value;
    if (x > 0) {
      EXPECT_NEAR(std::log(x) + y * (1. / 10 + 1. / 20 + 1. / 30 + 1. / 40 +
                                     1. / 50),
                  kept, 1e-12);
    } else {
      EXPECT_TRUE(std::isnan(kept)) << kept;
    }
  }
}

// Alternatives 1 and 2 have generalized utilities (1 reads Z unless
// `utility1` is given, 2 the `utility2` given), alternative 3 a linear one
// over X; rows of weight W, left out where E is not 0.
std::string cellsModel(const std::string& utility2,
                       const std::string& utility1 = "B * Z",
                       const std::string& expressions = "") {
  return "[Choice]\nCHOICE\n\n[Beta]\nB 0 -10 10 0\n\n"
         "[Utilities]\n1 A1 AV1 $NONE\n2 A2 AV2 $NONE\n3 A3 one B * X\n\n"
         "[GeneralizedUtilities]\n1 " +
         utility1 + "\n2 " + utility2 + "\n\n[Expressions]\none = 1\n" +
         expressions + "\n[Weight]\nW\n\n[Exclude]\nE\n\n[Model]\n$MNL\n";
}

// A cell of the missing-value code that a generalized utility reads, by
// the column's name or through named expressions, is taken as the number
// and warned once per column, after the rows, where the utility is
// evaluated: its alternative available, the row of non-zero weight, kept
// by [Exclude] and by its choice. A linear term over the code is left to
// the likelihood, which refuses it. Utilities that all compare the column
// with the code need no advice to do so.
TEST_F(ReadQuietly, MissingCellsReadByAGeneralizedUtilityAreWarned) {
  const std::string head = "CHOICE AV1 AV2 W E X Z\n";
  std::string sevenRows;
  for (int k = 0; k < 7; ++k) {
    sevenRows += (k % 2 == 0) ? "3 1 0 1 0 1 99999\n" : "3 0 1 1 0 1 99999\n";
  }
  const std::string tail =
      ". The utility takes the code as the number 99999: leave such rows "
      "out (Z == 99999 in [Exclude]) or test for the code in the utility "
      "(Z != 99999)";
  const std::string twoRows =
      head + "3 1 1 1 0 1 2\n3 1 1 1 0 1 99999\n3 1 1 1 0 1 99999\n";
  const struct {
    const char* name;
    std::string model;
    std::string data;
    std::string second;  // a second data file, without the column Z
    std::string expected;  // empty: no warning
  } cases[] = {
      {"one row", cellsModel("B * X"),
       head + "3 1 1 1 0 1 2\n3 1 1 1 0 1 99999\n3 1 1 1 0 1 4\n", "",
       "Column Z holds the missing-value code 99999 in 1 row where the "
       "generalized utility of alternative 1 reads it (sample.dat, line 3)" +
           tail},
      {"rows no utility evaluates", cellsModel("B * 2"),
       head +
           // Alternative 1 not available, weight 0, excluded, chosen
           // alternative not available, the code in the linear term only.
           "3 0 1 1 0 1 99999\n3 1 1 0 0 1 99999\n3 1 1 1 1 1 99999\n"
           "1 0 1 1 0 1 99999\n3 1 1 1 0 99999 1\n",
       "", ""},
      {"two utilities, seven rows", cellsModel("B * Z * 2"),
       head + sevenRows, "",
       "Column Z holds the missing-value code 99999 in 7 rows where the "
       "generalized utilities of alternatives 1 and 2 read it (sample.dat, "
       "lines 2, 3, 4, 5 and 6, ...). The utilities take the code as the "
       "number 99999"},
      // The file has the column that the expression reads.
      {"through a named expression", cellsModel("B * X", "B * C1", "C1 = Z\n"),
       twoRows, "",
       "Column Z holds the missing-value code 99999 in 2 rows where the "
       "generalized utility of alternative 1 reads it through the "
       "expression C1 (sample.dat, lines 3 and 4)" +
           tail},
      {"tested by every utility that reads it",
       cellsModel("B * D2 * ( C1 != 99999 )", "B * Z * ( Z != 99999 )",
                  "C1 = Z\nD2 = C1 * 2\n"),
       twoRows, "",
       "Column Z holds the missing-value code 99999 in 2 rows where the "
       "generalized utilities of alternatives 1 and 2 read it, directly and "
       "through the expressions C1 and D2 (sample.dat, lines 3 and 4). The "
       "utilities take the code as the number 99999 and test for it (Z != "
       "99999)"},
      // A comparison with another number is no test for the code.
      {"tested by one utility only",
       cellsModel("B * Z * ( Z != 0 )", "B * Z * ( Z != 99999 )"), twoRows,
       "",
       "Column Z holds the missing-value code 99999 in 2 rows where the "
       "generalized utilities of alternatives 1 and 2 read it (sample.dat, "
       "lines 3 and 4). The utilities take the code as the number 99999: "
       "leave such rows out (Z == 99999 in [Exclude]) or test for the code "
       "in the utility (Z != 99999)"},
      {"a file without the column", cellsModel("B * X"),
       head + "3 1 1 1 0 1 2\n",
       "X AV1 AV2 W E CHOICE\n1 1 1 1 0 3\n1 0 1 1 0 3\n1 1 1 1 0 3\n",
       "Column Z holds the missing-value code 99999 in 2 rows where the "
       "generalized utility of alternative 1 reads it (second.dat, lines 2 "
       "and 4); the data file second.dat has no column Z, so that each of "
       "its rows reads the code" +
           tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (!c.second.empty()) {
      kestrumtest::writeFile("second.dat", c.second);
      qelFileNames::the()->addSamFile("sample.dat");
      qelFileNames::the()->addSamFile("second.dat");
    }
    const std::string screen = readScreen(c.model, c.data);
    if (c.expected.empty()) {
      EXPECT_EQ(0u, occurrences(screen, "missing-value code")) << screen;
      continue;
    }
    EXPECT_EQ(1u, occurrences(screen, "missing-value code")) << screen;
    EXPECT_NE(std::string::npos, screen.find(c.expected))
        << c.expected << "\n---\n" << screen;
  }
  // The value read is the code itself.
  qelBoolean found = qelFALSE;
  const unsigned long z = qelModelSpec::the()->getUsedAttributeId("Z", &found);
  ASSERT_TRUE(found);
  const std::vector<qelObservationData> obs = observations(sample.get());
  ASSERT_EQ(4u, obs.size());
  EXPECT_EQ(2.0, obs[0].attributes[z].value);
  EXPECT_EQ(99999.0, obs[1].attributes[z].value);
}

// Under the code 0 a generalized utility that reads a 0/1 column takes
// each 0 of it as the number 0: leaving such rows out would drop every
// row where the dummy is 0, so the warning says what the code does to the
// column and what to write instead. A column whose other cells lie on one
// side of the code keeps the advice to leave its rows out.
TEST_F(ReadQuietly, AGeneralizedUtilityReadingADummyUnderTheCode0IsAdvisedAnotherCode) {
  const struct {
    const char* name;
    const char* zs;  // the cells of Z, a row each
    bool dummy;
  } cases[] = {
      {"a dummy", "0 1 0 1", true},
      {"the code among the column's values", "-2 0 3 1", true},
      {"the code below the column's values", "0 18 40 90", false},
  };
  // No exclusion: under the code 0 its column would read the code.
  const std::string dummyModel =
      "[Choice]\nCHOICE\n\n[Beta]\nB 0 -10 10 0\n\n"
      "[Utilities]\n1 A1 AV1 $NONE\n2 A2 AV2 $NONE\n3 A3 one B * X\n\n"
      "[GeneralizedUtilities]\n1 B * ( 1 - Z )\n2 B * X\n\n"
      "[Expressions]\none = 1\n\n[Model]\n$MNL\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    qelParameters::the()->setgevMissingValue(0.0f);
    std::string data = "CHOICE AV1 AV2 X Z\n";
    std::istringstream zs(c.zs);
    std::string z;
    while (zs >> z) data += "3 1 1 1 " + z + "\n";
    const std::string screen =
        readScreen(dummyModel, data);
    qelParameters::the()->setgevMissingValue(99999.0f);
    EXPECT_EQ(1u, occurrences(screen, "Column Z holds the missing-value code "
                                      "0 in "))
        << screen;
    EXPECT_EQ(c.dummy ? 0u : 1u, occurrences(screen, "leave such rows out"))
        << screen;
    EXPECT_EQ(c.dummy ? 1u : 0u,
              occurrences(screen, "so that leaving such rows out would drop "
                                  "every row where Z is 0. Write instead a "
                                  "code that no cell of the data holds"))
        << screen;
  }
}

// Aggregate observations of the rows up to a non-zero L: the aggregate
// weights of the members of non-zero weight W must sum to 1, within
// rounding; one warning gives the number of those that do not and the
// rows of the first.
TEST_F(ReadQuietly, AggregateWeightsThatAreNotSharesAreWarned) {
  const std::string weighted =
      "[AggregateLast]\nL\n\n[AggregateWeight]\nA\n\n[Weight]\nW\n";
  const std::string head = "CHOICE AV1 AV2 AV3 X Y L A W\n";
  const std::string advice =
      ". The probability of an aggregate observation is the sum of its "
      "members' probabilities, each times its aggregate weight: give the "
      "members of each aggregate observation aggregate weights that sum to 1 "
      "in [AggregateWeight] (a member of weight 0 is left out of its "
      "aggregate observation)";
  const struct {
    const char* name;
    std::string sections;
    std::string data;
    std::string expected;  // empty: no warning
  } cases[] = {
      {"weights of 1 + (ID % 2)", weighted,
       head + "1 1 1 1 1 1 0 2 1\n2 1 1 1 1 1 0 1 1\n3 1 1 1 1 1 1 2 1\n"
              "1 1 1 1 1 1 0 1 1\n2 1 1 1 1 1 0 2 1\n3 1 1 1 1 1 1 1 1\n"
              "1 1 1 1 1 1 0 0.5 1\n2 1 1 1 1 1 1 0.5 1\n",
       "The aggregate weights of 2 aggregate observations do not sum to 1: "
       "those of the first (sample.dat, lines 2 to 4) sum to 5" + advice},
      // 0.7 + 0.2 + 0.1 is 1 - 1.1e-16 in doubles.
      {"shares within rounding", weighted,
       head + "1 1 1 1 1 1 0 0.7 1\n2 1 1 1 1 1 0 0.2 1\n"
              "3 1 1 1 1 1 1 0.1 1\n",
       ""},
      // 0.2 of the model file is 0.2 + 3e-9 in single precision: five of
      // them sum to 1 + 1.5e-8.
      {"shares of the model file", "[AggregateLast]\nL\n\n"
                                   "[AggregateWeight]\n0.2\n",
       head + "1 1 1 1 1 1 0 1 1\n2 1 1 1 1 1 0 1 1\n3 1 1 1 1 1 0 1 1\n"
              "1 1 1 1 1 1 0 1 1\n2 1 1 1 1 1 1 1 1\n",
       ""},
      {"a member of weight 0 is left out", weighted,
       head + "1 1 1 1 1 1 0 0.25 1\n2 1 1 1 1 1 0 5 0\n"
              "3 1 1 1 1 1 1 0.75 1\n",
       ""},
      {"no [AggregateWeight]", "[AggregateLast]\nL\n",
       head + "1 1 1 1 1 1 0 1 1\n2 1 1 1 1 1 1 1 1\n",
       "The aggregate weights of 1 aggregate observation do not sum to 1 "
       "(sample.dat, lines 2 to 3): they sum to 2" + advice +
           "; without [AggregateWeight] each member has the aggregate "
           "weight 1"},
      {"an aggregate of one row", weighted,
       head + "1 1 1 1 1 1 0 0.5 1\n2 1 1 1 1 1 1 0.5 1\n"
              "3 1 1 1 1 1 1 0.5 1\n",
       "The aggregate weights of 1 aggregate observation do not sum to 1 "
       "(sample.dat, line 4): they sum to 0.5" + advice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string screen = readScreen(mnlModel(c.sections), c.data);
    if (c.expected.empty()) {
      EXPECT_EQ(0u, occurrences(screen, "do not sum to 1")) << screen;
      continue;
    }
    EXPECT_EQ(1u, occurrences(screen, "do not sum to 1")) << screen;
    EXPECT_NE(std::string::npos, screen.find(c.expected))
        << c.expected << "\n---\n" << screen;
  }
  // The model goes on with the weights as read.
  std::unique_ptr<qelIterator<qelAggregateObservationData*> > it =
      sample->createAggObsIterator();
  it->first();
  ASSERT_FALSE(it->isDone());
  ASSERT_EQ(2u, it->currentItem()->theMembers.size());
  EXPECT_EQ(0.5, it->currentItem()->theMembers[1].aggWeight);
}

// An alternative that the rows of the likelihood offer and never choose
// is warned once, after the rows: its constant has no finite estimate.
// Only kept rows of non-zero weight count, for the choice as for the
// availability; a member of an aggregate observation counts as a row, and
// the interval of an ordinal logit is no alternative.
TEST_F(ReadQuietly, AlternativesNeverChosenAreWarned) {
  const std::string head = "ID CHOICE AV1 AV2 AV3 X Y W E L\n";
  const std::string one =
      "1 alternative is never chosen, though available in rows of the "
      "sample of non-zero weight: A3 (id 3). Its constant, if it has one, "
      "is not determined: the likelihood rises as it falls, and the "
      "estimate is where the optimiser stops. Fix it, or leave the "
      "alternative out of the model. The statistics file ";
  std::string tenAlternatives =
      "[Choice]\nCHOICE\n\n[Beta]\nB 0 -10 10 0\n\n[Utilities]\n";
  for (int j = 1; j <= 10; ++j) {
    tenAlternatives += std::to_string(j) + " A" + std::to_string(j) +
                       " one " + (j == 1 ? "B * X" : "$NONE") + "\n";
  }
  tenAlternatives += "\n[Expressions]\none = 1\n\n[Model]\n$MNL\n";
  const struct {
    const char* name;
    std::string model;
    std::string data;
    std::string expected;  // empty: no warning
  } cases[] = {
      {"available, never chosen", mnlModel(""),
       head + "1 1 1 1 1 1 1 1 0 0\n2 2 1 1 1 1 1 1 0 0\n", one},
      {"never available", mnlModel(""),
       head + "1 1 1 1 0 1 1 1 0 0\n2 2 1 1 0 1 1 1 0 0\n", ""},
      {"chosen in a row of weight 0 only", mnlModel("[Weight]\nW\n"),
       head + "1 1 1 1 1 1 1 1 0 0\n2 2 1 1 1 1 1 1 0 0\n"
              "3 3 1 1 1 1 1 0 0 0\n",
       one},
      {"available in a row of weight 0 only", mnlModel("[Weight]\nW\n"),
       head + "1 1 1 1 0 1 1 1 0 0\n2 2 1 1 0 1 1 1 0 0\n"
              "3 1 1 1 1 1 1 0 0 0\n",
       ""},
      {"chosen in an excluded row only", mnlModel("[Exclude]\nE\n"),
       head + "1 1 1 1 1 1 1 1 0 0\n2 2 1 1 1 1 1 1 0 0\n"
              "3 3 1 1 1 1 1 1 1 0\n",
       one},
      {"chosen by a member of an aggregate",
       mnlModel("[AggregateLast]\nL\n"),
       head + "1 1 1 1 1 1 1 1 0 0\n1 3 1 1 1 1 1 1 0 1\n"
              "2 2 1 1 1 1 1 1 0 1\n",
       ""},
      {"chosen by one person of a panel", mnlModel("[PanelData]\nID\n"),
       head + "1 1 1 1 1 1 1 1 0 0\n1 2 1 1 1 1 1 1 0 0\n"
              "2 3 1 1 1 1 1 1 0 0\n",
       ""},
      {"nine of ten, by id", tenAlternatives,
       head + "1 1 1 1 1 1 1 1 0 0\n2 1 1 1 1 1 1 1 0 0\n",
       "9 alternatives are never chosen, though available in rows of the "
       "sample of non-zero weight: A2 (id 2), A3 (id 3), A4 (id 4), A5 (id "
       "5), A6 (id 6) and 4 more. Their constants, if they have any, are not "
       "determined: the likelihood rises as they fall, and the estimate is "
       "where the optimiser stops. Fix them, or leave these alternatives out "
       "of the model. The statistics file "},
      {"ordinal logit",
       "[Choice]\nCHOICE\n\n"
       "[Beta]\nB_X 0 -10 10 0\nTAU_2 1 -10 10 0\n\n"
       "[Utilities]\n1 Low AV1 $NONE\n2 High AV2 B_X * X\n\n"
       "[OrdinalLogit]\n1 $NONE\n2 TAU_2\n\n[Model]\n$OL\n",
       head + "1 1 1 1 1 1 1 1 0 0\n2 1 1 1 1 2 1 1 0 0\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string screen = readScreen(c.model, c.data);
    if (c.expected.empty()) {
      EXPECT_EQ(0u, occurrences(screen, "never chosen")) << screen;
      continue;
    }
    EXPECT_EQ(1u, occurrences(screen, "never chosen")) << screen;
    EXPECT_NE(std::string::npos, screen.find(c.expected))
        << c.expected << "\n---\n" << screen;
  }
}

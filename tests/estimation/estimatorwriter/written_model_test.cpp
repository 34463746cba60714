// The comparison of the model description that a generated estimator
// holds with the one of the model file it is run on: which entries are
// said to differ, how, and how many are shown.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "qelWrittenModel.h"

namespace {

const std::vector<qelString> written = {
    "model type: Multinomial Logit",
    "coefficient ASC_CAR: fixed at 0",
    "coefficient B_COST: estimated, at position 1",
    "utility of alternative 3: Train, availability one: ASC_TRAIN * one + "
    "B_COST * COST_3",
};

struct Case {
  const char* name;
  std::vector<qelString> now;
  unsigned long shown;
  std::string differences;
};

TEST(WrittenModel, SaysTheEntriesThatDifferAsWrittenAndAsTheModelFileHasThem) {
  std::vector<qelString> renamed = written;
  renamed[2] = "coefficient B_PRICE: estimated, at position 1";
  std::vector<qelString> shorter = written;
  shorter[3] = "utility of alternative 3: Train, availability one: ASC_TRAIN "
               "* one";
  std::vector<qelString> reordered = {written[3], written[0], written[2],
                                      written[1]};
  std::vector<qelString> everything = {
      "model type: Nested Logit", "coefficient ASC_CAR: estimated, at "
                                  "position 0",
      "coefficient B_COST: fixed at 0", written[3]};
  const Case cases[] = {
      {"the same entries", written, 3, ""},
      {"the same entries in another order", reordered, 3, ""},
      {"a term removed", shorter, 3,
       "  utility of alternative 3: written \"Train, availability one: "
       "ASC_TRAIN * one + B_COST * COST_3\", the model file has \"Train, "
       "availability one: ASC_TRAIN * one\"\n"},
      {"a coefficient renamed", renamed, 3,
       "  coefficient B_COST: written \"estimated, at position 1\", the "
       "model file has none\n"
       "  coefficient B_PRICE: not in the source, the model file has "
       "\"estimated, at position 1\"\n"},
      {"more differences than shown", everything, 2,
       "  model type: written \"Multinomial Logit\", the model file has "
       "\"Nested Logit\"\n"
       "  coefficient ASC_CAR: written \"fixed at 0\", the model file has "
       "\"estimated, at position 0\"\n"
       "  and 1 more difference\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.differences, qelWrittenModel(written).differencesFrom(
                                 qelWrittenModel(c.now), c.shown));
  }
}

// A source without a description (a hand-written objective) checks
// nothing; its table is written as C++ string literals, quotes and
// backslashes escaped.
TEST(WrittenModel, AnEmptyDescriptionChecksNothingAndTheTableIsCppText) {
  EXPECT_TRUE(qelWrittenModel().isEmpty());
  EXPECT_FALSE(qelWrittenModel(written).isEmpty());
  std::ostringstream out;
  qelWrittenModel({"a: \"b\\c\""}).writeCppTable(out);
  EXPECT_EQ("    \"a: \\\"b\\\\c\\\"\",\n", out.str());
}

}  // namespace

// The comparison of the model description that a generated estimator
// holds with the one of the model file it is run on: which entries are
// said to differ, how, and how many are shown; the numbers of a loaded
// model's formulas as the model file writes them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "qelModelSpec.h"
#include "qelWrittenModel.h"
#include "../../sample/sample_testHelpers.h"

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

// The description of a loaded model whose alternative 3 has the
// generalized utility `utility`.
class WrittenModelOfAFile : public sampletest::ReadSample {
 protected:
  qelWrittenModel describe(const std::string& utility) {
    SetUp();
    const std::string model =
        "[Choice]\nCHOICE\n\n[Beta]\nB_T 0 -10 10 0\n\n[Utilities]\n"
        "1 A ONE B_T * T1\n2 B ONE B_T * T2\n3 C ONE B_T * T3\n\n"
        "[GeneralizedUtilities]\n3 " + utility + "\n\n[Model]\n$MNL\n";
    EXPECT_EQ(nullptr, read(model, "ONE CHOICE T1 T2 T3\n1 1 1 2 61200.009\n"
                                   "1 2 2 1 61200.011\n"));
    const qelWrittenModel written =
        qelWrittenModel::of(*qelModelSpec::the(), err);
    EXPECT_EQ(nullptr, err);
    return written;
  }
};

// Its numbers are the model file's, with the digits that give each back:
// 61200.009, which a comparison reads as the double as written, and
// 61200.011 are one text at six digits (61200) and one float, and the
// factors 1.0000001 and 1.0000002 one text at six digits: the estimator
// sees every such edit and says it in the numbers as written. A number
// written with other digits for the same value is no edit.
TEST_F(WrittenModelOfAFile, TheNumbersOfFormulasAreSaidAsWritten) {
  const struct {
    const char* written;
    const char* now;
    const char* before;  // the texts said to differ; none when empty
    const char* after;
  } cases[] = {
      {"B_T * ( T3 == 61200.009 )", "B_T * ( T3 == 61200.011 )",
       "B_T * ( T3 == 61200.009 )", "B_T * ( T3 == 61200.011 )"},
      {"B_T * ( T3 > 61200.009 )", "B_T * ( T3 > 61200.0090 )", "", ""},
      {"B_T * T3 * 1.0000001", "B_T * T3 * 1.0000002",
       "( B_T * T3 ) * 1.0000001", "( B_T * T3 ) * 1.0000002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    const qelWrittenModel written = describe(c.written);
    const std::string differences = written.differencesFrom(describe(c.now));
    if (*c.before == '\0') {
      EXPECT_EQ("", differences);
      continue;
    }
    EXPECT_EQ("  generalized utility of alternative 3: written \"" +
                  std::string(c.before) + "\", the model file has \"" +
                  c.after + "\"\n",
              differences);
  }
}

}  // namespace

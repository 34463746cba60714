// A value that an expression of the rows computes, as a number, from a
// cell that holds the missing-value code is used as computed and warned
// once the rows are read, once per expression: a named expression that a
// utility reads, the weight, the panel id, the group, the choice, an
// availability and the exclusion, each where its value matters. A cell is
// read as a number wherever it is an operand of arithmetic or of a
// function, a comparison of a computed value included, unless a factor of
// a product above it is 0 on that row. A cell that comparisons and
// logical operators read directly (a dummy, most exclusions), a read that
// a test of the code cancels, an exclusion that leaves the row out, an
// availability that makes its alternative unavailable and a value that a
// cell of the code makes the code (missing, refused where it is read) are
// not warned; a generalized utility's reading has its own warning.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qelCodeAsNumber.h"
#include "sample_testHelpers.h"

using sampletest::ReadSample;
using sampletest::occurrences;

namespace {

// Alternative 2 reads XS, an expression of Z; `expressions` and
// `sections` add to the model.
std::string codeModel(const std::string& expressions,
                      const std::string& sections,
                      const std::string& choice = "CHOICE",
                      const std::string& available = "AV2") {
  return "[Choice]\n" + choice + "\n\n" +
         "[Beta]\nASC1 0 -10 10 0\nB_X 0 -10 10 0\n\n"
         "[Utilities]\n"
         "1 A1 AV1 ASC1 * one + B_X * X\n"
         "2 A2 " + available + " B_X * XS\n"
         "3 A3 AV3 B_X * Y\n\n"
         "[Expressions]\none = 1\n" +
         expressions + "\n" + sections + "\n[Model]\n$MNL\n";
}

class CodeAsNumber : public ReadSample {
 protected:
  // Reads under the code `code` with the screen captured; the screen.
  std::string readScreen(float code, const std::string& model,
                         const std::string& data) {
    delete err;
    err = NULL;
    qelParameters::the()->setgevMissingValue(code);
    testing::internal::CaptureStdout();
    qelError* e = read(model, data);
    const std::string screen = testing::internal::GetCapturedStdout();
    qelParameters::the()->setgevMissingValue(99999.0f);
    EXPECT_EQ(nullptr, e) << e->describe() << "\n" << screen;
    return screen;
  }
};

const std::string header = "ID ROW CHOICE AV1 AV2 AV3 X Y Z W G\n";

// Rows of the code `code` in Z: line 3 (alternative 2 available) and line 4
// (not available).
std::string zRows(const std::string& code) {
  return header + "1 1 1 1 1 1 2 3 4 1 1\n" + "2 2 1 1 1 1 2 3 " + code +
         " 1 1\n" + "3 3 1 1 0 1 2 3 " + code + " 1 1\n" +
         "4 4 1 1 1 1 2 3 4 1 1\n";
}

}  // namespace

// XS = Z / 10 + 0.5 is the cost that alternative 2 reads; under each code
// it is a number where Z holds the code, and only the row where
// alternative 2 is available counts.
TEST_F(CodeAsNumber, ANamedExpressionOfTheCodeIsWarnedWhereAUtilityReadsIt) {
  const struct {
    const char* written;
    float value;
    const char* xs;  // Z / 10 + 0.5 at the code
  } codes[] = {{"99999", 99999.0f, "10000.4"},
               {"-1", -1.0f, "0.4"},
               {"0", 0.0f, "0.5"},
               {"-999.9", -999.9f, "-99.49"}};
  for (const auto& c : codes) {
    SCOPED_TRACE(c.written);
    SetUp();
    const std::string screen =
        readScreen(c.value, codeModel("XS = Z / 10 + 0.5\n", ""),
                   zRows(c.written));
    const std::string code = c.written;
    EXPECT_EQ(1u, occurrences(screen, "missing-value code")) << screen;
    EXPECT_NE(std::string::npos,
              screen.find("The expression XS reads column Z as a number in 1 "
                          "row where it holds the missing-value code " +
                          code + " (sample.dat, line 3). XS is computed there "
                          "from the code as from the number " + code + " (" +
                          c.xs + "): leave such rows out (Z == " + code +
                          " in [Exclude]) or test for the code in the "
                          "expression (Z != " + code + ")"))
        << screen;
    // The value is the one computed.
    qelBoolean found = qelFALSE;
    const unsigned long xs =
        qelModelSpec::the()->getUsedAttributeId("XS", &found);
    ASSERT_TRUE(found);
    std::unique_ptr<qelIterator<qelObservationData*> > it =
        sample->createObsIterator();
    it->first();
    it->next();
    EXPECT_DOUBLE_EQ(std::stod(code) / 10 + 0.5,
                     it->currentItem()->attributes[xs].value);
  }
}

// Under the code 99999 unless said: which expression is warned, in which
// words, and which is not (`expected` empty: no warning of the code at
// all).
TEST_F(CodeAsNumber, EachExpressionOfTheRowsIsWarnedOnceWhereItsValueMatters) {
  const std::string plain = zRows("99999");
  const struct {
    const char* name;
    float code;
    std::string model;
    std::string data;
    std::string expected;
  } cases[] = {
      {"the expression tests the code", 99999.0f,
       codeModel("XS = ( Z != 99999 ) * Z / 10\n", ""), plain, ""},
      {"tested through an expression that is the column", 99999.0f,
       codeModel("ZZ = Z\nXS = ( ZZ != 99999 ) * Z / 10\n", ""), plain, ""},
      {"a value of the code is missing, not warned", 99999.0f,
       codeModel("XS = Z * 1\n", ""), plain, ""},
      {"a row of weight 0", 99999.0f,
       codeModel("XS = Z / 10\n", "[Weight]\nW\n"),
       header + "1 1 1 1 1 1 2 3 4 1 1\n2 2 1 1 1 1 2 3 99999 0 1\n", ""},
      {"the weight", 99999.0f, codeModel("XS = X\n", "[Weight]\nW / 2\n"),
       header + "1 1 1 1 1 1 2 3 4 1 1\n2 2 1 1 1 1 2 3 4 99999 1\n",
       "The weight W / 2 reads column W as a number in 1 row where it holds "
       "the missing-value code 99999 (sample.dat, line 3). The weight is "
       "computed there from the code as from the number 99999 (49999.5): "
       "leave such rows out (W == 99999 in [Exclude]): a weight that tests "
       "for the code keeps it with a weight of 0 and a warning"},
      // A test of the code cancels the weight's read on that row; a read
      // beside it is warned.
      {"the weight tests the code", 99999.0f,
       codeModel("XS = X\n", "[Weight]\n( W != 99999 ) * W / 2 + 0.5\n"),
       header + "1 1 1 1 1 1 2 3 4 1 1\n2 2 1 1 1 1 2 3 4 99999 1\n", ""},
      {"the weight tests the code and reads it beside", 99999.0f,
       codeModel("XS = X\n",
                 "[Weight]\n( W != 99999 ) * W / 2 + W / 99999\n"),
       header + "1 1 1 1 1 1 2 3 4 1 1\n2 2 1 1 1 1 2 3 4 99999 1\n",
       "The weight ( ( ( W != 99999 ) * W ) / 2 ) + ( W / 99999 ) reads "
       "column W as a number in 1 row where it holds the missing-value code "
       "99999 (sample.dat, line 3). The weight is computed there from the "
       "code as from the number 99999 (1)"},
      // ROW 1 to 5 is person 0, ROW 6 person 1, the code person 19999.
      {"the panel id", 99999.0f,
       codeModel("XS = X\nPID = ( ROW - 1 - ( ( ROW - 1 ) % 5 ) ) / 5\n",
                 "[PanelData]\nPID\n"),
       header + "1 1 1 1 1 1 2 3 4 1 1\n2 2 1 1 1 1 2 3 4 1 1\n"
                "3 3 1 1 1 1 2 3 4 1 1\n4 4 1 1 1 1 2 3 4 1 1\n"
                "5 5 1 1 1 1 2 3 4 1 1\n6 6 1 1 1 1 2 3 4 1 1\n"
                "7 99999 1 1 1 1 2 3 4 1 1\n",
       "The panel id PID reads column ROW as a number in 1 row where it holds "
       "the missing-value code 99999 (sample.dat, line 8). The panel id is "
       "computed there from the code as from the number 99999 (19999): "
       "leave such rows out (ROW == 99999 in [Exclude])"},
      {"the group", 99999.0f,
       codeModel("XS = X\n",
                 "[Group]\nG % 5 + 1\n\n[Scale]\n1 1 1 1 1\n2 1 1 1 1\n"
                 "3 1 1 1 1\n4 1 1 1 1\n5 1 1 1 1\n"),
       header + "1 1 1 1 1 1 2 3 4 1 1\n2 2 1 1 1 1 2 3 4 1 99999\n",
       "The group ( G % 5 ) + 1 reads column G as a number in 1 row where it "
       "holds the missing-value code 99999 (sample.dat, line 3). The group "
       "is computed there from the code as from the number 99999 (5)"},
      {"the choice", 99999.0f,
       codeModel("XS = X\n", "", "( CHOICE % 3 ) + 1"),
       header + "1 1 1 1 1 1 2 3 4 1 1\n2 2 99999 1 1 1 2 3 4 1 1\n",
       "The choice ( CHOICE % 3 ) + 1 reads column CHOICE as a number in 1 "
       "row where it holds the missing-value code 99999 (sample.dat, line "
       "3). The choice is computed there from the code as from the number "
       "99999 (1)"},
      // Z * 2 is 0 where Z holds the code 0: the row is kept.
      {"an exclusion that keeps the row", 0.0f,
       codeModel("XS = X\n", "[Exclude]\nZ * 2\n"), zRows("0"),
       "[Exclude] Z * 2 reads column Z as a number in 2 rows where it "
       "holds the missing-value code 0, and keeps them (sample.dat, lines "
       "3 and 4). It takes the code as the number 0: leave such rows "
       "out (Z == 0 in [Exclude])"},
      {"an exclusion that leaves the row out", 99999.0f,
       codeModel("XS = X\n", "[Exclude]\nZ * 2\n"), plain, ""},
      // Comparisons read the cell as a truth, 0 or 1.
      {"an exclusion that compares", -1.0f,
       codeModel("XS = X\n", "[Exclude]\nZ > 100\n"), zRows("-1"), ""},
      {"a dummy", 99999.0f, codeModel("XS = ( Z < 1 ) + ! Z\n", ""), plain,
       ""},
      {"an exclusion of the code and the expression", 99999.0f,
       codeModel("XS = Z / 10\n", "[Exclude]\nZ == 99999\n"), plain, ""},
      {"an availability that makes its alternative available", -1.0f,
       codeModel("XS = X\nAVZ = AV2 * Z * 2\n", "", "CHOICE", "AVZ"),
       zRows("-1"),
       "The availability AVZ of alternative 2 reads column Z as a number in "
       "1 row where it holds the missing-value code -1, and makes the "
       "alternative available there (sample.dat, line 3). It takes "
       "the code as the number -1: leave such rows out (Z == -1 in "
       "[Exclude]) or test for the code in the expression (Z != -1)"},
      {"an availability that makes it unavailable", -1.0f,
       codeModel("XS = X\nAVZ = AV2 * ( Z + 1 )\n", "", "CHOICE", "AVZ"),
       zRows("-1"), ""},
      // A comparison of a value computed from the cell reads it.
      {"an availability that compares a computed value", 99999.0f,
       codeModel("XS = X\nAVZ = AV2 * ( ( Z + 1 ) > 0 )\n", "", "CHOICE",
                 "AVZ"),
       plain,
       "The availability AVZ of alternative 2 reads column Z as a number in "
       "1 row where it holds the missing-value code 99999, and makes the "
       "alternative available there (sample.dat, line 3)"},
      {"the same availability makes it unavailable", -1.0f,
       codeModel("XS = X\nAVZ = AV2 * ( ( Z + 1 ) > 0 )\n", "", "CHOICE",
                 "AVZ"),
       zRows("-1"), ""},
      {"a generalized utility's own warning", 99999.0f,
       "[Choice]\nCHOICE\n\n[Beta]\nB_X 0 -10 10 0\n\n[Utilities]\n"
       "1 A1 AV1 $NONE\n2 A2 AV2 $NONE\n\n[GeneralizedUtilities]\n"
       "1 B_X * X\n2 B_X * XS\n\n[Expressions]\nXS = Z / 10\n\n"
       "[Model]\n$MNL\n",
       plain,
       "Column Z holds the missing-value code 99999 in 1 row where the "
       "generalized utility of alternative 2 reads it through the "
       "expression XS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string screen = readScreen(c.code, c.model, c.data);
    if (c.expected.empty()) {
      EXPECT_EQ(0u, occurrences(screen, "missing-value code")) << screen;
      continue;
    }
    EXPECT_EQ(1u, occurrences(screen, "missing-value code")) << screen;
    EXPECT_NE(std::string::npos, screen.find(c.expected))
        << c.expected << "\n---\n" << screen;
  }
}

// Whether XS, which alternative 2 reads, is warned of Z under each code:
// every read of the cell through arithmetic or a function counts, unless
// a factor of a product above it is 0 on that row; a factor whose 0 is
// computed from the code (Z * Z under the code 0) cancels nothing, and a
// read through a named expression counts where the path to it does.
TEST_F(CodeAsNumber, EveryReadThroughArithmeticIsSaidUnlessAFactorOfZeroCancelsIt) {
  const struct {
    const char* text;
    float value;
  } codes[] = {{"99999", 99999.0f}, {"-1", -1.0f}, {"0", 0.0f},
               {"-999.9", -999.9f}};
  // CODE stands for the code; each XS ends with + 0.5, so that no value of
  // the code 0 is missing.
  const struct {
    const char* expressions;
    bool warned;
  } cases[] = {
      {"XS = ( Z != CODE ) * Z / 10 + 0.5\n", false},
      {"XS = ( Z != CODE ) * Z / 10 + Z / 1000 + 0.5\n", true},
      {"XS = ( Z == CODE ) * 50 + ( Z != CODE ) * Z / 10 + 0.5\n", false},
      {"XS = ( Z > -1000000 ) * Z / 10 + 0.5\n", true},
      {"XS = exp( ( Z != CODE ) * Z / 1000000 ) + ( Z < 1 ) + 0.5\n", false},
      {"XS = ( Z != CODE ) * ( Z / 10 + max( Z , 1 ) ) * X + 0.5\n", false},
      {"XS = ( ( Z != CODE ) * Z + Z ) / 10 + 0.5\n", true},
      {"XS = max( ( Z != CODE ) * Z , 1 ) + sqrt( Z * Z ) + 0.5\n", true},
      {"XS = ( Z == CODE ) + 2 * ( Z != CODE ) * ( 0 * Z + 1 ) + 0.5\n", false},
      {"ZZ = Z / 10\nXS = ( Z != CODE ) * ZZ + 0.5\n", false},
      {"ZZ = Z / 10\nXS = ( Z != CODE ) * ZZ + ZZ * 2 + 0.5\n", true},
      {"ZZ = ( Z != CODE ) * Z\nXS = ZZ * ZZ + ( ZZ > 1 ) + 0.5\n", false},
      {"XS = ( ( Z + 2 ) / 2 > 100 ) + 1 + 0.5\n", true},
      {"XS = Z * Z * ( X > 0 ) / 1000 + 0.5\n", true},
      {"XS = Z * 0 + 0.5\n", false},
  };
  for (const auto& code : codes) {
    SCOPED_TRACE(code.text);
    for (const auto& c : cases) {
      std::string expressions = c.expressions;
      for (std::size_t at = expressions.find("CODE");
           at != std::string::npos; at = expressions.find("CODE")) {
        expressions.replace(at, 4, code.text);
      }
      SCOPED_TRACE(expressions);
      SetUp();
      const std::string screen = readScreen(
          code.value, codeModel(expressions, ""), zRows(code.text));
      EXPECT_EQ(c.warned ? 1u : 0u, occurrences(screen, "missing-value code"))
          << screen;
      if (c.warned) {
        EXPECT_NE(std::string::npos,
                  screen.find("The expression XS reads column Z as a number"))
            << screen;
        EXPECT_NE(std::string::npos,
                  screen.find(" in 1 row where it holds the missing-value code " +
                              std::string(code.text) + " (sample.dat, line 3)"))
            << screen;
      }
    }
  }
}

// A comparison of a value computed from the cell reads the cell as a
// number: the exclusion ( X + Z * 2 ) < 0 keeps the rows of the code 99999
// and drops those of -999.9, and is warned where it keeps them. A cell
// that the comparison reads directly is read as a truth.
TEST_F(CodeAsNumber, AComparisonOfAComputedValueReadsTheCell) {
  const struct {
    float code;
    const char* text;
    const char* exclude;
    bool warned;
  } cases[] = {
      {99999.0f, "99999", "( X + Z * 2 ) < 0", true},
      {-999.9f, "-999.9", "( X + Z * 2 ) < 0", false},
      {-999.9f, "-999.9", "( X + Z * 2 ) > 0", true},
      {-999.9f, "-999.9", "Z < 1", false},
      {-999.9f, "-999.9", "Z != -999.9", false},
      {-999.9f, "-999.9", "( Z != -999.9 ) * ( X + Z * 2 ) < 0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.exclude) + " under " + c.text);
    SetUp();
    const std::string screen =
        readScreen(c.code, codeModel("XS = X\n", std::string("[Exclude]\n") +
                                                     c.exclude + "\n"),
                   zRows(c.text));
    EXPECT_EQ(c.warned ? 1u : 0u, occurrences(screen, "missing-value code"))
        << screen;
    if (c.warned) {
      EXPECT_NE(std::string::npos,
                screen.find("reads column Z as a number in 2 rows where it "
                            "holds the missing-value code " +
                            std::string(c.text) +
                            ", and keeps them (sample.dat, lines 3 and 4)"))
          << screen;
    }
  }
}

// Where the code is a value that a column takes beside its others (every
// cell 0 or 1 with the other of the two held, or the code strictly between
// the least and the greatest of its other cells), leaving its rows out
// would drop every row of that value: the warning says what the code does
// to the column and what to write instead. Where the code lies beyond the
// others' range, or the column holds nothing else, it marks missing cells
// and the warning keeps its advice to leave them out.
TEST_F(CodeAsNumber, ACodeThatIsAValueOfItsColumnIsNotAdvisedOut) {
  // Z holds `values` on lines 2 onwards, alternative 2 available on all.
  const auto zColumn = [](const std::vector<std::string>& values) {
    std::string rows = header;
    for (std::size_t k = 0; k < values.size(); ++k) {
      const std::string id = std::to_string(k + 1);
      rows += id + " " + id + " 1 1 1 1 2 3 " + values[k] + " 1 1\n";
    }
    return rows;
  };
  const std::string dummyAdvice =
      "Write instead a code that no cell of the data holds (gevMissingValue "
      "in [GEV]: the default 99999, or -999.0 where the data mark their "
      "missing cells so), or, where 0 must stay the code of other columns, "
      "keep the expression, which takes each 0 of Z as the number 0";
  const struct {
    const char* name;
    float code;
    std::string expressions;
    std::string sections;
    std::string data;
    std::string expected;  // the words from the value on
    bool leftOut;          // the advice to leave the rows out stays
  } cases[] = {
      {"the other side of a dummy", 0.0f, "XS = 1 - Z\n", "",
       zColumn({"1", "0", "0", "1"}),
       "XS is computed there from the code as from the number 0 (1 in the "
       "first of them): every cell of Z is 0 or 1, and under the code 0 "
       "every 0 of it is missing, so that leaving such rows out would drop "
       "every row where Z is 0. " + dummyAdvice,
       false},
      {"a code within the column's values", 0.0f, "XS = Z / 10 + 1\n", "",
       zColumn({"-2", "0", "3", "1"}),
       "(1): the code lies among the values of Z (from -2 to 3), and under "
       "the code 0 every 0 of it is missing, so that leaving such rows out "
       "would drop every row where Z is 0.",
       false},
      {"the default code within incomes", 99999.0f, "XS = Z / 1000\n", "",
       zColumn({"40000", "99999", "250000"}),
       "(99.999): the code lies among the values of Z (from 40000 to "
       "250000), and under the code 99999 every 99999 of it is missing, so "
       "that leaving such rows out would drop every row where Z is 99999. "
       "Write instead a code that no cell of the data holds (gevMissingValue "
       "in [GEV]: -999.0 where the data mark their missing cells so), or",
       false},
      // The weight's words of a test for the code go with the advice.
      {"a weight of a dummy", 0.0f, "XS = X\n", "[Weight]\n1 + Z\n",
       zColumn({"1", "0", "1"}),
       "The weight is computed there from the code as from the number 0 (1): "
       "every cell of Z is 0 or 1, and under the code 0 every 0 of it is "
       "missing",
       false},
      // A dummy beside a column whose code marks missing cells.
      // Y holds the code 0 on the last row, where Z is 1.
      {"a dummy beside a column whose code marks missing cells", 0.0f,
       "XS = 1 - Z + Y / 10 + 0.5\n", "",
       header + "1 1 1 1 1 1 2 3 1 1 1\n2 2 1 1 1 1 2 3 0 1 1\n" +
           "3 3 1 1 1 1 2 0 1 1 1\n",
       "every cell of Z is 0 or 1, and under the code 0 every 0 of it is "
       "missing, so that leaving such rows out would drop every row where Z "
       "is 0. " + dummyAdvice + "; leave out the rows where Y holds it (Y == "
       "0 in [Exclude]) or test for the code in the expression (Y != 0)",
       false},
      {"a code below the column's values", 0.0f, "XS = Z / 10 + 1\n", "",
       zColumn({"4", "0", "2"}),
       "(1): leave such rows out (Z == 0 in [Exclude]) or test for the code "
       "in the expression (Z != 0)",
       true},
      {"a column of 0 and 2", 0.0f, "XS = Z / 10 + 1\n", "",
       zColumn({"2", "0", "2"}), "(1): leave such rows out (Z == 0 in [Exclude])",
       true},
      {"a column that holds nothing but the code", 0.0f, "XS = 1 - Z\n", "",
       zColumn({"0", "0"}), "(1 in the first of them): leave such rows out", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string screen =
        readScreen(c.code, codeModel(c.expressions, c.sections), c.data);
    EXPECT_EQ(1u, occurrences(screen, "missing-value code")) << screen;
    EXPECT_NE(std::string::npos, screen.find(c.expected))
        << c.expected << "\n---\n" << screen;
    EXPECT_EQ(c.leftOut,
              screen.find("leave such rows out") != std::string::npos)
        << screen;
    EXPECT_EQ(std::string::npos, screen.find("a weight that tests for the code"))
        << screen;
  }
}

// The rule alone, on what the kept rows held besides the code: a dummy
// whose either side is the code, and a code strictly within the others.
TEST(CodeIsValueOf, ADummyOrACodeWithinTheOthers) {
  const auto values = [](double least, double greatest) {
    qelCodeAsNumber::ColumnValues v;
    v.least = least;
    v.greatest = greatest;
    return v;
  };
  const struct {
    const char* name;
    qelCodeAsNumber::ColumnValues values;
    float code;
    bool value;
  } cases[] = {
      {"a dummy's 0", values(1, 1), 0.0f, true},
      {"a dummy's 1", values(0, 0), 1.0f, true},
      {"nothing besides the code", qelCodeAsNumber::ColumnValues(), 0.0f,
       false},
      {"within", values(-2, 3), 0.0f, true},
      {"the least", values(0.5, 3), 0.5f, false},
      {"below", values(2, 4), 0.0f, false},
      {"above", values(0, 10), 99999.0f, false},
      {"a column of 2 only", values(2, 2), 0.0f, false},
      {"1 beside the code 2", values(1, 1), 2.0f, false},
      {"-999.9 within", values(-2000, 5), -999.9f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value, qelCodeAsNumber::codeIsValueOf(c.values, c.code));
  }
}

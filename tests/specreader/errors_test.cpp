#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "qelArithNode.h"
#include "qelError.h"
#include "qelModelSpec.h"
#include "qelOneZhengFosgerau.h"
#include "qelSpecParser.h"
#include "qelStringUtils.h"
#include "readerTestSupport.h"
#include "testSupport.h"

using readertest::expressionShape;
using readertest::parseModel;

namespace {

const char* hint =
    "Please check the syntax. A common mistake is to forget the\n"
    "mandatory blank space terminating each variable name.";

std::string syntaxErrorText(int line, const std::string& token) {
  return "Error: Syntax error in file [model.mod] at line " +
         std::to_string(line) + "\nUnidentified token: <" + token + ">\n" +
         hint;
}

struct BrokenCase {
  const char* what;
  std::string text;
  int line;
  std::string token;
};

TEST(SpecParserErrors, SyntaxErrorsNameFileLineAndToken) {
  const BrokenCase cases[] = {
      {"empty file", "", 1, ""},
      {"only a comment", "/* nothing */\n# here\n", 3, ""},
      {"a comment never closed", "[Model] $MNL\n/* [Beta]\nB 0 -1 1 0\n", 2,
       "/*"},
      {"a name where a section must begin", "Beta 1", 1, "Beta "},
      // The line end that ends a name is no part of its token.
      {"a name ended by its line feed", "Beta\n1", 1, "Beta"},
      {"$NONE in [Beta]", "[Beta] $NONE", 1, "$NONE"},
      {"$NONE in [Utilities]", "[Utilities] $NONE", 1, "$NONE"},
      {"$NONE in [Choice]", "[Choice]\n$NONE", 2, "$NONE"},
      {"[Weight] without body", "[Weight]", 1, ""},
      {"a token after a complete section", "[Choice] CHOICE 3", 1, "3"},
      {"two operands in a row", "[Choice] x -1 ", 1, "-1"},
      {"an integer probability", "[MassAtZero] X 1", 1, "1"},
      {"an obsolete header", "[Model] $MNL\n[Box-Cox]", 2, "[Box-Cox]"},
      {"a missing bracket", "[Choice] ( x + 1\n", 2, ""},
      {"an unbalanced bracket", "[Choice] x )", 1, ")"},
      {"a stray character", "[Beta] A 1 0 2 0\n[Choice] CHOICE\n'", 3, "'"},
      {"a stray byte", "[Choice] x \xEF\xBB\xBF", 1, "\\xEF"},
      // Only the mark before the first line is skipped.
      {"a byte-order mark on the second line", "[Model] $MNL\n\xEF\xBB\xBF",
       2, "\\xEF"},
      {"an unterminated text", "[ModelDescription] \"abc\n", 1, "\""},
      {"a name without its blank at the end", "[Choice] CHOICE", 1, "C"},
      {"a name without its blank before )", "[Choice] ( x)", 1, "x"},
      {"a hyphenated number", "[Choice] (2-3)", 1, "2-3"},
      {"a time", "[Choice] 1:2:3", 1, "1:2:3"},
      {"a function word followed by a blank", "[Choice] max (a ,b )", 1,
       "("},
      {"a second model keyword", "[Model] $MNL\n $NL", 2, "$NL"},
      {"an entry after $NONE", "[Scale] $NONE 1 1 1 1 0", 1, "1"},
      {"an entry after $NONE in [Ratios]", "[Ratios] $NONE A B C", 1, "A "},
      {"a short ratio entry", "[Ratios] A B ", 1, ""},
      {"a name after the SNP terms", "[SNP] B 1 C1 2 C2 D ", 1, "D "},
      {"a number as a utility factor", "[Utilities] 1 A av 2 * X1", 1, "2"},
      {"a real number of draws", "[Draws] 1.5", 1, "1.5"},
      {"[DataFile] with $NONE", "[DataFile] $NONE", 1, "$NONE"},
      {"a discrete distribution without terms",
       "[DiscreteDistributions] B < >", 1, ">"},
      {"a quoted text as [Gnuplot] attribute", "[Gnuplot] \"x\" 0 1", 1,
       "\"x\""},
      {"a regression section without items", "[RegressionModels] Y\n", 2,
       ""},
      {"a [DurationModelGamma] with three names",
       "[DurationModelGamma] A B C ", 1, "C "},
      {"a $LOOP with a real bound",
       "[Expressions] $LOOP { i 1 3.0 1 } x_i = 1", 1, "3.0"},
  };
  for (const BrokenCase& c : cases) {
    EXPECT_EQ(syntaxErrorText(c.line, c.token), parseModel(c.text)) << c.what;
  }
}

// A bracketed word that is no section, an expression in [Utilities] and a
// status written as a real: the syntax error says what to write instead,
// after its usual text.
TEST(SpecParserErrors, SectionNamesAndUtilitiesSayWhatToChange) {
  const std::string utilities =
      "[Utilities] takes a sum of terms \"parameter * attribute\": an "
      "arithmetic operator or a function call belongs in [Expressions], to "
      "define an attribute (X_100 = X / 100), or in [GeneralizedUtilities], "
      "to write the utility as an expression.";
  const std::string status =
      "The status, the last number of the entry, is 0 (estimated) or 1 "
      "(fixed), written without a decimal point.";
  const struct {
    const char* what;
    const char* text;
    int line;
    const char* token;
    std::string hint;  // empty: the usual text alone
  } cases[] = {
      {"a misspelt section", "[Model] $MNL\n[Utilites]\n", 2, "[",
       "[Utilites] is no section of the model file. The nearest section "
       "name is [Utilities]."},
      // Read as a random coefficient of the choice, until its name.
      {"a section in small letters after an expression",
       "[Choice] CHOICE\n[beta]\nB 0 -1 1 0\n", 2, "b",
       "[beta] is no section of the model file. The nearest section name "
       "is [Beta]."},
      {"a word near a plural", "[Model] $MNL\n[ratio]\n", 2, "[",
       "[ratio] is no section of the model file. The nearest section name "
       "is [Ratios]."},
      {"a word far from every section", "[Model] $MNL [Foo]", 1, "[",
       "[Foo] is no section of the model file. The nearest section names "
       "are [Mu], [SNP] and [Beta]."},
      {"a random coefficient without its blanks",
       "[Utilities] 1 A av B [S] * X", 1, "S", ""},
      {"a minus between utility terms", "[Utilities] 1 A av B * X - C * Y ",
       1, "-", utilities},
      {"a division", "[Utilities]\n1 A av B * X / 100\n", 2, "/", utilities},
      {"a function of the parameter", "[Utilities]\n1 A av exp( B ) * X\n",
       2, "exp", utilities},
      {"a function of the attribute", "[Utilities]\n1 A av B * log( X )\n",
       2, "log", utilities},
      {"a parenthesis", "[Utilities]\n1 A av ( B * X )\n", 2, "(",
       utilities},
      {"a division in a regression model",
       "[RegressionModels] Y $ACQ = B * X / 2", 1, "/", ""},
      {"a real status", "[Beta] A 1 0 2 0.0", 1, "0.0", status},
      {"a real status of a scale", "[Scale]\n2 1 0.5 2 1.0\n", 2, "1.0",
       status},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string usual = syntaxErrorText(c.line, c.token);
    EXPECT_EQ(c.hint.empty() ? usual : usual + "\n" + c.hint,
              parseModel(c.text));
  }
}

// A tab inside what was meant as one name splits it in two names, and the
// second one stops the reading: the error names the line on which that
// name stands and shows it as on any line, with the blank or tab that ends
// it but never with a line end, whichever way the lines end.
TEST(SpecParserErrors, NameSplitByATabIsReportedOnItsOwnLine) {
  // Lines 1 to 5, the second ended by a name; the utilities follow from
  // line 6 and end the file. The faulty entry is the first one, so that
  // no entry is stored before the error.
  const std::string head =
      "[Choice]\n"
      "CHOICE\n"
      "[Model]\n"
      "$MNL\n"
      "[Utilities]\n";
  const struct {
    const char* what;
    std::string utilities;
    int line;
    const char* token;
  } cases[] = {
      {"at the end of a line", "1 A av1 B_TIME * T\tT2\n2 B av2 B_COST * C\n",
       6, "T2"},
      {"at the end of a line, after lines ended by names",
       "1 A\nav1\nB_TIME *\nT\tT2\n2 B av2 B_COST * C\n", 9, "T2"},
      {"at the end of the last line", "1 A av1 B_TIME * T\tT2\n", 6, "T2"},
      {"in the middle of a line", "1 A av1 B_TIME * T\tT2 + B_COST * C\n", 6,
       "T2 "},
      {"ended by a tab", "1 A av1 B_TIME * T\tT2\t+ B_COST * C\n", 6,
       "T2\t"},
      // Without its line end the last name has no terminator at all: the
      // reading stops at its first letter.
      {"on the last line without a final line end",
       "1 A av1 B_TIME * T\tT2", 6, "T"},
  };
  for (const char* end : {"\n", "\r\n", "\r"}) {
    const std::string ends =
        end[0] == '\n' ? "LF" : (end[1] == '\n' ? "CR LF" : "CR");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", lines ended by " + ends);
      qelString text = head + c.utilities;
      replaceAll(&text, "\n", end);
      EXPECT_EQ(syntaxErrorText(c.line, c.token), parseModel(text));
    }
  }
}

TEST(SpecParserErrors, IntegerOutOfRangeIsRefused) {
  EXPECT_EQ(
      "Error: Syntax error in file [model.mod] at line 1\n"
      "Unidentified token: <99999999999>\n"
      "The integer lies outside the range of a 32-bit integer.",
      parseModel("[Draws] 99999999999"));
}

TEST(SpecParserErrors, SnpOrderBeyondSixteenBitsIsRefused) {
  for (const char* order : {"65536", "-1", "70000"}) {
    EXPECT_EQ("Error: Syntax error in file [model.mod] at line 1\n"
              "Unidentified token: <" + std::string(order) + ">\n"
              "The order of an SNP term lies between 0 and 65535.",
              parseModel(std::string("[SNP] B 1 C1 ") + order + " C2 "));
  }
}

TEST(SpecParserErrors, NegativeOrdinalLogitIntervalIsRefused) {
  for (const char* entry : {"-1 $NONE", "1 $NONE\n -2 T "}) {
    const std::string text = std::string("[OrdinalLogit] ") + entry;
    const std::string line = (text.find('\n') == std::string::npos) ? "1" : "2";
    EXPECT_EQ("Error: Syntax error in file [model.mod] at line " + line +
                  "\nUnidentified token: <-" + line +
                  ">\nThe number of an interval cannot be negative.",
              parseModel(text));
  }
}

TEST(SpecParserErrors, StoreRefusalCarriesTheStoreTextAndTheLine) {
  // The store refuses a second alternative with the same user id; the
  // parse goes on with the next entries.
  std::string error = parseModel(
      "[Utilities]\n1 A av $NONE\n1 B av $NONE\n[Beta] AFTER 0 -1 1 0\n");
  EXPECT_EQ(0u, error.find("Error: Entry refused in file [model.mod] at "
                           "line 3\n"))
      << error;
  qelBoolean found = qelFALSE;
  qelModelSpec::the()->getBeta("AFTER", &found);
  EXPECT_TRUE(found);
}

TEST(SpecParserErrors, RefusedDiscreteDistributionNamesItsClosingLine) {
  std::string error = parseModel(
      "[Beta] B1 1 0 2 0\n[DiscreteDistributions] B < B1 (P1 )\n >\n"
      "[Beta] AFTER 0 -1 1 0\n");
  EXPECT_EQ(0u, error.find("Error: Entry refused in file [model.mod] at "
                           "line 2\nError: Parameter P1 used in the "
                           "definition of B has not been defined"))
      << error;
  qelBoolean found = qelFALSE;
  qelModelSpec::the()->getBeta("AFTER", &found);
  EXPECT_TRUE(found);
}

TEST(SpecParserErrors, ObsoleteConstantProduct) {
  EXPECT_EQ(
      "Error: Syntax error on line 2\nSection [ConstantProduct] is obsolete. "
      "Add the following line in section [NonLinearEqualityConstraints] "
      "instead: B1*B2-2.5",
      parseModel("[ConstantProduct] A B 1\n B1 B2 2.5\n[Model] $MNL\n"));
  EXPECT_TRUE(qelModelSpec::the()->isMNL());
  EXPECT_NE(std::string::npos,
            parseModel("[ConstantProduct] A B 0.1").find("A*B-0.1"));
  // A later syntax error replaces it.
  EXPECT_EQ(syntaxErrorText(1, "x "),
            parseModel("[ConstantProduct] A B 3 [Choice] 1 x "));
}

TEST(SpecParserErrors, LoopThatNeverEndsIsRefused) {
  const char* heads[] = {"{ i 1 3 0 }", "{ i 1 3 -1 }"};
  for (const char* head : heads) {
    std::string error =
        parseModel(std::string("[Expressions]\n$LOOP ") + head +
                   " x_i = 1\nOK = 2\n");
    EXPECT_NE(std::string::npos, error.find("never reaches its end")) << head;
    EXPECT_EQ(0u, error.find("Error: Entry refused in file [model.mod] at "
                             "line 2"))
        << error;
    EXPECT_EQ("?", expressionShape("x_1"));
  }
  // The parse went on after the refused loop.
  EXPECT_NE("?", expressionShape("OK"));
}

TEST(SpecParserErrors, LoopsThatWouldFillTheMemoryAreRefused) {
  // 999999 copies of a sum of 40 terms, one chain node over 40 leaves:
  // far beyond what the loops of one file may create. The entry is refused
  // and the parse goes on.
  std::string sum = "x";
  for (int k = 0; k < 39; ++k) sum += " + x";
  std::string error = parseModel("[Expressions]\n$LOOP { i 1 999999 1 } e_i = " +
                                 sum + " \nOK = 2\n");
  EXPECT_EQ(0u, error.find("Error: Entry refused in file [model.mod] at "
                           "line 2\nThe $LOOP of e_i would create 999999 "
                           "copies of an expression of 41 nodes"))
      << error;
  EXPECT_EQ("?", expressionShape("e_1"));
  EXPECT_NE("?", expressionShape("OK"));
}

TEST(SpecParserErrors, LoopsShareOneBudgetOfNodes) {
  // The loops of one file may create 2,000,000 expression nodes in all,
  // copies times the nodes of the template. A sum of 999 terms is one chain
  // node over its leaves, 1,000 nodes, so that few copies reach the budget.
  // Each loop alone is within it: the first two take 1,400,000 nodes, the
  // third passes the budget by one copy and is refused, the fourth fills it
  // exactly, and then a loop of one node no longer fits.
  std::string sum = "x";
  for (int k = 0; k < 998; ++k) sum += " + x";
  const std::string loops = "[Expressions]\n"
                            "$LOOP { i 1 700 1 } a_i = " + sum + " \n"
                            "$LOOP { i 1 1400 2 } b_i = " + sum + " \n"
                            "$LOOP { i 1 601 1 } c_i = " + sum + " \n"
                            "$LOOP { i 1 600 1 } d_i = " + sum + " \n"
                            "$LOOP { i 1 1 1 } e_i = x \n";
  ScreenConnection connection;
  const std::string error = parseModel(loops);
  const std::string budget =
      ": the loops of a file may create at most 2000000 nodes in all";
  EXPECT_EQ(1, connection.screen.count(
                   "at line 4\nThe $LOOP of c_i would create 601 copies of "
                   "an expression of 1000 nodes" + budget));
  // The last refusal is the error of the parse.
  EXPECT_EQ("Error: Entry refused in file [model.mod] at line 6\nThe $LOOP "
            "of e_i would create 1 copies of an expression of 1 nodes" +
                budget,
            error);
  auto terms = [](const char* name) -> unsigned long {
    qelError* err = NULL;
    const qelArithNode* tree = qelModelSpec::the()->getVariableExpr(name, err);
    if (err != NULL) {
      delete err;
      return 0;
    }
    return tree == NULL ? 0 : tree->getNbrOperands();
  };
  EXPECT_EQ(999u, terms("a_700"));
  EXPECT_EQ(999u, terms("b_1399"));
  EXPECT_EQ(0u, terms("c_1"));
  EXPECT_EQ(999u, terms("d_600"));
  EXPECT_EQ("?", expressionShape("e_1"));
}

TEST(SpecParserErrors, NamedExpressionsInARingAreRefused) {
  EXPECT_EQ(
      "Error: Error in file [model.mod]\nThe named expressions refer to each "
      "other in a ring: X -> Y -> X",
      parseModel("[Expressions] X = Y + 1 Y = X * 2 "));
  EXPECT_NE(std::string::npos,
            parseModel("[Expressions] T = T / 100 ").find("ring: T -> T"));
  EXPECT_NE(std::string::npos,
            parseModel("[Expressions] $LOOP { i 1 2 1 } L_i = M_i "
                       "M_2 = L_2 ")
                .find("ring: L_2 -> M_2 -> L_2"));
  // A name redefined later: the earlier link stays, no ring is formed.
  EXPECT_EQ("", parseModel("[Expressions] P = 1 Q = P + 1 P = Q * 2 "));
}

TEST(SpecParserErrors, LongChainsOfNamedExpressionsAreWalkedWithoutRecursion) {
  // Each expression refers to the next one, defined after it: the search
  // for rings and the depth of the evaluation follow the whole chain. The
  // chain is too deep to be evaluated: a0 is refused at its line.
  const int length = 100000;
  std::string chain = "[Expressions]\n";
  for (int k = 0; k < length; ++k) {
    chain += "a" + std::to_string(k) + " = a" + std::to_string(k + 1) + " + 1\n";
  }
  EXPECT_EQ("Error: Entry refused in file [model.mod] at line 2\nThe "
            "expression a0 is too deep with the named expressions it uses: "
            "200001 levels, more than 1000.",
            parseModel(chain + "a" + std::to_string(length) + " = x \n"));
  qelModelSpec::the(qelTRUE);
  std::string error =
      parseModel(chain + "a" + std::to_string(length) + " = a1 * 2 \n");
  const std::string tail = " -> a" + std::to_string(length) + " -> a1";
  EXPECT_EQ(0u, error.find("Error: Error in file [model.mod]\nThe named "
                           "expressions refer to each other in a ring: "
                           "a1 -> a2 -> a3 -> "))
      << error.substr(0, 200);
  EXPECT_EQ(error.size() - tail.size(), error.rfind(tail));
}

// The depth of an evaluation through named expressions: e_k = e_{k+1} + 1
// puts the link to e_{k+1} at level 2, so a chain of n links ending on a
// constant is 2 n + 1 levels deep. 499 links (999 levels) pass, 500 (1001)
// are refused at the line of the expression at the top of the chain, also
// when the chain is written bottom up or reached through a wider tree.
TEST(SpecParserErrors, ChainsOfNamedExpressionsAreBoundedInDepth) {
  auto chain = [](int links, bool bottomUp) {
    std::vector<std::string> lines;
    for (int k = 0; k < links; ++k) {
      lines.push_back("e" + std::to_string(k) + " = e" +
                      std::to_string(k + 1) + " + 1\n");
    }
    lines.push_back("e" + std::to_string(links) + " = 1\n");
    if (bottomUp) std::reverse(lines.begin(), lines.end());
    std::string text = "[Expressions]\n";
    for (const std::string& l : lines) text += l;
    return text;
  };
  EXPECT_EQ("", parseModel(chain(499, false)));
  qelModelSpec::the(qelTRUE);
  EXPECT_EQ("", parseModel(chain(499, true)));
  qelModelSpec::the(qelTRUE);
  EXPECT_EQ("Error: Entry refused in file [model.mod] at line 2\nThe "
            "expression e0 is too deep with the named expressions it uses: "
            "1001 levels, more than 1000.",
            parseModel(chain(500, false)));
  qelModelSpec::the(qelTRUE);
  EXPECT_EQ("Error: Entry refused in file [model.mod] at line 502\nThe "
            "expression e0 is too deep with the named expressions it uses: "
            "1001 levels, more than 1000.",
            parseModel(chain(500, true)));
  // One more level on top of the chain of 499 links, deep inside a tree
  // that also holds shallow leaves: top = 1 + (2 * e0) is 1 + 3 levels
  // above e0's root.
  qelModelSpec::the(qelTRUE);
  EXPECT_EQ("Error: Entry refused in file [model.mod] at line 502\nThe "
            "expression top is too deep with the named expressions it uses: "
            "1002 levels, more than 1000.",
            parseModel(chain(499, false) + "top = 1 + ( 2 * e0 )\n"));
}

// Written bottom up, each expression of a long chain is linked to the one
// before it as soon as it is read; the chain then reaches the depth check
// and is refused there, at the line of its top.
TEST(SpecParserErrors, LongChainWrittenBottomUpReachesTheDepthCheck) {
  const int links = 20000;
  std::string text = "[Expressions]\ne" + std::to_string(links) + " = 1\n";
  for (int k = links - 1; k >= 0; --k) {
    text += "e" + std::to_string(k) + " = e" + std::to_string(k + 1) + " + 1\n";
  }
  EXPECT_EQ("Error: Entry refused in file [model.mod] at line " +
                std::to_string(links + 2) +
                "\nThe expression e0 is too deep with the named expressions "
                "it uses: " +
                std::to_string(2 * links + 1) + " levels, more than 1000.",
            parseModel(text));
}

// Entries that read well but make no sense are refused with their line,
// wherever the sections they name stand in the file: a probability of a
// mass at zero outside [0, 1], one given twice or for no random
// coefficient; SNP terms of no random coefficient; a ratio of a parameter
// that [Beta] does not declare; a generalized utility or a derivative of an
// alternative that [Utilities] does not declare, a derivative with respect
// to no parameter; a [Beta] name, an alternative's name, a generalized
// utility or a derivative given twice.
TEST(SpecParserErrors, EntriesThatNameNothingOrHaveNoSenseAreRefused) {
  // Lines 1 to 7; the sections added after it begin on line 8.
  const std::string head =
      "[Beta]\nB_TIME 0 -10 10 0\nB_COST 0 -10 10 0\nS 1 0 2 0\n"
      "[Utilities]\n1 Car one B_TIME [ S ] * TIME_1\n"
      "2 Bus one B_COST [ S ] * COST_2\n";
  const std::string naming =
      " (a random coefficient is named by its location and its spread "
      "joined by \"_\", B_TIME_B_TIME_S for B_TIME [ B_TIME_S ]; the random "
      "coefficients of the model file are B_COST_S, B_TIME_S)";
  const std::string gu = "[GeneralizedUtilities]\n1 B_TIME * TIME_1\n";
  const struct {
    const char* what;
    std::string text;
    std::string error;  // empty: accepted
  } cases[] = {
      {"probabilities at the ends",
       head + "[MassAtZero]\nB_TIME_S 0.0\nB_COST_S 1.0\n", ""},
      {"mass at zero before the utilities",
       "[MassAtZero]\nB_TIME_S 0.5\n" + head, ""},
      {"probability above 1",
       head + "[MassAtZero]\nB_TIME_S 0.5\nB_COST_S 1.5\n",
       "Error: Entry refused in file [model.mod] at line 10\nThe probability "
       "of a mass at zero of B_COST_S is 1.5: it must lie between 0 and 1"},
      // Single precision makes it 1.00000012, printed as 1: shown as
      // written.
      {"probability just above 1", head + "[MassAtZero]\nB_TIME_S 1.0000001\n",
       "Error: Entry refused in file [model.mod] at line 9\nThe probability "
       "of a mass at zero of B_TIME_S is 1.0000001: it must lie between 0 "
       "and 1"},
      {"negative probability", head + "[MassAtZero]\nB_TIME_S -0.1\n",
       "Error: Entry refused in file [model.mod] at line 9\nThe probability "
       "of a mass at zero of B_TIME_S is -0.1: it must lie between 0 and 1"},
      {"mass at zero given twice",
       head + "[MassAtZero]\nB_TIME_S 0.5\nB_TIME_S 0.25\n",
       "Error: Entry refused in file [model.mod] at line 10\nThe mass at zero "
       "of B_TIME_S is given twice, 0.5 and 0.25: give one probability per "
       "random coefficient"},
      {"mass at zero of a coefficient that is not random",
       head + "[MassAtZero]\nB_TIME_S 0.5\nB_TIME 0.5\n",
       "Error: Entry refused in file [model.mod] at line 10\nThe mass at zero "
       "of B_TIME names no random coefficient" + naming},
      {"SNP terms of a random coefficient", head + "[SNP]\nB_TIME_S\n1 S\n",
       ""},
      {"SNP terms of a coefficient that is not random",
       head + "[SNP]\nB_TIME\n1 S\n",
       "Error: Entry refused in file [model.mod] at line 9\nThe SNP terms "
       "transform the distribution of B_TIME, which is no random "
       "coefficient" + naming},
      {"ratio of two betas", head + "[Ratios]\nB_TIME B_COST vot\n", ""},
      {"ratio before [Beta]",
       "[Ratios]\nB_TIME B_COST vot\n" + head, ""},
      {"ratio of an unknown parameter",
       head + "[Ratios]\nB_TIME B_COST vot\nB_TIME NOBETA vot2\n",
       "Error: Entry refused in file [model.mod] at line 10\nThe ratio vot2 "
       "names the parameter NOBETA, which [Beta] does not declare"},
      {"generalized utility of an alternative",
       head + "[GeneralizedUtilities]\n2 B_TIME * TIME_1\n", ""},
      {"generalized utility before [Utilities]",
       "[GeneralizedUtilities]\n1 B_TIME * TIME_1\n" + head, ""},
      {"generalized utility of no alternative",
       head + gu + "99 B_TIME * TIME_1\n",
       "Error: Entry refused in file [model.mod] at line 10\nThe generalized "
       "utility of alternative 99 names no alternative of [Utilities]"},
      {"generalized utility given twice", head + gu + "1 B_COST * TIME_1\n",
       "Error: Entry refused in file [model.mod] at line 10\nThe generalized "
       "utility of alternative 1 is given twice: give one utility per "
       "alternative"},
      {"derivative", head + gu + "[Derivatives]\n1 B_TIME TIME_1\n", ""},
      {"derivative before the utilities",
       "[Derivatives]\n1 B_TIME TIME_1\n" + gu + head, ""},
      {"derivative of no alternative",
       head + gu + "[Derivatives]\n7 B_TIME TIME_1\n",
       "Error: Entry refused in file [model.mod] at line 11\nThe derivative "
       "of the utility of alternative 7 with respect to B_TIME names no "
       "alternative of [Utilities]"},
      {"derivative given twice",
       head + gu + "[Derivatives]\n1 B_TIME TIME_1\n1 B_TIME 2 * TIME_1\n",
       "Error: Entry refused in file [model.mod] at line 12\nThe derivative "
       "of the utility of alternative 1 with respect to B_TIME is given "
       "twice, first in file [model.mod] at line 11: give one derivative per "
       "alternative and parameter"},
      {"derivative with respect to no parameter",
       head + gu + "[Derivatives]\n1 B_TIME TIME_1\n1 B_TIMX TIME_1\n",
       "Error: Entry refused in file [model.mod] at line 12\nThe derivative "
       "of the utility of alternative 1 with respect to B_TIMX: B_TIMX is no "
       "parameter of the model file"},
      {"[Beta] name given twice", head + "[Beta]\nB_COST 1 0 2 0\n",
       "Error: Entry refused in file [model.mod] at line 9\nParameter B_COST "
       "is declared twice in [Beta]: each parameter needs a name of its own"},
      {"alternative named twice",
       head + "[Utilities]\n3 Car one B_TIME * TIME_1\n",
       "Error: Entry refused in file [model.mod] at line 9\nAlternative Car "
       "is declared twice, with id 1 and with id 3: each alternative needs a "
       "name of its own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qelModelSpec::the(qelTRUE);
    EXPECT_EQ(c.error, parseModel(c.text));
  }
}

TEST(SpecParserErrors, MalformedLinearConstraints) {
  EXPECT_EQ(syntaxErrorText(1, "*"),
            parseModel("[LinearConstraints] x * 2 <= 1 "));
  EXPECT_EQ(syntaxErrorText(1, "<"),
            parseModel("[LinearConstraints] x < 1 "));
  EXPECT_EQ(syntaxErrorText(1, "-2"),
            parseModel("[LinearConstraints] x -2 * y = 0 "));
  EXPECT_EQ("", parseModel("[LinearConstraints]\nB1 + 2 * B2 <= 1 - B3 = 0\n"
                           "- (A ,B ) >= 0.1 x - -2 * y = 0\n"));
}

// The numbers of the model file pass through single precision: a
// coefficient written non-zero that comes out as 0 or as an infinity is
// refused at its line, and so is a right-hand side that is not finite;
// 1e-30 and 1e30 are numbers of single precision, a subnormal number keeps
// its rounded value (as a coefficient or a right-hand side), and a
// coefficient written 0 gives its term.
TEST(SpecParserErrors, ConstraintNumbersThatSinglePrecisionLosesAreRefused) {
  // The constraint stands on line 5.
  const std::string head =
      "[Beta]\nA 0 -1 1 0\nB 0 -1 1 0\n[LinearConstraints]\n";
  const std::string range = ", in which the model file's numbers are kept: "
                            "multiply the constraint by a number that brings "
                            "its coefficients between 1e-37 and 1e37 in "
                            "magnitude";
  const struct {
    const char* constraint;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"1e-30 * A + 1e-30 * B = 1e-30", ""},
      {"1e30 * A - 1e30 * B <= 1e30", ""},
      {"A + 1e-300 * B = 1",
       "The coefficient 1e-300 of B in this linear constraint becomes 0 in "
       "single precision" + range},
      {"- 1e300 * A = 1",
       "The coefficient 1e300 of A in this linear constraint lies beyond the "
       "range of single precision (3.4e38)" + range},
      {"A + 1e-40 * B = 0", ""},
      {"A - 1e-45 * B <= 1e-45", ""},
      {"A + B = 1e-50", ""},
      {"A + 1e-46 * B = 0",
       "The coefficient 1e-46 of B in this linear constraint becomes 0 in "
       "single precision" + range},
      {"0 * A + B = 1", ""},
      {"A + 0.0e5 * B = 1", ""},
      {"A + 1e-400 * B = 1",
       "The coefficient 1e-400 of B in this linear constraint becomes 0 in "
       "single precision" + range},
      {"A + B = 1e39",
       "The right-hand side 1e39 of this linear constraint lies beyond the "
       "range of single precision (3.4e38)" + range},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.constraint);
    qelModelSpec::the(qelTRUE);
    const std::string error = parseModel(head + c.constraint + "\n");
    EXPECT_EQ(c.refusal.empty() ? ""
                                : "Error: Entry refused in file [model.mod] "
                                  "at line 5\n" + c.refusal,
              error);
  }
}

// The numbers of a nonlinear constraint alike: 1e-300 would make the
// constraint 0 = 0, 1e300 an infinity that breaks the run; a subnormal
// number keeps its rounded value.
TEST(SpecParserErrors, NonLinearConstraintNumbersThatSinglePrecisionLoses) {
  // The constraint stands on line 5.
  const std::string head = "[Beta]\nA 0 -1 1 0\nB 0 -1 1 0\n";
  const std::string kept =
      ", in which the model file's numbers are kept: write the constraint "
      "with numbers between 1e-37 and 1e37 in magnitude (multiplied by a "
      "number, a constraint stays the same)";
  const struct {
    const char* section;
    const char* constraint;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"[NonLinearEqualityConstraints]", "1e20 * ( A - B )", ""},
      {"[NonLinearEqualityConstraints]", "0 * A + B - 0.0", ""},
      {"[NonLinearEqualityConstraints]", "1e-300 * ( A - B )",
       "The number 1e-300 in this nonlinear constraint becomes 0 in single "
       "precision" + kept},
      {"[NonLinearEqualityConstraints]", "A * B - 1e300",
       "The number 1e300 in this nonlinear constraint lies beyond the range "
       "of single precision (3.4e38)" + kept},
      {"[NonLinearEqualityConstraints]",
       "A - 1000000000000000000000000000000000000000 * B",
       "The number 1000000000000000000000000000000000000000 in this "
       "nonlinear constraint lies beyond the range of single precision "
       "(3.4e38)" + kept},
      {"[NonLinearInequalityConstraints]", "A - exp( 1e-40 * B )", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.constraint);
    qelModelSpec::the(qelTRUE);
    const std::string error =
        parseModel(head + c.section + "\n" + c.constraint + "\n");
    EXPECT_EQ(c.refusal.empty() ? ""
                                : "Error: Entry refused in file [model.mod] "
                                  "at line 5\n" + c.refusal,
              error);
  }
}

// Every other number of the model file is rounded to the nearest single
// precision value. Refused at its own line, naming the number, its section
// and what single precision made of it, is only a number that the model
// computes with and that single precision loses entirely: a finite number
// that becomes an infinity, or one written non-zero that becomes 0, in an
// expression or a starting or fixed value. The parse ends there, so that no
// later message replaces it. A subnormal number keeps its rounded value
// wherever it stands, and a bound beyond the range is an infinity, that is
// no bound. A number that a comparison reads is no number of single
// precision: the double as written, never refused for what single
// precision would make of it.
TEST(SpecParserErrors, NumbersOfTheModelFileAsSinglePrecisionKeepsThem) {
  const std::string beyond =
      " lies beyond the range of single precision (3.4e38)";
  const std::string zero = " becomes 0 in single precision";
  const std::string kept =
      ", in which the model file's numbers are kept: single precision holds "
      "numbers up to about 3.4e38 in magnitude and down to about 1.4e-45 "
      "(with fewer digits below 1.2e-38), and 0. Write a number within that "
      "range";
  // In an expression, two numbers within the range whose product it is.
  const std::string product = ", or a product of such numbers: ";
  const std::string big = product + "( 1e19 * 1e20 ) for ";
  const std::string forty = "1" + std::string(39, '0');
  const struct {
    std::string text;  // the number stands on line `line`
    int line;
    std::string number;
    std::string section;
    std::string problem;
    std::string advice;  // what follows the range in an expression
  } refused[] = {
      {"[Expressions]\nX = TRAIN_CO / 1e39\n", 2, "1e39", "[Expressions]",
       beyond, big + "1e39"},
      {"[Expressions]\nX = TRAIN_CO / 1e-46\n", 2, "1e-46", "[Expressions]",
       zero, product + "( 1e-23 * 1e-23 ) for 1e-46"},
      {"[Expressions]\nX = Y - " + forty + "\n", 2, forty, "[Expressions]",
       beyond, big + forty},
      // Beyond double precision no product of single numbers gives it.
      {"[Expressions]\nX = Y * 1e400\n", 2, "1e400", "[Expressions]", beyond,
       ""},
      {"[Expressions]\n$LOOP { i 1 2 1 } X_i = Y * -1e39\n", 2, "-1e39",
       "[Expressions]", beyond, product + "( 1e19 * -1e20 ) for -1e39"},
      {"[GeneralizedUtilities]\n1 A * X\n  / 1e39\n", 3, "1e39",
       "[GeneralizedUtilities]", beyond, big + "1e39"},
      {"[Derivatives]\n1 A X * 1e-50\n", 2, "1e-50", "[Derivatives]", zero,
       product + "( 1e-25 * 1e-25 ) for 1e-50"},
      {"[Exclude]\nX * 1e39 > 1\n", 2, "1e39", "[Exclude]", beyond,
       big + "1e39"},
      {"[ZhengFosgerau]\n$E{X * 1e39 } 1 0 1 \"e\"\n", 2, "1e39",
       "[ZhengFosgerau]", beyond, big + "1e39"},
      {"[Beta]\nA 1e39 -1 1 0\n", 2, "1e39", "[Beta]", beyond, ""},
      {"[Beta]\nA -1e-50 -1 1 1\n", 2, "-1e-50", "[Beta]", zero, ""},
      {"[Mu]\n1e-50 0 1 1\n", 2, "1e-50", "[Mu]", zero, ""},
      {"[Scale]\n1 1e39 0 1 0\n", 2, "1e39", "[Scale]", beyond, ""},
      {"[NLNests]\nN 1e-50 1 10 0 1 2\n", 2, "1e-50", "[NLNests]", zero, ""},
      {"[CNLAlpha]\nN C 1e39 0 1 0\n", 2, "1e39", "[CNLAlpha]", beyond, ""},
      {"[ParameterCovariances]\nA B 1e-50 -1 1 0\n", 2, "1e-50",
       "[ParameterCovariances]", zero, ""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    qelModelSpec::the(qelTRUE);
    EXPECT_EQ("Error: Entry refused in file [model.mod] at line " +
                  std::to_string(c.line) + "\nThe number " + c.number +
                  " in " + c.section + c.problem + kept + c.advice,
              parseModel(c.text));
  }

  // Accepted, with the value that single precision rounds the number to:
  // `value` reads it from the store.
  qelError* err = NULL;
  auto beta = [](const char* name) {
    qelBoolean found = qelFALSE;
    const qelBetaLikeParameter p = qelModelSpec::the()->getBeta(name, &found);
    EXPECT_TRUE(found) << name;
    return p;
  };
  auto expression = [&err](const char* name) {
    return qelModelSpec::the()->getVariableExpr(name, err)->getValue(err);
  };
  auto test = [](unsigned k) {
    return (*qelModelSpec::the()->getZhengFosgerauVariables())[k];
  };
  // The number that [Exclude] compares with, on the right.
  auto compared = [&err] {
    return qelModelSpec::the()->getExcludeExpr(err)->getRightChild()->getValue(
        err);
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<float>::denorm_min();
  const double sub40 = static_cast<float>(1e-40);
  const struct {
    std::string text;
    std::function<double()> value;
    double expected;
  } accepted[] = {
      // Numbers an expression computes with: a subnormal one is a number.
      {"[Expressions]\nX = 1e-40\n", [&] { return expression("X"); }, sub40},
      {"[Expressions]\nX = 1 + 1e-40\n", [&] { return expression("X"); },
       1.0},
      {"[Expressions]\nX = -1e-45\n", [&] { return expression("X"); }, -tiny},
      {"[Expressions]\nX = 3.4e38 * 1.2e-38 - 0.0e-50 + 0 * 1e-0\n",
       [&] { return expression("X"); },
       static_cast<double>(3.4e38f) * static_cast<double>(1.2e-38f)},
      // A number that a comparison reads is the double as written.
      {"[Exclude]\nX > 1e39\n", compared, 1e39},
      {"[Exclude]\nX > 1e-50\n", compared, 1e-50},
      // Starting and fixed values.
      {"[Beta]\nA 1e-38 -1 1 0\n", [&] { return beta("A").estimated; },
       static_cast<float>(1e-38)},
      {"[Beta]\nA 1e-40 -1 1 0\n", [&] { return beta("A").estimated; },
       sub40},
      {"[Beta]\nA -1e-45 -1 1 1\n", [&] { return beta("A").estimated; },
       -tiny},
      // Bounds: beyond the range, no bound; a subnormal one, or one that
      // becomes 0, is the bound single precision holds.
      {"[Beta]\nA 0 -1e40 1 0\n", [&] { return beta("A").lowerBound; }, -inf},
      {"[Beta]\nA 0 -1 1e40 0\n", [&] { return beta("A").upperBound; }, inf},
      {"[Beta]\nA 0 -1 1e-40 0\n", [&] { return beta("A").upperBound; },
       sub40},
      {"[Beta]\nA 0 -1e-50 1 0\n", [&] { return beta("A").lowerBound; }, 0.0},
      {"[Mu]\n1 1e-40 1e39 0\n",
       [&] { return qelModelSpec::the()->getMu(err).upperBound; }, inf},
      {"[Scale]\n1 1 0 1e39 0\n",
       [&] { return qelModelSpec::the()->getScale(1, err).upperBound; }, inf},
      {"[NLNests]\nN 1 1 1e39 0 1 2\n",
       [&] {
         qelBoolean found = qelFALSE;
         return qelModelSpec::the()->getNlNest("N", &found).upperBound;
       },
       inf},
      {"[CNLAlpha]\nN C 0.5 0 1e39 0\n", [] { return 0.0; }, 0.0},
      {"[ParameterCovariances]\nA B 0 -1e39 1 0\n", [] { return 0.0; }, 0.0},
      // A probability of a mass at zero, bandwidths, trimming bounds and a
      // plot's range are no values the model computes with.
      {"[Beta]\nB 0 -1 1 0\nB_S 1 -1 1 0\n[Utilities]\n1 A ONE B [ B_S ] * X\n"
       "[MassAtZero]\nB_B_S 1e-40\n",
       [] { return 0.0; }, 0.0},
      {"[ZhengFosgerau]\n$E{X } 1e-40 0 1 \"t\"\n",
       [&] { return test(0).bandwidth; }, sub40},
      {"[ZhengFosgerau]\n$E{X } 1 -1e40 1e39 \"t\"\n",
       [&] { return test(0).getLowerBound(); }, -inf},
      {"[Gnuplot]\nX\n0 1e39\n", [] { return 0.0; }, 0.0},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.text);
    qelModelSpec::the(qelTRUE);
    EXPECT_EQ("", parseModel(c.text));
    EXPECT_EQ(c.expected, c.value());
    EXPECT_EQ(nullptr, err) << err->describe();
    delete err;
    err = NULL;
  }
}

// A number that a comparison reads as written, directly or through a name
// of [Expressions] defined before or after the comparison, is refused at
// its own line where double precision loses it: beyond its range an
// infinity, too small for it 0. A number of a name that no comparison
// reads as written is refused for what single precision does to it, once
// the whole file has shown that none does.
TEST(SpecParserErrors, ComparedNumbersThatDoublePrecisionLosesAreRefused) {
  const std::string beyond =
      " lies beyond the range of double precision (1.8e308)";
  const std::string zero = " becomes 0 in double precision";
  const std::string range =
      ", in which a comparison reads the number as written: double "
      "precision holds numbers up to about 1.8e308 in magnitude and down to "
      "about 4.9e-324 (with fewer digits below 2.2e-308), and 0. Write a "
      "number within that range";
  const std::string single =
      " lies beyond the range of single precision (3.4e38), in which the "
      "model file's numbers are kept: single precision holds numbers up to "
      "about 3.4e38 in magnitude and down to about 1.4e-45 (with fewer "
      "digits below 1.2e-38), and 0. Write a number within that range, or a "
      "product of such numbers: ( 1e19 * 1e20 ) for 1e39";
  const struct {
    std::string text;
    int line;  // of the number
    std::string refusal;
  } cases[] = {
      {"[Exclude]\nX > 1e400\n", 2, "The number 1e400 in [Exclude]" + beyond},
      {"[Exclude]\nX\n  == -1e400\n", 3,
       "The number -1e400 in [Exclude]" + beyond},
      {"[Exclude]\nX < 1e-400\n", 2, "The number 1e-400 in [Exclude]" + zero},
      {"[GeneralizedUtilities]\n1 A * ( X == 0.6 / 1e400 )\n", 2,
       "The number 1e400 in [GeneralizedUtilities]" + beyond},
      {"[Expressions]\nB = 1e400\n[Exclude]\nX == B\n", 2,
       "The number 1e400 in [Expressions]" + beyond},
      {"[Exclude]\nX > B\n[Expressions]\nB = -1e400\n", 4,
       "The number -1e400 in [Expressions]" + beyond},
      {"[Weight]\n( X > B )\n[Expressions]\nC = 1e-400\nB = C * 2\n", 4,
       "The number 1e-400 in [Expressions]" + zero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    qelModelSpec::the(qelTRUE);
    EXPECT_EQ("Error: Entry refused in file [model.mod] at line " +
                  std::to_string(c.line) + "\n" + c.refusal + range,
              parseModel(c.text));
  }
  const struct {
    std::string text;  // the number stands on line 2
    std::string section;
  } lostToSingle[] = {
      // Arithmetic reads B, and XB reads a cell.
      {"[Expressions]\nB = 1e39\nXB = X * B\n[Exclude]\nXB > 1\n",
       "[Expressions]"},
      // A comparison that reads a name, the number in its other operand.
      {"[Exclude]\nX * 1e39 > B\n[Expressions]\nB = 1\n", "[Exclude]"},
  };
  for (const auto& c : lostToSingle) {
    SCOPED_TRACE(c.text);
    qelModelSpec::the(qelTRUE);
    EXPECT_EQ("Error: Entry refused in file [model.mod] at line 2\nThe "
              "number 1e39 in " + c.section + single,
              parseModel(c.text));
  }
}

// A constraint number that single precision changes by more than half a
// unit of its last written digit makes the constraint another one
// (16777216 * B - 16777217 * B becomes 0): warned at its line, and read.
TEST(SpecParserErrors, ConstraintNumbersThatSinglePrecisionChangesAreWarned) {
  // The constraint stands on line 5.
  const std::string head = "[Beta]\nA 0 -1 1 0\nB 0 -1 1 0\n";
  const std::string what =
      " in file [model.mod] at line 5 is kept as ";
  const std::string advice =
      ": the model file's numbers are kept in single precision, which holds "
      "about 7 significant digits (every integer up to 16777216). Write the "
      "constraint with numbers that single precision holds, for instance by "
      "combining its terms or by scaling it (multiplied by a number, a "
      "constraint stays the same)";
  const struct {
    const char* section;
    const char* constraint;
    std::string warning;  // empty: none
  } cases[] = {
      {"[LinearConstraints]", "A + 16777216 * B - 16777217 * B = 0.3",
       "The coefficient 16777217 of B in the linear constraint" + what +
           "16777216"},
      {"[LinearConstraints]", "A - -16777217 * B = 0",
       "The coefficient -16777217 of B in the linear constraint" + what +
           "-16777216"},
      {"[LinearConstraints]", "123456789 * A = 1",
       "The coefficient 123456789 of A in the linear constraint" + what +
           "123456792"},
      {"[LinearConstraints]", "A + B = 0.30000000001",
       "The right-hand side 0.30000000001 of the linear constraint" + what +
           "0.300000012"},
      {"[LinearConstraints]", "0.30000001 * A - 0.1 * B = 1.5e3", ""},
      {"[LinearConstraints]", "1.2345679e8 * A + B <= 16777216", ""},
      {"[NonLinearEqualityConstraints]", "A - 0.30000001 - 16777217 + 16777216",
       "The number 16777217 in the nonlinear constraint" + what + "16777216"},
      {"[NonLinearInequalityConstraints]", "A * B - 0.123456789",
       "The number 0.123456789 in the nonlinear constraint" + what +
           "0.123456791"},
      {"[NonLinearEqualityConstraints]", "A * 1.2345678 - 0.1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.constraint);
    qelModelSpec::the(qelTRUE);
    ScreenConnection connection;
    EXPECT_EQ("", parseModel(head + c.section + "\n" + c.constraint + "\n"));
    EXPECT_EQ(c.warning.empty() ? 0 : 1, connection.screen.count("is kept as"));
    if (!c.warning.empty()) {
      EXPECT_EQ(1, connection.screen.count(c.warning + advice));
    }
  }
  // Only the constraints' numbers: elsewhere single precision is the
  // precision of the model file.
  qelModelSpec::the(qelTRUE);
  ScreenConnection connection;
  EXPECT_EQ("", parseModel("[Beta]\nA 16777217 -1e9 1e9 0\n"
                           "[Expressions]\nX = 16777217 * 0.123456789\n"));
  EXPECT_EQ(0, connection.screen.count("is kept as"));
}

// A name of a nonlinear constraint that is no parameter would fail at each
// evaluation: refused at its line with the evaluation's text first, then
// the place and the nearest parameter's name.
TEST(SpecParserErrors, UnknownNamesOfNonLinearConstraints) {
  // The constraint stands on line 8.
  const std::string head =
      "[Beta]\nASC_BUS 0 -1 1 0\nASC_TRAIN 0 -1 1 0\nB_TIME 0 -1 1 1\n"
      "[Scale]\n1 1 1 1 0\n";
  const struct {
    const char* constraint;
    const char* refusal;  // empty: accepted
  } cases[] = {
      {"ASC_TRAIN - ASC_BSU",
       "Unknown variable ASC_BSU in the nonlinear constraint in file "
       "[model.mod] at line 8: did you mean ASC_BUS?"},
      {"ASC_TRAIN * ZETA - 1",
       "Unknown variable ZETA in the nonlinear constraint in file "
       "[model.mod] at line 8"},
      // A fixed parameter and a group scale are parameters.
      {"ASC_TRAIN - B_TIME * Scale1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.constraint);
    for (const char* section : {"[NonLinearEqualityConstraints]",
                                "[NonLinearInequalityConstraints]"}) {
      qelModelSpec::the(qelTRUE);
      const std::string error =
          parseModel(head + section + "\n" + c.constraint + "\n");
      EXPECT_EQ(*c.refusal == 0 ? "" : std::string("Error: ") + c.refusal,
                error);
    }
  }
  // The store keeps the last section of each kind: a name of an earlier
  // one is not looked up.
  qelModelSpec::the(qelTRUE);
  EXPECT_EQ("", parseModel(head +
                           "[NonLinearEqualityConstraints]\nASC_BSU\n"
                           "[NonLinearEqualityConstraints]\n$NONE\n"));
}

// Class probabilities that are estimated need a linear equality that
// makes them add up to 1, else the run maximises a sum of the classes'
// likelihoods: a warning names them, the entry and the constraint to add.
TEST(SpecParserErrors, ClassProbabilitiesWithoutTheirSumAreWarned) {
  // Three classes; W3 is fixed at 0.25 unless a case fixes others.
  const std::string beta =
      "[Beta]\nB1 0 -1 1 0\nB2 0 -1 1 0\nB3 0 -1 1 0\n"
      "W1 0.5 0 1 0\nW2 0.25 0 1 0\nW3 0.25 0 1 1\nC 0 -1 1 0\n";
  // The entry stands on line 10.
  const std::string entry =
      "[DiscreteDistributions]\nB < B1 ( W1 ) B2 ( W2 ) B3 ( W3 ) >\n";
  const std::string warning =
      "The probabilities W1, W2 and W3 of the discrete distribution of B in "
      "file [model.mod] at line 10 are not all fixed, and no linear equality "
      "ties them to a sum of 1: the optimiser can raise each of them to its "
      "upper bound, and the likelihood is then not that of a mixture. Add "
      "\"W1 + W2 + W3 = 1.0\" to [LinearConstraints]";
  const struct {
    const char* constraints;  // the [LinearConstraints] section, or none
    bool warned;
  } cases[] = {
      {"", true},
      {"W1 + W2 + W3 = 1.0", false},
      {"2 * W3 + 2 * W1 + 2 * W2 = 2", false},
      // W3's value moves to the right-hand side.
      {"W1 + W2 = 0.75", false},
      {"C - B1 = 0 W1 + W2 = 0.75", false},
      {"W1 + W2 = 1", true},
      {"W1 + W2 + W3 <= 1", true},
      {"W1 - W2 = 0", true},
      {"W1 + W2 + C = 0.75", true},
      {"W1 + 2 * W2 = 0.75", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.constraints);
    qelModelSpec::the(qelTRUE);
    ScreenConnection connection;
    const std::string section =
        *c.constraints ? std::string("[LinearConstraints]\n") +
                             c.constraints + "\n"
                       : "";
    EXPECT_EQ("", parseModel(beta + entry + section));
    EXPECT_EQ(c.warned ? 1 : 0, connection.screen.count(warning));
  }
  // Fixed probabilities need nothing.
  qelModelSpec::the(qelTRUE);
  ScreenConnection connection;
  std::string fixed = beta;
  for (const char* w : {"W1 0.5 0 1 0", "W2 0.25 0 1 0"}) {
    std::string free = w;
    fixed.replace(fixed.find(free), free.size(),
                  free.substr(0, free.size() - 1) + "1");
  }
  EXPECT_EQ("", parseModel(fixed + entry));
  EXPECT_EQ(0, connection.screen.count("discrete distribution"));
}

// A constraint that leaves no estimated parameter a coefficient is left
// out of the estimation: with a warning that names it when the fixed
// values meet it, refused when they do not (the measure is relative, so
// that the same constraint scaled by 1e-30 is judged alike).
TEST(SpecParserErrors, ConstraintsOfFixedParametersOnly) {
  // A and B fixed at 0.25 and 0.75, C estimated; the constraint on line 6.
  const std::string head =
      "[Beta]\nA 0.25 -1 1 1\nB 0.75 -1 1 1\nC 0 -1 1 0\n"
      "[LinearConstraints]\n";
  const std::string only = " names only fixed parameters";
  const std::string cancel =
      " gives its estimated parameters coefficients that cancel";
  const std::string zero =
      " gives its estimated parameters only coefficients of 0";
  const struct {
    const char* constraint;
    const char* shown;  // as the messages write it
    std::string what;   // empty: no message
    const char* leftHandSide;  // null: met, else the value it has
  } cases[] = {
      {"A + B = 1", "A + B = 1", only, NULL},
      {"1e-30 * A + 1e-30 * B = 1e-30", "1e-30*A + 1e-30*B = 1e-30", only,
       NULL},
      {"A - B <= 0", "A - B <= 0", only, NULL},
      {"A + B <= 0.5", "A + B <= 0.5", only, "1"},
      {"A - B >= 0", "A - B >= 0", only, "-0.5"},
      {"1e-30 * A + 1e-30 * B = 2e-30", "1e-30*A + 1e-30*B = 2e-30", only,
       "1e-30"},
      {"C - C + A = 0.25", "C - C + A = 0.25", cancel, NULL},
      {"0 * C + A = 0.25", "0*C + A = 0.25", zero, NULL},
      {"0 * C + A = 0.5", "0*C + A = 0.5", zero, "0.25"},
      {"C + A = 1", "", "", NULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.constraint);
    qelModelSpec::the(qelTRUE);
    ScreenConnection connection;
    const std::string error = parseModel(head + c.constraint + "\n");
    const std::string text = std::string("The linear constraint ") + c.shown;
    if (c.leftHandSide != NULL) {
      EXPECT_EQ("Error: Entry refused in file [model.mod] at line 6\n" +
                    text + c.what +
                    ", and the values of the fixed ones do not meet it: its "
                    "left-hand side is " +
                    c.leftHandSide +
                    ". Change those values or estimate one of the "
                    "parameters",
                error);
      continue;
    }
    EXPECT_EQ("", error);
    const std::string warning =
        text + c.what +
        " in file [model.mod] at line 6: it constrains no estimated "
        "parameter and is left out";
    EXPECT_EQ(c.what.empty() ? 0 : 1, connection.screen.count(warning));
    EXPECT_EQ(c.what.empty() ? 0 : 1,
              connection.screen.count("constrains no estimated parameter"));
  }
}

// A [LaTeX] entry of a name that no parameter has is never used by the
// report: a warning with its line, and the file is read.
TEST(SpecParserErrors, LatexNameOfNoParameterIsAWarning) {
  const std::string head =
      "[Beta]\nB_TIME 0 -10 10 0\n[Utilities]\n1 Car one B_TIME * TIME_1\n"
      "[Scale]\n1 1 1 1 1\n[LaTeX]\n";
  const struct {
    const char* entry;
    const char* unknown;  // empty: no warning
  } cases[] = {
      {"B_TIME \"\\beta_t\"", ""},
      {"Scale1 \"s_1\"", ""},
      {"Mu \"\\mu\"", ""},
      {"B_TMIE \"\\beta_t\"", "B_TMIE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    qelModelSpec::the(qelTRUE);
    ScreenConnection connection;
    EXPECT_EQ("", parseModel(head + c.entry + "\n"));
    const std::string warning =
        std::string("The LaTeX name of ") + c.unknown +
        " in file [model.mod] at line 8 names no parameter of the model "
        "file: the LaTeX report does not use it";
    EXPECT_EQ(*c.unknown == 0 ? 0 : 1,
              connection.screen.count("The LaTeX name of"));
    if (*c.unknown != 0) {
      EXPECT_EQ(1, connection.screen.count(warning));
    }
  }
}

TEST(SpecParserErrors, ZhengFosgerauEntryWithoutItsName) {
  EXPECT_EQ(syntaxErrorText(2, ""),
            parseModel("[ZhengFosgerau] $P{CAR } 0.1 0 1\n"));
}

TEST(SpecParserErrors, FileThatCannotBeReadIsAnError) {
  qelSpecParser parser("no-such-model.mod");
  qelModelSpec* spec = qelModelSpec::the();
  EXPECT_EQ(1, parser.parse(spec));
  ASSERT_TRUE(spec->syntaxError != NULL);
  EXPECT_EQ(
      "Error: Cannot open the model specification file <no-such-model.mod>",
      spec->syntaxError->describe());
  // One parser reads its file once.
  EXPECT_EQ(0, parser.parse(spec));
  delete spec->syntaxError;
  spec->syntaxError = NULL;
}

TEST(SpecParserErrors, ReadFileFailsWithTheRecordedError) {
  kestrumtest::writeFile("broken.mod", "[Model] $MNL\n[Beta] A 1 0 2\n");
  qelError* err = NULL;
  qelModelSpec::the()->readFile("broken.mod", err);
  ASSERT_TRUE(err != NULL);
  EXPECT_EQ(
      "Error: Syntax error in file [broken.mod] at line 3\n"
      "Unidentified token: <>\n" +
          std::string(hint),
      err->describe());
  delete err;
}

}  // namespace

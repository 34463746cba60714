// Evaluations that fail on the rows or at the starting point: the error
// keeps its own words and the place of the data row, and names the entry
// of the model file where the evaluation failed (an [Expressions] entry,
// a utility of [Utilities] or [GeneralizedUtilities]) with its line and,
// for a utility, the values of the coefficients it reads.

#include <string>

#include "driver_testHelpers.h"
#include "qelKestrum.h"

using drivertest::DriverTest;
using drivertest::edited;
using drivertest::lineOf;

namespace {

// A logit of three alternatives; the rows' first one is on line 2 of m.dat.
const char* const baseModel =
    "[Choice]\n"
    "CHOICE\n"
    "\n"
    "[Beta]\n"
    "ASC_BUS 0 -10 10 0\n"
    "B_TIME 0 -10 10 0\n"
    "B_COST 0 -10 10 0\n"
    "\n"
    "[Utilities]\n"
    "1 Car one B_TIME * TIME_1 + B_COST * COST_1\n"
    "2 Bus one ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2\n"
    "3 Train one B_TIME * TIME_3 + B_COST * COST_3\n"
    "\n"
    "[Expressions]\n"
    "one = 1\n"
    "\n"
    "[Model]\n"
    "$MNL\n";
const char* const baseData =
    "ID CHOICE TIME_1 TIME_2 TIME_3 COST_1 COST_2 COST_3\n"
    "1 3 58.8 83.2 58.9 4.53 0.81 3.32\n"
    "2 1 30.5 82.0 49.7 4.27 1.27 4.95\n"
    "3 2 23.0 29.8 30.0 3.26 0.92 2.94\n"
    "4 3 45.5 79.2 43.5 5.85 2.57 1.54\n";
const char* const quietPar = "[GEV]\ngevScreenPrintLevel = 1\n";

struct Failure {
  const char* name;
  // Up to three edits of the base model, and one of the data.
  const char* from1;
  const char* to1;
  const char* from2;
  const char* to2;
  const char* from3;
  const char* to3;
  const char* rowFrom;
  const char* rowTo;
  // The whole text of the error; "LINE1" and "LINE2" stand for the lines
  // of the model file where `line1` and `line2` stand.
  const char* error;
  const char* line1;
  const char* line2;
};

void PrintTo(const Failure& f, std::ostream* out) { *out << f.name; }

// Sections added before [Model]: a panel of one row per person, whose
// random coefficient takes its draws per person.
#define PANEL "[PanelData]\nID\nB_TIME_B_TIME_S\n\n[Draws]\n5\n\n[Model]"

const Failure failures[] = {
    // Read on the rows: the reader's error of the row.
    {"ExpressionEntry", "one = 1", "one = 1\nX = COST_1 / ( COST_2 - COST_2 )",
     "B_COST * COST_1", "B_COST * X", "", "", "", "",
     "Error: Divide by zero error (attribute X of file [m.mod] at line "
     "LINE1, row 2, file m.dat, line 2)",
     "X = ", ""},
    // The division is in the expression that the attribute reads.
    {"ExpressionEntryReadByAnother", "one = 1",
     "one = 1\nX = Y * 2\nY = COST_1 / ( COST_2 - COST_2 )", "B_COST * COST_1",
     "B_COST * X", "", "", "", "",
     "Error: Divide by zero error (attribute X of file [m.mod] at line "
     "LINE1, in expression Y of file [m.mod] at line LINE2, row 2, file "
     "m.dat, line 2)",
     "X = ", "Y = "},
    {"AvailabilityExpression", "2 Bus one", "2 Bus AV", "one = 1",
     "one = 1\nAV = one / ( COST_2 - COST_2 )", "", "", "", "",
     "Error: Divide by zero error (the availability of alternative 2, in "
     "expression AV of file [m.mod] at line LINE1, row 2, file m.dat, line "
     "2)",
     "AV = ", ""},
    // At the starting point: the driver's error, the row's place, then the
    // utility.
    {"GeneralizedUtility", "[Expressions]",
     "[GeneralizedUtilities]\n1 ( TIME_1 + B_TIME ) / B_COST\n\n"
     "[Expressions]",
     "", "", "", "", "", "",
     "Error: Numerical problem at the starting point for observation 1: "
     "Divide by zero error in file [m.dat] at line 2, in the generalized "
     "utility of alternative 1 of file [m.mod] at line LINE1, where B_TIME "
     "= 0 and B_COST = 0",
     "1 ( TIME_1", ""},
    // Its value is 0 (the numerator is 0); the derivative with respect to
    // LAMBDA divides by LAMBDA.
    {"DerivativeOfAGeneralizedUtility", "[Expressions]",
     "[GeneralizedUtilities]\n"
     "1 B_TIME * ( ( TIME_1 / 60 ) ^ LAMBDA - 1 ) / LAMBDA\n\n[Expressions]",
     "B_COST 0 -10 10 0", "B_COST 0 -10 10 0\nLAMBDA 0 -10 10 0", "", "", "",
     "",
     "Error: Numerical problem at the starting point for observation 1: "
     "Divide by zero error in file [m.dat] at line 2, in the derivative "
     "with respect to LAMBDA of the generalized utility of alternative 1 of "
     "file [m.mod] at line LINE1, where B_TIME = 0 and LAMBDA = 0",
     "1 B_TIME", ""},
    // 1e30 * 1e300 overflows.
    {"UtilitiesEntry", "B_TIME 0 -10 10 0", "B_TIME 1e30 -1e31 1e31 0", "",
     "", "", "", "1 3 58.8", "1 3 1e300",
     "Error: Numerical problem at the starting point for observation 1: "
     "Numerical problem when computing the utility of alternative 1: inf in "
     "file [m.dat] at line 2, in the utility of alternative 1 of file "
     "[m.mod] at line LINE1, where B_TIME = 1e+30 and B_COST = 0",
     "1 Car", ""},
    // The panel model takes the utility's error back itself.
    {"GeneralizedUtilityInAPanel", "[Expressions]",
     "[GeneralizedUtilities]\n1 B_TIME [ B_TIME_S ] * ( TIME_1 / B_COST )\n\n"
     "[Expressions]",
     "B_COST 0 -10 10 0", "B_COST 0 -10 10 0\nB_TIME_S 0.5 -10 10 0",
     "[Model]", PANEL, "", "",
     "Error: Numerical problem at the starting point for observation 1: "
     "Divide by zero error in file [m.dat] at line 2, in the generalized "
     "utility of alternative 1 of file [m.mod] at line LINE1, where B_TIME "
     "= 0, B_TIME_S = 0.5 and B_COST = 0",
     "1 B_TIME [", ""},
    // Terms of random coefficients whose factor the reader could not
    // compute: evaluated with the linear utility's terms, they fail with
    // the factor's error, in the generalized utility, as its expression
    // does; in a panel and in a cross-section, linear in the random
    // coefficient or in a coefficient of it (a lognormal one).
    {"RandomTermOfAGeneralizedUtilityInAPanel", "[Expressions]",
     "[GeneralizedUtilities]\n1 B_TIME [ B_TIME_S ] * TIME_1 / ( COST_2 - "
     "COST_2 )\n\n[Expressions]",
     "B_COST 0 -10 10 0", "B_COST 0 -10 10 0\nB_TIME_S 0.5 -10 10 0",
     "[Model]", PANEL, "", "",
     "Error: Numerical problem at the starting point for observation 1: "
     "Divide by zero error in file [m.dat] at line 2, in the generalized "
     "utility of alternative 1 of file [m.mod] at line LINE1, where B_TIME "
     "= 0 and B_TIME_S = 0.5",
     "1 B_TIME [", ""},
    {"LognormalTermOfAGeneralizedUtility", "[Expressions]",
     "[GeneralizedUtilities]\n1 - exp( B_TIME [ B_TIME_S ] ) * TIME_1 / ( "
     "COST_2 - COST_2 )\n\n[Expressions]",
     "B_COST 0 -10 10 0", "B_COST 0 -10 10 0\nB_TIME_S 0.5 -10 10 0",
     "[Model]", "[Draws]\n5\n\n[Model]", "", "",
     "Error: Numerical problem at the starting point for observation 1: "
     "Divide by zero error in file [m.dat] at line 2, in the generalized "
     "utility of alternative 1 of file [m.mod] at line LINE1, where B_TIME "
     "= 0 and B_TIME_S = 0.5",
     "1 - exp(", ""},
    // A random coefficient times a factor of the row and of LAMBDA: its
    // value is 0 (the numerator is 0) and its derivative with respect to
    // LAMBDA divides by LAMBDA; a factor whose logarithm fails, in a
    // panel. Each fails with the factor's error, in the generalized
    // utility, as its expression does.
    {"DerivativeOfARandomBoxCoxTerm", "[Expressions]",
     "[GeneralizedUtilities]\n"
     "1 B_TIME [ B_TIME_S ] * ( ( TIME_1 / 60 ) ^ LAMBDA - 1 ) / LAMBDA\n\n"
     "[Draws]\n5\n\n[Expressions]",
     "B_COST 0 -10 10 0",
     "B_COST 0 -10 10 0\nB_TIME_S 0.5 -10 10 0\nLAMBDA 0 -10 10 0", "", "",
     "", "",
     "Error: Numerical problem at the starting point for observation 1: "
     "Divide by zero error in file [m.dat] at line 2, in the derivative "
     "with respect to LAMBDA of the generalized utility of alternative 1 of "
     "file [m.mod] at line LINE1, where B_TIME = 0, B_TIME_S = 0.5 and "
     "LAMBDA = 0",
     "1 B_TIME [", ""},
    {"FactorOfARandomTermThatMovesInAPanel", "[Expressions]",
     "[GeneralizedUtilities]\n"
     "1 B_TIME [ B_TIME_S ] * log( TIME_1 - LAMBDA * 100 )\n\n[Expressions]",
     "B_COST 0 -10 10 0",
     "B_COST 0 -10 10 0\nB_TIME_S 0.5 -10 10 0\nLAMBDA 1 -10 10 0",
     "[Model]", PANEL, "", "",
     "Error: Numerical problem at the starting point for observation 1: "
     "Try to compute log(-41.2) in file [m.dat] at line 2, in the "
     "generalized utility of alternative 1 of file [m.mod] at line LINE1, "
     "where B_TIME = 0, B_TIME_S = 0.5 and LAMBDA = 1",
     "1 B_TIME [", ""},
    // A term of a generalized utility that overflows where the
    // alternative's own terms do not: the utility of the generalized
    // utility, whose term it is, in a cross-section and in a panel.
    {"OverflowOfARandomTermOfAGeneralizedUtility",
     "1 Car one B_TIME * TIME_1 + B_COST * COST_1", "1 Car one B_COST * COST_1",
     "B_TIME 0 -10 10 0", "B_TIME 1e30 -1e31 1e31 0\nB_TIME_S 0.5 -10 10 0",
     "[Expressions]",
     "[GeneralizedUtilities]\n1 B_TIME [ B_TIME_S ] * TIME_1\n\n[Draws]\n5\n\n"
     "[Expressions]",
     "1 3 58.8", "1 3 1e300",
     "Error: Numerical problem at the starting point for observation 1: "
     "Numerical problem when computing the utility of alternative 1: inf in "
     "file [m.dat] at line 2, in the generalized utility of alternative 1 of "
     "file [m.mod] at line LINE1, where B_TIME = 1e+30 and B_TIME_S = 0.5",
     "1 B_TIME [", ""},
    {"OverflowOfARandomTermOfAGeneralizedUtilityInAPanel",
     "1 Car one B_TIME * TIME_1 + B_COST * COST_1", "1 Car one B_COST * COST_1",
     "B_TIME 0 -10 10 0", "B_TIME 1e30 -1e31 1e31 0\nB_TIME_S 0.5 -10 10 0",
     "[Expressions]",
     "[GeneralizedUtilities]\n1 B_TIME [ B_TIME_S ] * TIME_1\n\n"
     "[PanelData]\nID\nB_TIME_B_TIME_S\n\n[Draws]\n5\n\n[Expressions]",
     "1 3 58.8", "1 3 1e300",
     "Error: Numerical problem at the starting point for observation 1: "
     "Numerical problem when computing the utility of alternative 1: inf in "
     "file [m.dat] at line 2, in the generalized utility of alternative 1 of "
     "file [m.mod] at line LINE1, where B_TIME = 1e+30 and B_TIME_S = 0.5",
     "1 B_TIME [", ""},
    // A panel of linear utilities is evaluated from its own tables.
    {"UtilitiesEntryInAPanel", "B_TIME 0 -10 10 0",
     "B_TIME 1e30 -1e31 1e31 0\nB_TIME_S 0.5 -10 10 0",
     "1 Car one B_TIME * TIME_1", "1 Car one B_TIME [ B_TIME_S ] * TIME_1",
     "[Model]", PANEL, "1 3 58.8", "1 3 1e300",
     "Error: Numerical problem at the starting point for observation 1: "
     "Numerical problem when computing the utility of alternative 1: inf in "
     "file [m.dat] at line 2, in the utility of alternative 1 of file "
     "[m.mod] at line LINE1, where B_TIME = 1e+30, B_TIME_S = 0.5 and "
     "B_COST = 0",
     "1 Car", ""},
    // The first ten coefficients in the order of the formula, then "...".
    {"ManyCoefficients", "[Expressions]",
     "[GeneralizedUtilities]\n"
     "1 ( TIME_1 + C1 + C2 + C3 + C4 + C5 + C6 + C7 + C8 + C9 + B_TIME ) / "
     "B_COST\n\n[Expressions]",
     "B_COST 0 -10 10 0",
     "B_COST 0 -10 10 0\nC1 1 -10 10 0\nC2 2 -10 10 0\nC3 3 -10 10 0\n"
     "C4 4 -10 10 0\nC5 5 -10 10 0\nC6 6 -10 10 0\nC7 7 -10 10 0\n"
     "C8 8 -10 10 0\nC9 9 -10 10 0",
     "", "", "", "",
     "Error: Numerical problem at the starting point for observation 1: "
     "Divide by zero error in file [m.dat] at line 2, in the generalized "
     "utility of alternative 1 of file [m.mod] at line LINE1, where C1 = 1, "
     "C2 = 2, C3 = 3, C4 = 4, C5 = 5, C6 = 6, C7 = 7, C8 = 8, C9 = 9, "
     "B_TIME = 0, ...",
     "1 ( TIME_1", ""},
};

#undef PANEL

class EvaluationError : public DriverTest,
                        public ::testing::WithParamInterface<Failure> {};

TEST_P(EvaluationError, NamesTheEntryAndItsLine) {
  const Failure& f = GetParam();
  qelKestrum::resetProcessState();
  const std::string model =
      edited(edited(edited(baseModel, f.from1, f.to1), f.from2, f.to2),
             f.from3, f.to3);
  std::string expected =
      edited(f.error, "LINE1", std::to_string(lineOf(model, f.line1)));
  if (*f.line2 != 0) {
    expected = edited(expected, "LINE2", std::to_string(lineOf(model, f.line2)));
  }
  kestrumtest::writeFile("m.mod", model);
  kestrumtest::writeFile("m.dat", edited(baseData, f.rowFrom, f.rowTo));
  kestrumtest::writeFile("m.par", quietPar);
  qelFileNames::the()->setModelName("m");
  qelFileNames::the()->addSamFile("m.dat");
  qelKestrum run;
  run.loadModelAndSample(err);
  if (err == NULL) run.estimate(NULL, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ(expected, err->describe());
}

INSTANTIATE_TEST_SUITE_P(
    Table, EvaluationError, ::testing::ValuesIn(failures),
    [](const ::testing::TestParamInfo<Failure>& info) {
      return std::string(info.param.name);
    });

}  // namespace

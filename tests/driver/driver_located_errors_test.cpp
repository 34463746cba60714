// Mistakes a new user makes in the model file or the data, run through the
// driver on the example models: each stops the run with its own text and
// the place of the mistake, the model file's line or the data file's line.

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "qelStringUtils.h"

using drivertest::DriverTest;
using drivertest::edited;
using drivertest::example;
using drivertest::lineOf;

namespace {

const char* const quietPar = "[GEV]\ngevScreenPrintLevel = 1\n";
// The BHHH matrix in place of the logit's analytic Hessian.
const char* const bhhhPar =
    "[GEV]\ngevScreenPrintLevel = 1\n"
    "[BasicTrustRegion]\nBTRForceExactHessianIfMnl = 0\nBTRExactHessian = 0\n";

const char* const logitHeader =
    "ID CHOICE TIME_1 TIME_2 TIME_3 COST_1 COST_2 COST_3\n";
// Rows for logit.mod; the first one is on line 2.
const char* const logitRows =
    "1 3 58.8 83.2 58.9 4.53 0.81 3.32\n"
    "2 1 30.5 82.0 49.7 4.27 1.27 4.95\n"
    "3 2 23.0 29.8 30.0 3.26 0.92 2.94\n"
    "4 3 45.5 79.2 43.5 5.85 2.57 1.54\n";

// Writes the model, the data (logitHeader and logitRows when empty) and
// the parameters as m.mod, m.dat and m.par, the run's files.
void writeRun(const std::string& model, const std::string& data = "",
              const char* par = quietPar) {
  kestrumtest::writeFile("m.mod", model);
  kestrumtest::writeFile("m.dat",
                         data.empty() ? std::string(logitHeader) + logitRows
                                      : data);
  kestrumtest::writeFile("m.par", par);
  qelFileNames::the()->setModelName("m");
  qelFileNames::the()->addSamFile("m.dat");
}

struct Mistake {
  const char* name;
  const char* model;  // an example model
  // Two edits of the model, the second one optional.
  const char* modelFrom;
  const char* modelTo;
  const char* modelFrom2;
  const char* modelTo2;
  // The data file: the logit rows or the example data of the network
  // model, with a header line of its own when not empty.
  const char* header;
  const char* rowFrom;
  const char* rowTo;
  const char* par;
  // The whole text of the error; "LINE" stands for the line of the model
  // file where `lineText` stands.
  const char* error;
  const char* lineText;
};

void PrintTo(const Mistake& m, std::ostream* out) { *out << m.name; }

// Loads the model text as the model m, quiet, on the data files given.
void loadModel(qelKestrum& run, const std::string& model,
               const std::vector<std::string>& dataFiles, qelError*& err) {
  kestrumtest::writeFile("m.mod", model);
  kestrumtest::writeFile("m.par", quietPar);
  qelFileNames::the()->setModelName("m");
  for (const std::string& f : dataFiles) qelFileNames::the()->addSamFile(f);
  run.loadModelAndSample(err);
}

const Mistake mistakes[] = {
    {"UnknownAttribute", "logit", "TIME_2 + B_COST", "TIME_22 + B_COST", "",
     "", "", "", "", quietPar,
     "Error: Attribute TIME_22 undefined in file [m.mod] at line LINE",
     "TIME_22"},
    {"UnknownParameter", "logit", "B_COST * COST_2", "B_CSOT * COST_2", "", "",
     "", "", "", quietPar,
     "Error: Parameter B_CSOT is unknown in file [m.mod] at line LINE",
     "B_CSOT"},
    // A utility written over two lines: the line of the term.
    {"UnknownParameterOnAContinuationLine", "logit", "+ B_COST * COST_3",
     "\n                                + B_CSOT * COST_3", "", "", "", "", "",
     quietPar,
     "Error: Parameter B_CSOT is unknown in file [m.mod] at line LINE",
     "B_CSOT"},
    {"HeaderWithCommas", "logit", "", "", "", "",
     "ID,CHOICE,TIME_1,TIME_2,TIME_3,COST_1,COST_2,COST_3\n", "", "",
     quietPar,
     "Error: Column name \"ID,CHOICE,TIME_1,TIME_2,TIME_3,COST_1,CO...\" in "
     "file [m.dat] at line 1 holds a comma: the columns of a data file are "
     "separated by blanks or tabs",
     ""},
    {"HeaderWithSemicolons", "logit", "", "", "", "",
     "ID;CHOICE;TIME_1 TIME_2 TIME_3 COST_1 COST_2 COST_3\n", "", "",
     quietPar,
     "Error: Column name \"ID;CHOICE;TIME_1\" in file [m.dat] at line 1 "
     "holds a semicolon: the columns of a data file are separated by blanks "
     "or tabs",
     ""},
    {"MisspeltChoiceColumn", "logit", "", "", "", "",
     "ID CHIOCE TIME_1 TIME_2 TIME_3 COST_1 COST_2 COST_3\n", "", "",
     quietPar,
     "Error: Attribute CHOICE undefined: it is neither a column of the data "
     "in m.dat nor an expression of the model file",
     ""},
    // Used in a utility, so that the rows evaluate the expression.
    {"RandomCoefficientInAnExpression", "logit", "one = 1",
     "one = 1\nX = B_TIME [ B_COST ] * 2", "ASC_BUS * one", "ASC_BUS * X", "",
     "", "", quietPar,
     "Error: Random coefficient B_TIME [ B_COST ] in expression X in file "
     "[m.mod] at line LINE: random coefficients belong in the utilities "
     "([Utilities] or [GeneralizedUtilities]), not in [Expressions]",
     "X = "},
    // The attribute's square overflows in the second derivatives, while
    // the utility (coefficient 0) and its derivative are finite.
    {"HugeAttributeAnalyticHessian", "logit", "", "", "", "", "", "1 3 58.8",
     "1 3 1e200", quietPar,
     "Error: Numerical problem at the starting point for observation 1: "
     "Second derivative with respect to B_TIME not finite: the derivative "
     "of the utility of alternative 1 with respect to B_TIME is 1e+200 in "
     "file [m.dat] at line 2",
     ""},
    {"HugeAttributeBhhh", "logit", "", "", "", "", "", "2 1 30.5",
     "2 1 1e200", bhhhPar,
     "Error: Numerical problem at the starting point for observation 2: "
     "Products of the derivatives with respect to B_TIME (BHHH matrix) not "
     "finite: the derivative of the utility of alternative 1 with respect "
     "to B_TIME is 1e+200 in file [m.dat] at line 3",
     ""},
    // The rows of the first Car would otherwise name an unknown
    // alternative and be dropped.
    {"AlternativeNamedTwice", "logit", "3       Train", "3       Car", "", "",
     "", "", "", quietPar,
     "Error: Entry refused in file [m.mod] at line LINE\nAlternative Car is "
     "declared twice, with id 1 and with id 3: each alternative needs a name "
     "of its own",
     "3       Car"},
    // A named expression that a utility uses reads a column that the data
    // do not have: refused before any row is read.
    {"UnknownColumnInAnExpression", "logit", "TIME_2 + B_COST",
     "TIME2_H + B_COST", "one = 1", "one = 1\nTIME2_H = TIME_22 / 60", "", "",
     "", quietPar,
     "Error: Unknown variable TIME_22 in expression TIME2_H in file [m.mod] "
     "at line LINE: TIME_22 is neither a column of the data in m.dat nor an "
     "expression or a parameter of the model file. Correct the name (the "
     "nearest column is TIME_2), or define it in [Expressions]",
     "TIME2_H = "},
    // An expression that a utility uses reads an estimated coefficient,
    // which no row has.
    {"EstimatedCoefficientInAnExpression", "logit", "one = 1",
     "one = 1\nX = B_COST * COST_1", "ASC_BUS * one", "ASC_BUS * X", "", "",
     "", quietPar,
     "Error: Unknown variable B_COST in expression X in file [m.mod] at line "
     "LINE: B_COST is an estimated coefficient, and a named expression is "
     "computed from the data of each row before any coefficient is "
     "estimated. Coefficients belong in [GeneralizedUtilities], where a "
     "utility is written as an expression of coefficients and columns",
     "X = "},
    {"AvailabilityDefinedNowhere", "logit", "2       Bus     one ",
     "2       Bus     BUS_AV ", "", "", "", "", "", quietPar,
     "Error: Expression [BUS_AV] defining availability for alt. 2 is not "
     "defined. The availability of alternative 2 in file [m.mod] at line "
     "LINE must be a column of the data in m.dat or a named expression of "
     "[Expressions]",
     "2       Bus"},
    {"MissingValueInAUsedCell", "logit", "", "", "", "", "",
     "3 2 23.0 29.8 30.0 3.26 0.92", "3 2 23.0 29.8 30.0 3.26 99999",
     quietPar,
     "Error: Missing value used in the computation of utility function for "
     "B_COST: COST_2 is the missing value 99999 in the utility of "
     "alternative 2 (observation 3 in file [m.dat] at line 4)",
     ""},
    // Too large for an id, hence "not a non-negative number".
    {"ChoiceBeyondEveryId", "logit", "", "", "", "", "", "3 2 23.0",
     "3 1e300 23.0", quietPar,
     "Error: The chosen alternative 1e+300 in column 2 (CHOICE) is not a "
     "non-negative number: it is the id of no alternative (the ids are 1, 2 "
     "and 3) (file m.dat, line 4)",
     ""},
    // A derivative written out in [Derivatives] reads a name that no row
    // has: refused at load, not at its first evaluation.
    {"UnknownNameInADerivative", "boxcox", "[Expressions]",
     "[Derivatives]\n1 B_TIME ( ( TRAIN_TT / 60 ) ^ LAMBD - A1 ) / LAMBDA\n\n"
     "[Expressions]",
     "", "", "", "", "", quietPar,
     "Error: Unknown variable LAMBD in the derivative of the utility of "
     "alternative 1 with respect to B_TIME in file [m.mod] at line LINE: "
     "LAMBD is neither a parameter of the model file nor a column of the "
     "data in m.dat. Correct the name (the nearest is LAMBDA)",
     "1 B_TIME ( ("},
    {"UnknownNetworkNodeBelowTheRoot", "networkgev", "__ROOT       PUBLIC",
     "__ROOT       Q", "", "", "", "", "", quietPar,
     "Error: Node Q unknown in file [m.mod] at line LINE", "__ROOT       Q"},
    {"UnknownNetworkNodeAboveALink", "networkgev", "PUBLIC       Train",
     "CHOICE       Train", "", "", "", "", "", quietPar,
     "Error: Node CHOICE unknown in file [m.mod] at line LINE",
     "CHOICE       Train"},
};

class LocatedError : public DriverTest,
                     public ::testing::WithParamInterface<Mistake> {};

TEST_P(LocatedError, SaysWhatAndWhere) {
  const Mistake& c = GetParam();
  qelKestrum::resetProcessState();
  std::string model = example(std::string(c.model) + ".mod");
  model = edited(edited(model, c.modelFrom, c.modelTo), c.modelFrom2,
                 c.modelTo2);
  std::string data;
  if (std::string(c.model) == "logit") {
    data = (*c.header != 0 ? std::string(c.header) : logitHeader) +
           edited(logitRows, c.rowFrom, c.rowTo);
  } else {
    data = example("swissmetro.dat");
  }
  std::string expected = c.error;
  if (*c.lineText != 0) {
    expected = edited(expected, "LINE",
                      std::to_string(lineOf(model, c.lineText)));
  }
  writeRun(model, data, c.par);
  qelKestrum run;
  run.loadModelAndSample(err);
  if (err == NULL) run.estimate(NULL, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ(expected, err->describe());
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocatedError, ::testing::ValuesIn(mistakes),
    [](const ::testing::TestParamInfo<Mistake>& info) {
      return std::string(info.param.name);
    });

// A named expression that no row evaluates may hold a random coefficient,
// as before; one that a utility reaches through another expression may
// not.
TEST_F(DriverTest, RandomCoefficientsInExpressionsCountWhereTheRowsUseThem) {
  const std::string base = example("logit.mod");
  struct Case {
    const char* what;
    const char* expressions;
    const char* use;
    const char* error;
  } cases[] = {
      {"unused", "one = 1\nX = B_TIME [ B_COST ] * 2", "ASC_BUS * one", ""},
      {"through another expression",
       "one = 1\nY = B_TIME [ B_COST ] * 2\nX = Y * one", "ASC_BUS * X",
       "Error: Random coefficient B_TIME [ B_COST ] in expression Y in file "
       "[m.mod] at line LINE: random coefficients belong in the utilities "
       "([Utilities] or [GeneralizedUtilities]), not in [Expressions]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qelKestrum::resetProcessState();
    const std::string model =
        edited(edited(base, "one = 1", c.expressions), "ASC_BUS * one", c.use);
    writeRun(model);
    qelKestrum run;
    run.loadModelAndSample(err);
    const std::string expected =
        *c.error == 0 ? std::string()
                      : edited(c.error, "LINE",
                               std::to_string(lineOf(model, "Y = ")));
    EXPECT_EQ(expected, err == NULL ? std::string() : err->describe());
    delete err;
    err = NULL;
  }
}

// A model file whose lines end with CR LF or a lone CR is read as its LF
// form, as the data files are: the same estimates, and the same line in
// the message of a mistake.
TEST_F(DriverTest, ModelFilesWithCrOrCrLfLineEndsAreReadAlike) {
  const std::string lf = example("logit.mod");
  const std::string misspelt = edited(lf, "B_COST * COST_2", "B_CSOT * COST_2");
  const std::string located =
      "Error: Parameter B_CSOT is unknown in file [m.mod] at line " +
      std::to_string(lineOf(misspelt, "B_CSOT"));
  double reference = 0.0;
  for (const char* end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(end[0] == '\r' ? (end[1] == '\n' ? "CR LF" : "CR") : "LF");
    for (bool mistake : {false, true}) {
      qelKestrum::resetProcessState();
      qelString model = mistake ? misspelt : lf;
      replaceAll(&model, "\n", end);
      writeRun(model);
      qelKestrum run;
      run.loadModelAndSample(err);
      if (mistake) {
        ASSERT_NE(nullptr, err);
        EXPECT_EQ(located, err->describe());
        delete err;
        err = NULL;
        continue;
      }
      ASSERT_EQ(nullptr, err) << err->describe();
      run.estimate(NULL, err);
      ASSERT_EQ(nullptr, err) << err->describe();
      if (*end == '\n') reference = run.estimationResult.loglikelihood;
      EXPECT_EQ(reference, run.estimationResult.loglikelihood);
      EXPECT_EQ(3u, qelModelSpec::the()->getNbrAlternatives());
    }
  }
}

// Which group a scale is for, only the data can tell: a [Scale] entry for
// a group that no row has is warned about with its line, the others not.
// Estimated from nothing, it would take every standard error with it: it
// is held at its starting value, and the estimates and standard errors
// are those of the model without it.
TEST_F(DriverTest, ScaleOfAGroupThatNoRowHasIsHeldAndTheOthersKeepTheirs) {
  // The example's rows are of groups 2 and 3.
  const std::string base =
      example("mnl.mod") +
      "\n[Group]\nGROUP\n\n[Scale]\n2 1 1 1 1\n3 1 0.5 2 0\n";
  const std::string model = base + "23 1 0.5 2 0\n";
  std::vector<std::pair<double, double> > results[2];
  for (int withEntry = 0; withEntry < 2; ++withEntry) {
    SCOPED_TRACE(withEntry ? "with the entry of group 23" : "without it");
    qelKestrum::resetProcessState();
    writeRun(withEntry ? model : base, example("swissmetro.dat"));
    qelKestrum run;
    run.loadModelAndSample(err);
    ASSERT_EQ(nullptr, err) << err->describe();
    run.estimate(NULL, err);
    ASSERT_EQ(nullptr, err) << err->describe();
    ASSERT_TRUE(run.estimationResult.isVarCovarAvailable);
    qelModelSpec* spec = qelModelSpec::the();
    const unsigned long n = spec->getNbrNonFixedParameters();
    for (unsigned long i = 0; i < n; ++i) {
      qelBoolean found = qelFALSE;
      const qelBetaLikeParameter p = spec->getParameterFromIndex(i, &found);
      ASSERT_TRUE(found);
      results[withEntry].push_back(std::make_pair(
          p.estimated, std::sqrt(run.estimationResult.varCovar->rowPtr[i][i])));
    }
    if (!withEntry) continue;
    EXPECT_EQ(1, screen.count("The scale of group 23 declared in file [m.mod] "
                              "at line " +
                              std::to_string(lineOf(model, "23 1 0.5")) +
                              " is the scale of no observation: no row of "
                              "the data has group 23: Scale23 is kept out of "
                              "the estimation at its starting value 1, as if "
                              "it were fixed"));
    EXPECT_EQ(1, screen.count("is the scale of no observation"));
    qelError* e = NULL;
    const qelBetaLikeParameter held = spec->getScale(23, e);
    ASSERT_EQ(nullptr, e);
    EXPECT_TRUE(held.isFixed);
    EXPECT_EQ(1.0, held.estimated);
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  for (std::size_t i = 0; i < results[0].size(); ++i) {
    EXPECT_NEAR(results[0][i].first, results[1][i].first, 1e-9) << i;
    EXPECT_NEAR(results[0][i].second, results[1][i].second, 1e-9) << i;
  }
}

// What the rows never read cannot stop the run, but is most likely a
// mistake: a named expression that no utility uses and that names
// something no row has, an availability column that one data file lacks.
// Each is a warning with its place, and the run goes on.
TEST_F(DriverTest, MistakesThatNoRowMeetsAreWarnings) {
  const std::string av2 = "ID CHOICE TIME_1 TIME_2 TIME_3 COST_1 COST_2 "
                          "COST_3 AV2\n1 3 58.8 83.2 58.9 4.53 0.81 3.32 1\n"
                          "2 2 30.5 82.0 49.7 4.27 1.27 4.95 1\n";
  const struct {
    const char* what;
    const char* from;
    const char* to;
    std::string first;   // the first data file (second: the logit rows)
    const char* warning;  // empty: none; "LINE" for the line of `to`
  } cases[] = {
      {"unknown name", "one = 1", "one = 1\nY = NOPE * 2", "",
       "Unknown variable NOPE in expression Y in file [m.mod] at line LINE: "
       "NOPE is neither a column of the data in a.dat, b.dat nor an "
       "expression or a parameter of the model file. Correct the name, or "
       "define it in [Expressions]. No utility and no availability uses Y: "
       "the run goes on"},
      {"estimated coefficient", "one = 1", "one = 1\nY = B_TIME * 2", "",
       "Unknown variable B_TIME in expression Y in file [m.mod] at line "
       "LINE: B_TIME is an estimated coefficient, and a named expression is "
       "computed from the data of each row before any coefficient is "
       "estimated. Coefficients belong in [GeneralizedUtilities], where a "
       "utility is written as an expression of coefficients and columns. No "
       "utility and no availability uses Y: the run goes on"},
      {"fixed coefficient", "one = 1", "one = 1\nY = ASC_CAR * 2", "", ""},
      {"availability column of one data file", "2       Bus     one ",
       "2       Bus     AV2 ", av2,
       "The availability AV2 of alternative 2 reads the column AV2, which "
       "the data file b.dat lacks: there it reads as the missing value "
       "99999, which makes alternative 2 unavailable in every row of b.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    kestrumtest::writeFile(
        "a.dat", c.first.empty() ? std::string(logitHeader) + logitRows
                                 : c.first);
    kestrumtest::writeFile("b.dat", std::string(logitHeader) + logitRows);
    const std::string model = edited(example("logit.mod"), c.from, c.to);
    qelKestrum run;
    loadModel(run, model, {"a.dat", "b.dat"}, err);
    ASSERT_EQ(nullptr, err) << err->describe();
    std::string warning = c.warning;
    if (warning.find("LINE") != std::string::npos) {
      warning = edited(warning, "LINE", std::to_string(lineOf(model, "Y = ")));
    }
    if (*c.warning == 0) {
      EXPECT_EQ(0, screen.count("Unknown variable"));
    } else {
      EXPECT_EQ(1, screen.count(warning));
    }
  }
}

// The unconstrained algorithm ends outside a bound that the model file
// sets: the error names the parameter and the bound, and what to change is
// said once, before it: the bound, written in the model file, can be
// widened, or another optimiser keeps it.
TEST_F(DriverTest, EstimateOutsideItsBoundNamesTheParameter) {
  qelKestrum::resetProcessState();
  writeRun(edited(example("logit.mod"), "ASC_BUS       0       -10     10",
                  "ASC_BUS       1       1       10"),
           example("logit.dat"),
           "[GEV]\ngevScreenPrintLevel = 2\ngevAlgo = \"BTRA\"\n");
  qelKestrum run;
  run.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  run.estimate(NULL, err);
  ASSERT_NE(nullptr, err);
  const std::string text = err->describe();
  EXPECT_EQ(0u, text.find("Error: x(0)=")) << text;
  EXPECT_NE(std::string::npos,
            text.find(" less then lower bound 1: x(0) is the estimate of "
                      "ASC_BUS, "))
      << text;
  EXPECT_NE(std::string::npos,
            text.find(" of its standard errors (with the others held) below "
                      "that bound"))
      << text;
  EXPECT_EQ(std::string::npos, text.find("widen")) << text;
  EXPECT_EQ(1, screen.count("BTRA does not keep the bounds of the "
                            "parameters, and ended with ASC_BUS below its "
                            "lower bound 1, farther than a point on the bound "
                            "may lie from it: no report is written. Widen "
                            "that bound in m.mod where it is only a "
                            "safeguard, or choose an optimiser that keeps "
                            "the bounds (gevAlgo = \"CFSQP\", \"DONLP2\" or "
                            "\"SOLVOPT\", which take them as constraints, or "
                            "\"KES\", the default)."));
  EXPECT_EQ(1, screen.count("Widen"));
}

// With two data files and a blank line, the observation is placed in its
// own file at its own line.
TEST_F(DriverTest, AFailedObservationIsPlacedInItsFileAndLine) {
  qelKestrum::resetProcessState();
  kestrumtest::writeFile("a.dat", std::string(logitHeader) + logitRows);
  kestrumtest::writeFile("b.dat", std::string(logitHeader) +
                                      "\n"
                                      "5 3 41.0 50.2 38.1 2.12 1.05 2.80\n"
                                      "6 1 1e200 82.0 49.7 4.27 1.27 4.95\n");
  qelKestrum run;
  loadModel(run, example("logit.mod"), {"a.dat", "b.dat"}, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  run.estimate(NULL, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ(
      "Error: Numerical problem at the starting point for observation 6: "
      "Second derivative with respect to B_TIME not finite: the derivative "
      "of the utility of alternative 1 with respect to B_TIME is 1e+200 in "
      "file [b.dat] at line 4",
      err->describe());
}


// A data file that lacks a column of another one reads it as the missing
// value in each of its rows: the error of the row, or of the observation
// whose utility reads the column, names both files with their columns,
// when the data are read.
TEST_F(DriverTest, AColumnMissingFromOneDataFileIsNamedWithBothHeaders) {
  const struct Case {
    const char* what;
    const char* header;
    const char* row;
    bool atLoad;
    const char* error;
  } cases[] = {
      {"choice", "ID TIME_1 TIME_2 TIME_3 COST_1 COST_2 COST_3\n",
       "5 41.0 50.2 38.1 2.12 1.05 2.80\n", true,
       "Error: Choice is defined by the missing data value: 99999; the data "
       "file b.dat has the columns ID TIME_1 TIME_2 TIME_3 COST_1 COST_2 "
       "COST_3, without CHOICE of a.dat (columns ID CHOICE TIME_1 TIME_2 "
       "TIME_3 COST_1 COST_2 COST_3): each of its rows reads a column that "
       "it lacks as the missing value 99999 (file b.dat, line 2)"},
      {"attribute", "ID CHOICE TIME_1 TIME_2 COST_1 COST_2 COST_3\n",
       "5 3 41.0 50.2 2.12 1.05 2.80\n", true,
       "Error: Missing value used in the computation of utility function for "
       "B_TIME: TIME_3 is the missing value 99999 in the utility of "
       "alternative 3 (observation 5 in file [b.dat] at line 2; the data "
       "file b.dat "
       "has the columns ID CHOICE TIME_1 TIME_2 COST_1 COST_2 COST_3, "
       "without TIME_3 of a.dat (columns ID CHOICE TIME_1 TIME_2 TIME_3 "
       "COST_1 COST_2 COST_3): each of its rows reads a column that it lacks "
       "as the missing value 99999)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qelKestrum::resetProcessState();
    kestrumtest::writeFile("a.dat", std::string(logitHeader) + logitRows);
    kestrumtest::writeFile("b.dat", std::string(c.header) + c.row);
    qelKestrum run;
    loadModel(run, example("logit.mod"), {"a.dat", "b.dat"}, err);
    EXPECT_EQ(c.atLoad, err != NULL);
    if (err == NULL) run.estimate(NULL, err);
    EXPECT_EQ(c.error, err == NULL ? std::string() : err->describe());
    delete err;
    err = NULL;
  }
}

// A cell of the code that a term of [Utilities] reads is refused when the
// data are read, before any pass, in the linear utility's words and at
// its row, wherever the row's observation stands: alone, in an aggregate
// observation, or with the others of its person.
TEST_F(DriverTest, ACellOfTheCodeIsRefusedWhenTheDataAreRead) {
  const std::string aggregate = edited(
      example("logit.mod"), "[Model]",
      "[AggregateLast]\nID % 2 == 0\n\n[AggregateWeight]\n0.5\n\n[Model]");
  const std::string persons =
      edited(example("logit.mod"), "[Model]", "[PanelData]\nID\n\n[Model]");
  const struct {
    const char* what;
    std::string model;
  } cases[] = {{"alone", example("logit.mod")},
               {"a member of an aggregate", aggregate},
               {"one of a person's", persons}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qelKestrum::resetProcessState();
    writeRun(c.model, std::string(logitHeader) +
                          "1 3 58.8 83.2 58.9 4.53 0.81 3.32\n"
                          "2 1 30.5 82.0 49.7 4.27 1.27 4.95\n"
                          "3 2 23.0 99999 30.0 3.26 0.92 2.94\n"
                          "4 3 45.5 79.2 43.5 5.85 2.57 1.54\n");
    qelKestrum run;
    run.loadModelAndSample(err);
    EXPECT_EQ(
        "Error: Missing value used in the computation of utility function "
        "for B_TIME: TIME_2 is the missing value 99999 in the utility of "
        "alternative 2 (observation 3 in file [m.dat] at line 4)",
        err == NULL ? std::string() : err->describe());
    delete err;
    err = NULL;
  }
}

// A value that makes a panel individual fail is placed at its own row, not
// at the individual's first one.
TEST_F(DriverTest, AFailedPanelIndividualIsPlacedAtTheRowOfItsValue) {
  qelKestrum::resetProcessState();
  // Line 6 holds the fifth observation of individual 1.
  const std::string data =
      "ID CHOICE PURPOSE GROUP TRAIN_AV SM_AV CAR_AV TRAIN_TT TRAIN_CO SM_TT "
      "SM_CO CAR_TT CAR_CO\n"
      "1 1 3 2 1 1 1 107 85 88 63 216 100\n"
      "1 1 3 2 1 1 1 239 99 74 36 196 41\n"
      "1 2 3 2 1 1 1 100 73 80 50 181 84\n"
      "1 2 3 2 1 1 1 101 50 66 67 195 119\n"
      "1 1 3 2 1 1 1 120 1e300 44 136 207 61\n"
      "2 3 3 3 1 1 1 121 148 43 137 76 125\n"
      "2 2 3 3 1 1 1 110 60 50 70 90 80\n";
  kestrumtest::writeFile("m.dat", data);
  qelKestrum run;
  loadModel(run,
            edited(example("panel.mod"), "B_COST        0 ",
                   "B_COST        -0.01 "),
            {"m.dat"}, err);
  ASSERT_EQ(nullptr, err) << err->describe();
  run.estimate(NULL, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ(
      "Error: Numerical problem at the starting point for observation 5: "
      "Products of the derivatives with respect to B_COST (BHHH matrix) not "
      "finite: the derivative of the utility of alternative 1 with respect "
      "to B_COST is 1e+300 in file [m.dat] at line 6",
      err->describe());
}

}  // namespace

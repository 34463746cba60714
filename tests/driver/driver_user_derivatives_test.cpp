// Derivatives written by hand in [Derivatives], in every form a user
// writes them (a column, a parenthesised column, a constant, named
// expressions, a "$DERIV" form, an expression of coefficients and columns,
// entries for some alternatives only, an entry that no evaluation reads),
// and in every family of models that takes [GeneralizedUtilities]: the
// objective and its gradient at a point away from the start are those of
// the same model written with linear utilities, whose value and
// derivatives the linear utility computes without any expression, or, for
// a utility that no linear utility writes, those of the same generalized
// utilities differentiated by their trees. A derivative that reads a
// column used to read it from the data row that the sample reader read
// last, whatever the observation.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "testSupport.h"
#include "trFunction.h"
#include "trVector.h"

using drivertest::DriverTest;
using drivertest::edited;
using drivertest::example;

namespace {

const char* const quietPar = "[GEV]\ngevScreenPrintLevel = 1\n";

// Minus the log-likelihood and its gradient, by parameter name.
struct Evaluation {
  double value = NAN;
  std::map<std::string, double> gradient;
};

class UserDerivatives : public DriverTest {
 protected:
  // Loads the model on the data and evaluates the objective at the start
  // moved by `moves` (by name); the test stops on an error.
  void evaluate(const std::string& model, const std::string& data,
                const std::map<std::string, double>& moves, Evaluation& e) {
    qelKestrum::resetProcessState();
    qelKestrum k;
    writeAndLoad(k, "m", model, data, quietPar);
    ASSERT_EQ(nullptr, err) << err->describe();
    ASSERT_TRUE(k.initLikelihoodFunction(err));
    ASSERT_EQ(nullptr, err);
    qelModelSpec* spec = qelModelSpec::the();
    trVector x = spec->getEstimatedCoefficients(err);
    ASSERT_EQ(nullptr, err);
    for (const auto& m : moves) {
      qelBoolean found = qelFALSE;
      const unsigned long i = spec->getIndexFromName(m.first, &found);
      ASSERT_TRUE(found && i < x.size()) << m.first;
      x[i] += m.second;
    }
    trVector g(x.size(), 0.0);
    qelBoolean success = qelTRUE;
    e.value = k.minimizedFunction->getFunctionAndGradient(&x, &g, &success,
                                                          err);
    ASSERT_EQ(nullptr, err);
    ASSERT_TRUE(success);
    for (unsigned long i = 0; i < x.size(); ++i) {
      e.gradient[spec->getEstimatedParameterName(i)] = g[i];
    }
  }

  // The two evaluations agree: the value to 1e-12 of itself, each
  // derivative to 1e-9 of the largest (the sums run in other orders).
  static void expectTheSame(const Evaluation& want, const Evaluation& got) {
    EXPECT_NEAR(want.value, got.value, 1e-12 * std::fabs(want.value));
    double largest = 0.0;
    for (const auto& d : want.gradient) {
      largest = std::max(largest, std::fabs(d.second));
    }
    ASSERT_EQ(want.gradient.size(), got.gradient.size());
    for (const auto& d : want.gradient) {
      ASSERT_EQ(1u, got.gradient.count(d.first)) << d.first;
      EXPECT_NEAR(d.second, got.gradient.at(d.first), 1e-9 * largest)
          << d.first;
    }
  }
};

// The rows of examples/logit.dat (fewer under the sanitizers, where a
// wrong derivative is as wrong).
std::string logitData() {
  return kestrumtest::firstRows(example("logit.dat"),
                                kestrumtest::sizeFor(3000, 600));
}

const std::map<std::string, double> logitPoint = {
    {"ASC_BUS", 0.3}, {"ASC_TRAIN", -0.2}, {"B_TIME", -0.04},
    {"B_COST", -0.6}};

// examples/logit.mod with the term B_TIME * TIME_j of the alternatives
// `moved` (of "123") and the text `alsoOut` taken out of [Utilities], and
// the sections given.
std::string logitWith(const std::string& moved, const std::string& sections,
                      const std::string& alsoOut = "") {
  std::string model = example("logit.mod");
  for (char j : moved) {
    model = edited(model, std::string(" + B_TIME * TIME_") + j, "");
  }
  return edited(edited(model, alsoOut, ""), "[Model]", sections + "\n[Model]");
}

const char* const times =
    "[GeneralizedUtilities]\n1 B_TIME * TIME_1\n2 B_TIME * TIME_2\n"
    "3 B_TIME * TIME_3\n";
const char* const namedTimes = "T1 = TIME_1\nT2 = TIME_2\nT3 = TIME_3\n";

struct Form {
  const char* name;
  // The alternatives whose time term [GeneralizedUtilities] writes, and
  // a term of [Utilities] that it writes besides.
  const char* moved;
  const char* alsoOut;
  const std::string sections;
};

// Each is examples/logit.mod.
const std::vector<Form> logitForms = {
    {"Column", "123", "",
     std::string(times) +
         "[Derivatives]\n1 B_TIME TIME_1\n2 B_TIME TIME_2\n3 B_TIME TIME_3\n"},
    {"ParenthesisedColumn", "123", "",
     std::string(times) +
         "[Derivatives]\n1 B_TIME ( TIME_1 )\n2 B_TIME ( TIME_2 )\n"
         "3 B_TIME ( ( TIME_3 ) )\n"},
    // The bus's constant moved too: its derivative is the constant 1.
    {"Constant", "123", "ASC_BUS * one + ",
     "[GeneralizedUtilities]\n1 B_TIME * TIME_1\n2 ASC_BUS + B_TIME * TIME_2\n"
     "3 B_TIME * TIME_3\n[Derivatives]\n2 ASC_BUS 1\n2 B_TIME TIME_2\n"},
    {"ExpressionThatTheUtilitiesRead", "123", "",
     std::string("[GeneralizedUtilities]\n1 B_TIME * T1\n2 B_TIME * T2\n"
                 "3 B_TIME * T3\n[Derivatives]\n1 B_TIME T1\n2 B_TIME T2\n"
                 "3 B_TIME T3 * one\n[Expressions]\n") +
         namedTimes},
    {"ExpressionThatOnlyTheDerivativesRead", "123", "",
     std::string(times) +
         "[Derivatives]\n1 B_TIME T1\n2 B_TIME T2 / one\n3 B_TIME T3\n"
         "[Expressions]\n" +
         namedTimes},
    {"ColumnThatNoUtilityReads", "123", "",
     std::string("[GeneralizedUtilities]\n1 B_TIME * T1\n2 B_TIME * T2\n"
                 "3 B_TIME * T3\n[Derivatives]\n1 B_TIME TIME_1\n"
                 "2 B_TIME TIME_2\n3 B_TIME TIME_3\n[Expressions]\n") +
         namedTimes},
    {"DerivativeOperator", "123", "",
     std::string(times) +
         "[Derivatives]\n1 B_TIME $DERIV(B_TIME * TIME_1 ,B_TIME )\n"
         "2 B_TIME $DERIV(B_TIME * TIME_2 ,B_TIME )\n"},
    // The others are differentiated from their utilities.
    {"SomeAlternativesOnly", "123", "",
     std::string(times) + "[Derivatives]\n2 B_TIME TIME_2\n"},
    // The car's utility is linear and none of its derivatives is read: the
    // name that no row has is stored and never evaluated.
    {"EntryThatNoEvaluationReads", "23", "",
     "[GeneralizedUtilities]\n2 B_TIME * TIME_2\n3 B_TIME * TIME_3\n"
     "[Derivatives]\n1 B_TIME NOSUCH\n2 B_TIME TIME_2\n3 B_TIME TIME_3\n"},
};

}  // namespace

TEST_F(UserDerivatives, EveryFormIsTheDerivativeOfItsUtility) {
  const std::string data = logitData();
  Evaluation linear;
  ASSERT_NO_FATAL_FAILURE(
      evaluate(example("logit.mod"), data, logitPoint, linear));
  for (const Form& f : logitForms) {
    SCOPED_TRACE(f.name);
    Evaluation written;
    ASSERT_NO_FATAL_FAILURE(
        evaluate(logitWith(f.moved, f.sections, f.alsoOut), data,
                 logitPoint, written));
    expectTheSame(linear, written);
  }
}

// A utility that no linear utility writes: derivatives that read
// coefficients and columns, against those of the trees.
TEST_F(UserDerivatives, ExpressionOfCoefficientsAndColumns) {
  const std::string data = logitData();
  const std::string utilities =
      "[GeneralizedUtilities]\n"
      "1 B_TIME * TIME_1 * exp( B_COST )\n"
      "2 B_TIME * TIME_2 * exp( B_COST )\n"
      "3 B_TIME * TIME_3 * exp( B_COST )\n";
  Evaluation byTrees;
  ASSERT_NO_FATAL_FAILURE(
      evaluate(logitWith("123", utilities), data, logitPoint, byTrees));
  Evaluation written;
  ASSERT_NO_FATAL_FAILURE(evaluate(
      logitWith("123", utilities +
                           "[Derivatives]\n"
                           "1 B_TIME TIME_1 * exp( B_COST )\n"
                           "2 B_TIME exp( B_COST ) * TIME_2\n"
                           "3 B_TIME TIME_3 * exp( B_COST )\n"
                           "1 B_COST B_TIME * TIME_1 * exp( B_COST )\n"
                           "3 B_COST B_TIME * TIME_3 * exp( B_COST )\n"),
      data, logitPoint, written));
  expectTheSame(byTrees, written);
}

// The examples of every family whose utilities [GeneralizedUtilities] may
// write, with their time terms written there and their derivatives with
// respect to B_TIME given as the columns: the examples' own objective and
// gradient. A random coefficient's spread is differentiated from the
// utility. (The first rows only under the sanitizers: the figures agree
// alike.)
TEST_F(UserDerivatives, ColumnsInEveryFamily) {
  struct Family {
    const char* example;
    const char* coefficient;
    // The estimated coefficient of time that the point moves.
    const char* time;
  };
  const Family families[] = {
      {"nested", "B_TIME", "B_TIME"},
      {"crossnested", "B_TIME", "B_TIME"},
      {"networkgev", "B_TIME", "B_TIME"},
      {"mixed", "B_TIME [ B_TIME_S ]", "B_TIME"},
      {"panel", "B_TIME [ B_TIME_S ]", "B_TIME"},
      // B_TIME's mass points are the estimated ones.
      {"latentclass", "B_TIME", "B_TIME_1"},
  };
  const char* const columns[] = {"TRAIN_TT", "SM_TT", "CAR_TT"};
  for (const Family& f : families) {
    const std::map<std::string, double> moves = {{f.time, -0.01},
                                                 {"B_COST", -0.005}};
    SCOPED_TRACE(f.example);
    const std::string linear = example(std::string(f.example) + ".mod");
    std::string written = linear;
    std::string sections = "[GeneralizedUtilities]\n";
    std::string derivatives = "[Derivatives]\n";
    for (int j = 0; j < 3; ++j) {
      const std::string term =
          std::string(f.coefficient) + " * " + columns[j];
      ASSERT_NE(std::string::npos, written.find(" + " + term));
      written = edited(written, " + " + term, "");
      sections += std::to_string(j + 1) + " " + term + "\n";
      derivatives += std::to_string(j + 1) + " B_TIME " + columns[j] + "\n";
    }
    written = edited(written, "[Model]",
                     sections + "\n" + derivatives + "\n[Model]");
    const std::string data =
        kestrumtest::firstRows(example(std::string(f.example) + ".dat"),
                               kestrumtest::sizeFor(3000, 400));
    Evaluation want;
    ASSERT_NO_FATAL_FAILURE(evaluate(linear, data, moves, want));
    Evaluation got;
    ASSERT_NO_FATAL_FAILURE(evaluate(written, data, moves, got));
    expectTheSame(want, got);
  }
}

// Entries that read their terms' factors (the columns of B_COST * X_CO)
// cost and give what the same generalized utilities without [Derivatives]
// give: every term is handed to the linear utility, in every family (a
// panel's prepared individuals too), and the objective and its gradient
// are those numbers bit for bit. (The first rows only under the
// sanitizers: the numbers agree alike.)
TEST_F(UserDerivatives, EntriesOfTheTermsFactorsGiveTheModelWithoutThem) {
  const char* const columns[] = {"TRAIN_CO", "SM_CO", "CAR_CO"};
  const char* const families[] = {"nested", "crossnested", "mixed", "panel",
                                  "latentclass"};
  for (const char* f : families) {
    SCOPED_TRACE(f);
    std::string model = example(std::string(f) + ".mod");
    std::string sections = "[GeneralizedUtilities]\n";
    std::string derivatives = "[Derivatives]\n";
    for (int j = 0; j < 3; ++j) {
      const std::string term = std::string("B_COST * ") + columns[j];
      ASSERT_NE(std::string::npos, model.find(" + " + term));
      model = edited(model, " + " + term, "");
      sections += std::to_string(j + 1) + " " + term + "\n";
      derivatives += std::to_string(j + 1) + " B_COST " + columns[j] + "\n";
    }
    const std::string data =
        kestrumtest::firstRows(example(std::string(f) + ".dat"),
                               kestrumtest::sizeFor(3000, 400));
    const std::map<std::string, double> moves = {{"B_COST", -0.005},
                                                 {"ASC_CAR", 0.1}};
    Evaluation without;
    ASSERT_NO_FATAL_FAILURE(evaluate(
        edited(model, "[Model]", sections + "\n[Model]"), data, moves,
        without));
    Evaluation with;
    ASSERT_NO_FATAL_FAILURE(evaluate(
        edited(model, "[Model]", sections + derivatives + "\n[Model]"), data,
        moves, with));
    EXPECT_EQ(without.value, with.value);
    EXPECT_EQ(without.gradient, with.gradient);
  }
}

// An entry for a coefficient that its generalized utility does not contain
// would stand in for the utility's own derivative there, 0: it is refused
// at its line, unless it is 0. A coefficient is contained wherever the
// utility's derivatives move with it: a random coefficient's mean and
// spread, a discrete parameter, a mass point written in the utility (the
// class-index form). A mass point of a discrete parameter that the
// utility reads is not: the mixture carries the parameter's derivative to
// it.
TEST_F(UserDerivatives, AnEntryForACoefficientThatItsUtilityLacksIsRefused) {
  const char* const columns[] = {"TRAIN_TT", "SM_TT", "CAR_TT"};
  // The example with its time terms `coefficient * X_TT` in
  // [GeneralizedUtilities], their derivatives with respect to B_TIME, and
  // `entry` first in [Derivatives].
  const auto withEntry = [&](const char* name, const char* coefficient,
                             const std::string& entry) {
    std::string model = example(std::string(name) + ".mod");
    std::string sections = "[GeneralizedUtilities]\n";
    std::string derivatives = "[Derivatives]\n" + entry + "\n";
    for (int j = 0; j < 3; ++j) {
      const std::string term = std::string(coefficient) + " * " + columns[j];
      model = edited(model, " + " + term, "");
      sections += std::to_string(j + 1) + " " + term + "\n";
      derivatives += std::to_string(j + 1) + " B_TIME " + columns[j] + "\n";
    }
    return edited(model, "[Model]", sections + derivatives + "\n[Model]");
  };
  const auto lineOf = [](const std::string& text, const std::string& line) {
    const std::string before = text.substr(0, text.find("\n" + line + "\n"));
    return std::to_string(std::count(before.begin(), before.end(), '\n') + 2);
  };
  const std::string classIndex =
      "[GeneralizedUtilities]\n"
      "1 ( B_TIME_1 + CLASS * ( B_TIME_2 - B_TIME_1 ) ) * TRAIN_TT\n"
      "2 ( B_TIME_1 + CLASS * ( B_TIME_2 - B_TIME_1 ) ) * SM_TT\n"
      "3 ( B_TIME_1 + CLASS * ( B_TIME_2 - B_TIME_1 ) ) * CAR_TT\n"
      "[Derivatives]\n1 B_TIME_1 ( 1 - CLASS ) * TRAIN_TT\n"
      "1 B_TIME_2 CLASS * TRAIN_TT\n"
      "1 CLASS ( B_TIME_2 - B_TIME_1 ) * TRAIN_TT\n"
      "[DiscreteDistributions]\nCLASS < ZERO ( W1 ) ONE ( W2 ) >\n";
  std::string latentIndex = example("latentclass.mod");
  for (const char* column : columns) {
    latentIndex = edited(latentIndex, std::string(" + B_TIME * ") + column, "");
  }
  latentIndex = edited(
      edited(latentIndex,
             "[DiscreteDistributions]\nB_TIME < B_TIME_1 ( W1 ) "
             "B_TIME_2 ( W2 ) >\n",
             classIndex),
      "B_COST        0       -10     10      0\n",
      "B_COST        0       -10     10      0\nZERO 0 0 1 1\nONE 1 0 1 1\n");
  const auto refusal = [](const std::string& line, const char* coefficient,
                          const char* written) {
    return std::string("Error: The derivative of the utility of alternative "
                       "1 with respect to ") +
           coefficient + " in file [m.mod] at line " + line +
           " is refused: the generalized utility of alternative 1 does not "
           "contain " +
           coefficient + ", so that its derivative with respect to " +
           coefficient + " is 0, not " + written + " as written. Remove the "
           "entry";
  };
  const struct {
    const char* what;
    std::string model;
    std::string entry;
    const char* coefficient;
    const char* written;
    const char* hint;  // after the refusal; null: accepted
  } cases[] = {
      {"a random coefficient's spread", withEntry("mixed", "B_TIME [ B_TIME_S ]",
                                                "2 B_TIME_S SM_TT"),
       "2 B_TIME_S SM_TT", "", "", NULL},
      {"a coefficient of [Utilities] only",
       withEntry("mixed", "B_TIME [ B_TIME_S ]", "1 B_COST TRAIN_CO"),
       "1 B_COST TRAIN_CO", "B_COST", "TRAIN_CO", ""},
      {"a coefficient of another alternative",
       withEntry("nested", "B_TIME", "1 ASC_CAR 1"), "1 ASC_CAR 1", "ASC_CAR",
       "1", ""},
      {"an entry of 0", withEntry("nested", "B_TIME", "1 ASC_CAR 0"),
       "1 ASC_CAR 0", "", "", NULL},
      {"an entry of numbers whose value is 0",
       withEntry("nested", "B_TIME", "1 ASC_CAR ( 1 - 1 ) * 2"),
       "1 ASC_CAR ( 1 - 1 ) * 2", "", "", NULL},
      // Identically 0 by its form, whatever the rows.
      {"0 times a column",
       withEntry("nested", "B_TIME", "1 ASC_CAR 0 * TRAIN_CO"),
       "1 ASC_CAR 0 * TRAIN_CO", "", "", NULL},
      {"a column times 0",
       withEntry("nested", "B_TIME", "1 ASC_CAR TRAIN_CO * 0"),
       "1 ASC_CAR TRAIN_CO * 0", "", "", NULL},
      {"0 over a column",
       withEntry("nested", "B_TIME", "1 ASC_CAR 0 / TRAIN_CO"),
       "1 ASC_CAR 0 / TRAIN_CO", "", "", NULL},
      {"a sum of zeros in a chain",
       withEntry("nested", "B_TIME",
                 "1 ASC_CAR 0 * TRAIN_CO - TRAIN_TT * 0 + 0 * B_TIME * SM_CO"),
       "1 ASC_CAR 0 * TRAIN_CO - TRAIN_TT * 0 + 0 * B_TIME * SM_CO", "", "",
       NULL},
      {"0 in a named expression",
       edited(withEntry("nested", "B_TIME", "1 ASC_CAR - NOTHING"),
              "one = 1", "one = 1\nNOTHING = 0 * TRAIN_CO"),
       "1 ASC_CAR - NOTHING", "", "", NULL},
      // A 0 of the data, or a form that is 0 only at some values, is no 0.
      {"a column over 0 is no 0",
       withEntry("nested", "B_TIME", "1 ASC_CAR TRAIN_CO / 0"),
       "1 ASC_CAR TRAIN_CO / 0", "ASC_CAR", "TRAIN_CO / 0", ""},
      {"0 plus a column",
       withEntry("nested", "B_TIME", "1 ASC_CAR 0 + TRAIN_CO"),
       "1 ASC_CAR 0 + TRAIN_CO", "ASC_CAR", "0 + TRAIN_CO", ""},
      {"0 to the power of a column",
       withEntry("nested", "B_TIME", "1 ASC_CAR 0 ^ TRAIN_CO"),
       "1 ASC_CAR 0 ^ TRAIN_CO", "ASC_CAR", "0 ^ TRAIN_CO", ""},
      {"an expression of a column, printed as written",
       withEntry("nested", "B_TIME", "1 ASC_CAR 2 * CAR_TT"),
       "1 ASC_CAR 2 * CAR_TT", "ASC_CAR", "2 * CAR_TT", ""},
      {"a discrete parameter",
       withEntry("latentclass", "B_TIME", "// B_TIME's own entries follow"),
       "", "", "", NULL},
      {"a mass point of a discrete parameter that the utility reads",
       withEntry("latentclass", "B_TIME", "1 B_TIME_1 TRAIN_TT"),
       "1 B_TIME_1 TRAIN_TT", "B_TIME_1", "TRAIN_TT",
       " (B_TIME_1 is a mass point of B_TIME, which the utility contains: "
       "write the derivative with respect to B_TIME)"},
      {"a class probability", withEntry("latentclass", "B_TIME", "1 W1 1"),
       "1 W1 1", "W1", "1", ""},
      {"mass points written in the utility", latentIndex,
       "1 B_TIME_1 ( 1 - CLASS ) * TRAIN_TT", "", "", NULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qelKestrum::resetProcessState();
    qelKestrum k;
    const char* name = c.model.find("DiscreteDistributions") !=
                               std::string::npos
                           ? "latentclass.dat"
                       : c.model.find("B_TIME_S") != std::string::npos
                           ? "mixed.dat"
                           : "nested.dat";
    writeAndLoad(k, "m", c.model,
                 kestrumtest::firstRows(example(name), 200), quietPar);
    if (c.hint == NULL) {
      EXPECT_EQ(nullptr, err) << err->describe();
    } else {
      EXPECT_EQ(refusal(lineOf(c.model, c.entry), c.coefficient, c.written) +
                    c.hint,
                err == nullptr ? std::string() : err->describe());
    }
    delete err;
    err = NULL;
  }
}

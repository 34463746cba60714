// The scripting object in the test process: construction, the run modes
// chosen by fastKestrum, the entries on a data table (which return their
// error to the caller) and the refusals of the generated-estimator base.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../foundation/textHelpers.h"
#include "qelDisplay.h"
#include "qelError.h"
#include "qelFastKestrum.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelKestrumScripting.h"
#include "qelSample.h"
#include "testSupport.h"
#include "trHessian.h"

namespace {

using kestrumtest::example;

// The example data as a caller's table: headers and rows of floats.
struct Table {
  Table() {
    std::istringstream in(example("swissmetro.dat"));
    std::string line;
    std::getline(in, line);
    std::istringstream head(line);
    for (std::string name; head >> name;) headers.push_back(name);
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::vector<float> values;
      for (float v; row >> v;) values.push_back(v);
      if (!values.empty()) cells.push_back(values);
    }
    for (std::vector<float>& r : cells) rows.push_back(r.data());
  }
  int nRows() const { return static_cast<int>(rows.size()); }
  int nColumns() const { return static_cast<int>(headers.size()); }
  std::vector<qelString> headers;
  std::vector<std::vector<float>> cells;
  std::vector<float*> rows;
};

class Scripting : public ::testing::Test {
 protected:
  void SetUp() override {
    kestrumtest::writeFile("mnl.mod", example("mnl.mod"));
    kestrumtest::writeFile("second.mod", example("mnl.mod"));
  }
  void TearDown() override { delete err; }
  qelError* err = NULL;
  Table table;
};

TEST_F(Scripting, ConstructionOpensNothing) {
  testing::internal::CaptureStdout();
  qelKestrumScripting s;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(9, testtext::occurrences(out, "\n"));
  EXPECT_EQ(NULL, s.getPythonResults());
  EXPECT_EQ(0, s.getKestrum().runMode);
  EXPECT_EQ(qelFALSE, qelDisplay::exists());
  EXPECT_FALSE(kestrumtest::fileExists("parameters.out"));
  EXPECT_FALSE(kestrumtest::fileExists("default.log"));
}

TEST_F(Scripting, FastKestrumChoosesTheRunMode) {
  qelFastKestrum a, b;
  struct Case {
    std::vector<qelFastKestrum*> calls;
    int mode;
    qelFastKestrum* function;
  } cases[] = {
      {{NULL}, 1, NULL},
      {{&a}, 2, &a},
      {{&a, NULL}, 1, &a},  // the function stays stored
      {{&a, &b}, 2, &b},
  };
  for (const Case& c : cases) {
    qelKestrumScripting s;
    for (qelFastKestrum* f : c.calls) s.fastKestrum(f);
    EXPECT_EQ(c.mode, s.getKestrum().runMode);
    EXPECT_EQ(c.function, s.getKestrum().userFunction);
  }
}

// Every evaluation of the base refuses with one warning and touches none
// of its other arguments; the availability questions answer no.
TEST_F(Scripting, BaseOfGeneratedEstimatorsRefusesEveryEvaluation) {
  qelFastKestrum f;
  trVector x(2, 1.5), grad(2, 7.0);
  const trVector v(2, 3.0);
  trHessian h(2);
  qelBoolean success = 5;
  std::ostringstream stream;
  const std::string never = "Error: This function should never be called";
  struct Case {
    const char* what;
    std::function<bool(qelError*&)> call;  // true when the neutral value
    std::string description;
  } cases[] = {
      {"getFunction",
       [&](qelError*& e) { return f.getFunction(&x, &success, e) == 0.0; },
       never},
      {"getGradient",
       [&](qelError*& e) {
         return f.getGradient(&x, &grad, &success, e) == NULL;
       },
       never},
      {"getFunctionAndGradient",
       [&](qelError*& e) {
         return f.getFunctionAndGradient(&x, &grad, &success, e) == 0.0;
       },
       never},
      {"getHessianTimesVector",
       [&](qelError*& e) {
         return f.getHessianTimesVector(&x, &v, &success, e).empty();
       },
       never},
      {"computeHessian",
       [&](qelError*& e) {
         return f.computeHessian(&x, h, &success, e) == NULL;
       },
       never},
      {"getCheapHessian",
       [&](qelError*& e) {
         return f.getCheapHessian(&x, h, &success, e) == NULL;
       },
       never},
      {"getDimension", [&](qelError*& e) { return f.getDimension(e) == 0; },
       never},
      {"getCurrentVariables",
       [&](qelError*& e) { return f.getCurrentVariables(e).empty(); }, never},
      {"generateCppCode",
       [&](qelError*& e) {
         f.generateCppCode(stream, e);
         return stream.str().empty();
       },
       "Error: Not implemented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qelError* e = NULL;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(c.call(e));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(c.description, e->describe());
    delete e;
    EXPECT_EQ(1, testtext::occurrences(out, "\n"));
    EXPECT_EQ(0u, out.find("Warning: ["));
    EXPECT_EQ(trVector(2, 1.5), x);
    EXPECT_EQ(trVector(2, 7.0), grad);
    EXPECT_EQ(5, success);
  }
  qelError* e = NULL;
  EXPECT_EQ(qelFALSE, f.isGradientAvailable(e));
  EXPECT_EQ(qelFALSE, f.isHessianAvailable(e));
  EXPECT_EQ(qelFALSE, f.isHessianTimesVectorAvailable(e));
  EXPECT_EQ(qelFALSE, f.isCheapHessianAvailable());
  EXPECT_EQ(qelFALSE, f.isUserBased());
  EXPECT_EQ(nullptr, e);
}

// Handed to a run in user-function mode, the plain base receives the
// sample and stops the estimation at its first step; the run leaves the
// object alone.
TEST_F(Scripting, PlainBaseStopsTheEstimationAtItsFirstStep) {
  qelFastKestrum f;
  qelKestrumScripting s;
  s.fastKestrum(&f);
  qelFileNames::the()->setModelName("mnl");
  kestrumtest::writeFile("sample.dat", example("swissmetro.dat"));
  s.getKestrum().loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_EQ(s.getKestrum().sample, f.getSample());
  EXPECT_EQ(qelFALSE, s.getKestrum().initLikelihoodFunction(err));
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: This function should never be called", err->describe());
}

// The estimation on a table names its log after the model, announces the
// model as a message and as a plain line, reads the table and reaches the
// estimation. A second run on the same object is refused; a new object in
// the same process starts from a clean state.
TEST_F(Scripting, EstimateOnATable) {
  testing::internal::CaptureStdout();
  {
    qelKestrumScripting s;
    s.estimate("mnl", table.rows.data(), table.nRows(), table.nColumns(),
               table.headers, NULL, err);
    EXPECT_EQ(NULL, s.getPythonResults());
    delete err;
    err = NULL;
    s.estimate("mnl", table.rows.data(), table.nRows(), table.nColumns(),
               table.headers, NULL, err);
    ASSERT_NE(nullptr, err);
    EXPECT_NE(std::string::npos, err->describe().find("already carried a run"));
    delete err;
    err = NULL;
  }
  {
    qelKestrumScripting s;
    s.estimate("second", table.rows.data(), table.nRows(), table.nColumns(),
               table.headers, NULL, err);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(2, testtext::occurrences(out, "Estimate model mnl\n"));
  EXPECT_EQ(2, testtext::occurrences(out, "Read data from external data structure..."));
  EXPECT_EQ(2, testtext::occurrences(out, "Run time for data processing: "));
  EXPECT_TRUE(kestrumtest::fileExists("mnl.log"));
  EXPECT_FALSE(kestrumtest::fileExists("default.log"));
  // The second run's files carry its own model name.
  EXPECT_TRUE(kestrumtest::fileExists("mnl.sta"));
  EXPECT_TRUE(kestrumtest::fileExists("second.sta"));
  EXPECT_FALSE(kestrumtest::fileExists("mnl~1.sta"));
}

// A data table holds its cells in single precision: a cell of -999.9 is
// the code -999.9, as the cell written so in a data file is. A term of
// [Utilities] that reads it refuses the table, and an exclusion that
// compares the column with the code as written leaves its row out.
TEST_F(Scripting, ATableCellOfTheCodeIsTheCode) {
  const std::vector<qelString> headers = {"CHOICE", "X1", "X2"};
  std::vector<std::vector<float>> cells;
  for (int r = 0; r < 12; ++r) {
    cells.push_back({static_cast<float>(1 + r % 2),
                     static_cast<float>(1.5 * (r % 4)),
                     static_cast<float>(0.5 * (r % 3))});
  }
  cells[4][2] = -999.9f;
  std::vector<float*> rows;
  for (std::vector<float>& r : cells) rows.push_back(r.data());
  const std::string model =
      "[Choice]\nCHOICE\n[Beta]\nASC_2 0 -10 10 0\nB_X 0 -10 10 0\n"
      "[Utilities]\n1 A1 one B_X * X1\n2 A2 one ASC_2 * one + B_X * X2\n"
      "[Expressions]\none = 1\n";
  for (const char* exclude : {"", "[Exclude]\nX2 == -999.9\n"}) {
    SCOPED_TRACE(exclude);
    kestrumtest::writeFile("code.mod", model + exclude + "[Model]\n$MNL\n");
    kestrumtest::writeFile("code.par", "[GEV]\ngevMissingValue = -999.9\n");
    testing::internal::CaptureStdout();
    qelKestrumScripting s;
    s.estimate("code", rows.data(), static_cast<int>(rows.size()), 3, headers,
               NULL, err);
    testing::internal::GetCapturedStdout();
    if (*exclude == '\0') {
      ASSERT_NE(nullptr, err);
      EXPECT_NE(std::string::npos,
                err->describe().find("X2 is the missing value -999.9 in the "
                                     "utility of alternative 2 (observation "
                                     "5"))
          << err->describe();
      delete err;
      err = NULL;
    } else {
      ASSERT_EQ(nullptr, err) << err->describe();
      ASSERT_NE(nullptr, s.getKestrum().sample);
      EXPECT_EQ(11UL, s.getKestrum().sample->getNumberOfObservations());
    }
  }
}

// A table that cannot be used is an error returned to the caller, who
// goes on.
TEST_F(Scripting, UnusableTablesAreErrorsForTheCaller) {
  std::vector<qelString> shortHeaders(table.headers.begin(),
                                      table.headers.end() - 1);
  struct Case {
    const char* what;
    int rows;
    int columns;
    std::vector<qelString> headers;
    const char* expected;
  } cases[] = {
      {"one header missing", table.nRows(), table.nColumns(), shortHeaders,
       "12 column names"},
      {"no row", 0, table.nColumns(), table.headers, "0 rows"},
      {"negative rows", -1, table.nColumns(), table.headers,
       "counts cannot be negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qelKestrumScripting s;
    s.estimate("mnl", table.rows.data(), c.rows, c.columns, c.headers, NULL,
               err);
    ASSERT_NE(nullptr, err);
    EXPECT_NE(std::string::npos, err->describe().find(c.expected))
        << err->describe();
    delete err;
    err = NULL;
  }
  qelKestrumScripting s;
  s.simulate("mnl", table.rows.data(), table.nRows(), table.nColumns(),
             table.headers, table.rows.data(), -2, 3, err);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos,
            err->describe().find("output table of model mnl has -2 rows"));
}

// The simulation on a table announces the model as a message only.
TEST_F(Scripting, SimulateOnATableAnnouncesOnce) {
  testing::internal::CaptureStdout();
  qelKestrumScripting s;
  s.simulate("mnl", table.rows.data(), table.nRows(), table.nColumns(),
             table.headers, NULL, 0, 0, err);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(1, testtext::occurrences(out, "Simulate model mnl"));
  EXPECT_EQ(1, testtext::occurrences(out, "Read data from external data structure..."));
  EXPECT_TRUE(kestrumtest::fileExists("mnl.log"));
}

}  // namespace

namespace {

// The command-line entries end the process: 0 after the usage line, -1 at
// the first failure of the run (here a data file that does not exist).
TEST(ScriptingCommandLine, EntriesEndTheProcessOnUsageAndFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char program[] = "kestrum";
  char help[] = "-h";
  char model[] = "mnl";
  char missing[] = "nosuch.dat";
  char* usage[] = {program, help};
  char* run[] = {program, model, missing};
  kestrumtest::writeFile("mnl.mod", example("mnl.mod"));
  EXPECT_EXIT(qelKestrumScripting().estimate(2, usage),
              testing::ExitedWithCode(0), "");
  EXPECT_EXIT(qelKestrumScripting().simulation(2, usage),
              testing::ExitedWithCode(0), "");
  EXPECT_EXIT(qelKestrumScripting().estimate(3, run),
              testing::ExitedWithCode(255), "");
  EXPECT_EXIT(qelKestrumScripting().simulation(3, run),
              testing::ExitedWithCode(255), "");
}

}  // namespace

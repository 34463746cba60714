// A whole run loaded through the driver: settings, data headers, model
// file, draws, GEV function, data, probability model and likelihood.

#include <cmath>
#include <memory>
#include <string>

#include "driver_testHelpers.h"
#include "qelCNL.h"
#include "qelDrawsFromFile.h"
#include "qelHalton.h"
#include "qelHessTrain.h"
#include "qelUnixUniform.h"
#include "qelGEV.h"
#include "qelKestrum.h"
#include "qelLikelihood.h"
#include "qelModelSpec.h"
#include "qelNL.h"
#include "qelParameters.h"
#include "qelProbaGevModel.h"
#include "qelProbaMnlModel.h"
#include "qelSample.h"
#include "qelUtility.h"
#include "qelDisplay.h"

using drivertest::DriverTest;
using drivertest::firstLine;
using drivertest::writeExampleRun;

namespace {

// Runs the mnl example from its files to a ready likelihood in two stages, loadModelAndSample and
// then initLikelihoodFunction, and checks after each what the run object holds, what the debug
// files contain and in which order the screen lines came. The second stage works on what the first
// has loaded, so the two calls cannot change places.
TEST_F(DriverTest, LoadsAWholeMultinomialRun) {
  writeExampleRun("mnl", "mnl");
  qelKestrum run;
  run.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();

  // The PURPOSE 2 row is excluded: choices 2 2 1 3 3 2 1.
  EXPECT_EQ(7u, run.estimationResult.numberOfObservations);
  EXPECT_EQ(7u, run.estimationResult.numberOfIndividuals);
  // The log-likelihood of a model with constants only is the sum of n_j ln(n_j / N) over the
  // alternatives. The seven choices give 2, 3 and 2 for the alternatives 1, 2 and 3, thus 4
  // ln(2/7) + 3 ln(3/7), about -7.553.
  EXPECT_NEAR(2 * std::log(2.0 / 7) + 3 * std::log(3.0 / 7) +
                  2 * std::log(2.0 / 7),
              run.estimationResult.cteLoglikelihood, 1e-12);
  // A dynamic_cast of a null pointer, or of an object of another class, gives null, so this one
  // check covers both that the model was built and that it is the logit.
  EXPECT_NE(nullptr, dynamic_cast<qelProbaMnlModel*>(run.probaModel));
  EXPECT_EQ(nullptr, run.probaPanelModel);
  EXPECT_EQ(nullptr, run.gevModel);
  ASSERT_NE(nullptr, run.utility);
  EXPECT_TRUE(run.utility->isLinearUtilitiesSection());
  // The source and both generators are expected although this model has no draws; the absence of
  // the line "Nbr of draws: " is checked further down.
  EXPECT_NE(nullptr, run.uniformSource);
  EXPECT_NE(nullptr, run.normalGenerator);
  EXPECT_NE(nullptr, run.rectangularGenerator);
  EXPECT_EQ(qelFALSE, run.estimationResult.halton);
  EXPECT_EQ(qelFALSE, run.estimationResult.hessTrain);
  EXPECT_EQ("__specFile.debug", run.specDebugFile);
  // A simple logit model is estimated with the exact Hessian.
  EXPECT_EQ(1L, qelParameters::the()->getBTRExactHessian());

  const std::string spec = kestrumtest::readFile("__specFile.debug");
  // The line breaks within the searched text tie it to whole lines of the file, so that a longer
  // line containing the same words does not pass.
  EXPECT_NE(std::string::npos, spec.find("\n$MNL  // Multinomial Logit Model\n"));
  EXPECT_NE(std::string::npos, spec.find("\nASC_SM\t0\t-10\t10\t1\n"));
  EXPECT_FALSE(kestrumtest::readFile("model.debug").empty());

  // The steps report in the order of the chain.
  const char* const order[] = {"Read mnl.par", "Read file mnl.mod",
                               "Model type=Multinomial Logit",
                               "Is is a simple MNL model: 1", "Read data file",
                               "Nbr of attributes: ", "Nbr of alternatives: 3",
                               "Sample size: 7", "Nbr of groups: 1",
                               "Nbr of betas: 5"};
  // Starting at -1 lets the first expected line stand at index 0. A line that was not printed also
  // gives -1, which is not greater than previous, so a missing line fails just as one out of order
  // does.
  int previous = -1;
  for (const char* line : order) {
    const int at = firstLine(screen, line);
    EXPECT_GT(at, previous) << line;
    previous = at;
  }
  EXPECT_EQ(-1, firstLine(screen, "Nbr of draws: "));

  // The estimation's first step: four free coefficients.
  EXPECT_EQ(qelTRUE, run.initLikelihoodFunction(err));
  ASSERT_EQ(nullptr, err) << err->describe();
  // Five coefficients were read, as the last of the ordered lines says; the optimisation problem
  // counts only the free ones.
  EXPECT_EQ(4u, run.dimension);
  EXPECT_NE(nullptr, run.likelihood);
  EXPECT_GT(firstLine(screen, "Dimension of the optimisation problem = 4"),
            firstLine(screen, "Original kestrum function"));
}

// Each example model loads with its generating function, which the run
// owns for the nested and cross-nested logit and borrows for the network.
// The deepest evaluation that the reader lets through: an exclusion of
// the greatest height (e0 * 1 * ... * 1 - 500, 500 levels) whose deepest
// leaf is a chain of named expressions of the greatest depth (499 links,
// 999 levels), evaluated on every row. Its value is 0: no row is excluded.
TEST_F(DriverTest, DeepestChainOfNamedExpressionsIsEvaluated) {
  // The model is the logit example with two insertions, an exclusion and a chain of definitions,
  // built as text here and written under a name of its own.
  std::string model = drivertest::example("logit.mod");
  std::string exclude = "[Exclude]\ne0";
  // One name, 498 products and one subtraction make 499 operators. Grouped from the left they put
  // e0 at the bottom, on level 500.
  for (int k = 0; k < 498; ++k) exclude += " * 1";
  exclude += " - 500\n\n";
  std::string chain;
  // Each link refers to a name that is defined after it, e0 = e1 + 1 up to e498 = e499 + 1. With
  // e499 = 1 the chain adds up to e0 = 500, so the exclusion gives 500 - 500 = 0. The 499 sums,
  // the 499 names below them and the last constant are the 999 levels.
  for (int k = 0; k < 499; ++k) {
    chain += "e" + std::to_string(k) + " = e" + std::to_string(k + 1) +
             " + 1\n";
  }
  chain += "e499 = 1\n";
  // 14 is the length of the header with its line break. The header is written back after the
  // exclusion, so the chain opens the section and the example's own expressions follow it.
  model.replace(model.find("[Expressions]\n"), 14,
                exclude + "[Expressions]\n" + chain);
  kestrumtest::writeFile("deep.mod", model);
  kestrumtest::writeFile("deep.par", drivertest::verbosePar);
  kestrumtest::writeFile("logit.dat", drivertest::example("logit.dat"));
  qelFileNames::the()->setModelName("deep");
  qelFileNames::the()->addSamFile("logit.dat");
  qelKestrum run;
  run.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  // The exclusion has the same value on each row, so any other result than 0 would show here as a
  // loss of rows.
  EXPECT_EQ(3000u, run.estimationResult.numberOfObservations);
}

TEST_F(DriverTest, ExampleModelsGetTheirGeneratingFunction) {
  struct Case {
    const char* model;
    bool gev;
  };
  const Case cases[] = {{"nested", true}, {"crossnested", true},
                        {"networkgev", true}, {"mixed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    qelKestrum::resetProcessState();
    // The screen is attached after the reset and before the load, so that the lines of this case's
    // load can be searched.
    qelDisplay::the()->setUserPointer(&screen);
    writeExampleRun(c.model, c.model);
    // Declared outside the inner block because it is compared again once the run is destroyed. It
    // stays null except for the network model.
    qelGEV* root = NULL;
    {
      qelKestrum run;
      run.loadModelAndSample(err);
      ASSERT_EQ(nullptr, err) << err->describe();
      // The mixed example is the counter-case: it loads without a generating function.
      EXPECT_EQ(c.gev, run.gevModel != NULL);
      if (c.gev) {
        EXPECT_NE(nullptr, dynamic_cast<qelProbaGevModel*>(run.probaModel));
      }
      const std::string model = c.model;
      if (model == "nested") {
        EXPECT_NE(nullptr, dynamic_cast<qelNL*>(run.gevModel));
      } else if (model == "crossnested") {
        EXPECT_NE(nullptr, dynamic_cast<qelCNL*>(run.gevModel));
      } else if (model == "networkgev") {
        root = run.gevModel;
        // The same address, not merely an equal network: the run points at the object that the
        // specification holds, so the run's destructor must leave it alone.
        EXPECT_EQ(root, qelModelSpec::the()->getNetworkGevModel());
      } else {
        EXPECT_NE(nullptr, run.normalGenerator);
        EXPECT_GT(firstLine(screen, "Nbr of draws: "), 0);
      }
    }
    if (root != NULL) {
      // The run object is gone; the specification's network is whole.
      EXPECT_EQ(root, qelModelSpec::the()->getNetworkGevModel());
    }
  }
}

// A panel specification gets the panel form of its model family, and the
// likelihood walks the individuals.
TEST_F(DriverTest, PanelModelsAreBuiltForLogitAndGev) {
  // family is the word that stands in the model file's [Model] section, and name is what the
  // finished likelihood must report for it.
  struct Case {
    const char* family;
    const char* name;
  };
  const Case cases[] = {{"$MNL", "Multinomial Logit Model for panel data"},
                        {"$NL", "Nested Logit Model with panel data"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    qelKestrum::resetProcessState();
    qelDisplay::the()->setUserPointer(&screen);
    writeExampleRun("panel", "panel");
    // The logit case uses the panel example as it is. The nested logit needs both another family
    // name and a section of nests, which are put into the file before it is loaded.
    if (std::string(c.family) != "$MNL") {
      // The nests of the nested example, over the panel example's model.
      std::string model = kestrumtest::readFile("panel.mod");
      const std::string nested =
          kestrumtest::readFile(std::string(KESTRUM_SOURCE_DIR) +
                                "/examples/nested.mod");
      const std::string head = "[NLNests]";
      const std::size_t from = nested.find(head);
      ASSERT_NE(std::string::npos, from);
      // The search starts behind the header and ends at the line break before the next section.
      // With the header at 100 and that break at 180, 80 characters are copied; if no section
      // follows, the copy runs to the end of the file.
      const std::size_t to = nested.find("\n[", from + head.size());
      model.replace(model.find("$MNL"), 4, c.family);
      model += "\n" + nested.substr(from, to == std::string::npos
                                               ? std::string::npos
                                               : to - from) + "\n";
      kestrumtest::writeFile("panel.mod", model);
    }
    qelKestrum run;
    run.loadModelAndSample(err);
    ASSERT_EQ(nullptr, err) << err->describe();
    // The reverse of the plain logit run: the panel form is filled and the other pointer stays
    // null.
    EXPECT_EQ(nullptr, run.probaModel);
    ASSERT_NE(nullptr, run.probaPanelModel);
    EXPECT_EQ(qelTRUE, run.initLikelihoodFunction(err));
    ASSERT_EQ(nullptr, err) << err->describe();
    // The likelihood is asked for its name only after initLikelihoodFunction has succeeded, since
    // that call is what sets it up.
    EXPECT_EQ(c.name, run.likelihood->getModelName(err));
  }
}

// The threshold of 100000 lies above the example's number of draws, so the warning must appear,
// while err stays null and the load goes on to its end.
TEST_F(DriverTest, LowNumberOfDrawsIsAWarning) {
  writeExampleRun("mixed", "mixed", std::string(drivertest::verbosePar) +
                                        "gevWarningLowDraws = 100000\n");
  qelKestrum run;
  run.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  const int at = firstLine(screen, "* The number of draws is low: ");
  // Also guards the index at - 1 below: the message needs a line before it.
  ASSERT_GT(at, 0);
  // Full form at the debug level: prefix, time, place, two blanks, text.
  const std::string rule = "  " + std::string(37, '*');
  for (int k : {at - 1, at + 1}) {
    const std::string& line = screen.lines[k];
    EXPECT_EQ(0u, line.find("Warning: ")) << line;
    // The sizes are unsigned. A line shorter than the 39 characters of the rule would make the
    // difference wrap round and substr throw, so the test stops here first.
    ASSERT_GE(line.size(), rule.size());
    EXPECT_EQ(rule, line.substr(line.size() - rule.size())) << line;
  }
}

// Two runs on the same table: the first gives one name too few and must fail, the second gives the
// full names and must load.
TEST_F(DriverTest, DataTableReplacesTheDataFiles) {
  kestrumtest::writeFile("t.mod", drivertest::example("mnl.mod"));
  kestrumtest::writeFile("t.par", drivertest::verbosePar);
  qelFileNames::the()->setModelName("t");
  // The example's rows, as a table of floats.
  std::vector<std::vector<float> > rows = {
      {1, 2, 1, 2, 1, 1, 1, 112, 48, 63, 52, 117, 65},
      {2, 3, 3, 3, 1, 1, 1, 110, 40, 54, 45, 80, 30},
      {4, 2, 2, 2, 1, 1, 1, 95, 35, 50, 40, 70, 25}};
  std::vector<float*> table;
  // The pointers lead into the vectors held by rows, hence the reference in the loop; a copy would
  // leave them dangling. rows must outlive table and keep its size while the runs use it.
  for (auto& r : rows) table.push_back(r.data());
  const std::vector<qelString> names = {
      "ID",      "CHOICE",   "PURPOSE", "GROUP", "TRAIN_AV", "SM_AV", "CAR_AV",
      "TRAIN_TT", "TRAIN_CO", "SM_TT",  "SM_CO", "CAR_TT",   "CAR_CO"};
  {
    qelKestrum run;
    // Leaves out CAR_CO, so that 12 names meet the 13 columns announced to externalData. The
    // mismatch is expected as an error of the load.
    std::vector<qelString> shortNames(names.begin(), names.end() - 1);
    run.externalData(table.data(), rows.size(), 13, shortNames);
    run.loadModelAndSample(err);
    ASSERT_NE(nullptr, err);
    EXPECT_NE(std::string::npos, err->describe().find("12 column names"))
        << err->describe();
    // The test frees the error it provoked and clears the pointer, as the second load is judged by
    // err being null.
    delete err;
    err = NULL;
  }
  qelKestrum::resetProcessState();
  qelDisplay::the()->setUserPointer(&screen);
  qelFileNames::the()->setModelName("t");
  // Names a file that does not exist. The load can succeed only if the table takes its place, and
  // the last check sees that the name is not even mentioned.
  qelFileNames::the()->addSamFile("not-there.dat");
  qelKestrum run;
  run.externalData(table.data(), rows.size(), 13, names);
  run.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_EQ(2u, run.estimationResult.numberOfObservations);  // PURPOSE 2 out
  EXPECT_EQ(-1, firstLine(screen, "not-there.dat"));
}

}  // namespace

namespace {

// With aggregate observations each aggregate is one observed choice.
TEST_F(DriverTest, AggregateObservationsAreTheObservationCount) {
  // LAST is 1 on the row that closes an aggregate. The five rows have 0, 1, 0, 0, 1, so rows 1 and
  // 2 form one aggregate and rows 3 to 5 the other: two observations.
  kestrumtest::writeFile(
      "agg.mod",
      "[Choice]\nCHOICE\n\n[Beta]\nASC1 0 -10 10 0\nB_X 0 -10 10 0\n\n"
      "[Utilities]\n1 A1 AV1 ASC1 * one + B_X * X\n2 A2 AV2 B_X * Y\n\n"
      "[Expressions]\none = 1\n\n[AggregateLast]\nLAST\n\n[Model]\n$MNL\n");
  kestrumtest::writeFile("agg.par", drivertest::verbosePar);
  kestrumtest::writeFile("agg.dat",
                         "CHOICE AV1 AV2 X Y LAST\n"
                         "1 1 1 1 2 0\n2 1 1 2 1 1\n"
                         "1 1 1 3 1 0\n1 1 1 1 1 0\n2 1 1 2 2 1\n");
  qelFileNames::the()->setModelName("agg");
  qelFileNames::the()->addSamFile("agg.dat");
  qelKestrum run;
  run.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_EQ(2u, run.estimationResult.numberOfObservations);
  EXPECT_EQ(2u, run.sample->getNumberOfAggregateObservations());
}

}  // namespace

namespace {

// Automatic scaling: B_TIME multiplies the three time attributes, whose
// largest absolute mean (TRAIN_TT / 100 over the seven rows kept: 1.22)
// has the level 10; the cost attributes and "one" have the level 1.
TEST_F(DriverTest, AutomaticScalingOfTheLinearUtility) {
  writeExampleRun("mnl", "mnl",
                  std::string(drivertest::verbosePar) +
                      "gevAutomaticScalingOfLinearUtility = 1\n");
  qelKestrum run;
  run.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  qelModelSpec* spec = qelModelSpec::the();
  EXPECT_EQ(qelTRUE, spec->automaticScaling);
  qelBoolean found = qelFALSE;
  // Dividing the attribute by 10 multiplies its coefficient by 10, which leaves the product
  // unchanged, so the bound of 10 becomes 100. The level 1 leaves the other two bounds at 10.
  EXPECT_DOUBLE_EQ(100.0, spec->getBeta("B_TIME", &found).upperBound);
  EXPECT_DOUBLE_EQ(10.0, spec->getBeta("B_COST", &found).upperBound);
  EXPECT_DOUBLE_EQ(10.0, spec->getBeta("ASC_CAR", &found).upperBound);
}

// No scaling without the setting; nor where it would make a cell
// missing: under the code 0.112, the value 1.12 of TRAIN_TT_SCALED in the
// first row would become the code once divided by its level 10, and a
// warning names the column.
TEST_F(DriverTest, NoScalingWithoutTheSettingOrOntoTheCode) {
  const struct {
    const char* settings;
    const char* warning;
  } cases[] = {
      {"", NULL},
      {"gevAutomaticScalingOfLinearUtility = 1\ngevMissingValue = 0.112\n",
       "Automatic scaling of the linear utility is not applied: a value of "
       "TRAIN_TT_SCALED divided by 10 would be the missing-value code 0.112, "
       "which would make its cell missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    qelKestrum::resetProcessState();
    qelDisplay::the()->setUserPointer(&screen);
    writeExampleRun("mnl", "mnl",
                    std::string(drivertest::verbosePar) + c.settings);
    qelKestrum run;
    run.loadModelAndSample(err);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_EQ(qelFALSE, qelModelSpec::the()->automaticScaling);
    qelBoolean found = qelFALSE;
    // The flag alone could hide a scaling done in part; the bound still at 10 shows that the
    // coefficient was left as written.
    EXPECT_DOUBLE_EQ(10.0,
                     qelModelSpec::the()->getBeta("B_TIME", &found).upperBound);
    if (c.warning != NULL) {
      // Exactly once, so a repeated warning fails as well as a missing one.
      EXPECT_EQ(1, screen.count(c.warning));
    }
  }
}

}  // namespace

namespace {

// The uniform source and the two generators that each setting builds.
TEST_F(DriverTest, DrawGeneratorsFollowTheSettings) {
  std::string numbers;
  // Alternates -0.5 and 0.25, beginning with -0.5, one number to a line. Both files are written
  // for each case, but only the "files" case is set to read them.
  for (int i = 0; i < 2000; ++i) numbers += (i % 2 ? "0.25\n" : "-0.5\n");
  struct Case {
    const char* settings;
    const char* model;
    const char* kind;  // uniform source, or "files", or "none"
    qelBoolean halton;
    qelBoolean hessTrain;
  };
  const Case cases[] = {
      {"", "mixed", "pseudo", qelFALSE, qelFALSE},
      {"gevRandomDistrib = \"HALTON\"\n", "mixed", "halton", qelTRUE, qelFALSE},
      {"gevRandomDistrib = \"MLHS\"\n", "mixed", "mlhs", qelFALSE, qelTRUE},
      {"gevReadDrawsFromFile = 1\ngevRandomDistrib = \"other\"\n", "mixed",
       "files", qelFALSE, qelFALSE},
      // A model without draws goes on without generators.
      {"gevRandomDistrib = \"Halton\"\n", "mnl", "none", qelFALSE, qelFALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    qelKestrum::resetProcessState();
    qelDisplay::the()->setUserPointer(&screen);
    // firstLine finds the earliest match, so lines left by the previous case could satisfy a check
    // of this one.
    screen.lines.clear();
    writeExampleRun(c.model, c.model,
                    std::string(drivertest::verbosePar) + c.settings);
    kestrumtest::writeFile("normalDraws.dat", numbers);
    kestrumtest::writeFile("rectangularDraws.dat", numbers);
    qelKestrum run;
    run.loadModelAndSample(err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const std::string kind = c.kind;
    // The two flags follow the source that was built: halton for HALTON, hessTrain for MLHS, and
    // neither for pseudo-random numbers, files or an unknown name.
    EXPECT_EQ(c.halton, run.estimationResult.halton);
    EXPECT_EQ(c.hessTrain, run.estimationResult.hessTrain);
    if (kind == "files") {
      // Draws read from files need no uniform numbers, so no source is built, and the unknown
      // distribution name "other" does not stop the load.
      EXPECT_EQ(nullptr, run.uniformSource);
      EXPECT_NE(nullptr, dynamic_cast<qelDrawsFromFile*>(run.normalGenerator));
      EXPECT_NE(nullptr,
                dynamic_cast<qelDrawsFromFile*>(run.rectangularGenerator));
    } else if (kind == "none") {
      // "Halton" is not the valid entry "HALTON": the spelling counts down to the case of its
      // letters. The load reports it and builds no generator, yet err stays null because the mnl
      // model asks for no draws.
      EXPECT_EQ(nullptr, run.uniformSource);
      EXPECT_EQ(nullptr, run.normalGenerator);
      EXPECT_GE(firstLine(screen, "Unknown value of the parameter "
                                  "gevRandomDistrib"),
                0);
      EXPECT_GE(firstLine(screen, "Valid entries are \"HALTON\", \"PSEUDO\" "
                                  "and \"MLHS\"."),
                0);
    } else {
      EXPECT_NE(nullptr, run.normalGenerator);
      EXPECT_NE(nullptr, run.rectangularGenerator);
      if (kind == "pseudo") {
        EXPECT_NE(nullptr, dynamic_cast<qelUnixUniform*>(run.uniformSource));
      } else if (kind == "halton") {
        EXPECT_NE(nullptr, dynamic_cast<qelHalton*>(run.uniformSource));
        // The mixed example has one random parameter, hence the count of 1 in the message.
        EXPECT_GE(firstLine(screen, "Prepare Halton draws for 1 random "
                                    "parameters"),
                  0);
      } else {
        EXPECT_NE(nullptr, dynamic_cast<qelHessTrain*>(run.uniformSource));
      }
    }
  }
}

}  // namespace

// Runs in one process, the parameters file, the binary sample file and the
// two other run modes.

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "driver_testHelpers.h"
#include "qelDisplay.h"
#include "qelFastKestrum.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelSample.h"

using drivertest::DriverTest;
using drivertest::example;
using drivertest::firstLine;
using drivertest::verbosePar;
using drivertest::withoutTimes;
using drivertest::writeExampleRun;

namespace {

std::string withoutSecondLine(const std::string& text) {
  const std::string::size_type a = text.find('\n');
  const std::string::size_type b = text.find('\n', a + 1);
  return text.substr(0, a) + text.substr(b);
}

struct RunRecord {
  std::vector<std::string> lines;
  std::string parameters;
  std::string spec;
  unsigned long observations;
  double cte;
  long exactHessian;
};

TEST_F(DriverTest, SecondLoadAfterAFailedOneIsAFirstLoad) {
  auto goodRun = [&]() {
    writeExampleRun("mnl", "mnl");
    screen.lines.clear();
    RunRecord r;
    qelKestrum run;
    run.loadModelAndSample(err);
    EXPECT_EQ(nullptr, err);
    r.lines = withoutTimes(screen.lines);
    r.parameters = kestrumtest::readFile("parameters.out");
    r.spec = withoutSecondLine(kestrumtest::readFile("__specFile.debug"));
    r.observations = run.estimationResult.numberOfObservations;
    r.cte = run.estimationResult.cteLoglikelihood;
    r.exactHessian = qelParameters::the()->getBTRExactHessian();
    return r;
  };
  const RunRecord first = goodRun();
  ASSERT_EQ(7u, first.observations);
  // Outputs are never overwritten: without the first run's statistics
  // file, the second run names its own as a first run does.
  std::remove("mnl.sta");

  // A run with other settings and another model, which fails after the
  // specification has been read.
  qelKestrum::resetProcessState();
  kestrumtest::writeFile(
      "bad.par",
      "[GEV]\ngevScreenPrintLevel = 1\ngevRandomDistrib = \"HALTON\"\n"
      "gevBufferSize = 500\n[BasicTrustRegion]\nBTRForceExactHessianIfMnl = 0\n");
  std::string model = example("nested.mod");
  model.replace(model.find("[Beta]\n"), 7, "[Beta]\nB_UNUSED 0 -1 1 0\n");
  kestrumtest::writeFile("bad.mod", model);
  kestrumtest::writeFile("bad.dat", example("swissmetro.dat"));
  qelFileNames::the()->setModelName("bad");
  qelFileNames::the()->addSamFile("bad.dat");
  {
    qelKestrum run;
    run.loadModelAndSample(err);
    ASSERT_NE(nullptr, err);
    EXPECT_EQ("Error: Unused parameter(s): B_UNUSED", err->describe());
    delete err;
    err = NULL;
  }

  qelKestrum::resetProcessState();
  const RunRecord second = goodRun();
  EXPECT_EQ(first.lines, second.lines);
  EXPECT_EQ(first.parameters, second.parameters);
  EXPECT_EQ(first.spec, second.spec);
  EXPECT_EQ(first.observations, second.observations);
  EXPECT_EQ(first.cte, second.cte);
  EXPECT_EQ(first.exactHessian, second.exactHessian);
}

TEST_F(DriverTest, ParametersLogStaysWhereItWasFirstCreated) {
  qelParameters::the()->getgevSeed();
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::create_directory("elsewhere");
  std::filesystem::current_path("elsewhere");
  qelKestrum::resetProcessState();
  qelParameters::the()->getgevAlgo();
  // A run writes the log once it starts loading.
  qelKestrum().openSettingsLog();
  const bool movedAway = kestrumtest::fileExists("parameters.out");
  std::filesystem::current_path(home);
  EXPECT_FALSE(movedAway);
  const std::string log = kestrumtest::readFile("parameters.out");
  EXPECT_NE(std::string::npos, log.find("gevAlgo = KES\n")) << log;
  EXPECT_EQ(std::string::npos, log.find("gevSeed")) << log;
}

TEST_F(DriverTest, MissingParametersFileIsWrittenUnderTheDefaultName) {
  writeExampleRun("mnl", "mnl");
  std::remove("mnl.par");
  qelKestrum run;
  run.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_FALSE(kestrumtest::fileExists("mnl.par"));
  ASSERT_TRUE(kestrumtest::fileExists("default.par"));
  EXPECT_EQ(0u, kestrumtest::readFile("default.par")
                    .find("// This file has automatically been generated.\n"));
  const int notThere = firstLine(
      screen, "File default.par does not exist. Default values will be used");
  EXPECT_GT(notThere, firstLine(screen, "Trying default.par instead"));
  EXPECT_GT(firstLine(screen, "A file default.par has been created"), notThere);
}

TEST_F(DriverTest, ParametersFileThatCannotBeReadIsNeitherReadNorReplaced) {
  writeExampleRun("default", "mnl");
  std::remove("default.par");
  std::filesystem::create_directory("default.par");
  qelKestrum run;
  run.loadModelAndSample(err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: The parameters file default.par exists but cannot be read",
            err->describe());
  EXPECT_TRUE(std::filesystem::is_directory("default.par"));
  EXPECT_EQ(nullptr, run.sample);
}

TEST_F(DriverTest, BinarySampleFileGoesWithTheRun) {
  writeExampleRun("mnl", "mnl",
                  std::string(verbosePar) + "gevStoreDataOnFile = 1\n");
  kestrumtest::writeFile("__KestrumData.bin", "a file of the user");
  std::string name;
  {
    qelKestrum run;
    run.loadModelAndSample(err);
    ASSERT_EQ(nullptr, err) << err->describe();
    name = run.sample->getDataFileName();
    EXPECT_EQ(7u, run.estimationResult.numberOfObservations);
    EXPECT_NE("__KestrumData.bin", name);
    EXPECT_TRUE(kestrumtest::fileExists(name));
  }
  EXPECT_FALSE(kestrumtest::fileExists(name));
  EXPECT_EQ("a file of the user", kestrumtest::readFile("__KestrumData.bin"));
}

// A run that ends the process from inside removes its binary sample file
// too.
TEST_F(DriverTest, BinarySampleFileGoesWhenTheProcessEndsInsideARun) {
  // The child is forked: it shares the scratch directory.
  GTEST_FLAG_SET(death_test_style, "fast");
  writeExampleRun("mnl", "mnl",
                  std::string(verbosePar) + "gevStoreDataOnFile = 1\n");
  EXPECT_EXIT(
      {
        // Kept reachable: the process ends without destroying the run.
        static qelKestrum* run = new qelKestrum();
        qelError* e = NULL;
        run->loadModelAndSample(e);
        kestrumtest::writeFile("name.txt", run->sample->getDataFileName());
        FATAL_MESSAGE("ended inside the run");
      },
      ::testing::ExitedWithCode(255), "");
  const std::string name = kestrumtest::readFile("name.txt");
  ASSERT_FALSE(name.empty());
  EXPECT_FALSE(kestrumtest::fileExists(name));
}

TEST_F(DriverTest, CodeGenerationModeWritesTheSourceAndEndsQuietly) {
  writeExampleRun("mnl", "mnl");
  qelKestrum run;
  run.runMode = 1;
  run.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_EQ(0u, run.sample->getSampleSize());
  EXPECT_GE(firstLine(screen, "Read data file"), 0);
  EXPECT_EQ(-1, firstLine(screen, "Sample size: "));
  kestrumtest::writeFile("mnl.cc", "an earlier source");
  EXPECT_EQ(qelFALSE, run.initLikelihoodFunction(err));
  EXPECT_NE(nullptr, run.minimizedFunction);
  // The header is written under a free name; the estimator's body is the
  // objective's to write, and a failure there is the run's error, without
  // the message that the file was created.
  EXPECT_EQ("an earlier source", kestrumtest::readFile("mnl.cc"));
  const std::string source = kestrumtest::readFile("mnl~1.cc");
  EXPECT_EQ(0u, source.find("// File name: mnl~1.cc\n"
                            "// This file has automatically been generated.\n"));
  std::vector<std::string> header;
  std::istringstream lines(source);
  for (std::string l; std::getline(lines, l);) header.push_back(l);
  ASSERT_GE(header.size(), 7u);
  EXPECT_EQ("", header[6]);
  if (err != NULL) {
    EXPECT_EQ(-1, firstLine(screen, "File mnl~1.cc has been created"));
  } else {
    EXPECT_GE(firstLine(screen, "File mnl~1.cc has been created"), 0);
  }
  EXPECT_EQ(-1, firstLine(screen, "Dimension of the optimisation problem"));
}

namespace {

// Code-generation mode on the example `model` edited by `edit` (the
// model text, the .par), beside a source of the user named after it: the
// writer's refusal `refusal` while loading, before the sample is read, no
// likelihood built, no message that a file was created, and no source file
// but the user's, as it was.
void expectRefusedWithoutSource(
    const std::string& model, const std::string& refusal, qelKestrum& run,
    qelError*& err, RecordingScreen& screen,
    const std::string& addedSections = "", const std::string& par = "") {
  writeExampleRun(model, model, std::string(verbosePar) + par);
  if (!addedSections.empty()) {
    std::string text = kestrumtest::readFile(model + ".mod");
    const std::string::size_type at = text.find("[Model]");
    ASSERT_NE(std::string::npos, at);
    text.insert(at, addedSections + "\n");
    kestrumtest::writeFile(model + ".mod", text);
  }
  kestrumtest::writeFile(model + ".cc", "a source of the user");
  run.runMode = 1;
  run.loadModelAndSample(err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: " + refusal, err->describe());
  EXPECT_EQ(nullptr, run.likelihood);
  EXPECT_EQ(0u, run.estimationResult.numberOfObservations);
  EXPECT_EQ("a source of the user", kestrumtest::readFile(model + ".cc"));
  std::vector<std::string> sources;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.find(".cc") != std::string::npos) sources.push_back(name);
  }
  EXPECT_EQ(std::vector<std::string>{model + ".cc"}, sources);
  EXPECT_EQ(-1, firstLine(screen, "has been created"));
}

const char* const discreteRefusal =
    "Code generation not implemented for discrete parameters models: the "
    "generated estimator does not compute the mixture over the mass points "
    "of [DiscreteDistributions] of latentclass.mod. Estimate this model "
    "with kestrum";

}  // namespace

TEST_F(DriverTest, CodeGenerationModeRefusesOtherModelTypes) {
  qelKestrum run;
  expectRefusedWithoutSource(
      "nested", "fastkestrum can only be used with MNL specifications. Sorry. "
      "Estimate this model with kestrum",
      run, err, screen);
}

// A model that the writer cannot write (a latent class model has no
// generated code) leaves no file: neither a part of the source under the
// free name nor a temporary one.
TEST_F(DriverTest, CodeGenerationModeLeavesNoFileForARefusedModel) {
  qelKestrum run;
  expectRefusedWithoutSource("latentclass", discreteRefusal, run, err,
                             screen);
}

// The writer says what decides first, and that alone: a model that it
// cannot write at all (estimated with kestrum, whatever else it has)
// before what an edit of the model mends, and that before the settings,
// so that doing what the refusal says meets no refusal that could have
// come first. A latent class per person is refused as a latent class
// model, not for its panel's single draw, whose advice (the model without
// [PanelData]) would be another model and a second refusal.
TEST_F(DriverTest, CodeGenerationModeRefusesWhatDecidesFirst) {
  const std::string derivatives =
      "[GeneralizedUtilities]\n1 B_COST * TRAIN_CO\n\n"
      "[Derivatives]\n1 B_COST TRAIN_CO\n";
  const std::string userDerivatives =
      "When kestrum is not used in normal mode, please do not include "
      "user-defined derivatives. Please remove the section [Derivatives] and "
      "start again.";
  const struct {
    const char* what;
    const char* model;
    std::string sections;
    std::string par;
    std::string refusal;
  } cases[] = {
      {"a latent class per person", "latentclass", "[PanelData]\nID\n", "",
       discreteRefusal},
      {"a latent class per person with [Derivatives]", "latentclass",
       "[PanelData]\nID\n" + derivatives, "", discreteRefusal},
      {"a latent class model on no thread", "latentclass", "",
       "gevNumberOfThreads = 0\n", discreteRefusal},
      {"a nested logit with [Derivatives] and its sample on file", "nested",
       derivatives, "gevStoreDataOnFile = 1\n",
       "fastkestrum can only be used with MNL specifications. Sorry. "
       "Estimate this model with kestrum"},
      {"[Derivatives] of a panel of one draw", "mnl",
       "[PanelData]\nID\n" + derivatives, "", userDerivatives},
      {"[Derivatives] with the sample on file", "mnl", derivatives,
       "gevStoreDataOnFile = 1\n", userDerivatives},
      {"a panel of one draw on no thread", "mnl", "[PanelData]\nID\n",
       "gevNumberOfThreads = 0\n",
       "The number of draws is 1. It should be greater than 1: the generated "
       "estimator writes a panel model ([PanelData] of mnl.mod) as the mean "
       "over the draws of its random coefficients of each person's product "
       "of probabilities, and this model has no random coefficient. "
       "Estimate it with kestrum, or write the estimator from the model "
       "without [PanelData]: without random coefficients a panel has the "
       "log-likelihood, the estimates and the standard errors of its rows "
       "taken apart (only the robust standard errors, which count the "
       "people, differ)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    delete err;
    err = NULL;
    qelKestrum run;
    expectRefusedWithoutSource(c.model, c.refusal, run, err, screen,
                               c.sections, c.par);
    std::filesystem::remove(std::string(c.model) + ".cc");
  }
}

// A compiled objective of the caller: counts what the driver hands it.
class UserFunction : public qelFastKestrum {
 public:
  qelReal getFunction(trVector*, qelBoolean*, qelError*&) override {
    return 0.0;
  }
  trVector* getGradient(trVector*, trVector* g, qelBoolean*,
                        qelError*&) override {
    return g;
  }
  trVector getHessianTimesVector(trVector*, const trVector* v, qelBoolean*,
                                 qelError*&) override {
    return *v;
  }
  trHessian* computeHessian(trVector*, trHessian& h, qelBoolean*,
                            qelError*&) override {
    return &h;
  }
  trHessian* getCheapHessian(trVector*, trHessian& h, qelBoolean*,
                             qelError*&) override {
    return &h;
  }
  qelBoolean isCheapHessianAvailable() override { return qelFALSE; }
  qelBoolean isGradientAvailable(qelError*&) const override { return qelTRUE; }
  qelBoolean isHessianTimesVectorAvailable(qelError*&) const override {
    return qelFALSE;
  }
  qelBoolean isHessianAvailable(qelError*&) const override { return qelFALSE; }
  unsigned long getDimension(qelError*&) const override { return 3; }
  void generateCppCode(std::ostream&, qelError*&) override {}
  void setSample(qelSample* s) override {
    qelFastKestrum::setSample(s);
    ++calls;
    emptyAtCall = (s->getSampleSize() == 0);
    specificationReadAtCall = qelModelSpec::the()->getNbrAlternatives() > 0;
  }
  int calls = 0;
  bool emptyAtCall = false;
  bool specificationReadAtCall = true;
};

TEST_F(DriverTest, UserFunctionModeMinimisesTheCallersFunction) {
  writeExampleRun("mnl", "mnl");
  UserFunction f;
  {
    qelKestrum run;
    run.runMode = 2;
    run.userFunction = &f;
    run.loadModelAndSample(err);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_EQ(1, f.calls);
    EXPECT_TRUE(f.emptyAtCall);
    EXPECT_FALSE(f.specificationReadAtCall);
    EXPECT_EQ(qelTRUE, run.initLikelihoodFunction(err));
    EXPECT_EQ(&f, run.minimizedFunction);
    EXPECT_EQ(3u, run.dimension);
  }
  // The caller's object outlives the run.
  EXPECT_EQ(3u, f.getDimension(err));
}

// The example has four free parameters, the caller's function three:
// pairing them would estimate the wrong parameters.
TEST_F(DriverTest, UserFunctionOfAnotherDimensionStopsTheEstimation) {
  writeExampleRun("mnl", "mnl");
  UserFunction f;
  qelKestrum run;
  run.runMode = 2;
  run.userFunction = &f;
  run.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  run.estimate(NULL, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: The user function has 3 variables but the model has 4 "
            "free parameters",
            err->describe());
  EXPECT_NE(-1, firstLine(screen, "Lower is 4"));
  EXPECT_NE(-1, firstLine(screen, "should be 3"));
  EXPECT_EQ(nullptr, run.problem);
}

TEST_F(DriverTest, UserFunctionModeWithoutAFunctionIsAnError) {
  writeExampleRun("mnl", "mnl");
  qelKestrum run;
  run.runMode = 2;
  run.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_EQ(qelFALSE, run.initLikelihoodFunction(err));
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos, err->describe().find("trFunction"));
  EXPECT_EQ(nullptr, run.minimizedFunction);
}

}  // namespace

namespace {

// The debug copies serve inspection only: when they cannot be written the
// run goes on after a warning.
TEST_F(DriverTest, DebugFilesThatCannotBeWrittenAreWarnings) {
  writeExampleRun("mnl", "mnl");
  std::filesystem::create_directory("__specFile.debug");
  std::filesystem::create_directory("model.debug");
  qelKestrum run;
  run.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  EXPECT_NE(nullptr, run.probaModel);
  EXPECT_GE(firstLine(screen, "__specFile.debug"), 0);
  EXPECT_GE(firstLine(screen, "could not be written to model.debug"), 0);
  // The exact-Hessian rule still applies after the failed copy.
  EXPECT_EQ(1L, qelParameters::the()->getBTRExactHessian());
}

}  // namespace

namespace {

// A loaded run installs the specification writer for the backups of the
// iterations.
TEST_F(DriverTest, BackupsUseTheSpecificationWriter) {
  writeExampleRun("mnl", "mnl");
  qelKestrum run;
  run.loadModelAndSample(err);
  ASSERT_EQ(nullptr, err) << err->describe();
  qelParameters::the()->setgevSaveIntermediateResults(1);
  qelModelSpec::the()->saveBackup();
  const std::string backup = kestrumtest::readFile("mnl.bck");
  EXPECT_EQ(0u, backup.find("// This file has automatically been generated.\n"));
  EXPECT_EQ(withoutSecondLine(kestrumtest::readFile("__specFile.debug")),
            withoutSecondLine(backup));
}

}  // namespace

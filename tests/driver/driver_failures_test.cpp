// Each kind of failure stops the loading chain at its own step, with its
// own text, and leaves what the earlier steps made to the destructor.

#include <filesystem>
#include <functional>
#include <string>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "qelDisplay.h"
#include "qelParameters.h"

using drivertest::DriverTest;
using drivertest::example;
using drivertest::verbosePar;

namespace {

// Replaces the first occurrence of `from` in the model file m.mod.
void editModel(const std::string& from, const std::string& to) {
  // The file is read back and written again on each call, so edits in one setup add up:
  // ParameterOnlyInAnInequality first declares B_BOUNDED, then puts its constraints before
  // [Model].
  std::string text = kestrumtest::readFile("m.mod");
  const std::string::size_type at = text.find(from);
  // A text that is not found fails the test here, but ASSERT_NE returns from this helper only; the
  // calling test goes on with m.mod unedited.
  ASSERT_NE(std::string::npos, at) << from;
  text.replace(at, from.size(), to);
  kestrumtest::writeFile("m.mod", text);
}

// Unlike editModel, this writes m.par anew from verbosePar, so a second call drops the lines of
// the first. Pass all the settings of a case in one call.
void appendPar(const std::string& lines) {
  kestrumtest::writeFile("m.par", std::string(verbosePar) + lines);
}

// Where the chain stopped, as the driver's members show it.
enum Stop { beforeSample, beforeSpecification, beforeData, afterData };

// One row of the table. The setup runs after the default files are written and before the driver
// is made, so it may overwrite a file, add others or register data files.
struct FailureCase {
  const char* name;
  std::function<void()> setup;
  const char* text;  // the whole text after "Error: "
  Stop stop;
};

class LoadFailure : public DriverTest,
                    public ::testing::WithParamInterface<FailureCase> {};

// Runs one row on a working multinomial example that the row's setup spoils in one way, then reads
// the stopping point from which members of the driver are filled. The driver is a local variable,
// so its destructor meets the half-made state of each case.
TEST_P(LoadFailure, StopsAtItsStepWithItsText) {
  const FailureCase& c = GetParam();
  kestrumtest::writeFile("m.mod", example("mnl.mod"));
  kestrumtest::writeFile("m.par", verbosePar);
  kestrumtest::writeFile("swissmetro.dat", example("swissmetro.dat"));
  qelFileNames::the()->setModelName("m");
  // This has to come after the writes above, which would otherwise undo the setup's edits of m.mod
  // and m.par.
  c.setup();
  qelKestrum run;
  run.loadModelAndSample(err);
  ASSERT_NE(nullptr, err);
  // The comparison is exact: a text in the table keeps its final line end where the error has one,
  // as in "File sample.dat is missing\n".
  EXPECT_EQ("Error: " + std::string(c.text), err->describe());
  // The chain reported the error once more at its own place.
  EXPECT_GE(screen.count(c.text), 2);
  // Each check compares two truth values, so it fails both when the chain stops too early and when
  // it goes too far.
  EXPECT_EQ(c.stop == beforeSample, run.sample == NULL);
  // The comparison relies on the order of the enumerators in Stop, which is that of the steps. A
  // positive number of alternatives shows that the model file has been read.
  EXPECT_EQ(c.stop >= beforeData,
            qelModelSpec::the()->getNbrAlternatives() > 0);
  // EmptySample is the only row with afterData, and its name alone makes the right side true,
  // whatever run.utility holds. For all the other rows the utility must still be NULL.
  EXPECT_EQ(c.stop == afterData, run.utility != NULL || c.name == std::string("EmptySample"));
  if (c.stop < beforeData) {
    // A leftover file of this name in the working directory would make the check fail.
    EXPECT_FALSE(kestrumtest::fileExists("__specFile.debug"));
  }
  EXPECT_EQ(nullptr, run.probaModel);
}

void oneDataFile() { qelFileNames::the()->addSamFile("swissmetro.dat"); }

// The rows follow the chain roughly from its first checks to its last. A new row needs a unique
// name, the exact text and the step where the loading stops.
const FailureCase failureCases[] = {
    {"StopFile",
     [] {
       oneDataFile();
       // The file is empty: its presence is enough to stop the run.
       kestrumtest::writeFile("STOP", "");
     },
     "Please remove the file STOP or change the parameter gevStopFileName",
     beforeSample},
    {"OtherStopFileName",
     [] {
       oneDataFile();
       // Both files exist, but the expected text names only halt, which shows that the setting
       // replaces the default name instead of adding a second one.
       kestrumtest::writeFile("STOP", "");
       kestrumtest::writeFile("halt", "");
       appendPar("gevStopFileName = \"halt\"\n");
     },
     "Please remove the file halt or change the parameter gevStopFileName",
     beforeSample},
    {"OutputOverTheDataFile",
     [] {
       oneDataFile();
       appendPar(
           "gevGenerateActualSample = 1\n"
           "gevOutputActualSample = \"swissmetro.dat\"\n");
     },
     "Output and input are the same file: writing the copy of the sample "
     "swissmetro.dat (setting gevOutputActualSample) would destroy the data "
     "file swissmetro.dat. Please give gevOutputActualSample another file "
     "name in m.par",
     beforeSample},
    {"DefaultSampleFileMissing", [] {}, "File sample.dat is missing\n",
     beforeSpecification},
    {"SeveralFilesMissing",
     [] {
       // The present file stands between the two missing ones: the message must skip it and keep
       // the others in the order in which they were added.
       qelFileNames::the()->addSamFile("a.dat");
       qelFileNames::the()->addSamFile("swissmetro.dat");
       qelFileNames::the()->addSamFile("b.dat");
     },
     "The following files are missing: [a.dat][b.dat]", beforeSpecification},
    {"DataFileWithoutLineEnd",
     [] {
       // The text has no line end. missing.dat is absent as well, but the expected error is that
       // of bad.dat alone, the file added first.
       kestrumtest::writeFile("bad.dat", "ID CHOICE");
       qelFileNames::the()->addSamFile("bad.dat");
       qelFileNames::the()->addSamFile("missing.dat");
     },
     "Error in reading bad.dat: its first line, which names the columns, "
     "has no line end, so the file holds no data row. End that line and add "
     "one line per observation",
     beforeSpecification},
    {"EmptyDataFile",
     [] {
       kestrumtest::writeFile("empty.dat", "");
       qelFileNames::the()->addSamFile("empty.dat");
     },
     "Error in reading empty.dat: the file is empty. A data file starts with "
     "a line of column names, ended by a line end, followed by one line per "
     "observation",
     beforeSpecification},
    {"DataFileIsADirectory",
     [] {
       std::filesystem::create_directory("folder.dat");
       qelFileNames::the()->addSamFile("folder.dat");
     },
     "File folder.dat is missing: folder.dat is a directory, not a file\n",
     beforeSpecification},
    {"DataFilesMissingForReasons",
     [] {
       // Three ways to be missing. The message lists the names in the order added, then gives a
       // reason for the directory and for the link; a.dat, which is simply absent, gets none.
       std::filesystem::create_directory("folder.dat");
       // Nothing creates gone.dat, so the link exists but leads nowhere.
       std::filesystem::create_symlink("gone.dat", "link.dat");
       qelFileNames::the()->addSamFile("folder.dat");
       qelFileNames::the()->addSamFile("a.dat");
       qelFileNames::the()->addSamFile("link.dat");
     },
     "The following files are missing: [folder.dat][a.dat][link.dat]; "
     "folder.dat is a directory, not a file; link.dat is a symbolic link to "
     "a file that does not exist",
     beforeSpecification},
    {"HeaderLongerThanTheBuffer",
     [] {
       oneDataFile();
       // The header line has 89 characters, far above 10. HeaderJustShorterThanTheBufferPasses
       // checks the other side of the limit with 90.
       appendPar("gevBufferSize = 10\n");
     },
     "First line of swissmetro.dat contains 89 chars.\n     Increase the "
     "value of parameters gevBufferSize in m.par (currently 10)\n",
     beforeSpecification},
    {"UnusedParameter",
     [] {
       oneDataFile();
       // The replacement ends with the text it replaced, so B_COST keeps its own line and B_UNUSED
       // gets one just before it.
       editModel("B_COST        0", "B_UNUSED 0 -1 1 0\nB_COST        0");
     },
     "Unused parameter(s): B_UNUSED", beforeData},
    // An inequality bounds a coefficient: it is no use of it.
    {"ParameterOnlyInAnInequality",
     [] {
       oneDataFile();
       editModel("B_COST        0", "B_BOUNDED 0 -1 1 0\nB_COST        0");
       editModel("[Model]", "[NonLinearInequalityConstraints]\n"
                            "B_BOUNDED * B_BOUNDED - 1\n\n"
                            "[LinearConstraints]\nB_BOUNDED <= 0.5\n\n"
                            "[Model]");
     },
     "Unused parameter(s): B_BOUNDED", beforeData},
    {"EmptySample",
     [] {
       oneDataFile();
       // With the constant 1 as its condition, the model leaves out every row. The failure can
       // show only once the data have been read, hence afterData.
       editModel("( PURPOSE != 1 ) * ( PURPOSE != 3 )", "1");
     },
     "No data in the sample", afterData},
    {"NestedLogitWithoutNests",
     [] {
       oneDataFile();
       editModel("$MNL", "$NL");
     },
     "At least one nest must be defined for Nested Logit Model", beforeData},
    {"UnknownRandomDistribution",
     [] {
       oneDataFile();
       // Replaces the multinomial model written by the test with the mixed one. The value "halton"
       // differs from a valid entry only by its case, so the names must be matched with case.
       kestrumtest::writeFile("m.mod", example("mixed.mod"));
       appendPar("gevRandomDistrib = \"halton\"\n");
     },
     "Unknown value \"halton\" of the parameter gevRandomDistrib. Valid "
     "entries are \"HALTON\", \"PSEUDO\" and \"MLHS\".",
     beforeData},
    {"DrawsFileMissing",
     [] {
       oneDataFile();
       // No setup writes normalDraws.dat, so opening it fails.
       appendPar("gevReadDrawsFromFile = 1\n");
     },
     "Error in opening normalDraws.dat", beforeData},
    {"CopyOfTheSampleOnAFullDisk",
     [] {
       oneDataFile();
       // On Linux, /dev/full can be opened but refuses each write as a full disk would, so the
       // error has to come from checking the writes, not the opening.
       appendPar(
           "gevGenerateActualSample = 1\n"
           "gevOutputActualSample = \"/dev/full\"\n");
     },
     "Error while writing the file /dev/full", beforeData},
};

// GoogleTest builds the test names from these strings: they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Chain, LoadFailure, ::testing::ValuesIn(failureCases),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      return std::string(info.param.name);
    });

// The CFSQP routines are part of the build: the parameters file may
// choose them.
TEST_F(DriverTest, CfsqpIsAnAlgorithmOfTheParametersFile) {
  kestrumtest::writeFile("m.mod", example("mnl.mod"));
  kestrumtest::writeFile("m.par", std::string(verbosePar) +
                                      "gevAlgo = \"CFSQP\"\n");
  kestrumtest::writeFile("swissmetro.dat", example("swissmetro.dat"));
  qelFileNames::the()->setModelName("m");
  oneDataFile();
  qelKestrum run;
  run.loadModelAndSample(err);
  // The streamed text is evaluated only when the check fails, that is when err is not null, so a
  // passing run does not call describe() on a null pointer.
  EXPECT_EQ(nullptr, err) << err->describe();
  EXPECT_EQ(0, screen.count("is not available"));
  EXPECT_NE(nullptr, run.sample);
  // The algorithm was chosen in settings shared by the whole process; the reset keeps it from
  // reaching later tests. run is still alive here and is destroyed afterwards.
  qelKestrum::resetProcessState();
}

// Neither m.mod nor default.mod is written, so the fallback is announced, tried and fails in its
// turn. The error names default.mod, the last file tried.
TEST_F(DriverTest, MissingModelFileFallsBackAndStops) {
  kestrumtest::writeFile("swissmetro.dat", example("swissmetro.dat"));
  kestrumtest::writeFile("m.par", verbosePar);
  qelFileNames::the()->setModelName("m");
  qelFileNames::the()->addSamFile("swissmetro.dat");
  qelKestrum run;
  run.loadModelAndSample(err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: File default.mod does not exist", err->describe());
  EXPECT_EQ(1, screen.count("Trying default.mod instead"));
  // firstLine gives -1 for a line that is absent, which would pass as the smaller value; the count
  // above makes sure that the first message was printed.
  EXPECT_LT(drivertest::firstLine(screen, "Trying default.mod instead"),
            drivertest::firstLine(screen, "Read file default.mod"));
  EXPECT_NE(nullptr, run.sample);
}

// A name that is neither a data column nor an expression: the sample
// reader refuses it at the first row, naming it; nothing after runs.
TEST_F(DriverTest, UnknownColumnStopsTheReadingOfTheSample) {
  kestrumtest::writeFile("m.mod", example("mnl.mod"));
  // Only the use of the column is renamed; the data file keeps TRAIN_TT, so the new name matches
  // nothing.
  editModel("TRAIN_TT / 100", "TRAIN_TIME / 100");
  kestrumtest::writeFile("m.par", verbosePar);
  kestrumtest::writeFile("swissmetro.dat", example("swissmetro.dat"));
  qelFileNames::the()->setModelName("m");
  qelFileNames::the()->addSamFile("swissmetro.dat");
  qelKestrum run;
  run.loadModelAndSample(err);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos, err->describe().find("TRAIN_TIME"))
      << err->describe();
  EXPECT_EQ(-1, drivertest::firstLine(screen, "Sample size: "));
  EXPECT_EQ(nullptr, run.utility);
}

// A data cell that is no number: the reading of the data stops, naming the
// file and the line.
TEST_F(DriverTest, UnreadableDataStopTheReadingOfTheSample) {
  kestrumtest::writeFile("m.mod", example("mnl.mod"));
  kestrumtest::writeFile("m.par", verbosePar);
  std::string data = example("swissmetro.dat");
  // The first "112" of the file becomes a cell of the same length with a letter inside. If the
  // example no longer held "112", replace would throw std::out_of_range.
  data.replace(data.find("112"), 3, "1x2");
  kestrumtest::writeFile("swissmetro.dat", data);
  qelFileNames::the()->setModelName("m");
  qelFileNames::the()->addSamFile("swissmetro.dat");
  qelKestrum run;
  run.loadModelAndSample(err);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos, err->describe().find("swissmetro.dat"))
      << err->describe();
  // Present here, unlike in the cases that stop before the model is read: the specification is
  // written out before the data are parsed.
  EXPECT_TRUE(kestrumtest::fileExists("__specFile.debug"));
  EXPECT_EQ(nullptr, run.utility);
}

TEST_F(DriverTest, UserDerivativesAreRefusedOutsideNormalMode) {
  kestrumtest::writeFile("m.mod", example("mnl.mod"));
  // The derivative is given together with a generalized utility of the same alternative and
  // coefficient, so the section [Derivatives] has something to refer to.
  editModel("[Model]",
            "[GeneralizedUtilities]\n1 B_TIME * TRAIN_TT_SCALED\n\n"
            "[Derivatives]\n1 B_TIME TRAIN_TT_SCALED\n\n[Model]");
  kestrumtest::writeFile("m.par", verbosePar);
  kestrumtest::writeFile("swissmetro.dat", example("swissmetro.dat"));
  qelFileNames::the()->setModelName("m");
  qelFileNames::the()->addSamFile("swissmetro.dat");
  qelKestrum run;
  // To be set before the loading, because the refusal comes from inside loadModelAndSample.
  run.runMode = 1;
  run.loadModelAndSample(err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ(
      "Error: When kestrum is not used in normal mode, please do not include "
      "user-defined derivatives. Please remove the section [Derivatives] and "
      "start again.",
      err->describe());
  EXPECT_TRUE(kestrumtest::fileExists("__specFile.debug"));
  // Before the sample is read.
  EXPECT_EQ(nullptr, run.likelihood);
  EXPECT_EQ(0u, run.estimationResult.numberOfObservations);
}

}  // namespace

namespace {

// A first line one character shorter than gevBufferSize passes the check.
TEST_F(DriverTest, HeaderJustShorterThanTheBufferPasses) {
  kestrumtest::writeFile("m.mod", example("mnl.mod"));
  kestrumtest::writeFile("m.par", std::string(verbosePar) + "gevBufferSize = 90\n");
  kestrumtest::writeFile("swissmetro.dat", example("swissmetro.dat"));
  qelFileNames::the()->setModelName("m");
  qelFileNames::the()->addSamFile("swissmetro.dat");
  qelKestrum run;
  run.loadModelAndSample(err);
  EXPECT_EQ(nullptr, err) << err->describe();
}

// The print-level settings choose the levels that reach the screen: 1, 2,
// 3 give general, detailed, debug; other values leave the level in force
// (debug in a fresh process).
TEST_F(DriverTest, PrintLevelSettingsChooseTheScreenLevel) {
  struct Case {
    long setting;
    bool detailedShown;
    bool debugShown;
  };
  // The last three settings are outside 1 to 3 and expect the same as 3, since a fresh process
  // starts at debug.
  const Case cases[] = {{1, false, false}, {2, true, false}, {3, true, true},
                        {0, true, true},   {4, true, true},  {-1, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // Without the reset, setting 0 would run at the level left by setting 3, which is debug too,
    // and the row would prove nothing about a fresh process.
    qelKestrum::resetProcessState();
    // Done after the reset, so that the messages of this pass reach screen.
    qelDisplay::the()->setUserPointer(&screen);
    qelParameters::the()->setgevScreenPrintLevel(c.setting);
    qelKestrum run;
    run.initLogFiles(err);
    EXPECT_EQ(nullptr, err);
    EXPECT_EQ("__specFile.debug", run.specDebugFile);
    // Drops what initLogFiles itself printed, so that the counts below see the probes alone.
    screen.lines.clear();
    DETAILED_MESSAGE("detailed probe");
    DEBUG_MESSAGE("debug probe");
    GENERAL_MESSAGE("general probe");
    EXPECT_EQ(c.detailedShown, screen.count("detailed probe") == 1);
    EXPECT_EQ(c.debugShown, screen.count("debug probe") == 1);
    // The general level is shown under each setting, which also proves that the screen was
    // connected when the other probes are absent.
    EXPECT_EQ(1, screen.count("general probe"));
  }
}

}  // namespace

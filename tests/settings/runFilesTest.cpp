// The inputs and the unnumbered outputs of a run: one file under two
// names, and the check that refuses an output that is an input, naming the
// setting and both files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "qelError.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelParameters.h"
#include "qelRunFiles.h"
#include "testSupport.h"

using kestrumtest::writeFile;

TEST(RunFiles, OneFileUnderTwoNames) {
  namespace fs = std::filesystem;
  fs::create_directory("sub");
  writeFile("data.dat", "x\n");
  writeFile("other.dat", "x\n");
  ASSERT_EQ(0, symlink("data.dat", "link.dat"));
  ASSERT_EQ(0, link("data.dat", "hard.dat"));
  ASSERT_EQ(0, symlink("nowhere.dat", "dangling.dat"));
  const std::string here = fs::current_path().string();
  const struct {
    const char* first;
    std::string second;
    bool same;
  } cases[] = {
      {"data.dat", "data.dat", true},
      {"data.dat", "./data.dat", true},
      {"data.dat", here + "/data.dat", true},
      {"data.dat", "sub/../data.dat", true},
      {"data.dat", "link.dat", true},
      {"data.dat", "hard.dat", true},
      {"data.dat", "other.dat", false},
      {"data.dat", "sub/data.dat", false},
      // Names of files that do not exist yet are compared as paths.
      {"new.dat", "./new.dat", true},
      {"new.dat", "data.dat", false},
      {"new.dat", "sub/new.dat", false},
      {"new.dat", "sub/../new.dat", true},
      {"new.dat", "new.dat", true},
      // A missing directory that ".." steps back out of, a file taken as
      // a directory, a link to nothing.
      {"data.dat", "missing/../data.dat", true},
      {"data.dat", "data.dat/", false},
      {"dangling.dat", "nowhere.dat", false},
      {"dangling.dat", "./dangling.dat", true},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    EXPECT_EQ(c.same, qelFileExists::sameFile(c.first, c.second) == qelTRUE);
    EXPECT_EQ(c.same, qelFileExists::sameFile(c.second, c.first) == qelTRUE);
  }
  // One name resolved once, compared with each of the others.
  const qelFileIdentity data("data.dat");
  const qelFileIdentity fresh("new.dat");
  for (const auto& c : cases) {
    if (std::string(c.first) != "data.dat" && std::string(c.first) != "new.dat") continue;
    SCOPED_TRACE(std::string("resolved once: ") + c.first + " / " + c.second);
    const qelFileIdentity& first = std::string(c.first) == "data.dat" ? data : fresh;
    EXPECT_EQ(c.same, qelFileExists::sameFile(first, qelFileIdentity(c.second)) == qelTRUE);
  }
}

// Each output that a setting or a fixed name gives is refused when it is
// an input; the message names the output's setting (or kind) and file and
// the input's kind and file.
TEST(RunFiles, AnOutputThatIsAnInputIsRefused) {
  writeFile("m.mod", "x\n");
  writeFile("m.par", "x\n");
  writeFile("d1.dat", "x\n");
  writeFile("d2.dat", "x\n");
  writeFile("normal.dat", "x\n");
  qelFileNames* names = qelFileNames::the();
  names->setModelName("m");
  names->addSamFile("d1.dat");
  names->addSamFile("d2.dat");
  qelParameters* par = qelParameters::the();
  const struct {
    const char* name;
    void (*set)(qelParameters*);
    const char* text;  // empty: no refusal
  } cases[] = {
      {"defaults", [](qelParameters*) {}, ""},
      {"actual sample over a data file",
       [](qelParameters* p) {
         p->setgevGenerateActualSample(1);
         p->setgevOutputActualSample("d2.dat");
       },
       "Error: Output and input are the same file: writing the copy of the "
       "sample d2.dat (setting gevOutputActualSample) would destroy the data "
       "file d2.dat. Please give gevOutputActualSample "
       "another file name in m.par"},
      {"actual sample not asked for",
       [](qelParameters* p) { p->setgevOutputActualSample("d2.dat"); }, ""},
      {"summary over the model file",
       [](qelParameters* p) { p->setgevSummaryFile("./m.mod"); },
       "Error: Output and input are the same file: writing the run-summary "
       "file ./m.mod (setting gevSummaryFile) would destroy the model file "
       "m.mod. Please give gevSummaryFile another file name in "
       "m.par"},
      {"estimates list over the parameters file",
       [](qelParameters* p) {
         p->setgevGenerateFilesForVarek(1);
         p->setgevFileForVarek("m.par");
       },
       "Error: Output and input are the same file: writing the list of "
       "estimates m.par (setting gevFileForVarek) would destroy the "
       "parameters file m.par. Please give gevFileForVarek another file "
       "name in m.par"},
      {"summary over a draws file that is read",
       [](qelParameters* p) {
         p->setgevReadDrawsFromFile(1);
         p->setgevNormalDrawsFile("normal.dat");
         p->setgevSummaryFile("normal.dat");
       },
       "Error: Output and input are the same file: writing the run-summary "
       "file normal.dat (setting gevSummaryFile) would destroy the draws "
       "file normal.dat (setting gevNormalDrawsFile). "
       "Please give gevSummaryFile another file name in m.par"},
      {"summary over the list of its parameters",
       [](qelParameters* p) { p->setgevSummaryFile("summary.lis"); },
       "Error: Output and input are the same file: writing the run-summary "
       "file summary.lis (setting gevSummaryFile) would destroy the list of "
       "run-summary parameters summary.lis (setting gevSummaryParameters). "
       "Please give gevSummaryFile another "
       "file name in m.par"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    par->resetProcessState();
    c.set(par);
    qelError* err = NULL;
    qelRunFiles::checkOutputsAreNotInputs(qelTRUE, err);
    EXPECT_EQ(c.text, err == NULL ? std::string() : err->describe());
    delete err;
  }
}

// A data file that bears a fixed output name (the log, the debug files) is
// refused too; with a data table in place of files the data files are not
// inputs, and the list of sample files stays as it was.
TEST(RunFiles, FixedOutputNamesAndDataTables) {
  writeFile("m.log", "x\n");
  writeFile("model.debug", "x\n");
  qelFileNames* names = qelFileNames::the();
  names->setModelName("m");
  qelError* err = NULL;
  qelRunFiles::checkOutputsAreNotInputs(qelFALSE, err);
  EXPECT_EQ(nullptr, err);
  EXPECT_EQ(qelFALSE, names->isSampleFile("sample.dat"));
  for (const char* data : {"m.log", "model.debug"}) {
    SCOPED_TRACE(data);
    names->resetProcessState();
    names->setModelName("m");
    names->addSamFile(data);
    EXPECT_EQ(qelTRUE, names->isSampleFile(std::string("./") + data));
    qelRunFiles::checkOutputsAreNotInputs(qelTRUE, err);
    ASSERT_NE(nullptr, err);
    EXPECT_NE(std::string::npos,
              err->describe().find(std::string(data) +
                                   " would destroy the data file " + data +
                                   ". Please give the data file another name"))
        << err->describe();
    delete err;
    err = NULL;
  }
}

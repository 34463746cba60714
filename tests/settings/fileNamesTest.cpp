// The file-name registry: input names with their fallback to the model
// "default", numbered output names, sample files, the reset, and the
// file-presence test.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "qelError.h"
#include "qelErrMiscError.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelParameters.h"
#include "testSupport.h"
#include "textLines.h"

using kestrumtest::readFile;
using kestrumtest::writeFile;

namespace {

// The line of content only makes the file non-empty; the tests look at names and presence, never
// at what such a file holds.
void touch(const std::string& name) { writeFile(name, "x\n"); }

// The search resumes one character after each hit, so overlapping matches count too: "aa" stands
// twice in "aaa". An empty part also ends, after text.size() + 1 hits, since find returns npos
// once the start lies past the end.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// The registry's first use; the message channel is created too, so that
// later captures of standard output hold only the messages under test.
qelFileNames* registry() {
  qelFileNames* names = qelFileNames::the();
  // Asking for the log name while the model is still "default" fixes it as default.log. Tests that
  // call this helper therefore see default.log whatever model they set later.
  qelFileNames::the()->getLogFile();
  return names;
}

}  // namespace

// Calls the() directly instead of registry(), which would already ask for the log name. The
// expected "default" model holds only if nothing in the process has renamed the model before.
TEST(FileNames, CreationTakesTheDirectorySettingsAndNothingElse) {
  qelFileNames* names = qelFileNames::the();
  EXPECT_EQ(names, qelFileNames::the());
  EXPECT_EQ("default", names->getModelName());
  const std::vector<std::string> expected = {"gevInputDirectory = .",
                                             "gevOutputDirectory = .",
                                             "gevWorkingDirectory = ."};
  EXPECT_EQ(expected, textLines(readFile("parameters.out")));
  EXPECT_FALSE(kestrumtest::fileExists("default.log")) << "no message issued";
}

// An input name is the model name plus the extension if that file is readable, otherwise
// default.par with two messages. The fallback name is returned even when default.par is absent as
// well, as the case "m" with no files shows.
TEST(FileNames, InputFilesFallBackToTheDefaultModel) {
  struct Case {
    const char* model;
    std::vector<const char*> present;
    const char* expected;
    bool fallback;
  };
  // Model "default" without a file stays silent because its own name already is the fallback.
  // "Default" is an ordinary name that misses Default.par, which needs a file system that
  // distinguishes case. For "sub/n" the fallback is default.par in the current directory, not
  // sub/default.par.
  const Case cases[] = {
      {"default", {}, "default.par", false},
      {"m", {"m.par"}, "m.par", false},
      {"m", {"default.par"}, "default.par", true},
      {"m", {}, "default.par", true},
      {"Default", {"default.par"}, "default.par", true},
      {"", {}, "default.par", true},
      {"sub/m", {"sub/m.par", "default.par"}, "sub/m.par", false},
      {"sub/n", {"sub/m.par", "default.par"}, "default.par", true},
  };
  // Must precede the loop, since the "sub/..." cases create files in this directory.
  mkdir("sub", 0755);
  for (const Case& c : cases) {
    // Each case needs a fresh once-only flag.
    SCOPED_TRACE(std::string("model <") + c.model + ">");
    registry()->resetProcessState();
    // Files left by an earlier case would change the outcome: m.par from the second case would be
    // found in the third, which expects the fallback. Removing an absent file merely returns an
    // error code, which is ignored.
    std::remove("m.par");
    std::remove("default.par");
    std::remove("sub/m.par");
    for (const char* file : c.present) {
      touch(file);
    }
    // Set after the reset, which puts the model name back to "default", and before the request,
    // which settles the name.
    qelFileNames::the()->setModelName(c.model);
    testing::internal::CaptureStdout();
    std::string result = qelFileNames::the()->getParFile();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.expected, result);
    std::string own = std::string(c.model) + ".par";
    if (c.fallback) {
      size_t missing = out.find(own + " does not exist");
      size_t trying = out.find("Trying default.par instead");
      EXPECT_NE(std::string::npos, missing) << out;
      EXPECT_NE(std::string::npos, trying) << out;
      EXPECT_LT(missing, trying);
    } else {
      EXPECT_EQ("", out);
    }
  }
}

TEST(FileNames, InputNameIsFixedAtItsFirstRequest) {
  qelFileNames* names = registry();
  touch("m.mod");
  names->setModelName("m");
  testing::internal::CaptureStdout();
  EXPECT_EQ("default.par", names->getParFile());
  EXPECT_EQ("m.mod", names->getModFile()) << "each kind on its own";
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(1U, count(out, "does not exist")) << out;

  // With n.par present and model "n" set, a new lookup would return n.par. Getting default.par
  // again, with no output, shows that the first answer is reused.
  touch("n.par");
  names->setModelName("n");
  testing::internal::CaptureStdout();
  EXPECT_EQ("default.par", names->getParFile());
  EXPECT_EQ("m.mod", names->getModFile());
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ("n", names->getModelName());
}

TEST(FileNames, UnreadableInputIsReportedAndNotTakenForAFile) {
  qelFileNames* names = registry();
  // A directory is used because it cannot be read as a file even by root, whereas permission bits
  // would not stop root.
  mkdir("m.par", 0755);
  names->setModelName("m");
  testing::internal::CaptureStdout();
  EXPECT_EQ("default.par", names->getParFile());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("m.par exists but cannot be read"))
      << out;
  EXPECT_NE(std::string::npos, out.find("Trying default.par instead")) << out;
}

// The plain name is tried first, then ~1, ~2 and so on, and the first free one is taken. Numbers
// go between model name and extension.
TEST(FileNames, OutputNamesNeverOverwrite) {
  struct Case {
    std::vector<std::string> present;
    const char* extension;
    const char* expected;
  };
  std::vector<std::string> oneToNine = {"m.rep"};
  for (int i = 1; i <= 9; ++i) {
    oneToNine.push_back("m~" + std::to_string(i) + ".rep");
  }
  // Gaps are filled: with m.rep and numbers 1, 2 and 4 taken, the result is m~3.rep. A free plain
  // name wins even if m~1.rep exists. Ten follows nine as a number, not as text, and an empty
  // extension leaves the number at the end.
  const Case cases[] = {
      {{}, ".rep", "m.rep"},
      {{"m.rep"}, ".rep", "m~1.rep"},
      {{"m.rep", "m~1.rep", "m~2.rep", "m~4.rep"}, ".rep", "m~3.rep"},
      {oneToNine, ".rep", "m~10.rep"},
      {{"m~1.rep"}, ".rep", "m.rep"},
      {{"m"}, "", "m~1"},
  };
  qelFileNames* names = registry();
  names->setModelName("m");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The list oneToNine covers each .rep file that a case creates, so it serves as the clean-up
    // list; "m" from the last case has no extension and is removed separately.
    for (const std::string& f : oneToNine) std::remove(f.c_str());
    std::remove("m");
    for (const std::string& f : c.present) touch(f);
    qelError* err = NULL;
    EXPECT_EQ(c.expected, names->getOutputFile(c.extension, err));
    EXPECT_EQ(c.expected, names->getOutputFile(c.extension, err))
        << "nothing is created or remembered";
    EXPECT_EQ(NULL, err);
  }
  // A directory, or a file that cannot be read, still occupies its name.
  mkdir("d.rep", 0755);
  names->setModelName("d");
  qelError* err = NULL;
  EXPECT_EQ("d~1.rep", names->getOutputFile(".rep", err));
  // The extension is appended to the whole model name, so ".old" is kept and not replaced. The
  // directory "dir" is never created here: a name is returned without its directory having to
  // exist.
  names->setModelName("dir/m.old");
  EXPECT_EQ("dir/m.old.rep", names->getOutputFile(".rep", err));
}

// The plain name and all numbers from 1 to 9999 are occupied, so the search ends without a name.
// The getter then returns an empty string and sets err, which the test owns and deletes.
TEST(FileNames, ExhaustedNumberingIsAnError) {
  qelFileNames* names = registry();
  names->setModelName("m");
  touch("m.rep");
  for (int i = 1; i <= 9999; ++i) {
    touch("m~" + std::to_string(i) + ".rep");
  }
  const std::string text =
      "m~9999.rep exists. Too many files for model m. Please purge your files.";
  qelError* err = NULL;
  testing::internal::CaptureStdout();
  EXPECT_EQ("", names->getRepFile(err));
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: " + text, err->describe());
  EXPECT_EQ(2U, count(out, "Error: " + text)) << "search and getter report";

  // Once a name is free again and the error is cleared, the getter retries.
  delete err;
  // The pointer must be cleared as well as deleted, because a getter given a pending error returns
  // an empty string without searching. The failed attempt was not kept, so the gap at 5000 is
  // found.
  err = NULL;
  std::remove("m~5000.rep");
  EXPECT_EQ("m~5000.rep", names->getRepFile(err));
  EXPECT_EQ(NULL, err);
}

TEST(FileNames, KeptOutputNames) {
  qelFileNames* names = registry();
  names->setModelName("m");
  touch("m.sta");
  touch("m.log");
  qelError* err = NULL;
  EXPECT_EQ("m~1.sta", names->getStaFile(err));
  // Now m~1.sta is occupied too, so a second search would give m~2.sta.
  touch("m~1.sta");
  EXPECT_EQ("m~1.sta", names->getStaFile(err)) << "kept once chosen";
  EXPECT_EQ("m.rep", names->getRepFile(err));
  // The change of model reaches only the kinds not yet requested: .rep stays with "m", while the
  // kinds below take "n".
  names->setModelName("n");
  EXPECT_EQ("m.rep", names->getRepFile(err));
  EXPECT_EQ("n.tex", names->getLatexFile(err));
  EXPECT_EQ("n.F12", names->getALogitFile(err));
  EXPECT_EQ("n.html", names->getHtmlFile(err));
  EXPECT_EQ("n.enu", names->getEnuFile(err));
  EXPECT_EQ("n.res", names->getResFile(err));
  EXPECT_EQ("n.bck", names->getBckFile(err));
  EXPECT_EQ("n.gp", names->getGnuplotFile(err));
  EXPECT_EQ("n.ndraws", names->getNormalDrawLogFile(err));
  EXPECT_EQ("n.udraws", names->getUnifDrawLogFile(err));
  EXPECT_EQ("n.cc", names->getCcCode(err));
  EXPECT_EQ(NULL, err);
  // These three names do not depend on the model name, which is "n" at this point.
  EXPECT_EQ("model.debug", names->getModelDebug());
  EXPECT_EQ("parameters.out", names->getParamDebug());
  EXPECT_EQ("__specFile.debug", names->getSpecDebug());
  EXPECT_EQ("n.log", names->getOutputFileNoBackup(".log"));
  EXPECT_EQ("default.log", names->getLogFile()) << "fixed by the channel";
}

// registry() is avoided because it would fix the log name before the model is set. An existing
// m.log does not lead to m~1.log, unlike the other output kinds.
TEST(FileNames, LogFileIsNeverNumbered) {
  touch("m.log");
  qelFileNames::the()->setModelName("m");
  EXPECT_EQ("m.log", qelFileNames::the()->getLogFile());
}

TEST(FileNames, PendingErrorIsReportedAndNothingComputed) {
  qelFileNames* names = registry();
  names->setModelName("m");
  qelError* err = new qelErrMiscError("earlier failure");
  names->addSamFile("a.dat");
  EXPECT_EQ("a.dat", names->getSamFile(0, err)) << "ignores the held error";
  testing::internal::CaptureStdout();
  EXPECT_EQ("", names->getStaFile(err));
  EXPECT_EQ("", names->getZhengFosgerau(err));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(2U, count(out, "Error: earlier failure")) << out;
  EXPECT_EQ("", names->getNormalDrawsFile(err));
  delete err;
  err = NULL;
  // Created only after the refused call. Had that call computed and kept a name, it would have
  // been m.sta; m~1.sta shows that the search runs only now.
  touch("m.sta");
  EXPECT_EQ("m~1.sta", names->getStaFile(err));
}

// Before anything is added the list counts as one file, sample.dat. Once it has been asked for, it
// stays as number 0 and added files follow it. Duplicates and empty names are kept as entries,
// which gives four in all.
TEST(FileNames, SampleFiles) {
  qelFileNames* names = registry();
  EXPECT_EQ(1, names->getNbrSampleFiles());
  qelError* err = NULL;
  EXPECT_EQ("sample.dat", names->getSamFile(0, err));
  testing::internal::CaptureStdout();
  EXPECT_EQ("", names->getSamFile(1, err));
  testing::internal::GetCapturedStdout();
  ASSERT_NE(nullptr, err);
  EXPECT_EQ(
      "Error: Sample file #1 does not exist. Only 1 files, numbered from 0 to 0",
      err->describe());
  delete err;
  err = NULL;
  names->addSamFile("b.dat");
  names->addSamFile("b.dat");
  names->addSamFile("");
  EXPECT_EQ(4, names->getNbrSampleFiles());
  EXPECT_EQ("sample.dat", names->getSamFile(0, err));
  EXPECT_EQ("b.dat", names->getSamFile(2, err));
  EXPECT_EQ("", names->getSamFile(3, err));
  EXPECT_EQ(NULL, err);
}

TEST(FileNames, SampleFilesAddedFirst) {
  qelFileNames* names = registry();
  names->addSamFile("x.dat");
  names->addSamFile("y.dat");
  EXPECT_EQ(2, names->getNbrSampleFiles());
  qelError* err = NULL;
  EXPECT_EQ("x.dat", names->getSamFile(0, err));
  testing::internal::CaptureStdout();
  names->getSamFile(2, err);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(nullptr, err);
  EXPECT_EQ(
      "Error: Sample file #2 does not exist. Only 2 files, numbered from 0 to 1",
      err->describe());
  delete err;
}

// The suffix "_zheng" belongs to the base name, so the number follows it, and the limit is 99
// instead of 9999. The error text still names the model "m", without the suffix.
TEST(FileNames, ZhengFosgerauNamesAreNumberedUpTo99) {
  qelFileNames* names = registry();
  names->setModelName("m");
  touch("m_zheng.tex");
  qelError* err = NULL;
  EXPECT_EQ("m_zheng~1.tex", names->getZhengFosgerauLatex(err));
  EXPECT_EQ("m_zheng.enu", names->getZhengFosgerau(err));
  EXPECT_EQ(NULL, err);

  // Drops the kept m_zheng~1.tex so that the getter searches again. It also restores the model
  // name, which has to be set anew. The file m_zheng.tex is still on disk, so occupying 1 to 99
  // uses up every candidate.
  names->resetProcessState();
  names->setModelName("m");
  for (int i = 1; i <= 99; ++i) {
    touch("m_zheng~" + std::to_string(i) + ".tex");
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ("", names->getZhengFosgerauLatex(err));
  testing::internal::GetCapturedStdout();
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: m_zheng~99.tex exists. Too many files for model m. "
            "Please purge your files.",
            err->describe());
  delete err;
}

TEST(FileNames, ResetGivesTheStateOfAFreshProcessButKeepsTheLog) {
  qelFileNames* names = registry();
  names->setModelName("m");
  names->addSamFile("a.dat");
  names->setNormalDrawsFile("n.dat");
  qelError* err = NULL;
  EXPECT_EQ("m.rep", names->getRepFile(err));
  EXPECT_EQ("default.par", names->getParFile());
  // These two files make a fresh search distinguishable from a kept answer: after the reset .rep
  // must move on to m~1.rep, and .par must find q.par instead of default.par.
  touch("m.rep");
  touch("q.par");

  qelParameters::the()->resetProcessState();
  names->resetProcessState();
  EXPECT_EQ("default", names->getModelName());
  EXPECT_EQ(1, names->getNbrSampleFiles());
  EXPECT_EQ("sample.dat", names->getSamFile(0, err));
  EXPECT_EQ("", names->getNormalDrawsFile(err));
  EXPECT_EQ("default.log", names->getLogFile());
  names->setModelName("m");
  EXPECT_EQ("m~1.rep", names->getRepFile(err));
  names->setModelName("q");
  EXPECT_EQ("q.par", names->getParFile());
  const std::vector<std::string> expected = {"gevInputDirectory = .",
                                             "gevOutputDirectory = .",
                                             "gevWorkingDirectory = ."};
  EXPECT_EQ(expected, textLines(readFile("parameters.out")));
}

// Two questions are kept apart: whether a name can be read as an input file, and whether it is
// occupied. A directory or a locked file answers no to the first and yes to the second. Size plays
// no part, so an empty file counts.
TEST(FileExists, OnlyReadableRegularFilesCount) {
  qelFileExists exists;
  writeFile("empty.txt", "");
  touch("full.txt");
  mkdir("adir", 0755);
  // Opening a pipe for reading normally waits for a writer, and none exists here, so a check that
  // simply opened the name would hang the test.
  mkfifo("apipe", 0644);
  EXPECT_EQ(qelTRUE, exists("empty.txt"));
  EXPECT_EQ(qelTRUE, exists("full.txt"));
  EXPECT_EQ(qelFALSE, exists(""));
  EXPECT_EQ(qelFALSE, exists("absent.txt"));
  EXPECT_EQ(qelFALSE, exists("adir"));
  EXPECT_EQ(qelFALSE, exists("apipe")) << "and does not block";
  EXPECT_EQ(qelTRUE, qelFileExists::isNameTaken("adir"));
  EXPECT_EQ(qelFALSE, qelFileExists::isNameTaken("absent.txt"));
  if (geteuid() != 0) {  // root reads everything
    touch("locked.txt");
    chmod("locked.txt", 0);
    EXPECT_EQ(qelFALSE, exists("locked.txt"));
    EXPECT_EQ(qelTRUE, qelFileExists::isNameTaken("locked.txt"));
  }
}

// The settings store: catalogue, defaults, the first-read log
// "parameters.out", the minimal parameters file and the reset.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "qelDisplay.h"
#include "qelParameterDescriptor.h"
#include "qelParameters.h"
#include "testSupport.h"
#include "textLines.h"

using kestrumtest::readFile;
using kestrumtest::writeFile;

namespace {

struct SectionCount {
  const char* section;
  int longs;
  int floats;
  int strings;
};

}  // namespace

TEST(SettingsCatalogue, SectionsHoldTheirKeysOfEachKind) {
  // Keys per section and kind, as the parameters file accepts them.
  const SectionCount expected[] = {
      {"[BasicTrustRegion]", 11, 18, 0}, {"[CondTrustRegion]", 6, 28, 0},
      {"[ConjugateGradient]", 2, 4, 0},  {"[DefaultValues]", 5, 10, 0},
      {"[Files]", 0, 0, 14},             {"[Formule1]", 3, 2, 0},
      {"[GEV]", 48, 12, 15},             {"[Vemlox]", 4, 0, 0},
      {"[LogitKernelFortran]", 3, 0, 0}, {"[NewtonLike]", 0, 3, 0},
      {"[TointSteihaug]", 0, 2, 0},      {"[cfsqp]", 3, 3, 0},
      {"[dfo]", 3, 0, 0},                {"[donlp2]", 1, 4, 0},
      {"[solvopt]", 2, 2, 0}};
  std::map<std::string, SectionCount> found;
  std::map<std::string, int> keys;
  const qelParameterDescriptor* table = qelParameters::catalogue();
  ASSERT_EQ(208UL, qelParameters::catalogueSize());
  for (unsigned long i = 0; i < qelParameters::catalogueSize(); ++i) {
    SectionCount& c = found[table[i].section];
    c.longs += (table[i].valueKind == qelParameterDescriptor::qelLONG);
    c.floats += (table[i].valueKind == qelParameterDescriptor::qelFLOAT);
    c.strings += (table[i].valueKind == qelParameterDescriptor::qelSTRING);
    ++keys[table[i].key];
  }
  EXPECT_EQ(208U, keys.size()) << "every key is unique";
  EXPECT_EQ(15U, found.size());
  for (const SectionCount& e : expected) {
    const SectionCount& c = found[e.section];
    EXPECT_EQ(e.longs, c.longs) << e.section;
    EXPECT_EQ(e.floats, c.floats) << e.section;
    EXPECT_EQ(e.strings, c.strings) << e.section;
  }
  // Declaration order: first and last members.
  EXPECT_STREQ("BTRMaxGcpIter", table[0].key);
  EXPECT_STREQ("solvoptErrorFunction", table[207].key);
}

TEST(SettingsStore, DefaultsSeenByReaders) {
  qelParameters* p = qelParameters::the();
  EXPECT_EQ(p, qelParameters::the());
  EXPECT_EQ(1000L, p->getBTRMaxIter());
  EXPECT_EQ(-1L, p->getgevFDigits());
  EXPECT_EQ(100000L, p->getgevBufferSize());
  EXPECT_GT(p->getgevSeed(), 0L);
  // A float default is the single-precision value nearest to the decimal.
  EXPECT_EQ(6.055449830455473e-06, static_cast<double>(p->getBTRTolerance()));
  EXPECT_EQ(static_cast<float>(1e10), p->getBTRMaxTRRadius());
  EXPECT_EQ(static_cast<float>(-1e10), p->getCTRALOWERBOUND());
  EXPECT_EQ(static_cast<float>(3.66685e-11), p->getdonlp2Smallw());
  EXPECT_EQ(static_cast<float>(1.84467e+19), p->getMaxStep());
  EXPECT_EQ(99999.0f, p->getgevMissingValue());
  EXPECT_EQ("KES", p->getgevAlgo());
  EXPECT_EQ("PSEUDO", p->getgevRandomDistrib());
  EXPECT_EQ("__KestrumData.bin", p->getgevBinaryDataFile());
  EXPECT_EQ("STOP", p->getgevStopFileName());
  EXPECT_EQ(".", p->getgevInputDirectory());
  EXPECT_EQ("OUTSDIF.d", p->getOutsifFile());
  EXPECT_EQ(0, p->getTmpDirectory().find('/')) << "an absolute path";
  EXPECT_EQ(60L, p->getsvdMaxIter());
}

TEST(SettingsStore, FirstReadLogHasOneLinePerSettingInReadingOrder) {
  qelParameters* p = qelParameters::the();
  EXPECT_EQ("", readFile("parameters.out")) << "nothing logged yet";
  // A peek reads the value and is no first read: gevAlgo comes later.
  EXPECT_EQ("KES", p->peekgevAlgo());
  p->getBTRMaxIter();
  p->getBTRMaxIter();
  p->getBTRMaxIter();
  p->getBTRTolerance();
  p->getBTRMaxTRRadius();
  p->getBTRMinTRRadius();
  p->getgevMissingValue();
  p->getgevTtestThreshold();
  p->getgevFDigits();
  p->getgevAlgo();
  p->getgevWarningSign();
  p->setgevOne("");
  p->getgevOne();
  p->setgevSeed(50);
  EXPECT_EQ(50L, p->getgevSeed()) << "value set before the first read";
  p->setgevSeed(60);
  EXPECT_EQ(60L, p->getgevSeed()) << "later change returned, not logged";
  const std::vector<std::string> expected = {
      "BTRMaxIter = 1000",   "BTRTolerance = 6.05545e-06",
      "BTRMaxTRRadius = 1e+10", "BTRMinTRRadius = 1e-07",
      "gevMissingValue = 99999", "gevTtestThreshold = 1.96",
      "gevFDigits = -1",     "gevAlgo = KES",
      "gevWarningSign = *",  "gevOne = ",
      "gevSeed = 50"};
  EXPECT_EQ(expected, textLines(readFile("parameters.out")));
}

// "parameters.out" behind a link to a full device: the settings are read
// as ever and the loss is said once, by name; a failure met before the
// message channel exists (the channel reads settings as it is created) is
// said once the channel is there.
TEST(SettingsStore, FirstReadLogOnAFullDeviceIsSaidOnce) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::filesystem::create_symlink("/dev/full", "parameters.out");
  ASSERT_FALSE(qelDisplay::exists());
  qelParameters* p = qelParameters::the();
  EXPECT_EQ(1000L, p->getBTRMaxIter());
  EXPECT_FALSE(qelDisplay::exists());
  ScreenConnection connection;
  p->getBTRTolerance();
  p->getgevSeed();
  EXPECT_EQ(1, connection.screen.count("The log of the settings could not be "
                                       "written to parameters.out"));
  EXPECT_EQ(1, connection.screen.count("could not be written"));
}

TEST(SettingsStore, AppendDirFile) {
  qelParameters* p = qelParameters::the();
  EXPECT_EQ("data/x.dat", p->appendDirFile("data", "x.dat"));
  EXPECT_EQ("data/x.dat", p->appendDirFile("data/", "x.dat"));
  EXPECT_EQ("/x.dat", p->appendDirFile("", "x.dat"));
  EXPECT_EQ("data\\/x.dat", p->appendDirFile("data\\", "x.dat"));
}

TEST(SettingsStore, MinimalParameterFile) {
  qelParameters* p = qelParameters::the();
  p->setBTRMaxIter(50);
  p->setgevAlgo("BTRA");
  p->generateMinimumParameterFile("m.par");
  std::vector<std::string> file = textLines(readFile("m.par"));
  ASSERT_EQ(28U, file.size());
  EXPECT_EQ("// This file has automatically been generated.", file[0]);
  EXPECT_EQ(0U, file[1].find("// "));
  EXPECT_EQ("", file[3]);
  EXPECT_EQ(0U, file[4].find("// KESTRUM Version 1.8 ["));
  EXPECT_EQ("", file[6]);
  const std::vector<std::string> body = {
      "[GEV]",
      "gevAlgo = \"BTRA\"",
      "gevScreenPrintLevel = 1",
      "gevLogFilePrintLevel = 2",
      "gevRandomDistrib = \"PSEUDO\"",
      "gevPrintVarCovarAsList = 1",
      "gevPrintVarCovarAsMatrix = 0",
      "gevPrintPValue  = 1",
      "gevDecimalDigitsStats = 3",
      "gevSignificantDigitsParameters = 3",
      "gevDecimalDigitsTTest  = 2",
      "gevNumberOfThreads  = 2",
      "",
      "[BasicTrustRegion]",
      "BTRMaxIter = 50",
      "",
      "[cfsqp]",
      "cfsqpMaxIter = 1000",
      "",
      "[solvopt]",
      "solvoptMaxIter = 1000"};
  EXPECT_EQ(body, std::vector<std::string>(file.begin() + 7, file.end()));
  EXPECT_EQ('\n', readFile("m.par").back());

  // The values were read through the getters: fourteen first reads, once.
  p->generateMinimumParameterFile("second.par");
  std::vector<std::string> log = textLines(readFile("parameters.out"));
  ASSERT_EQ(14U, log.size());
  EXPECT_EQ("gevAlgo = BTRA", log[0]);
  EXPECT_EQ("gevNumberOfThreads = 2", log[10]);
  EXPECT_EQ("BTRMaxIter = 50", log[11]);
  EXPECT_EQ("solvoptMaxIter = 1000", log[13]);

  // An existing file of that name is never replaced.
  writeFile("kept.par", "a parameters file of the user\n");
  p->generateMinimumParameterFile("kept.par");
  EXPECT_EQ("a parameters file of the user\n", readFile("kept.par"));
}

TEST(SettingsStore, MinimalFileReadBackChangesOnlyItsFourteenSettings) {
  qelParameters* p = qelParameters::the();
  p->setgevAlgo("DONLP2");
  p->setgevScreenPrintLevel(3);
  p->setsolvoptMaxIter(77);
  p->generateMinimumParameterFile("round.par");
  p->resetProcessState();
  p->setgevSeed(1234);
  p->readParameterFile("round.par");
  EXPECT_EQ("DONLP2", p->getgevAlgo());
  EXPECT_EQ(3L, p->getgevScreenPrintLevel());
  EXPECT_EQ(77L, p->getsolvoptMaxIter());
  EXPECT_EQ(1000L, p->getBTRMaxIter());
  EXPECT_EQ(1234L, p->getgevSeed()) << "not named in the file";
}

TEST(SettingsStore, MinimalFileThatCannotBeCreatedIsReported) {
  qelParameters* p = qelParameters::the();
  testing::internal::CaptureStdout();
  p->generateMinimumParameterFile("no-such-directory/m.par");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("no-such-directory/m.par")) << out;
  // The warning created the message channel, hence the file-name registry
  // and its three directory lines, before the fourteen values were read.
  std::vector<std::string> log = textLines(readFile("parameters.out"));
  ASSERT_EQ(17U, log.size());
  EXPECT_EQ("gevInputDirectory = .", log[0]);
  EXPECT_EQ("gevAlgo = KES", log[3]);
}

namespace {

// In a child process that may write no more than 64 bytes to a file (as on
// a disk that is full): writes the minimal file and ends with status 0
// when no "default.par" was left behind and the failure was said, 1 when
// the file is there, 2 when nothing was said.
void writeMinimalFileOnAFullDisk() {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = 64;
  setrlimit(RLIMIT_FSIZE, &limit);
  ScreenConnection connection;
  qelParameters::the()->generateMinimumParameterFile("default.par");
  if (kestrumtest::fileExists("default.par")) std::_Exit(1);
  std::_Exit(connection.screen.count("Error while writing the parameters "
                                     "file default.par: it is not created") ==
                     1
                 ? 0
                 : 2);
}

std::vector<std::string> filesHere() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A write that fails half way leaves neither the file nor its temporary
// copy, and warns; a later run then finds no file and writes it whole,
// instead of finding an empty file that it cannot read.
TEST(SettingsStore, MinimalFileIsNeverLeftHalfWritten) {
  DEBUG_MESSAGE("the log is there before");
  readFile("parameters.out");
  const std::vector<std::string> before = filesHere();
  EXPECT_EXIT(writeMinimalFileOnAFullDisk(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(before, filesHere()) << "no temporary file is left";

  qelParameters::the()->generateMinimumParameterFile("default.par");
  EXPECT_EQ(28U, textLines(readFile("default.par")).size());
}

TEST(SettingsStore, ResetRestoresDefaultsAndRestartsTheLog) {
  qelParameters* p = qelParameters::the();
  p->setBTRMaxIter(5);
  p->setgevAlgo("SOLVOPT");
  p->setBTRTolerance(0.5f);
  p->getBTRMaxIter();
  p->getgevAlgo();
  p->resetProcessState();
  EXPECT_EQ("", readFile("parameters.out"));
  EXPECT_EQ("KES", p->getgevAlgo());
  EXPECT_EQ(1000L, p->getBTRMaxIter());
  EXPECT_EQ(6.055449830455473e-06, static_cast<double>(p->getBTRTolerance()));
  const std::vector<std::string> expected = {
      "gevAlgo = KES", "BTRMaxIter = 1000", "BTRTolerance = 6.05545e-06"};
  EXPECT_EQ(expected, textLines(readFile("parameters.out")));
}

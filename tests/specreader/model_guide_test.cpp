// The guide to the model file, docs/model-file.md, quotes files that the
// test suite reads: every line of its code blocks is a line of a file of
// examples/ (each estimated by tests/kestrum/examples_estimate_test.cpp)
// or of tests/data/guide/ (each model loaded by
// tests/sample/examples_load_test.cpp), and every such file it names
// exists. The parameters file it quotes is read here, and so is each of
// its parameters-file blocks as it stands, which a reader may copy.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qelKestrum.h"
#include "qelParameters.h"
#include "qelProcessExit.h"
#include "testSupport.h"

namespace {

const std::string source = KESTRUM_SOURCE_DIR;

std::string withoutTrailingBlanks(std::string line) {
  while (!line.empty() &&
         (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.pop_back();
  }
  return line;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(withoutTrailingBlanks(line));
  }
  return lines;
}

// The non-empty lines inside the guide's fenced code blocks, with their
// line numbers in the guide.
std::vector<std::pair<int, std::string> > codeLines(const std::string& guide) {
  std::vector<std::pair<int, std::string> > result;
  bool inBlock = false;
  int number = 0;
  for (const std::string& line : linesOf(guide)) {
    ++number;
    if (line.compare(0, 3, "```") == 0) {
      inBlock = !inBlock;
      continue;
    }
    if (inBlock && !line.empty()) result.emplace_back(number, line);
  }
  EXPECT_FALSE(inBlock) << "a code block of the guide is not closed";
  return result;
}

// Every line of every file of the folders.
std::set<std::string> linesOfFiles(const std::vector<std::string>& folders) {
  std::set<std::string> lines;
  for (const std::string& folder : folders) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      for (const std::string& line :
           linesOf(kestrumtest::readFile(entry.path().string()))) {
        lines.insert(line);
      }
    }
  }
  return lines;
}

TEST(ModelGuide, EveryCodeLineComesFromAFileThatTheTestsRead) {
  const std::string guide = kestrumtest::readFile(source + "/docs/model-file.md");
  ASSERT_FALSE(guide.empty());
  const std::set<std::string> known =
      linesOfFiles({source + "/examples", source + "/tests/data/guide"});
  const auto quoted = codeLines(guide);
  EXPECT_FALSE(quoted.empty());
  for (const auto& q : quoted) {
    EXPECT_TRUE(known.count(q.second) != 0)
        << "docs/model-file.md, line " << q.first << ": \"" << q.second
        << "\" is in no file of examples/ or tests/data/guide/";
  }
}

TEST(ModelGuide, EveryFileItNamesExists) {
  const std::string guide = kestrumtest::readFile(source + "/docs/model-file.md");
  for (const std::string folder : {"examples/", "tests/data/guide/"}) {
    for (size_t at = guide.find("`" + folder); at != std::string::npos;
         at = guide.find("`" + folder, at + 1)) {
      const size_t end = guide.find('`', at + 1);
      ASSERT_NE(std::string::npos, end);
      const std::string path = guide.substr(at + 1, end - at - 1);
      EXPECT_TRUE(std::filesystem::exists(source + "/" + path))
          << path;
    }
  }
}

// The settings that the guide presents, as the parameters reader takes
// them from tests/data/guide/settings.par.
TEST(ModelGuide, TheSettingsItQuotesAreRead) {
  qelParameters* par = qelParameters::the();
  par->readParameterFile(source + "/tests/data/guide/settings.par");
  EXPECT_EQ("CFSQP", par->getgevAlgo());
  EXPECT_EQ("HALTON", par->getgevRandomDistrib());
  EXPECT_EQ(12345, par->getgevSeed());
  EXPECT_EQ(1, par->getgevAutomaticScalingOfLinearUtility());
  EXPECT_EQ(5, par->getgevSignificantDigitsParameters());
  EXPECT_EQ(3, par->getgevDecimalDigitsTTest());
  EXPECT_EQ(1, par->getgevDecimalDigitsStats());
  EXPECT_EQ(1, par->getgevForceScientificNotation());
  EXPECT_EQ(-999.0f, par->getgevMissingValue());
  EXPECT_EQ(1, par->getBTRExactHessian());
  EXPECT_EQ(2000, par->getBTRMaxIter());
}

// The other parameters files of the guide's models are read as well (the
// reader ends the process at a syntax error).
TEST(ModelGuide, ItsModelsParametersFilesAreRead) {
  qelParameters* par = qelParameters::the();
  for (const char* name : {"nestcoef", "nonlinear"}) {
    par->readParameterFile(source + "/tests/data/guide/" + name + ".par");
    EXPECT_EQ("CFSQP", par->getgevAlgo()) << name;
  }
  par->readParameterFile(source + "/tests/data/guide/simulation.par");
  EXPECT_EQ(1, par->getgevGenerateGnuplotFile());
  par->readParameterFile(source + "/tests/data/guide/slow.par");
  EXPECT_FLOAT_EQ(0.01f, par->getTSFractionGradientRequired());
  par->readParameterFile(source + "/tests/data/guide/tight.par");
  EXPECT_FLOAT_EQ(1.0e-7f, par->getBTRTolerance());
  for (const char* name : {"lognormal", "loading"}) {
    par->readParameterFile(source + "/tests/data/guide/" + name + ".par");
    EXPECT_EQ("HALTON", par->getgevRandomDistrib()) << name;
  }
  par->readParameterFile(source + "/tests/data/guide/constraint.par");
  EXPECT_EQ("CFSQP", par->getgevAlgo());
  par->readParameterFile(source + "/tests/data/guide/alphasum.par");
  EXPECT_EQ("CFSQP", par->getgevAlgo());
  for (const char* name : {"classes", "fourclasses", "fourpoints"}) {
    par->readParameterFile(source + "/tests/data/guide/" + name + ".par");
    EXPECT_EQ("DONLP2", par->getgevAlgo()) << name;
  }
}

// Each parameters-file block of the guide, as a file of its own, is read
// without a syntax error (a setting needs the line of its section).
TEST(ModelGuide, ItsParametersBlocksAreReadAsTheyStand) {
  struct Unwound {
    int status;
  };
  struct Hook {
    static void unwind(int status) { throw Unwound{status}; }
  };
  const std::string guide = kestrumtest::readFile(source + "/docs/model-file.md");
  std::vector<std::pair<int, std::string> > blocks;
  bool inBlock = false;
  int number = 0;
  for (const std::string& line : linesOf(guide)) {
    ++number;
    if (line == "```par") {
      inBlock = true;
      blocks.emplace_back(number, std::string());
    } else if (inBlock && line.compare(0, 3, "```") == 0) {
      inBlock = false;
    } else if (inBlock) {
      blocks.back().second += line + "\n";
    }
  }
  EXPECT_FALSE(blocks.empty());
  qelProcessExitHandler before = qelSetProcessExitHandler(
      [](int status) { Hook::unwind(status); });
  for (const auto& b : blocks) {
    qelKestrum::resetProcessState();
    kestrumtest::writeFile("guide-block.par", b.second);
    int status = 0;
    try {
      qelParameters::the()->readParameterFile("guide-block.par");
    } catch (const Unwound& u) {
      status = u.status;
    }
    EXPECT_EQ(0, status) << "docs/model-file.md, line " << b.first << ":\n"
                         << b.second;
  }
  qelSetProcessExitHandler(before);
  qelKestrum::resetProcessState();
}

}  // namespace

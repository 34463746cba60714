// The console program run as a process: its usage line, its banner, the
// status and the messages of bad input, and a load that reaches the
// estimation step.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testSupport.h"

namespace {

using kestrumtest::example;
using kestrumtest::runKestrum;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::vector<std::string> filesHere() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(KestrumProgram, UsageAfterTheBannerCreatesNoFile) {
  ASSERT_EQ(0, runKestrum("-h"));
  const std::vector<std::string> out = lines(kestrumtest::readFile("out.txt"));
  ASSERT_EQ(10u, out.size());
  const std::string rule(54, '~');
  EXPECT_EQ(rule, out[0]);
  EXPECT_EQ(0u, out[1].find("KESTRUM Version 1.8 ["));
  EXPECT_EQ(0u, out[3].find("-- Compiled by "));
  EXPECT_EQ(0u, out[4].find("See "));
  EXPECT_EQ("                    !! CFSQP is available !!", out[5]);
  EXPECT_EQ(rule, out[6]);
  EXPECT_EQ("\t\"In every non-trivial program there is at least one bug.\"",
            out[7]);
  EXPECT_EQ("", out[8]);
  EXPECT_EQ(std::string("Usage: ") + KESTRUM_PROGRAM +
                " model_name sampleFile1 sampleFile2 sampleFile3 ... ",
            out[9]);
  EXPECT_EQ("", kestrumtest::readFile("err.txt"));
  std::vector<std::string> files = filesHere();
  std::sort(files.begin(), files.end());
  EXPECT_EQ((std::vector<std::string>{"err.txt", "out.txt"}), files);
}

// Every kind of bad input ends the program with status -1 after a warning
// that names the file and the problem; the log, named after the model
// given (or "default"), holds the same warning.
TEST(KestrumProgram, BadInputExitsWithMinusOneAndSaysWhere) {
  const std::string model = example("mnl.mod");
  const std::string data = example("swissmetro.dat");
  std::string strayToken = model;
  strayToken.replace(strayToken.find("ASC_CAR       0       -10     10      0"),
                     40, "ASC_CAR 0 -10 10 0 @");
  std::string badCell = data;
  badCell.replace(badCell.find("112"), 3, "11x2");
  struct Case {
    const char* what;
    std::string modelText;
    std::string dataText;
    const char* arguments;
    const char* logFile;
    const char* expected;
  } cases[] = {
      {"missing data file", model, data, "mnl nosuch.dat", "mnl.log",
       "Error: File nosuch.dat is missing"},
      {"no argument: sample.dat", model, data, "", "default.log",
       "Error: File sample.dat is missing"},
      {"a single argument is a model name", model, data, "-H", "-H.log",
       "Error: File sample.dat is missing"},
      {"missing model file", model, data, "nomodel swissmetro.dat",
       "nomodel.log", "Error: File default.mod does not exist"},
      {"model name given with .mod", model, data, "mnl.mod swissmetro.dat",
       "mnl.mod.log",
       "Error: File default.mod does not exist. The model name mnl.mod "
       "already ends with \".mod\": the model file is the model name "
       "followed by \".mod\", so give the model name without it: mnl"},
      {"stray token in the model file", strayToken, data,
       "mnl swissmetro.dat", "mnl.log",
       "Error: Syntax error in file [mnl.mod] at line 14"},
      {"non-numeric data cell", model, badCell, "mnl swissmetro.dat",
       "mnl.log",
       "Error: File swissmetro.dat, line 2, column 8: \"11x2\" is not a "
       "number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::path dir = std::filesystem::current_path() / c.what;
    std::filesystem::create_directory(dir);
    std::filesystem::current_path(dir);
    kestrumtest::writeFile("mnl.mod", c.modelText);
    kestrumtest::writeFile("swissmetro.dat", c.dataText);
    EXPECT_EQ(255, runKestrum(c.arguments));
    const std::string out = kestrumtest::readFile("out.txt");
    EXPECT_NE(std::string::npos,
              out.find(std::string("Warning:  ") + c.expected))
        << out;
    EXPECT_EQ(std::string::npos, out.find("Run time for data processing"));
    const std::string log = kestrumtest::readFile(c.logFile);
    EXPECT_EQ(0u, log.find("This file has automatically been generated."));
    EXPECT_NE(std::string::npos, log.find(c.expected)) << log;
    std::filesystem::current_path(dir.parent_path());
  }
}

// A covariance held by a uniform random coefficient (B_TIME: of the two
// coefficients, the holder is the one with the larger ids) ends the program
// with status -1 once the model is read: one warning with the coefficient's
// text, on the screen and in the log, and no estimation.
TEST(KestrumProgram, CovarianceOfAUniformCoefficientEndsTheRun) {
  const std::string model =
      "[Choice]\nCHOICE\n"
      "[Beta]\n"
      "ASC_BUS   0    -10 10 0\n"
      "B_TIME    0    -10 10 0\n"
      "B_TIME_S  0.01 -10 10 0\n"
      "B_COST    0    -10 10 0\n"
      "B_COST_S  0.01 -10 10 0\n"
      "[Utilities]\n"
      "1 Car one B_TIME { B_TIME_S } * TIME_1 + B_COST [ B_COST_S ] * COST_1\n"
      "2 Bus one ASC_BUS * one + B_TIME { B_TIME_S } * TIME_2 + "
      "B_COST [ B_COST_S ] * COST_2\n"
      "[Expressions]\none = 1\n"
      "[ParameterCovariances]\n"
      "B_COST_B_COST_S B_TIME_B_TIME_S 0 -1 1 0\n"
      "[Draws]\n5\n"
      "[Model]\n$MNL\n";
  kestrumtest::writeFile("unif.mod", model);
  kestrumtest::writeFile("unif.dat",
                         kestrumtest::firstRows(example("logit.dat"), 20));
  EXPECT_EQ(255, runKestrum("unif unif.dat"));
  const std::string warning =
      "Warning:  B_TIME { B_TIME_S } : NO COVARIANCE ALLOWED FOR UNIFORM "
      "DISTRIBUTION";
  std::vector<std::string> refusals;
  for (const std::string& line : lines(kestrumtest::readFile("out.txt"))) {
    if (line.find("COVARIANCE") != std::string::npos) refusals.push_back(line);
  }
  EXPECT_EQ(std::vector<std::string>{warning}, refusals);
  EXPECT_NE(std::string::npos, kestrumtest::readFile("unif.log").find(warning));
  EXPECT_EQ(std::string::npos,
            kestrumtest::readFile("out.txt").find("Run time for data processing"));
  EXPECT_FALSE(kestrumtest::fileExists("unif.rep"));
}

// A missing data file is reported at each level of the loading: by the
// check of the data files, by the loading chain and by the front end.
// Without a data file on the command line, sample.dat is read; when it is
// missing, the usage line follows the last report. A data file named but
// missing gets no usage line.
TEST(KestrumProgram, MissingSampleDatIsFollowedByTheUsageLine) {
  const std::string usage = std::string("Usage: ") + KESTRUM_PROGRAM +
                            " model_name sampleFile1 sampleFile2 "
                            "sampleFile3 ... ";
  const struct {
    const char* what;
    const char* arguments;
    const char* missing;
    bool usageLine;
  } cases[] = {
      {"no argument", "", "sample.dat", true},
      {"a model name only", "mnl", "sample.dat", true},
      {"a data file that is missing", "mnl nosuch.dat", "nosuch.dat", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::path dir = std::filesystem::current_path() / c.what;
    std::filesystem::create_directory(dir);
    std::filesystem::current_path(dir);
    kestrumtest::writeFile("mnl.mod", example("mnl.mod"));
    EXPECT_EQ(255, runKestrum(c.arguments));
    const std::vector<std::string> out =
        lines(kestrumtest::readFile("out.txt"));
    const std::string message =
        std::string("Warning:  Error: File ") + c.missing + " is missing";
    EXPECT_EQ(3, std::count(out.begin(), out.end(), message));
    const std::vector<std::string>::const_reverse_iterator last =
        std::find(out.rbegin(), out.rend(), message);
    ASSERT_NE(out.rend(), last);
    // The message ends with a line end of its own; the usage line, when
    // there is one, comes after it and ends the output.
    const std::vector<std::string> after(last.base(), out.end());
    EXPECT_EQ(c.usageLine ? (std::vector<std::string>{"", usage})
                          : (std::vector<std::string>{""}),
              after);
    std::filesystem::current_path(dir.parent_path());
  }
}

// Debug files that cannot be written whole (a link to a full device) are
// each said by name; the run goes on and succeeds.
TEST(KestrumProgram, DebugFilesOnAFullDeviceAreWarnings) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  kestrumtest::writeFile("logit.mod", example("logit.mod"));
  kestrumtest::writeFile("logit.dat", example("logit.dat"));
  for (const char* name : {"hess.lis", "parameters.out", "model.debug"}) {
    std::filesystem::create_symlink("/dev/full", name);
  }
  EXPECT_EQ(0, runKestrum("logit logit.dat"));
  const std::string out = kestrumtest::readFile("out.txt");
  for (const char* warning :
       {"The BHHH and Hessian matrices could not be written to hess.lis",
        "The log of the settings could not be written to parameters.out",
        "The model description could not be written to model.debug"}) {
    EXPECT_NE(std::string::npos, out.find(warning)) << warning << "\n" << out;
  }
  EXPECT_NE(std::string::npos, out.find("Total run time:"));
}

// A model and data that load reach the estimation: the empty line follows
// the banner, the loading time is reported, and a run that then fails
// ends with -1 without leaving the binary sample file behind.
TEST(KestrumProgram, ALoadReachesTheEstimation) {
  kestrumtest::writeFile("mnl.mod", example("mnl.mod"));
  kestrumtest::writeFile("swissmetro.dat", example("swissmetro.dat"));
  kestrumtest::writeFile("mnl.par", "[GEV]\ngevStoreDataOnFile = 1\n");
  const int status = runKestrum("mnl swissmetro.dat");
  const std::vector<std::string> out = lines(kestrumtest::readFile("out.txt"));
  ASSERT_GT(out.size(), 10u);
  EXPECT_EQ("", out[8]);
  EXPECT_EQ("", out[9]);
  EXPECT_NE("", out[10]);
  const std::string text = kestrumtest::readFile("out.txt");
  EXPECT_NE(std::string::npos, text.find(" Run time for data processing: 00:"))
      << text;
  EXPECT_NE(std::string::npos, text.find(" Total run time:               "));
  EXPECT_EQ(0, status);
  EXPECT_TRUE(kestrumtest::fileExists("mnl.rep"));
  // The run kept its sample in the binary file, which is gone at the end.
  EXPECT_NE(std::string::npos, kestrumtest::readFile("parameters.out")
                                   .find("gevStoreDataOnFile = 1"));
  EXPECT_FALSE(kestrumtest::fileExists("__KestrumData.bin"));
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile("mnl.log").find("Run time for data processing"));
}

// Bad networks of a network GEV model: a cycle and an undeclared node end
// the run with -1 and no report; a link from an alternative is a warning
// and the run completes.
TEST(KestrumProgram, BadNetworksOfANetworkGevModel) {
  const std::string model = example("networkgev.mod");
  const std::string lastLink =
      "PUBLIC       SM       1      0      1      1\n";
  ASSERT_NE(std::string::npos, model.find(lastLink));
  const struct {
    const char* name;
    const char* node;
    const char* links;
    int status;
    const char* message;
  } cases[] = {
      {"cycle", "N2 1.5 1 10 0\n", "PUBLIC N2 1 0 1 1\nN2 PUBLIC 1 0 1 1\n", 255,
       "Network GEV links form a cycle: N2 -> PUBLIC -> N2"},
      {"unknown", "", "PUBLIC NX 1 0 1 1\n", 255, "Node NX unknown"},
      {"fromalt", "", "Car PUBLIC 1 0 1 1\n", 0,
       "Cannot add node Network GEV Node PUBLIC to an alternative"},
  };
  kestrumtest::writeFile("swissmetro.dat", example("swissmetro.dat"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = model;
    text.replace(text.find(lastLink), lastLink.size(),
                 lastLink + c.links);
    const std::string nodes = "[NetworkGEVNodes]\n";
    text.replace(text.find(nodes), nodes.size(), nodes + c.node);
    kestrumtest::writeFile(std::string(c.name) + ".mod", text);
    EXPECT_EQ(c.status, runKestrum(std::string(c.name) + " swissmetro.dat"));
    EXPECT_NE(std::string::npos,
              kestrumtest::readFile("out.txt").find(c.message));
    EXPECT_EQ(c.status == 0,
              kestrumtest::fileExists(std::string(c.name) + ".rep"));
  }
}

// The generated example of the README: its estimates lie within three
// standard errors of the coefficients that generated the sample.
TEST(KestrumProgram, TheGeneratedExampleRecoversItsCoefficients) {
  kestrumtest::writeFile("logit.mod", example("logit.mod"));
  kestrumtest::writeFile("logit.dat", example("logit.dat"));
  ASSERT_EQ(0, runKestrum("logit logit.dat"));
  const struct {
    const char* name;
    double truth;
  } coefficients[] = {{"ASC_BUS", -0.5},
                      {"ASC_TRAIN", 0.3},
                      {"B_COST", -0.6},
                      {"B_TIME", -0.04}};
  // ".F12" rows: index, name, "F", estimate, standard error.
  const std::vector<std::string> rows = lines(kestrumtest::readFile("logit.F12"));
  for (const auto& c : coefficients) {
    SCOPED_TRACE(c.name);
    bool found = false;
    for (const std::string& row : rows) {
      std::istringstream in(row);
      std::string index, name, flag;
      double estimate = 0.0, stdErr = 0.0;
      if (!(in >> index >> name >> flag >> estimate >> stdErr)) continue;
      if (name != c.name) continue;
      found = true;
      EXPECT_GT(stdErr, 0.0);
      EXPECT_LT(std::fabs(estimate - c.truth), 3.0 * stdErr);
    }
    EXPECT_TRUE(found);
  }
}

// The final log-likelihood of the report, with the digits the parameters
// file asks for.
double finalLogLikelihood(const std::string& rep) {
  const std::string text = kestrumtest::readFile(rep);
  const std::string label = "Final log-likelihood: ";
  const std::size_t at = text.find(label);
  return at == std::string::npos ? NAN
                                 : std::atof(text.c_str() + at + label.size());
}

// A data file whose lines end with a lone "\r" is read like the same file
// with "\n" ends: by the header check, the header reader and the rows.
TEST(KestrumProgram, LoneCarriageReturnsEndTheLinesOfADataFile) {
  const std::string par = "[GEV]\ngevDecimalDigitsStats = 12\n";
  std::string data = example("logit.dat");
  std::string crData = data;
  std::replace(crData.begin(), crData.end(), '\n', '\r');
  ASSERT_EQ(std::string::npos, crData.find('\n'));
  for (const char* dir : {"lf", "cr"}) {
    std::filesystem::create_directory(dir);
    kestrumtest::writeFile(std::string(dir) + "/logit.mod", example("logit.mod"));
    kestrumtest::writeFile(std::string(dir) + "/logit.par", par);
    kestrumtest::writeFile(std::string(dir) + "/logit.dat",
                           dir == std::string("lf") ? data : crData);
    const std::filesystem::path top = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    EXPECT_EQ(0, runKestrum("logit logit.dat")) << dir << "\n"
                                                 << kestrumtest::readFile("out.txt");
    std::filesystem::current_path(top);
  }
  const double lf = finalLogLikelihood("lf/logit.rep");
  ASSERT_TRUE(std::isfinite(lf));
  EXPECT_NEAR(lf, finalLogLikelihood("cr/logit.rep"), 1e-10);
}

}  // namespace

namespace {

// A log file that cannot be opened is said on standard output; the run
// goes on and still shows its messages.
TEST(KestrumProgram, UnopenableLogIsAWarningOnTheScreen) {
  std::filesystem::create_directory("mnl.log");
  kestrumtest::writeFile("mnl.mod", example("mnl.mod"));
  EXPECT_EQ(255, runKestrum("mnl nosuch.dat"));
  const std::string out = kestrumtest::readFile("out.txt");
  EXPECT_NE(std::string::npos, out.find("Cannot open the log file mnl.log"))
      << out;
  EXPECT_NE(std::string::npos, out.find("Error: File nosuch.dat is missing"));
}

}  // namespace

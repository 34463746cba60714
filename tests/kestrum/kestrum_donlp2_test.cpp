// The console program estimating with gevAlgo = "DONLP2": a logit with a
// linear and a nonlinear equality against the simple-bounds optimiser on
// the same model written without constraints, a bounded logit against the
// simple-bounds optimiser, and the progress line and protocol files of a
// binary logit.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testSupport.h"

namespace {

using kestrumtest::example;

// Runs kestrum in the directory `dir` (created); standard output and
// error go to "out.txt". Returns the exit status.
int runKestrumIn(const std::string& dir, const std::string& arguments) {
  std::filesystem::create_directory(dir);
  const std::string command = "cd \"" + dir + "\" && \"" + KESTRUM_PROGRAM + "\" " +
                              arguments + " > out.txt 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The estimates of a ".F12" file by name (rows: index, name, "F",
// estimate, standard error).
std::map<std::string, double> estimates(const std::string& f12) {
  std::map<std::string, double> result;
  std::istringstream rows(kestrumtest::readFile(f12));
  for (std::string row; std::getline(rows, row);) {
    std::istringstream in(row);
    std::string index, name, flag;
    double value = 0.0;
    if ((in >> index >> name >> flag >> value) && flag == "F") result[name] = value;
  }
  return result;
}

// The value after a label of the text report, such as "Final log-likelihood: ".
std::string reportLine(const std::string& rep, const std::string& label) {
  const std::string text = kestrumtest::readFile(rep);
  const size_t at = text.find(label);
  if (at == std::string::npos) return "";
  const size_t from = at + label.size();
  return text.substr(from, text.find('\n', from) - from);
}

// The final point of the solver as its protocol file prints it.
std::vector<double> finalPoint(const std::string& pro) {
  const std::string text = kestrumtest::readFile(pro);
  const std::string label = "optimal solution  x =";
  std::vector<double> x;
  const size_t at = text.find(label);
  if (at == std::string::npos) return x;
  std::istringstream in(text.substr(at + label.size()));
  for (double v; in >> v;) x.push_back(v);
  return x;
}

const char* const logitBeta =
    "[Choice]\nCHOICE\n\n[Beta]\n"
    "ASC_CAR 0 -10 10 1\n";

// Bus and train share one constant (a linear equality) and the two
// coefficients have the product 0.024 (a nonlinear equality, with B_COST
// kept away from 0).
const std::string constrainedModel = std::string(logitBeta) +
    "ASC_BUS 0 -10 10 0\nASC_TRAIN 0 -10 10 0\nB_TIME 0 -10 10 0\n"
    "B_COST -1 -10 -0.01 0\n\n"
    "[Utilities]\n"
    "1 Car one ASC_CAR * one + B_TIME * TIME_1 + B_COST * COST_1\n"
    "2 Bus one ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2\n"
    "3 Train one ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3\n\n"
    "[Expressions]\none = 1\n\n"
    "[LinearConstraints]\nASC_BUS - ASC_TRAIN = 0\n\n"
    "[NonLinearEqualityConstraints]\nB_TIME * B_COST - 0.024\n\n"
    "[Model]\n$MNL\n";

// The same model with one constant and B_TIME written 0.024 / B_COST.
const std::string reparametrisedModel = std::string(logitBeta) +
    "ASC 0 -10 10 0\nB_COST -1 -10 -0.01 0\n\n"
    "[Utilities]\n"
    "1 Car one ASC_CAR * one + B_COST * COST_1\n"
    "2 Bus one ASC * one + B_COST * COST_2\n"
    "3 Train one ASC * one + B_COST * COST_3\n\n"
    "[GeneralizedUtilities]\n"
    "1 0.024 / B_COST * TIME_1\n2 0.024 / B_COST * TIME_2\n3 0.024 / B_COST * TIME_3\n\n"
    "[Expressions]\none = 1\n\n[Model]\n$MNL\n";

const char* const statsPar = "[GEV]\ngevDecimalDigitsStats = 10\n";

void writeRun(const std::string& dir, const std::string& model, const std::string& par) {
  std::filesystem::create_directory(dir);
  kestrumtest::writeFile(dir + "/m.mod", model);
  kestrumtest::writeFile(dir + "/m.par", par);
  kestrumtest::writeFile(dir + "/logit.dat", example("logit.dat"));
}

TEST(KestrumDonlp2, EqualityConstrainedLogitMatchesTheReparametrisedModel) {
  writeRun("donlp2", constrainedModel, std::string(statsPar) + "gevAlgo = \"DONLP2\"\n");
  writeRun("kes", reparametrisedModel, statsPar);
  ASSERT_EQ(0, runKestrumIn("donlp2", "m logit.dat"))
      << kestrumtest::readFile("donlp2/out.txt");
  ASSERT_EQ(0, runKestrumIn("kes", "m logit.dat"));
  EXPECT_EQ("Convergence reached", reportLine("donlp2/m.rep", "Diagnostic: "));

  // The estimated coefficients in the order of their names: ASC_BUS,
  // ASC_TRAIN, B_COST, B_TIME.
  const std::vector<double> x = finalPoint("donlp2/m.pro");
  ASSERT_EQ(4u, x.size());
  EXPECT_NEAR(0.0, x[0] - x[1], 1e-8);
  EXPECT_NEAR(0.0, x[3] * x[2] - 0.024, 1e-8);

  const double ll = std::stod(reportLine("donlp2/m.rep", "Final log-likelihood: "));
  const double llKes = std::stod(reportLine("kes/m.rep", "Final log-likelihood: "));
  EXPECT_NEAR(llKes, ll, 1e-6 * std::fabs(llKes));
  std::map<std::string, double> b = estimates("donlp2/m.F12");
  std::map<std::string, double> kes = estimates("kes/m.F12");
  EXPECT_NEAR(kes["ASC"], b["ASC_BUS"], 1e-4);
  EXPECT_NEAR(kes["ASC"], b["ASC_TRAIN"], 1e-4);
  EXPECT_NEAR(kes["B_COST"], b["B_COST"], 1e-4);
  EXPECT_NEAR(0.024 / kes["B_COST"], b["B_TIME"], 1e-4);
}

TEST(KestrumDonlp2, BoundedLogitGivesTheEstimatesOfKes) {
  writeRun("donlp2", example("logit.mod"), "[GEV]\ngevAlgo = \"DONLP2\"\n");
  writeRun("kes", example("logit.mod"), "[GEV]\ngevAlgo = \"KES\"\n");
  ASSERT_EQ(0, runKestrumIn("donlp2", "m logit.dat"))
      << kestrumtest::readFile("donlp2/out.txt");
  ASSERT_EQ(0, runKestrumIn("kes", "m logit.dat"));
  const std::map<std::string, double> b = estimates("donlp2/m.F12");
  const std::map<std::string, double> kes = estimates("kes/m.F12");
  ASSERT_EQ(4u, kes.size());
  for (const auto& k : kes) {
    ASSERT_EQ(1u, b.count(k.first)) << k.first;
    EXPECT_NEAR(k.second, b.at(k.first), 1e-4) << k.first;
  }
}

TEST(KestrumDonlp2, BinaryLogitProgressAndProtocolFiles) {
  std::ostringstream dat;
  dat << "CHOICE X\n";
  for (int i = 0; i < 1000; ++i) dat << (i % 3 == 0 ? 1 : 2) << " " << (i % 7) * 0.5 << "\n";
  const std::string model =
      "[Choice]\nCHOICE\n\n[Beta]\nASC 0 -10 10 0\nB 0 -10 10 0\n\n"
      "[Utilities]\n1 A one ASC * one + B * X\n2 B one $NONE\n\n"
      "[Expressions]\none = 1\n\n[Model]\n$MNL\n";
  std::filesystem::create_directory("bin");
  kestrumtest::writeFile("bin/bin.mod", model);
  kestrumtest::writeFile("bin/bin.dat", dat.str());
  kestrumtest::writeFile("bin/bin.par", "[GEV]\ngevAlgo = \"DONLP2\"\n");
  ASSERT_EQ(0, runKestrumIn("bin", "bin bin.dat")) << kestrumtest::readFile("bin/out.txt");
  // The first progress line: iteration 0 and minus the log-likelihood at
  // the start, 1000 ln 2.
  std::istringstream out(kestrumtest::readFile("bin/out.txt"));
  std::string progress;
  for (std::string line; progress.empty() && std::getline(out, line);) {
    const size_t start = line.find_first_not_of(' ');
    const size_t tab = line.find('\t');
    if (start == std::string::npos || tab == std::string::npos || tab == start) continue;
    if (line.find_first_not_of("0123456789", start) == tab) progress = line.substr(start);
  }
  EXPECT_EQ("0\t693.147", progress);
  const std::string pro = kestrumtest::readFile("bin/bin.pro");
  EXPECT_NE(std::string::npos, pro.find("termination reason:"));
  EXPECT_NE(std::string::npos, pro.find("KT-conditions satisfied, no further correction computed"));
  ASSERT_TRUE(kestrumtest::fileExists("bin/bin.mes"));
  const std::string mes = kestrumtest::readFile("bin/bin.mes");

  // A second run in the same place writes new files and keeps the first.
  ASSERT_EQ(0, runKestrumIn("bin", "bin bin.dat"));
  EXPECT_TRUE(kestrumtest::fileExists("bin/bin~1.pro"));
  EXPECT_TRUE(kestrumtest::fileExists("bin/bin~1.mes"));
  EXPECT_EQ(pro, kestrumtest::readFile("bin/bin.pro"));
  EXPECT_EQ(mes, kestrumtest::readFile("bin/bin.mes"));
}

// 111 free coefficients are more than the solver holds: the channel (and
// so the log) says why with both counts, the solver's own text goes to
// standard error and the process ends with status 1 before any protocol
// file.
TEST(KestrumDonlp2, TooManyCoefficientsEndTheProgram) {
  std::ostringstream beta, utility;
  for (int i = 1; i <= 111; ++i) {
    beta << "B" << i << " 0 -10 10 0\n";
    utility << (i > 1 ? " + " : "") << "B" << i << " * one";
  }
  std::filesystem::create_directory("big");
  kestrumtest::writeFile("big/big.mod", "[Choice]\nCHOICE\n\n[Beta]\n" + beta.str() +
                                            "\n[Utilities]\n1 A one " + utility.str() +
                                            "\n2 B one $NONE\n\n[Expressions]\none = 1\n\n"
                                            "[Model]\n$MNL\n");
  kestrumtest::writeFile("big/big.dat", "CHOICE\n1\n2\n1\n2\n");
  kestrumtest::writeFile("big/big.par", "[GEV]\ngevAlgo = \"DONLP2\"\n");
  const std::string command = std::string("cd big && \"") + KESTRUM_PROGRAM +
                              "\" big big.dat > out.txt 2> err.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
  const std::string reason = "the problem has 111 variables and 222 constraints";
  EXPECT_NE(std::string::npos, kestrumtest::readFile("big/out.txt").find(reason));
  EXPECT_NE(std::string::npos, kestrumtest::readFile("big/big.log").find(reason));
  EXPECT_EQ("donlp2: n too large/recompile\n", kestrumtest::readFile("big/err.txt"));
  EXPECT_FALSE(kestrumtest::fileExists("big/big.pro"));
  EXPECT_FALSE(kestrumtest::fileExists("big/big.mes"));
}

}  // namespace

// The missing-value code is a property of the data's cells, in kestrum and
// in the estimator that it writes alike: under the code 0 a dummy of
// [Utilities] that is 0 in most rows is a number, also in the rows where a
// generalized utility reads a cell of the code (which it takes as a
// number), and both programs reach the maximum of the data as written; a
// panel id that holds the code is refused at its line, naming the column,
// under codes that single precision holds and under one that it does not.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "generatedEstimatorRuns.h"
#include "linearLogitLikelihood.h"
#include "reportReader.h"
#include "testSupport.h"

namespace {

const char* const names[] = {"ASC_2", "B_C", "B_CHEAP", "B_G"};

const std::string dummyModel =
    "[Choice]\nCHOICE\n[Beta]\nASC_2 0 -10 10 0\nB_C 0 -10 10 0\n"
    "B_CHEAP 0 -10 10 0\nB_G 0 -10 10 0\n[Utilities]\n"
    "1 A1 one B_C * C1\n"
    "2 A2 one ASC_2 * one + B_C * C2 + B_CHEAP * CHEAP\n"
    "3 A3 one B_C * C3\n"
    "[GeneralizedUtilities]\n1 B_G * G1\n2 B_G * G2\n3 B_G * G3\n"
    "[Expressions]\none = 1\nCHEAP = C2 < 2\n[Model]\n$MNL\n";

struct DummySample {
  std::vector<kestrumtest::LinearLogitRow> rows;
  std::string text;
};

// Costs C_j of 1 to 5 in steps of 1/8 (CHEAP is 1 below 2), G_j of 0 to 5,
// so that about one cell of G in six holds the code 0; no other cell does.
DummySample dummySample() {
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> cost(8, 40);
  std::uniform_int_distribution<int> g(0, 5);
  std::extreme_value_distribution<double> gumbel(0.0, 1.0);
  DummySample s;
  std::ostringstream out;
  out << "CHOICE C1 C2 C3 G1 G2 G3\n";
  for (int r = 0; r < kestrumtest::sizeFor(600, 300); ++r) {
    double c[3], gs[3];
    std::vector<double> u(3);
    for (int j = 0; j < 3; ++j) {
      c[j] = cost(gen) / 8.0;
      gs[j] = g(gen);
    }
    const double cheap = c[1] < 2.0 ? 1.0 : 0.0;
    for (int j = 0; j < 3; ++j) {
      u[j] = (j == 1 ? 0.2 + 0.8 * cheap : 0.0) - 0.7 * c[j] + 0.3 * gs[j] +
             gumbel(gen);
    }
    const int chosen = kestrumtest::chosenOfThree(u, true);
    out << chosen + 1;
    for (double v : c) out << " " << v;
    for (double v : gs) out << " " << v;
    out << "\n";
    kestrumtest::LinearLogitRow row{{}, chosen};
    for (int j = 0; j < 3; ++j) {
      row.z.push_back({static_cast<long double>(j == 1), c[j],
                       j == 1 ? cheap : 0.0L, gs[j]});
    }
    s.rows.push_back(row);
  }
  s.text = out.str();
  return s;
}

}  // namespace

TEST(GeneratedEstimatorMissingCells, ADummyUnderTheCodeZeroIsANumber) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const DummySample s = dummySample();
  const std::set<std::string> wanted(std::begin(names), std::end(names));
  std::string par = generatedruns::settings("CFSQP", 1);
  par += "gevMissingValue = 0.0\n";
  const generatedruns::Case c{"m", dummyModel, s.text};
  const std::filesystem::path top = std::filesystem::current_path();
  const auto expectMaximum = [&](int status) {
    const std::string screen = kestrumtest::readFile("run.out");
    ASSERT_EQ(0, status) << screen;
    // The cells of G that hold the code are warned of, and read.
    EXPECT_NE(std::string::npos, screen.find("Column G1 holds the "
                                             "missing-value code 0"))
        << screen;
    const kestrumtest::Report r = kestrumtest::readReport("m.rep", wanted);
    double b[4], gradient[4];
    for (int p = 0; p < 4; ++p) b[p] = r.parameters.at(names[p]).value;
    EXPECT_NEAR(kestrumtest::linearLogitLogLikelihood(s.rows, b, gradient),
                r.finalLogLikelihood, 1e-6);
    for (int p = 0; p < 4; ++p) {
      EXPECT_LT(std::fabs(gradient[p]) * r.parameters.at(names[p]).stdErr,
                1e-3)
          << names[p];
    }
  };
  generatedruns::prepare(top / "dummy-kestrum", c, par);
  expectMaximum(kestrumtest::runCommand(generatedruns::kestrumCommand(c)));
  generatedruns::prepare(top / "dummy-estimator", c, par);
  kestrumtest::writeGeneratedSource(c.name, c.name + ".dat");
  ASSERT_TRUE(kestrumtest::compileAgainstLibrary(
      c.name + ".cc", "estimator", "-pthread", "compile.log", true))
      << kestrumtest::readFile("compile.log");
  expectMaximum(kestrumtest::runCommand("./estimator m m.dat > run.out 2>&1"));
  std::filesystem::current_path(top);
}

// examples/panel.mod on the first rows of its data, with the ids of lines 5
// and 6 (the fourth and fifth rows, of the first person) the code.
TEST(GeneratedEstimatorMissingCells, APanelIdOfTheCodeIsRefusedAtItsLine) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const std::string source = std::string(KESTRUM_SOURCE_DIR) + "/examples/";
  const std::string model = kestrumtest::readFile(source + "panel.mod");
  const std::string rows =
      kestrumtest::firstRows(kestrumtest::readFile(source + "panel.dat"), 60);
  const auto withIds = [&rows](const std::string& id) {
    std::istringstream in(rows);
    std::string text;
    int line = 0;
    for (std::string l; std::getline(in, l);) {
      ++line;
      if (line == 5 || line == 6) l = id + l.substr(l.find_first_of(" \t"));
      text += l + "\n";
    }
    return text;
  };
  const std::filesystem::path top = std::filesystem::current_path();
  const std::string par = generatedruns::settings("KES", 1);
  const std::filesystem::path built = top / "panel";
  generatedruns::prepare(built, {"m", model, rows}, par);
  kestrumtest::writeGeneratedSource("m", "m.dat");
  ASSERT_TRUE(kestrumtest::compileAgainstLibrary("m.cc", "estimator",
                                                 "-pthread", "compile.log",
                                                 true))
      << kestrumtest::readFile("compile.log");
  const struct {
    const char* cell;
    const char* par;
  } codes[] = {{"99999", "99999.0"}, {"0", "0.0"}, {"16777217", "16777217.0"}};
  for (const auto& code : codes) {
    SCOPED_TRACE(code.cell);
    const generatedruns::Case c{"m", model, withIds(code.cell)};
    const std::string refusal =
        std::string("Panel id is defined by the missing data value: ") +
        code.cell + " in column 1 (ID) (file m.dat, line 5)";
    for (const bool estimator : {false, true}) {
      SCOPED_TRACE(estimator ? "estimator" : "kestrum");
      generatedruns::prepare(
          built / (std::string(code.par) + (estimator ? "" : "-kestrum")), c,
          par + "gevMissingValue = " + code.par + "\n");
      EXPECT_EQ(255, kestrumtest::runCommand(
                         estimator ? "../estimator m m.dat > run.out 2>&1"
                                   : generatedruns::kestrumCommand(c)));
      const std::string screen = kestrumtest::readFile("run.out");
      EXPECT_NE(std::string::npos, screen.find(refusal)) << screen;
      EXPECT_FALSE(kestrumtest::fileExists("m.rep"));
    }
  }
  std::filesystem::current_path(top);
}

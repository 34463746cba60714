// A value that an expression computes, as a number, from a cell of the
// missing-value code is warned at load, in kestrum and in the estimator
// that it writes alike, and used as computed: an income in thousands,
// INCOME / 1000, enters a utility as -0.9999 where INCOME holds -999.9, an
// exclusion that compares a value computed from it keeps the rows, and
// both programs reach the maximum of the data so read; a panel id computed
// from a column of the code makes one more person in both.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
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

// The number after `label` in the report.
double reported(const std::string& rep, const std::string& label) {
  const std::string text = kestrumtest::readFile(rep);
  const std::size_t at = text.find(label);
  return at == std::string::npos ? NAN
                                 : std::stod(text.substr(at + label.size()));
}

// Runs the case by kestrum and by the estimator written from it, each in
// a folder of its own under the current one; `check` reads each run.
void runBoth(const generatedruns::Case& c, const std::string& par,
             const std::function<void(const std::string&)>& check) {
  const std::filesystem::path top = std::filesystem::current_path();
  generatedruns::prepare(top / (c.name + "-kestrum"), c, par);
  ASSERT_EQ(0, kestrumtest::runCommand(generatedruns::kestrumCommand(c)))
      << kestrumtest::readFile("run.out");
  check("kestrum");
  generatedruns::prepare(top / (c.name + "-estimator"), c, par);
  kestrumtest::writeGeneratedSource(c.name, c.name + ".dat");
  ASSERT_TRUE(kestrumtest::compileAgainstLibrary(
      c.name + ".cc", "estimator", "-pthread", "compile.log", true))
      << kestrumtest::readFile("compile.log");
  ASSERT_EQ(0, kestrumtest::runCommand("./estimator " + c.name + " " +
                                       c.name + ".dat > run.out 2>&1"))
      << kestrumtest::readFile("run.out");
  check("estimator");
  std::filesystem::current_path(top);
}

}  // namespace

// Costs of 1 to 5 and incomes of 10000 to 100000, INCOME -999.9 in every
// fifteenth row (40 of 600; 20 of 300 under the sanitizers, as many
// places to warn of).
TEST(GeneratedEstimatorCodeAsNumber, AnIncomeOfTheCodeIsWarnedAndRead) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const char* const names[] = {"ASC_2", "B_C", "B_INC"};
  const std::string model =
      "[Choice]\nCHOICE\n[Beta]\nASC_2 0 -10 10 0\nB_C 0 -10 10 0\n"
      "B_INC 0 -10 10 0\n[Utilities]\n"
      "1 A1 one B_C * C1\n"
      "2 A2 one ASC_2 * one + B_C * C2 + B_INC * INC_K\n"
      "3 A3 one B_C * C3\n"
      "[Expressions]\none = 1\nINC_K = INCOME / 1000\n"
      "[Exclude]\n( INCOME / 1000 + C1 ) < -10000\n[Model]\n$MNL\n";
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> cost(8, 40);
  std::uniform_int_distribution<int> income(10, 100);
  std::extreme_value_distribution<double> gumbel(0.0, 1.0);
  std::vector<kestrumtest::LinearLogitRow> rows;
  std::ostringstream out;
  out << "CHOICE C1 C2 C3 INCOME\n";
  const int n = kestrumtest::sizeFor(600, 300);
  for (int r = 0; r < n; ++r) {
    double c[3];
    for (double& v : c) v = cost(gen) / 8.0;
    const bool code = (r % 15 == 0);
    const double written = code ? -999.9 : 1000.0 * income(gen);
    // The income as the rows compute it: -0.9999 where it is the code.
    const double k = written / 1000;
    std::vector<double> u(3);
    for (int j = 0; j < 3; ++j) {
      u[j] = -0.7 * c[j] + (j == 1 ? 0.3 + 0.02 * (code ? 50 : k) : 0.0) +
             gumbel(gen);
    }
    const int chosen = kestrumtest::chosenOfThree(u, true);
    out << chosen + 1 << " " << c[0] << " " << c[1] << " " << c[2] << " "
        << (code ? "-999.9" : std::to_string(static_cast<int>(written)))
        << "\n";
    kestrumtest::LinearLogitRow row{{}, chosen};
    for (int j = 0; j < 3; ++j) {
      row.z.push_back({static_cast<long double>(j == 1), c[j],
                       j == 1 ? k : 0.0L});
    }
    rows.push_back(row);
  }
  const std::string warning =
      "The expression INC_K reads column INCOME as a number in " +
      std::to_string(n / 15) +
      " rows where it holds the missing-value code -999.9 (m.dat, lines 2, "
      "17, 32, 47 and 62, ...). INC_K is computed there from the code as "
      "from the number -999.9 (-0.9999 in the first of them)";
  // The exclusion compares a value computed from the income, and keeps
  // every row.
  const std::string excluded =
      "[Exclude] ( ( INCOME / 1000 ) + C1 ) < -10000 reads column INCOME as a "
      "number in " +
      std::to_string(n / 15) +
      " rows where it holds the missing-value code -999.9, and keeps them "
      "(m.dat, lines 2, 17, 32, 47 and 62, ...). It takes the code as the "
      "number -999.9: leave such rows out (INCOME == -999.9 in [Exclude])";
  const std::string par =
      generatedruns::settings("CFSQP", 1) + "gevMissingValue = -999.9\n";
  runBoth({"m", model, out.str()}, par, [&](const std::string& program) {
    SCOPED_TRACE(program);
    const std::string screen = kestrumtest::readFile("run.out");
    EXPECT_NE(std::string::npos, screen.find(warning)) << screen;
    EXPECT_NE(std::string::npos, screen.find(excluded)) << screen;
    const kestrumtest::Report r = kestrumtest::readReport(
        "m.rep", std::set<std::string>(std::begin(names), std::end(names)));
    double b[3], gradient[3];
    for (int p = 0; p < 3; ++p) b[p] = r.parameters.at(names[p]).value;
    EXPECT_NEAR(kestrumtest::linearLogitLogLikelihood(rows, b, gradient),
                r.finalLogLikelihood, 1e-6);
    for (int p = 0; p < 3; ++p) {
      EXPECT_LT(std::fabs(gradient[p]) * r.parameters.at(names[p]).stdErr,
                1e-3)
          << names[p];
    }
  });
}

// examples/panel.mod on its first 60 rows (12 people of 5 rows), its
// individual PID = ID + 1, with the last row's ID the code: PID is 100000
// there, a thirteenth person, and each program ends where it ends with
// that row's ID written 99998 (PID 99999, a number: no cell holds the
// code), which makes the same people.
TEST(GeneratedEstimatorCodeAsNumber, APanelIdComputedFromTheCodeIsAPerson) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  std::string model = kestrumtest::example("panel.mod");
  const std::string panel = "[PanelData]\nID\n";
  ASSERT_NE(std::string::npos, model.find(panel));
  model.replace(model.find(panel), panel.size(), "[PanelData]\nPID\n");
  const std::string one = "one = 1\n";
  model.replace(model.find(one), one.size(), "one = 1\nPID = ID + 1\n");
  const std::string rows =
      kestrumtest::firstRows(kestrumtest::example("panel.dat"), 60);
  const auto withLastId = [&rows](const std::string& id) {
    std::string data = rows;
    const std::size_t last = data.rfind('\n', data.size() - 2) + 1;
    data.replace(last, data.find_first_of(" \t", last) - last, id);
    return data;
  };
  kestrumtest::writeFile("control.dat", withLastId("99998"));
  const std::string control =
      (std::filesystem::current_path() / "control.dat").string();
  const std::string warning =
      "The panel id PID reads column ID as a number in 1 row where it holds "
      "the missing-value code 99999 (m.dat, line 61). The panel id is "
      "computed there from the code as from the number 99999 (100000)";
  // The people, not the maximum, are the point: a few iterations do.
  const std::string par = generatedruns::settings("KES", 1) +
                          "[BasicTrustRegion]\nBTRMaxIter = 20\n";
  runBoth({"m", model, withLastId("99999")}, par,
          [&](const std::string& program) {
            SCOPED_TRACE(program);
            const std::string screen = kestrumtest::readFile("run.out");
            EXPECT_NE(std::string::npos, screen.find(warning)) << screen;
            EXPECT_EQ(13, reported("m.rep", "Number of individuals: "));
            const double ll = reported("m.rep", "Final log-likelihood: ");
            const std::string command =
                program == "kestrum"
                    ? std::string("\"") + KESTRUM_PROGRAM + "\" m "
                    : std::string("./estimator m ");
            ASSERT_EQ(0, kestrumtest::runCommand(command + control +
                                                 " > control.out 2>&1"));
            EXPECT_EQ(std::string::npos,
                      kestrumtest::readFile("control.out")
                          .find("missing-value code"));
            EXPECT_EQ(13, reported("m~1.rep", "Number of individuals: "));
            EXPECT_EQ(ll, reported("m~1.rep", "Final log-likelihood: "));
          });
}

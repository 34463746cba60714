// The generated estimator's verdict by thread count. Its passes sum the
// sample in blocks that the sample and the model fix, so that its path,
// its point and its report are the same at every count. On
// tests/data/verdicts/near-copies-unit-1000 (the pair of
// near-copy-large-mean.mod, whose difference Y - X the file holds, in
// units of 1,000; the values carry a rounding of some 4e-3 there) under
// CFSQP, where the slices of the threads once ended at four points, with
// "not a maximum" at three threads only: one report at one and four
// threads, whose point is the maximum of the model rewritten exactly on
// X - 1e6 and (Y - X) 1e8 (fitted by kestrum by itself), to the rounding
// to which the report says that its value is known, or says that it is
// not a maximum.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dataTable.h"
#include "generatedEstimatorRuns.h"
#include "reportReader.h"
#include "testSupport.h"
#include "textEdits.h"

namespace {

using generatedruns::Case;
using kestrumtest::edited;
using kestrumtest::readFile;

// The near-copies logit on X - 1e6 and D = (Y - X) 1e8, with S = B1 + B2
// and BD = B2 / 1e8: both differences are exact, X and Y lying within a
// factor 2 of 1e6 and of each other.
Case rewritten(const Case& c) {
  Case out = c;
  out.model = edited(
      edited(c.model, "B1       0      -1e30  1e30   0",
             "S        0      -100   100    0"),
      "B2       0      -1e30  1e30   0", "BD       0      -100   100    0");
  kestrumtest::DataTable t = kestrumtest::DataTable::parsed(c.data);
  for (const char* j : {"1", "2", "3"}) {
    const std::string a(j);
    out.model = edited(out.model, "B1 * X_" + a + " + B2 * Y_" + a,
                       "S * XD_" + a + " + BD * D_" + a);
    const unsigned long x = t.column("X_" + a), y = t.column("Y_" + a);
    for (std::vector<double>& row : t.rows) row.push_back(row[x] - 1e6);
    for (std::vector<double>& row : t.rows) {
      row.push_back((row[y] - row[x]) * 1e8);
    }
    t.names.push_back("XD_" + a);
    t.names.push_back("D_" + a);
  }
  out.data = t.text();
  return out;
}

// The report without what differs from run to run: its dates, the
// program's version line and the run times.
std::string withoutTimes(const std::string& report) {
  std::istringstream in(report);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("// ", 0) == 0 || line.find("Run time") != std::string::npos ||
        line.find("KESTRUM Version") != std::string::npos) {
      continue;
    }
    kept += line + "\n";
  }
  return kept;
}

// The rounding of the log-likelihood's values at the point, as the report
// gives it ("carry a rounding of R at the point itself"); 0 where it gives
// none.
double roundingAtThePoint(const std::string& report) {
  const std::string words = "carry a rounding of ";
  const std::size_t at = report.find(words);
  if (at == std::string::npos) return 0.0;
  return std::strtod(report.c_str() + at + words.size(), nullptr);
}

}  // namespace

TEST(GeneratedEstimatorThreads, OneReportAtOneAndFourThreads) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  const Case c{
      "m", readFile(kestrumtest::dataFile("verdicts/near-copy-large-mean.mod")),
      readFile(kestrumtest::dataFile("verdicts/near-copies-unit-1000.dat"))};
  const std::set<std::string> names = {"ASC_2", "ASC_3", "B1", "B2", "BC"};
  const std::filesystem::path top = std::filesystem::current_path();
  generatedruns::prepare(top / "rewritten", rewritten(c),
                         generatedruns::settings("CFSQP", 1));
  ASSERT_EQ(0, kestrumtest::runCommand(generatedruns::kestrumCommand(c)))
      << readFile("run.out");
  // A Newton fit of the rewritten model in numpy: -918.4232853363.
  const double maximum =
      kestrumtest::readReport("m.rep", {"S", "BD"}).finalLogLikelihood;
  ASSERT_NEAR(-918.4232853363, maximum, 1e-8);
  std::filesystem::current_path(top);

  std::vector<std::string> reports;
  generatedruns::runEverywhere(
      top, c, {"CFSQP"}, "CFSQP",
      [&](int status, const std::string& run) {
        // kestrum's own point is another one: its sums are not the
        // estimator's.
        if (run.rfind("estimator", 0) != 0) return;
        SCOPED_TRACE(run);
        const std::string screen = readFile("run.out");
        ASSERT_EQ(0, status) << screen;
        const std::string report = readFile("m.rep");
        reports.push_back(withoutTimes(report));
        // A point whose value lies below the maximum by more than the
        // rounding to which the report says it is known (1e-3 at least)
        // is said not to be a maximum.
        const double ll =
            kestrumtest::readReport("m.rep", names).finalLogLikelihood;
        const double known = std::max(1e-3, roundingAtThePoint(report));
        if (ll < maximum - known) {
          EXPECT_NE(std::string::npos, report.find("not a maximum"))
              << ll << " against " << maximum << ", known to " << known;
        }
      },
      {1, 4});
  ASSERT_EQ(2u, reports.size());
  EXPECT_EQ(reports[0], reports[1]);
}

// The correlation tables of a logit of many alternatives, run whole by the
// console program, against the closed form of its variance-covariance
// matrix; and the peak memory of a run with a few hundred coefficients.
//
// A logit whose utilities are alternative constants alone (the first one
// fixed at 0), every alternative available, has its estimates and their
// variance-covariance matrix in closed form from the choice counts n_j:
// b_j = ln(n_j / n_1), var b_j = 1/n_j + 1/n_1, cov(b_i, b_j) = 1/n_1, so
// that the t statistic of b_i - b_j is ln(n_i / n_j) / sqrt(1/n_i + 1/n_j).
// At the estimates the BHHH matrix equals the Hessian, and the robust
// matrix the classical one.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testSupport.h"

namespace {

using kestrumtest::readFile;
using kestrumtest::runKestrum;
using kestrumtest::writeFile;

std::string constantName(unsigned long j) {
  char name[16];
  std::snprintf(name, sizeof name, "ASC_%03lu", j);
  return name;
}

// Writes "<model>.mod", ".par" and ".dat" of the logit of J constants,
// alternative j chosen count(j) times; `extra` is added to the
// parameters file.
void writeConstantsLogit(const std::string& model, unsigned long J,
                         unsigned long (*count)(unsigned long),
                         const std::string& extra) {
  std::ostringstream mod;
  mod.precision(9);
  mod << "[Choice]\nCHOICE\n\n[Beta]\n";
  // Each constant starts at its estimate, so that the matrices are taken
  // at the maximum whatever the optimiser's stopping test.
  for (unsigned long j = 1; j <= J; ++j) {
    mod << constantName(j) << " "
        << std::log(double(count(j)) / double(count(1))) << " -20 20 "
        << (j == 1 ? 1 : 0) << "\n";
  }
  mod << "\n[Utilities]\n";
  for (unsigned long j = 1; j <= J; ++j) {
    mod << j << " Alt" << j << " one " << constantName(j) << " * one\n";
  }
  mod << "\n[Expressions]\none = 1\n\n[Model]\n$MNL\n";
  writeFile(model + ".mod", mod.str());
  writeFile(model + ".par", "[GEV]\ngevAlgo = \"KES\"\n" + extra);
  std::ostringstream dat;
  dat << "CHOICE\n";
  for (unsigned long j = 1; j <= J; ++j) {
    for (unsigned long r = 0; r < count(j); ++r) dat << j << "\n";
  }
  writeFile(model + ".dat", dat.str());
}

unsigned long distinctCounts(unsigned long j) { return 5 + j; }

struct ClosedForm {
  unsigned long (*count)(unsigned long);
  double n(const std::string& name) const {
    return double(count(std::stoul(name.substr(4))));
  }
  double n1() const { return double(count(1)); }
  double covariance(const std::string&, const std::string&) const {
    return 1.0 / n1();
  }
  double correlation(const std::string& a, const std::string& b) const {
    return (1.0 / n1()) / std::sqrt((1.0 / n(a) + 1.0 / n1()) *
                                    (1.0 / n(b) + 1.0 / n1()));
  }
  double ttest(const std::string& a, const std::string& b) const {
    return std::log(n(a) / n(b)) / std::sqrt(1.0 / n(a) + 1.0 / n(b));
  }
};

// A row of a correlation list: the two names and the numbers that follow
// (warning marks left out).
struct PairRow {
  std::string first, second;
  std::vector<double> numbers;
};

std::vector<std::string> tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

bool number(const std::string& token, double* value) {
  char* end = nullptr;
  *value = std::strtod(token.c_str(), &end);
  return !token.empty() && *end == '\0';
}

// The rows of the text report's section "Correlation of coefficients".
std::vector<PairRow> textRows(const std::string& report) {
  std::vector<PairRow> rows;
  std::istringstream in(report);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "Correlation of coefficients") {
      inside = true;
      continue;
    }
    if (!inside) continue;
    const std::vector<std::string> t = tokens(line);
    if (t.empty() && !rows.empty()) break;
    if (t.size() < 2 || t[0].compare(0, 4, "ASC_") != 0) continue;
    PairRow row{t[0], t[1], {}};
    for (std::size_t k = 2; k < t.size(); ++k) {
      double v = 0.0;
      if (number(t[k], &v)) row.numbers.push_back(v);
    }
    rows.push_back(row);
  }
  return rows;
}

// The rows of the HTML list, the first table headed "Correlation of
// coefficients": each row starts with "<tr class=kesstyle><td>" and a line
// break, its cells separated by "</td><td>".
std::vector<PairRow> htmlRows(const std::string& html) {
  std::vector<PairRow> rows;
  const std::size_t begin = html.find("<h2>Correlation of coefficients</h2>");
  const std::size_t end = html.find("</table>", begin);
  if (begin == std::string::npos || end == std::string::npos) return rows;
  const std::string list = html.substr(begin, end - begin);
  const std::string start = "<tr class=kesstyle><td>\n";
  const std::string separator = "</td><td>";
  for (std::size_t at = list.find(start); at != std::string::npos;) {
    at += start.size();
    const std::size_t next = list.find(start, at);
    const std::string row = list.substr(
        at, (next == std::string::npos ? list.size() : next) - at);
    at = next;
    std::vector<std::string> cells;
    for (std::size_t from = 0;;) {
      const std::size_t to = row.find(separator, from);
      cells.push_back(row.substr(from, to - from));
      if (to == std::string::npos) break;
      from = to + separator.size();
    }
    if (cells.size() < 5) continue;
    PairRow r{tokens(cells[0]).at(0), cells[1], {}};
    for (std::size_t k = 2; k < cells.size(); ++k) {
      double v = 0.0;
      if (number(cells[k], &v)) r.numbers.push_back(v);
    }
    rows.push_back(r);
  }
  return rows;
}

void expectRelative(double expected, double actual, double tolerance,
                    const std::string& what) {
  EXPECT_NEAR(expected, actual, tolerance * std::fabs(expected)) << what;
}

// Every pair once, smaller name first, in increasing |t|, and each entry
// (classical and robust) that of the closed form.
void expectClosedForm(const std::vector<PairRow>& rows, unsigned long J,
                      const ClosedForm& truth, const char* where) {
  const unsigned long free = J - 1;
  ASSERT_EQ(free * (free - 1) / 2, rows.size()) << where;
  std::set<std::pair<std::string, std::string>> seen;
  double previous = 0.0;
  for (const PairRow& r : rows) {
    const std::string what = std::string(where) + " " + r.first + " " +
                             r.second;
    ASSERT_LT(r.first, r.second) << what;
    EXPECT_TRUE(seen.insert({r.first, r.second}).second) << what;
    ASSERT_EQ(6u, r.numbers.size()) << what;
    const double t = truth.ttest(r.first, r.second);
    for (int robust = 0; robust < 2; ++robust) {
      const double* v = r.numbers.data() + 3 * robust;
      expectRelative(truth.covariance(r.first, r.second), v[0], 1e-4, what);
      expectRelative(truth.correlation(r.first, r.second), v[1], 1e-4, what);
      EXPECT_NEAR(t, v[2], 1e-4 * std::fabs(t) + 1e-6) << what;
    }
    EXPECT_LE(previous, std::fabs(r.numbers[2])) << what;
    previous = std::fabs(r.numbers[2]);
  }
}

TEST(CorrelationTables, ManyConstantsMatchTheClosedForm) {
  const unsigned long J = 60;
  writeConstantsLogit("many", J, distinctCounts,
                      "gevSignificantDigitsParameters = 8\n"
                      "gevDecimalDigitsTTest = 6\n"
                      "gevPrintVarCovarAsMatrix = 1\n");
  ASSERT_EQ(0, runKestrum("many many.dat")) << readFile("err.txt");
  const ClosedForm truth{distinctCounts};

  const std::vector<PairRow> text = textRows(readFile("many.rep"));
  expectClosedForm(text, J, truth, "rep");
  const std::string html = readFile("many.html");
  const std::vector<PairRow> list = htmlRows(html);
  ASSERT_EQ(text.size(), list.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    EXPECT_EQ(text[k].first, list[k].first) << k;
    EXPECT_EQ(text[k].second, list[k].second) << k;
  }
  expectClosedForm(list, J, truth, "html");

  // The HTML correlation matrix: the row of ASC_005, its cells in name
  // order from ASC_002, 1 on the diagonal.
  const std::size_t covariances =
      html.find("<h2>Covariance of coefficients</h2>");
  ASSERT_NE(std::string::npos, covariances);
  const std::size_t matrix =
      html.find("<h2>Correlation of coefficients</h2>", covariances);
  ASSERT_NE(std::string::npos, matrix);
  const std::size_t row = html.find("<tr><th>ASC_005</th>", matrix);
  ASSERT_NE(std::string::npos, row);
  const std::string line = html.substr(row, html.find('\n', row) - row);
  std::vector<double> cells;
  for (std::size_t at = 0; (at = line.find("<td>", at)) != std::string::npos;) {
    at += 4;
    cells.push_back(std::atof(line.substr(at).c_str()));
  }
  ASSERT_EQ(J - 1, cells.size());
  EXPECT_EQ(1.0, cells[3]);
  expectRelative(truth.correlation("ASC_002", "ASC_005"), cells[0], 1e-4,
                 "matrix");
  expectRelative(truth.correlation("ASC_005", "ASC_060"), cells[58], 1e-4,
                 "matrix");

  // The ALogit file: the robust correlations of the estimation-vector
  // indices (j, i), j < i, by columns, times 100000 and truncated.
  std::istringstream f12(readFile("many.F12"));
  std::map<unsigned long, std::string> nameOf;
  std::string l;
  while (std::getline(f12, l) && l != "END") {
  }
  while (std::getline(f12, l) && l != "-1") {
    const std::vector<std::string> t = tokens(l);
    ASSERT_GE(t.size(), 2u);
    nameOf[std::stoul(t[0])] = t[1];
  }
  ASSERT_EQ(J - 1, nameOf.size());
  std::getline(f12, l);  // sample size and log-likelihoods
  std::getline(f12, l);  // iterations and date
  std::vector<long> scaled;
  for (long v; f12 >> v;) scaled.push_back(v);
  ASSERT_EQ((J - 1) * (J - 2) / 2, scaled.size());
  std::size_t k = 0;
  for (unsigned long i = 1; i < J - 1; ++i) {
    for (unsigned long j = 0; j < i; ++j, ++k) {
      const double c = truth.correlation(nameOf[j], nameOf[i]);
      EXPECT_NEAR(c * 100000.0, double(scaled[k]), 2.0) << j << " " << i;
    }
  }
}

// A run of 400 coefficients and 2,400 rows: its peak resident memory
// (37 MB when this test was written, 254 MB when the run held its
// matrices several times over) stays below 60 MB, which one more copy of
// the inverse of the bordered matrix (2,000 x 2,000 doubles, 32 MB) or
// the correlation tables held as name-keyed trees would exceed.
TEST(CorrelationTables, PeakMemoryOfFourHundredCoefficients) {
  const unsigned long J = 401;
  writeConstantsLogit("big", J, [](unsigned long j) { return 3 + j % 7; },
                      "");
  ASSERT_EQ(0, runKestrum("big big.dat")) << readFile("err.txt");
  rusage usage{};
  ASSERT_EQ(0, getrusage(RUSAGE_CHILDREN, &usage));
  const double peakMegabytes = usage.ru_maxrss / 1024.0;
  EXPECT_LT(peakMegabytes, 60.0);
  EXPECT_NE(std::string::npos,
            readFile("big.rep").find("Correlation of coefficients"));
}

}  // namespace

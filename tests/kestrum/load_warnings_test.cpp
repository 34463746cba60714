// Runs of `kestrum` whose messages are the point: a part of a generalized
// utility that the rows keep and that cannot be computed is said where the
// likelihood meets it, as often as without the kept part, never once per
// row while the data are read; a missing cell that a generalized utility
// reads is warned once the data are read, and the run goes on with the
// code as a number.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "reportReader.h"
#include "testSupport.h"

namespace {

struct RunResult {
  int status;
  std::string screen;
  kestrumtest::Report report;
};

// Runs `kestrum m` over the data files `files` (name, text) in the
// directory `dir`.
RunResult run(const std::string& dir, const std::string& model,
        const std::vector<std::pair<std::string, std::string> >& files) {
  const std::filesystem::path top = std::filesystem::current_path();
  std::filesystem::create_directory(dir);
  std::filesystem::current_path(dir);
  kestrumtest::writeFile("m.mod", model);
  std::string names;
  for (const auto& f : files) {
    kestrumtest::writeFile(f.first, f.second);
    names += " " + f.first;
  }
  RunResult r;
  r.status = kestrumtest::runCommand(std::string("\"") + KESTRUM_PROGRAM +
                                     "\" m" + names + " > run.out 2>&1");
  r.screen = kestrumtest::readFile("run.out");
  if (r.status == 0) r.report = kestrumtest::readReport("m.rep", {"ASC", "B"});
  std::filesystem::current_path(top);
  return r;
}

std::size_t linesWith(const std::string& text, const std::string& part) {
  std::istringstream in(text);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) ++n;
  }
  return n;
}

// 60 rows of a binary choice: ID from 1, T between 10 and 70, a weight W
// (1, or ID % 2 with `zeroEvenRows`) and the choice, drawn from a logit in
// T; `keepEvenRows` false leaves the rows of even ID out.
std::string binarySample(bool zeroEvenRows, bool keepEvenRows) {
  std::mt19937 gen(4711);
  std::ostringstream out;
  out << "ID T W CHOICE\n";
  for (int id = 1; id <= 60; ++id) {
    const int t = 10 + static_cast<int>(gen() % 61);
    const double p = 1.0 / (1.0 + std::exp(-(1.0 - 0.03 * t)));
    const int choice = ((gen() + 0.5) / 4294967296.0 < p) ? 1 : 2;
    if (id % 2 == 0 && !keepEvenRows) continue;
    out << id << " " << t << " " << (zeroEvenRows ? id % 2 : 1) << " "
        << choice << "\n";
  }
  return out.str();
}

// V1 = ASC + B * (log(ID % 2) + T / 10 + ...): with `terms` 5 the sum has
// 20 nodes and the rows keep it, with 2 it has 11 and they do not. The
// logarithm fails on the rows of even ID.
std::string binaryModel(int terms) {
  std::string sum = "log( ID % 2 )";
  for (int k = 1; k <= terms; ++k) sum += " + T / " + std::to_string(10 * k);
  return "[Choice]\nCHOICE\n\n[Beta]\nASC 0 -10 10 0\nB 0 -10 10 0\n\n"
         "[Utilities]\n1 One one ASC * one\n2 Two one $NONE\n\n"
         "[GeneralizedUtilities]\n1 B * ( " +
         sum +
         " )\n\n[Expressions]\none = 1\n\n[Weight]\nW\n\n[Model]\n$MNL\n";
}

}  // namespace

// The starting point fails at the first row of even ID, with and without
// a kept part, and with the same messages; the reading says nothing of
// the rows where the kept part fails.
TEST(LoadWarnings, AKeptPartThatFailsIsSaidWhereTheLikelihoodMeetsIt) {
  const RunResult kept = run("kept", binaryModel(5),
                       {{"m.dat", binarySample(false, true)}});
  const RunResult alone = run("alone", binaryModel(2),
                        {{"m.dat", binarySample(false, true)}});
  EXPECT_NE(0, kept.status);
  EXPECT_NE(0, alone.status);
  const std::string failure =
      "Error: Numerical problem at the starting point for observation 2: Try "
      "to compute log(0)";
  EXPECT_NE(std::string::npos, kept.screen.find(failure)) << kept.screen;
  EXPECT_EQ(linesWith(alone.screen, "log(0)"), linesWith(kept.screen, "log(0)"))
      << kept.screen << "\n---\n" << alone.screen;
  const std::string::size_type read =
      kept.screen.find("Run time for data processing");
  ASSERT_NE(std::string::npos, read) << kept.screen;
  EXPECT_EQ(0u, linesWith(kept.screen.substr(0, read), "log(0)"))
      << kept.screen;
}

// Where the kept part fails only on rows of weight 0, which the likelihood
// never evaluates, the run says nothing of it and estimates what it does
// without those rows.
TEST(LoadWarnings, AKeptPartThatFailsOnRowsOfWeightZeroChangesNothing) {
  const RunResult zero = run("zero", binaryModel(5),
                       {{"m.dat", binarySample(true, true)}});
  const RunResult without = run("without", binaryModel(5),
                          {{"m.dat", binarySample(false, false)}});
  ASSERT_EQ(0, zero.status) << zero.screen;
  ASSERT_EQ(0, without.status) << without.screen;
  EXPECT_EQ(0u, linesWith(zero.screen, "Try to compute")) << zero.screen;
  EXPECT_NEAR(without.report.finalLogLikelihood,
              zero.report.finalLogLikelihood, 1e-9);
  for (const char* name : {"ASC", "B"}) {
    EXPECT_NEAR(without.report.parameters.at(name).value,
                zero.report.parameters.at(name).value, 1e-6)
        << name;
  }
}

// examples/logit.dat split in two files, the second without COST_1, which
// the generalized utility of the car reads: the run warns once the data
// are read, in the log too, and estimates the model with 99999 as the
// cost of those rows, as from one file that holds the code.
TEST(LoadWarnings, AColumnThatAFileLacksIsWarnedAndReadAsTheCode) {
  std::istringstream in(kestrumtest::readFile(
      std::string(KESTRUM_SOURCE_DIR) + "/examples/logit.dat"));
  std::string header;
  std::getline(in, header);
  ASSERT_EQ("ID\tCHOICE\tTIME_1\tTIME_2\tTIME_3\tCOST_1\tCOST_2\tCOST_3",
            header);
  std::string first = header + "\n";
  std::string second = "ID\tCHOICE\tTIME_1\tTIME_2\tTIME_3\tCOST_2\tCOST_3\n";
  std::string whole = header + "\n";
  int rows = 0;
  for (std::string line; std::getline(in, line) && rows < 200; ++rows) {
    std::vector<std::string> cells;
    std::istringstream split(line);
    for (std::string c; split >> c;) cells.push_back(c);
    ASSERT_EQ(8u, cells.size());
    if (rows < 100) {
      first += line + "\n";
      whole += line + "\n";
      continue;
    }
    cells[5] = "99999";
    std::string withCode;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      withCode += (k == 0 ? "" : "\t") + cells[k];
      if (k != 5) second += (k == 0 ? "" : "\t") + cells[k];
    }
    second += "\n";
    whole += withCode + "\n";
  }
  const std::string model =
      "[Choice]\nCHOICE\n\n[Beta]\nASC 0 -10 10 0\nB 0 -10 10 0\n\n"
      "[Utilities]\n1 Car one ASC * one\n2 Bus one B * COST_2\n"
      "3 Train one B * COST_3\n\n"
      "[GeneralizedUtilities]\n1 B * COST_1 / 100000\n\n"
      "[Expressions]\none = 1\n\n[Model]\n$MNL\n";
  const RunResult split =
      run("split", model, {{"first.dat", first}, {"second.dat", second}});
  const RunResult one = run("one", model, {{"whole.dat", whole}});
  ASSERT_EQ(0, split.status) << split.screen;
  ASSERT_EQ(0, one.status) << one.screen;
  const std::string warning =
      "Column COST_1 holds the missing-value code 99999 in 100 rows where the "
      "generalized utility of alternative 1 reads it (second.dat, lines 2, 3, "
      "4, 5 and 6, ...); the data file second.dat has no column COST_1, so "
      "that each of its rows reads the code. The utility takes the code as "
      "the number 99999";
  const std::string::size_type at = split.screen.find(warning);
  EXPECT_NE(std::string::npos, at) << split.screen;
  EXPECT_LT(at, split.screen.find("Run time for data processing"));
  EXPECT_EQ(1u, linesWith(split.screen, "missing-value code"));
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile("split/m.log").find(warning));
  EXPECT_NE(std::string::npos,
            one.screen.find("Column COST_1 holds the missing-value code "
                            "99999 in 100 rows where the generalized utility "
                            "of alternative 1 reads it (whole.dat, lines 102, "
                            "103, 104, 105 and 106, ...). The utility"))
      << one.screen;
  EXPECT_NEAR(one.report.finalLogLikelihood, split.report.finalLogLikelihood,
              1e-9);
  EXPECT_NEAR(one.report.parameters.at("B").value,
              split.report.parameters.at("B").value, 1e-9);
}

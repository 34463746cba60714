// The sample enumeration: the ".enu" file and the caller's table against an
// independent logit computation, numbered output names, seeded simulated
// choices, and the table's row and column limits.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "enumeration_testHelpers.h"
#include "qelFileNames.h"
#include "qelParameters.h"

namespace {

using enutest::EnumerationFixture;
using enutest::FloatTable;
using enutest::Lines;

// The 16 columns in file order. The tests below address them by number: utility of alternative a
// at 2 + a, its probability at 5 + 2a, its residual at 6 + 2a, the total at 11, the simulated
// choices at 12 and 13, the IIA variables at 14 and 15.
const char* const header =
    "Choice_Id\tP_choice\tV_A\tV_B\tV_C\tP_A\tResidual_A\tP_B\tResidual_B\t"
    "P_C\tResidual_C\tTotal\tSimul1\tSimul2\tT_Alt_1\tT_Alt_2";

// The model most tests here load: weight W, two simulated choices per row, and an IIA test T over
// alternatives 1 and 2, which yields the last two columns of the header. Sections passed in extra
// are appended at the end.
std::string logitModel(const std::string& extra = "") {
  return probatest::fixtureModel(
      probatest::fixtureBetas(),
      "[Weight]\nW\n\n[SampleEnum]\n2\n\n[IIATest]\nT 1 2\n\n" + extra);
}

// The fixture's rows: T1 T2 T3, C available, chosen internal index.
struct Row {
  double t1, t2, t3;
  bool av3;
  // Counted from 0, while the file shows the user's id, which is one higher.
  unsigned long chosen;
};
// These numbers repeat the fixture's data by hand and have to change together with it. The last
// row has C unavailable, which exercises the marker values and the restricted draw.
const Row rows[] = {{10, 12, 15, true, 0},
                    {20, 15, 10, true, 1},
                    {5, 8, 30, true, 2},
                    {30, 25, 20, false, 1}};

// Recomputes the utilities without the library, from coefficients that must match the fixture's.
// The first row gives 0.5 - 1.0 = -0.5 for A, -0.2 - 1.2 = -1.4 for B and -1.5 for C, which has no
// constant.
std::vector<double> utilities(const Row& r) {
  const double ascA = 0.5, ascB = -0.2, bT = -0.1;
  return {ascA + bT * r.t1, ascB + bT * r.t2, bT * r.t3};
}

std::vector<double> logit(const Row& r) {
  const std::vector<double> v = utilities(r);
  const double ea = std::exp(v[0]), eb = std::exp(v[1]);
  // An unavailable alternative adds nothing to the sum, so its probability is 0 and the others
  // share 1. In the last row A gets 1 / (1 + exp(-0.2)), about 0.55, and B about 0.45.
  const double ec = r.av3 ? std::exp(v[2]) : 0.0;
  const double s = ea + eb + ec;
  return {ea / s, eb / s, ec / s};
}

double value(const std::string& field) {
  char* end = NULL;
  const double v = std::strtod(field.c_str(), &end);
  // strtod stops at the first character it cannot read, so anything left over means the field is
  // not purely a number. A leading plus sign is accepted.
  EXPECT_EQ('\0', *end) << field;
  return v;
}

// Compares each cell with the independent computation above. The fields are read as text first,
// because the format itself is checked too: signs, marker values and plain ids.
TEST_F(EnumerationFixture, FileHoldsTheLogitValuesOfEveryRowWeightsApart) {
  loadLogit(logitModel(), probatest::fixtureData());
  // enumerate gives back the error text, which is empty on success.
  ASSERT_EQ("", enumerate("run.enu"));
  const Lines lines = enutest::readFields("run.enu");
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ(enutest::split(header), lines[0]);
  for (std::size_t o = 0; o < 4; ++o) {
    const std::vector<std::string>& f = lines[o + 1];
    ASSERT_EQ(16u, f.size()) << o;
    const Row& r = rows[o];
    const std::vector<double> p = logit(r);
    const std::vector<double> v = utilities(r);
    // Ids carry no sign; every real does.
    EXPECT_EQ(std::to_string(r.chosen + 1), f[0]);
    // The file keeps seven decimals of the mantissa. The values here stay below 10 in size, so
    // rounding costs at most 5e-8 and the tolerance of 1e-7 holds.
    EXPECT_NEAR(p[r.chosen], value(f[1]), 1e-7);
    for (std::size_t a = 0; a < 3; ++a) {
      const bool available = (a < 2 || r.av3);
      // A residual is the choice indicator minus the probability: positive for the chosen
      // alternative, negative or zero for the others.
      const double indicator = (a == r.chosen) ? 1.0 : 0.0;
      if (available) {
        EXPECT_NEAR(v[a], value(f[2 + a]), 1e-7) << o << " " << a;
        EXPECT_NEAR(p[a], value(f[5 + 2 * a]), 1e-7) << o << " " << a;
        EXPECT_NEAR(indicator - p[a], value(f[6 + 2 * a]), 1e-7);
      } else {
        // The utility of an unavailable alternative is a marker and not a number to compute with,
        // whereas its probability and residual are true zeros, so that the total still reaches
        // one.
        EXPECT_EQ("-9999.99", f[2 + a]);
        EXPECT_EQ("+0.0000000e+00", f[5 + 2 * a]);
        EXPECT_EQ("+0.0000000e+00", f[6 + 2 * a]);
      }
    }
    // The weighted rows (2 and 3) show the model's probabilities, summing
    // to one.
    EXPECT_EQ("+1.0000000e+00", f[11]) << o;
    // The two simulated choices are random, so only their form and range are checked: an unsigned
    // id from 1 to 3, or 1 to 2 when C is unavailable.
    for (int k : {12, 13}) {
      EXPECT_EQ(std::string::npos, f[k].find('+'));
      const unsigned long drawn = std::stoul(f[k]);
      EXPECT_TRUE(drawn >= 1 && drawn <= (r.av3 ? 3u : 2u)) << f[k];
    }
    // IIA over A and B: V_i - sum(P V) / sum(P).
    const double mean = (p[0] * v[0] + p[1] * v[1]) / (p[0] + p[1]);
    EXPECT_NEAR(v[0] - mean, value(f[14]), 1e-7);
    EXPECT_NEAR(v[1] - mean, value(f[15]), 1e-7);
  }
}

TEST_F(EnumerationFixture, AnExistingFileIsKeptAndANumberedOneWritten) {
  loadLogit(logitModel(), probatest::fixtureData());
  qelFileNames::the()->setModelName("logit");
  // The file has to exist before the name is asked for: getEnuFile picks the numbered name because
  // logit.enu is already there.
  kestrumtest::writeFile("logit.enu", "keep me\n");
  std::string name = qelFileNames::the()->getEnuFile(err);
  ASSERT_EQ(NULL, err);
  EXPECT_EQ("logit~1.enu", name);
  ASSERT_EQ("", enumerate(name));
  EXPECT_EQ("keep me\n", kestrumtest::readFile("logit.enu"));
  EXPECT_EQ(5u, enutest::readFields(name).size());
}

TEST_F(EnumerationFixture, AFileThatCannotBeOpenedOrNamedIsAnErrorNamingIt) {
  // One model load serves three failures: a folder that does not exist, a final name that is
  // occupied, and a temporary name that is occupied. In the first two the log must not claim
  // completion.
  loadLogit(logitModel(), probatest::fixtureData());
  esttest::LogWatch log;
  EXPECT_EQ("Error: Cannot open file no/such/dir/run.enu",
            enumerate("no/such/dir/run.enu"));
  EXPECT_FALSE(log.has("Done."));
  // The rows are written, but the file cannot take its name (a folder
  // holds it): the temporary file is removed and the folder kept.
  ASSERT_TRUE(std::filesystem::create_directory("taken.enu"));
  EXPECT_EQ("Error: Error while writing the file taken.enu",
            enumerate("taken.enu"));
  EXPECT_FALSE(log.has("Done."));
  EXPECT_TRUE(std::filesystem::is_directory("taken.enu"));
  EXPECT_TRUE(std::filesystem::is_empty("taken.enu"));
  // Lists what is left after the failed rename. A forgotten temporary file would appear here next
  // to the folder.
  EXPECT_EQ(std::vector<std::string>{"taken.enu"},
            enutest::enumerationFilesInFolder());
  // A file under the temporary name is the user's: it is neither written
  // nor removed.
  const std::string partial =
      "kept.enu." + std::to_string(static_cast<long>(getpid())) + ".tmp";
  // The temporary name contains the process id. The enumeration runs inside this same process, so
  // getpid gives the name it is going to try.
  kestrumtest::writeFile(partial, "the user's\n");
  EXPECT_EQ("Error: Cannot open file " + partial +
                ": the name is taken. The sample enumeration is written "
                "under that name until it is complete, then takes its own, "
                "kept.enu. Move or remove " +
                partial + " and run again",
            enumerate("kept.enu"));
  EXPECT_EQ("the user's\n", kestrumtest::readFile(partial));
  // Since the temporary file could not be used, nothing may appear under the final name either.
  EXPECT_FALSE(kestrumtest::fileExists("kept.enu"));
}

TEST_F(EnumerationFixture, OneSeedGivesTheSameSimulatedChoices) {
  loadLogit(logitModel(), probatest::fixtureData());
  // The second argument is the seed; both runs use 11.
  ASSERT_EQ("", enumerate("a.enu", 11));
  ASSERT_EQ("", enumerate("b.enu", 11));
  const Lines a = enutest::readFields("a.enu");
  const Lines b = enutest::readFields("b.enu");
  ASSERT_EQ(a.size(), b.size());
  // Starts at 1 to skip the header. Columns 12 and 13 are the only random ones in this model.
  for (std::size_t o = 1; o < a.size(); ++o) {
    EXPECT_EQ(a[o][12], b[o][12]);
    EXPECT_EQ(a[o][13], b[o][13]);
  }
}

TEST_F(EnumerationFixture, SimulatedSharesFollowTheProbabilities) {
  // 20,000 copies of one row without C: C is never drawn and the shares of
  // A and B lie within 3 standard errors of their probabilities.
  std::string data = "ONE CHOICE T1 T2 T3 AV3 W\n";
  // T1 = 10 and T2 = 2 give utilities -0.5 and -0.4, so A is expected in about 47.5% of the rows.
  // AV3 = 0 takes C out.
  for (int i = 0; i < 20000; ++i) data += "1 1 10 2 15 0 1\n";
  loadLogit(probatest::fixtureModel(probatest::fixtureBetas(),
                                    "[SampleEnum]\n1\n"),
            data);
  qelParameters::the()->setgevDataFileDisplayStep(0);
  const std::string error = enumerate("shares.enu", 3);
  // Restored before the assertion, because a failing ASSERT leaves the test at once and the
  // setting would stay at 0 for code that runs later in this process.
  qelParameters::the()->setgevDataFileDisplayStep(500);
  ASSERT_EQ("", error);
  const Lines lines = enutest::readFields("shares.enu");
  ASSERT_EQ(20001u, lines.size());
  double countA = 0;
  for (std::size_t o = 1; o < lines.size(); ++o) {
    // The model asks for one simulated choice and has no IIA test, so that choice is the last
    // field of the row.
    ASSERT_NE("3", lines[o].back());
    if (lines[o].back() == "1") ++countA;
  }
  const double p = logit({10, 2, 15, false, 0})[0];
  const double n = 20000.0;
  // With p about 0.475 the standard error is about 0.0035, so the share may differ by about 0.011.
  // The seed is fixed, which keeps the outcome the same from run to run.
  EXPECT_NEAR(p, countA / n, 3.0 * std::sqrt(p * (1 - p) / n));
}

// Twelve rows, no simulation, no IIA: a table of 13 columns per row.
std::string twelveRows() {
  std::string data = "ONE CHOICE T1 T2 T3 AV3 W\n";
  for (int i = 0; i < 12; ++i) {
    // The chosen id cycles through 1, 2, 3 and T1 equals the row number, so that neighbouring rows
    // differ and a row stored in the wrong place would be noticed.
    data += "1 " + std::to_string(i % 3 + 1) + " " + std::to_string(i) +
            " 3 4 1 1\n";
  }
  return data;
}

TEST_F(EnumerationFixture, ATableShorterThanTheSampleGetsItsRowsOnly) {
  loadLogit(probatest::fixtureModel(probatest::fixtureBetas(),
                                    "[SampleEnum]\n2\n"),
            twelveRows());
  const unsigned long columns = map->getNbrOfColumns();
  // 2 fixed columns, 3 utilities, 3 pairs and the total.
  ASSERT_EQ(12u, columns);
  // The table is exactly as wide as the map: the simulated choices, which
  // the map does not count, stay out of it.
  FloatTable table(10, columns);
  esttest::LogWatch log;
  ASSERT_EQ("", enumerate("rows.enu", 7, &table, 10, columns));
  EXPECT_TRUE(log.has("There are only 10 rows in external data structures"));
  EXPECT_TRUE(log.has("Results from observation 11 will be skipped"));
  const Lines lines = enutest::readFields("rows.enu");
  // The row limit concerns the caller's table only: the file still has its header and all 12
  // observations.
  ASSERT_EQ(13u, lines.size());
  for (unsigned long r = 0; r < 10; ++r) {
    for (unsigned long c = 0; c < columns; ++c) {
      // Table and file share their column numbers. The table stores floats, so the value from the
      // file is narrowed before the comparison.
      EXPECT_FLOAT_EQ(float(value(lines[r + 1][c])), table.at(r, c))
          << r << " " << c;
    }
  }
}

TEST_F(EnumerationFixture, ATableOneColumnNarrowerIsLeftUntouched) {
  loadLogit(probatest::fixtureModel(probatest::fixtureBetas(), ""),
            twelveRows());
  const unsigned long columns = map->getNbrOfColumns() - 1;
  // 42 is a filler that shows whether a cell was written. There are enough rows, so the missing
  // column is the only reason to refuse the table.
  FloatTable table(12, columns, 42.0f);
  esttest::LogWatch log;
  ASSERT_EQ("", enumerate("narrow.enu", 7, &table, 12, columns));
  EXPECT_TRUE(log.has("Data structure from external program contains only " +
                      std::to_string(columns) + " columns when " +
                      std::to_string(columns + 1) + " are needed"));
  EXPECT_TRUE(log.has("Simulated data will not be saved in the data structure"));
  // Once the table is given up for its width, no message about its rows is expected.
  EXPECT_FALSE(log.has("rows in external data structures"));
  for (float c : table.cells) EXPECT_EQ(42.0f, c);
  EXPECT_EQ(13u, enutest::readFields("narrow.enu").size());
}

TEST_F(EnumerationFixture, ExpressionTestsAreEvaluatedOnEachObservation) {
  // Three expression tests with one probability test between them. The probability test adds no
  // column, because its values are already in the row, and it does not use up a number: B_T
  // becomes expression 1, not 2.
  loadLogit(logitModel("[ZhengFosgerau]\n$E{T1 * 2 } 1 0 100 \"twice\"\n"
                       "$P{A } 1 0 1 \"pa\"\n$E{B_T } 1 -1 1 \"beta\"\n"
                       "$E{T2 } 1 0 100 \"bare\"\n"),
            probatest::fixtureData());
  FloatTable table(4, map->getNbrOfColumns());
  ASSERT_EQ("", enumerate("expr.enu", 7, &table, 4, map->getNbrOfColumns()));
  const Lines lines = enutest::readFields("expr.enu");
  // 12 mapped columns without expressions, 3 expressions, 2 simulated choices and 2 IIA variables.
  ASSERT_EQ(19u, lines[0].size());
  EXPECT_EQ("ZhengFosgerauExpr0", lines[0][12]);
  EXPECT_EQ("ZhengFosgerauExpr1", lines[0][13]);
  for (std::size_t o = 0; o < 4; ++o) {
    // The values reach 60, where the last printed digit is worth 1e-6, hence the wider tolerance.
    EXPECT_NEAR(2 * rows[o].t1, value(lines[o + 1][12]), 1e-6);
    EXPECT_NEAR(-0.1, value(lines[o + 1][13]), 1e-7);
    // A bare attribute is read from each observation.
    EXPECT_NEAR(rows[o].t2,
                value(lines[o + 1][14]), 1e-7);
    qelError* e = NULL;
    // The map gives the table column of an expression, which has to hold the same value as the
    // file.
    EXPECT_FLOAT_EQ(float(2 * rows[o].t1), table.at(o, map->getIndexExpr(0, e)));
    EXPECT_EQ(NULL, e);
  }
}

// These models are rejected while being read, before an enumeration could start.
TEST_F(EnumerationFixture, LoadRefusesWhatTheEnumerationCannotRun) {
  const struct {
    const char* sections;
    const char* error;
  } cases[] = {
      {"[SampleEnum]\n-1\n",
       "The number of simulated choices cannot be negative."},
      {"[ZhengFosgerau]\n$E{B_T [ ASC_A ] * T1 } 1 0 1 \"drawn\"\n",
       "The Zheng-Fosgerau test \"drawn\" uses a random coefficient."},
  };
  for (const auto& c : cases) {
    qelError* e = read(probatest::fixtureModel(probatest::fixtureBetas(),
                                               c.sections),
                       probatest::fixtureData());
    // Stops here on NULL, since the next check dereferences the error.
    ASSERT_NE(nullptr, e) << c.sections;
    EXPECT_NE(std::string::npos, e->describe().find(c.error))
        << e->describe();
    // The framework runs these two only around the whole test, so they are called by hand to give
    // the next model a fresh fixture instead of the state of a refused one.
    TearDown();
    SetUp();
  }
}

TEST_F(EnumerationFixture, AFailedEvaluationMarksItsValuesOnly) {
  // The utility fails numerically in the evaluation of B in the first row
  // (its 10th call: 3 for the choice, 3 utilities, 3 for A): B's values
  // are marked as failed, C's and the next rows' are computed as usual.
  loadLogit(probatest::fixtureModel(probatest::fixtureBetas(), ""),
            probatest::fixtureData());
  probatest::TestUtility failing(probatest::fixtureTerms());
  failing.failAt = 10;
  // Replaces the model made by loadLogit with one that uses the failing utility.
  proba.reset(new qelProbaMnlModel(&failing));
  FloatTable table(4, map->getNbrOfColumns());
  ASSERT_EQ("", enumerate("failed.enu", 7, &table, 4, map->getNbrOfColumns()));
  // proba belongs to the fixture and would outlive failing, a local whose address the model was
  // given. It is dropped here, while failing still exists.
  proba.reset();
  const Lines lines = enutest::readFields("failed.enu");
  ASSERT_EQ(5u, lines.size());
  const std::vector<double> p = logit(rows[0]);
  EXPECT_NEAR(p[0], value(lines[1][1]), 1e-7);
  EXPECT_NEAR(p[0], value(lines[1][5]), 1e-7);
  // Columns 7 and 8 are the probability and residual of B. 9999.99 marks a failed computation,
  // unlike -9999.99, which marks an unavailable alternative.
  EXPECT_EQ("9999.99", lines[1][7]);
  EXPECT_EQ("9999.99", lines[1][8]);
  EXPECT_FLOAT_EQ(9999.99f, table.at(0, 7));
  EXPECT_FLOAT_EQ(9999.99f, table.at(0, 8));
  EXPECT_NEAR(p[2], value(lines[1][9]), 1e-7);
  // The failed marker is left out of the sum: the total is P_A + P_C, about 0.56 + 0.21 = 0.77,
  // and not a figure near 10,000.
  EXPECT_NEAR(p[0] + p[2], value(lines[1][11]), 1e-7);
  for (std::size_t o = 1; o < 4; ++o) {
    EXPECT_EQ("+1.0000000e+00", lines[o + 1][11]) << o;
  }
}

TEST_F(EnumerationFixture, AWiderTableHoldsTheSimulatedChoices) {
  loadLogit(logitModel(), probatest::fixtureData());
  // The map does not count the simulated choices, so this is also the number of the first column
  // behind the mapped ones.
  const unsigned long mapped = map->getNbrOfColumns();
  // Room for the first simulated choice only: the second is left out.
  FloatTable table(4, mapped + 1);
  ASSERT_EQ("", enumerate("wide.enu", 7, &table, 4, mapped + 1));
  const Lines lines = enutest::readFields("wide.enu");
  for (unsigned long r = 0; r < 4; ++r) {
    // Column 12 of the file is the first simulated choice, and it lands in the single extra column
    // of the table. The narrower table of an earlier test is refused, but one lacking only
    // simulated columns is filled as far as it goes.
    EXPECT_EQ(std::stof(lines[r + 1][12]), table.at(r, mapped)) << r;
  }
}

TEST_F(EnumerationFixture, ProgressPercentagesAreTruncated) {
  std::string data = "ONE CHOICE T1 T2 T3 AV3 W\n";
  for (int i = 0; i < 3; ++i) data += "1 1 10 12 15 1 1\n";
  loadLogit(probatest::fixtureModel(probatest::fixtureBetas(), ""), data);
  // With a step of 1 each of the three rows reports its progress; the usual 500 is put back before
  // the assertion can leave the test.
  qelParameters::the()->setgevDataFileDisplayStep(1);
  esttest::LogWatch log;
  const std::string error = enumerate("progress.enu");
  qelParameters::the()->setgevDataFileDisplayStep(500);
  ASSERT_EQ("", error);
  // 1/3 and 2/3 are 33.3% and 66.7%, so rounding would print 67 for the second row where
  // truncation prints 66.
  for (const char* p : {" 33%\t", " 66%\t", " 100%\t"}) {
    EXPECT_TRUE(log.has(p)) << p;
  }
}

}  // namespace

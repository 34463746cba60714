/*
 * Feeds small model and data files, written as strings, through the complete reading and checks
 * the sample that results: observations, individuals, aggregates, draws, statistics, warnings and
 * errors. Most tests call read of the fixture, which leaves its result in sample and its error in
 * err, and then walk over copies of the individuals or search the text of the statistics file. The
 * model specification, the parameters and the file names are process-wide, so a test that reads
 * several inputs calls SetUp again and sets its parameters before each reading. Tests that need
 * other draw sources do the steps themselves: data header, model file, then data rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "qelDrawsFromFile.h"
#include "qelHalton.h"
#include "qelErrMiscError.h"
#include "sample_testHelpers.h"

using sampletest::ReadSample;
using sampletest::mnlModel;

namespace {

// Columns: person, choice, three availabilities, two attributes, group,
// weight. Row 4 is excluded by X > 5 below; row 5 chooses an unavailable
// alternative; row 6 an unknown one.
const char* panelData =
    "ID CHOICE AV1 AV2 AV3 X Y GRP W\n"
    "1 1 1 1 1 2.5 10 1 1\n"
    "1 2 1 1 0 3.5 20 1 1\n"
    "2 3 1 0 1 4.5 30 2 2\n"
    "3 1 1 1 1 5.5 40 1 1\n"
    "3 2 1 0 1 1.5 40 1 1\n"
    "3 7 1 1 1 1.5 40 1 1\n"
    "3 1 1 1 1 0.5 50 1 1\n";

// Puts exclusion, weight, panel and group into one model. Both values of GRP in the data, 1 and 2,
// have a line in [Scale], since a group without one is refused.
const char* panelSections =
    "[Exclude]\nX > 5\n\n[Weight]\nW\n\n[PanelData]\nID\n\n"
    "[Group]\nGRP\n\n[Scale]\n1 1 1 1 1\n2 1 0.5 2 0\n";

// Copies the individuals, so the result can still be used when the iterator has moved on and when
// the sample has been replaced by another reading.
std::vector<qelIndividualData> individuals(qelSample* sample) {
  std::vector<qelIndividualData> all;
  std::unique_ptr<qelIterator<qelIndividualData*> > it =
      sample->createIndIterator();
  for (it->first(); !it->isDone(); it->next()) all.push_back(*it->currentItem());
  return all;
}

// The added line end in front lets the first line match too. Line ends on both sides keep 2 and 1
// from being found inside a longer line such as 12 and 10; a last line without a line end is not
// found.
bool hasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

TEST_F(ReadSample, RowsBecomeObservationsAndIndividuals) {
  // The text after << is evaluated only when the assertion fails, that is when there is an error
  // to describe.
  ASSERT_EQ(NULL, read(mnlModel(panelSections), panelData)) << err->describe();
  std::vector<qelIndividualData> inds = individuals(sample.get());
  // Of the seven rows one falls to the exclusion and two to their choice, which leaves four
  // observations of three persons.
  ASSERT_EQ(3U, inds.size());
  // Person 1: two rows; person 2: one; person 3: only its last row is kept.
  EXPECT_EQ(1UL, inds[0].id);
  ASSERT_EQ(2U, inds[0].theObservations.size());
  EXPECT_EQ(2UL, inds[1].id);
  EXPECT_EQ(3UL, inds[2].id);
  ASSERT_EQ(1U, inds[2].theObservations.size());

  const qelObservationData& second = inds[0].theObservations[1];
  EXPECT_EQ(2UL, second.choice);
  EXPECT_EQ(2UL, second.id);  // row number minus one: the second data row
  EXPECT_EQ(1UL, second.group);
  EXPECT_EQ(1.0, second.weight);
  // The flags stand in the order of the alternatives, so the last 0 is alternative 3.
  EXPECT_EQ((std::vector<qelBoolean>{1, 1, 0}), second.availability);

  const qelObservationData& third = inds[1].theObservations[0];
  EXPECT_EQ(3UL, third.choice);
  EXPECT_EQ(2UL, third.group);
  EXPECT_EQ(2.0, third.weight);
  EXPECT_EQ((std::vector<qelBoolean>{1, 0, 1}), third.availability);
  // Rows keep the number they have in the file: the last one is still 7 although three rows before
  // it were left out.
  EXPECT_EQ(7UL, inds[2].theObservations[0].id);

  // The count of the file includes the rows that were left out; the count of observations does
  // not.
  EXPECT_EQ(7UL, sample->getNbrOfDataRowsInFile());
  EXPECT_EQ(4UL, sample->getNumberOfObservations());
  EXPECT_EQ(2UL, sample->nbrObsForPerson(1));
  // A person who is not in the data has 0 observations, which is no error.
  EXPECT_EQ(0UL, sample->nbrObsForPerson(9));
  EXPECT_EQ(2UL, sample->numberOfGroups());
  EXPECT_FALSE(qelModelSpec::the()->allAlternativesAlwaysAvailable);
  // Available alternatives of the six rows past the exclusion: 3+2+2+2+3+3,
  // minus one per individual.
  EXPECT_EQ(15UL - 3UL, sample->getCases());
}

TEST_F(ReadSample, StatisticsFileListsTheTables) {
  ASSERT_EQ(NULL, read(mnlModel(panelSections), panelData)) << err->describe();
  std::string sta = statistics();
  EXPECT_EQ(0U, sta.find("++++++++ "));
  // Row numbers in the warnings include the header, so the fifth data row is row 6. The totals
  // take in the two rows dropped for their choice: the weights 1 + 1 + 2 + 1 + 1 + 1 give 7, and X
  // has six values with the sum 14 and the mean 2.33333. The advised factor is the sample size
  // over the total weight, 3 / 7.
  for (const char* line :
       {"WARNING (row 6). Chosen alt. 2 not available. Obs. excluded.",
        "WARNING (row 7) Error: Alternative 7 is unknown", "Sample size=3",
        "Total weight=7",
        "     --> It is recommended to multiply all weights by 4.285714e-01",
        "Excluded Obs.:       3", "Total obs. in files: 7",
        "Number of cases:     12", "Statistics of attributes",
        "Name\tNbr\tMean\tMin\tMax\tRecommended/Conservative upper bounds for "
        "Box-Cox",
        "X\t6\t2.33333\t0.5\t4.5\t", "Nbr of times alternatives are available",
        "1\t6", "2\t4", "3\t5", "Nbr of times alternatives are chosen",
        "Nbr of times alternatives are chosen [weighted]", "Group membership",
        "Group\t#", "1\t3", "2\t1", "Group membership [weighted]", "2\t2",
        "Description of the panel data", "Individual\t#Observations"}) {
    EXPECT_TRUE(hasLine(sta, line)) << line << "\n---\n" << sta;
  }
  // The choice tables hold the kept observations only: 1 twice, 2, 3.
  std::string chosen = sta.substr(sta.find("are chosen\nAlt\t#\n"));
  // A position of 0 ties the whole table together from its title on, so a line too many between
  // the entries would fail as well.
  EXPECT_EQ(0U, chosen.find("are chosen\nAlt\t#\n1\t2\n2\t1\n3\t1\n"));
}

// The rows left out for their chosen alternative are counted on the
// screen, with the places of the first five and the statistics file that
// lists each of them.
TEST_F(ReadSample, RowsLeftOutForTheirChoiceAreCountedOnTheScreen) {
  std::string many = "ID CHOICE AV1 AV2 AV3 X Y GRP W\n";
  for (int k = 0; k < 7; ++k) many += "1 9 1 1 1 1 1 1 1\n";
  many += "1 1 1 1 1 1 1 1 1\n";
  const struct {
    std::string sections;
    std::string data;
    std::vector<std::string> expected;
  } cases[] = {
      {panelSections, panelData,
       {"1 row is left out of the sample: its chosen alternative is not "
        "available (sample.dat, line 6). The statistics file STA lists it",
        "1 row is left out of the sample: its chosen alternative is no "
        "alternative of the model file (sample.dat, line 7). The statistics "
        "file STA lists it"}},
      {"", many,
       {"7 rows are left out of the sample: their chosen alternative is no "
        "alternative of the model file (sample.dat, lines 2, 3, 4, 5 and 6, "
        "...). The statistics file STA lists them"}},
  };
  for (const auto& c : cases) {
    // The body reads two inputs through one fixture, so the state is set up by hand for each of
    // them.
    SetUp();
    testing::internal::CaptureStdout();
    ASSERT_EQ(NULL, read(mnlModel(c.sections), c.data)) << err->describe();
    const std::string screen = testing::internal::GetCapturedStdout();
    qelError* e = NULL;
    // The name of the statistics file is known only after the reading; it replaces the placeholder
    // STA in the expected sentences.
    const std::string sta = qelFileNames::the()->getStaFile(e);
    delete e;
    for (std::string line : c.expected) {
      line.replace(line.find("STA"), 3, sta);
      EXPECT_NE(std::string::npos, screen.find(line)) << line << "\n" << screen;
    }
    // Counting the messages finds one too many, which the searches above would not notice.
    std::size_t said = 0;
    for (std::size_t at = screen.find("left out of the sample");
         at != std::string::npos;
         at = screen.find("left out of the sample", at + 1)) {
      ++said;
    }
    EXPECT_EQ(c.expected.size(), said) << screen;
  }
}

// The attributes' statistics count the values that are not the missing
// code only; an attribute without any such value has zeros.
TEST_F(ReadSample, AttributeStatisticsSkipMissingValues) {
  const char* data =
      "ID CHOICE AV1 AV2 AV3 X Y GRP W\n"
      "1 1 1 1 1 -2 99999 1 1\n"
      "2 2 1 1 1 99999 99999 1 1\n"
      "3 3 1 1 1 4 99999 1 1\n"
      "4 1 1 1 1 1 99999 1 1\n";
  ASSERT_EQ(NULL, read(mnlModel(""), data)) << err->describe();
  std::string sta = statistics();
  // X keeps -2, 4 and 1: three values with the mean 1. Y holds nothing but the code, and its zeros
  // show that neither a division by the count 0 nor an untouched start value for the minimum gets
  // through.
  for (const char* line : {"X\t3\t1\t-2\t4\t", "Y\t0\t0\t0\t0\t",
                           "one\t4\t1\t1\t1\t"}) {
    EXPECT_TRUE(hasLine(sta, line)) << line << "\n---\n" << sta;
  }
}

// A row of weight 0 stays in the sample and in its counts, with a warning
// in the statistics file and on the screen; a negative weight is refused
// (see BrokenDataGiveTheirErrors).
TEST_F(ReadSample, RowOfWeightZeroIsKeptWithAWarning) {
  // The weights 2, 0 and 1 make the constants-only shares 2/3, 0 and 1/3. The term of alternative
  // 2 has to count as 0, because 0 * ln 0 is not a number in floating point.
  const char* data =
      "ID CHOICE AV1 AV2 AV3 X Y GRP W\n"
      "1 1 1 1 1 1 1 1 2\n"
      "2 2 1 1 1 1 1 1 0\n"
      "3 3 1 1 1 1 1 1 1\n";
  testing::internal::CaptureStdout();
  ASSERT_EQ(NULL, read(mnlModel("[Weight]\nW\n"), data)) << err->describe();
  const std::string screen = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos,
            screen.find("(row 3): Weight is not strictly positive0 (file "
                        "sample.dat, line 3): the weight of this row is 0; "
                        "the observation is kept and adds nothing to the "
                        "likelihood"))
      << screen;
  std::vector<qelIndividualData> inds = individuals(sample.get());
  ASSERT_EQ(3U, inds.size());
  // The weight stays exactly 0 in the stored observation and is not replaced by a small positive
  // number.
  EXPECT_EQ(0.0, inds[1].theObservations[0].weight);
  EXPECT_EQ(3UL, sample->getNumberOfObservations());
  const std::string sta = statistics();
  for (const char* line :
       {"WARNING (row 3): Weight is not strictly positive: 0", "Sample size=3",
        "Total weight=3", "Total obs. in files: 3"}) {
    EXPECT_TRUE(hasLine(sta, line)) << line << "\n---\n" << sta;
  }
  std::string chosen = sta.substr(sta.find("are chosen\nAlt\t#\n"));
  EXPECT_EQ(0U, chosen.find("are chosen\nAlt\t#\n1\t1\n2\t1\n3\t1\n"));
  // The weight-0 row adds nothing to the constants-only model either.
  EXPECT_NEAR(2 * std::log(2.0 / 3) + std::log(1.0 / 3),
              sample->computeLogLikeWithCte(err), 1e-12);
}

// The constants-only model gives alternative j the weighted share
// W_j / W; its log-likelihood weighs every observation like the sample
// log-likelihood: sum_j W_j ln(W_j / W).
TEST_F(ReadSample, ConstantsOnlyLogLikelihoodIsWeighted) {
  const char* data =
      "ID CHOICE AV1 AV2 AV3 X Y GRP W\n"
      "1 1 1 1 1 1 1 1 2\n"
      "2 1 1 1 1 1 1 1 0.5\n"
      "3 2 1 1 1 1 1 1 3\n"
      "4 3 1 1 1 1 1 1 1.5\n";
  ASSERT_EQ(NULL, read(mnlModel("[Weight]\nW\n"), data));
  // Alternative 1 is chosen by the first two rows, so its weight is 2 + 0.5; the total is 2.5 + 3
  // + 1.5 = 7.
  const double w1 = 2.5, w2 = 3.0, w3 = 1.5, w = 7.0;
  EXPECT_NEAR(w1 * std::log(w1 / w) + w2 * std::log(w2 / w) +
                  w3 * std::log(w3 / w),
              sample->computeLogLikeWithCte(err), 1e-12);
  EXPECT_EQ(NULL, err);
}

TEST_F(ReadSample, ConstantsOnlyLogLikelihoodOfAnEmptySampleIsAnError) {
  // The constant condition 1 excludes every row. The reading itself still succeeds; only the
  // log-likelihood, whose shares would be divided by a total of 0, has to refuse.
  ASSERT_EQ(NULL, read(mnlModel("[Exclude]\n1\n"),
                       "ID CHOICE AV1 AV2 AV3 X Y GRP W\n1 1 1 1 1 1 1 1 1\n"));
  ASSERT_EQ(0u, sample->getSampleSize());
  const double value = sample->computeLogLikeWithCte(err);
  ASSERT_NE(nullptr, err);
  // The value that comes with the error is a plain 0, so a caller has to look at err to tell it
  // from a result.
  EXPECT_EQ(0.0, value);
  EXPECT_NE(std::string::npos, err->describe().find("sample.dat"))
      << err->describe();
}

TEST_F(ReadSample, LevelOfMagnitudeAndConstantsOnlyLogLikelihood) {
  std::ostringstream data;
  data << "ID CHOICE AV1 AV2 AV3 X Y GRP W\n";
  // Thirty rows choose alternative 1 and ten alternative 2. With the weight 1 the sum of W_j
  // ln(W_j / W) becomes 30 ln 30 + 10 ln 10 - 40 ln 40; alternative 3, chosen by nobody, adds
  // nothing.
  for (int i = 0; i < 40; ++i) {
    data << i << " " << (i < 30 ? 1 : 2) << " 1 1 1 " << 7 << " -250 1 1\n";
  }
  ASSERT_EQ(NULL, read(mnlModel(""), data.str()));
  EXPECT_NEAR(30 * std::log(30.0) + 10 * std::log(10.0) - 40 * std::log(40.0),
              sample->computeLogLikeWithCte(err), 1e-9);
  EXPECT_EQ(NULL, err);
  qelVariables* levels = sample->getLevelOfMagnitude(err);
  qelBoolean found = qelFALSE;
  unsigned long x = qelModelSpec::the()->getUsedAttributeId("X", &found);
  ASSERT_TRUE(found);
  unsigned long y = qelModelSpec::the()->getUsedAttributeId("Y", &found);
  ASSERT_TRUE(found);
  // X is 7 throughout and Y is -250: the level is here the power of ten above the absolute value,
  // 10 and 1000, so the sign plays no part.
  EXPECT_EQ(10.0, (*levels)[x]);
  EXPECT_EQ(1000.0, (*levels)[y]);
  EXPECT_EQ(NULL, err);
}

TEST_F(ReadSample, LevelOfMagnitudeBeforeAReadingIsAnError) {
  // A fresh sample is used instead of that of the fixture, because it must not have read anything.
  qelSample unread;
  unread.getLevelOfMagnitude(err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ(
      "Error: The levels of magnitude of the attributes are not known: no "
      "sample has been read completely",
      err->describe());
}

TEST_F(ReadSample, MissingValuesAreLeftOutOfTheStatistics) {
  ASSERT_EQ(NULL, read(mnlModel(""),
                       "CHOICE AV1 AV2 AV3 X Y\n"
                       "1 1 1 1 1 99999\n"
                       "1 1 1 1 99999 99999\n"
                       "1 1 1 1 3 99999\n"));
  // The columns are number, mean, minimum and maximum. The code in the second row is skipped,
  // which leaves 1 and 3 with the mean 2; had it been counted, the maximum would be 99999.
  std::string sta = statistics();
  EXPECT_TRUE(hasLine(sta, "X\t2\t2\t1\t3\t")) << sta;
  EXPECT_TRUE(hasLine(sta, "Y\t0\t0\t0\t0\t")) << sta;
}

// Each broken input ends the reading with an error that says where.
TEST_F(ReadSample, BrokenDataGiveTheirErrors) {
  struct Case {
    const char* data;
    const char* sections;
    std::vector<std::string> expected;
  };
  const std::string header = "ID CHOICE AV1 AV2 AV3 X Y GRP W\n";
  const std::string good = "1 1 1 1 1 1 1 1 1\n";
  // The first cases are cells that a number parser such as strtod would accept in full or in part:
  // nan, inf and 0x1A, or the start of 1.5abc and 1,5. Then come rows with a value too few or too
  // many, and last the rules on weights, groups, persons and aggregates. In the messages a row
  // number counts rows with the header, a line number also counts blank lines.
  const std::vector<Case> cases = {
      {"1 1 1 1 1 NA 1 1 1\n", "", {"sample.dat", "line 3", "column 6", "NA"}},
      {"1 1 1 1 1 nan 1 1 1\n", "", {"line 3", "column 6"}},
      {"1 1 1 1 1 inf 1 1 1\n", "", {"line 3", "column 6"}},
      {"1 1 1 1 1 0x1A 1 1 1\n", "", {"line 3", "column 6"}},
      {"1 1 1 1 1 1.5abc 1 1 1\n", "", {"line 3", "column 6"}},
      {"1 1 1 1 1 1,5 1 1 1\n", "", {"line 3", "column 6"}},
      {"1 1 1 1 1 1 1 1\n", "", {"sample.dat", "line 3", "8 values"}},
      {"1 1 1 1 1 1 1 1 1 1\n", "", {"line 3", "10 values"}},
      {"1 1 1 1 1 1 1 1 -1\n", "[Weight]\nW\n",
       {"Weight is not strictly positive: -1", "(file sample.dat, line 3)"}},
      // A blank line counts in the file's lines but not in the rows.
      {"\n1 1 1 1 1 1 1 1 -0.5\n", "[Weight]\nW\n",
       {"Weight is not strictly positive: -0.5", "(file sample.dat, line 4)"}},
      {"1 1 1 1 1 1 1 3 1\n", "[Group]\nGRP\n\n[Scale]\n1 1 1 1 1\n",
       {"Group 3 of the data has no scale parameter",
        "(file sample.dat, line 3)"}},
      {"1 1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1 0\n", "[AggregateLast]\nW\n",
       {"aggregate observation that starts at row 4 (file sample.dat, line 4) "
        "is not closed"}},
      {"1 1 1 1 1 1 1 1 1\n2 1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1 1\n",
       "[PanelData]\nID\n",
       {"Observations for person 1 are not contiguous",
        "(file sample.dat, line 5)"}},
      {"1.5 1 1 1 1 1 1 1 1\n", "[PanelData]\nID\n",
       {"The panel id 1.5 is not a non-negative integer",
        "(file sample.dat, line 3)"}},
      {"-1 1 1 1 1 1 1 1 1\n", "[PanelData]\nID\n",
       {"The panel id -1 is not a non-negative integer"}},
      {"1 99999 1 1 1 1 1 1 1\n", "",
       {"Choice is defined by the missing data value: 99999",
        "(file sample.dat, line 3)"}},
      {"1 1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1 2\n", "[Weight]\nW\n[PanelData]\nID\n",
       {"Weights must be constant across observations"}},
      // The members of one aggregate share their weight; those of weight 0
      // are left out, before and between them.
      {"1 1 1 1 1 1 0 1 0\n1 1 1 1 1 1 0 1 1\n1 1 1 1 1 1 0 1 0\n"
       "1 1 1 1 1 1 1 1 2\n",
       "[Weight]\nW\n[AggregateLast]\nY\n",
       {"Weights must be constant across the members of a same aggregate "
        "observation: the member at row 4 (file sample.dat, line 4) has the "
        "weight 1, the member at row 6 (file sample.dat, line 6) the weight "
        "2"}},
      {"1 1 1 1 1 1 1 1 2\n",
       "[Weight]\nW\n[AggregateLast]\nY\n[PanelData]\nID\n",
       {"Error for Ind. 1: Weights must be constant across observations of a "
        "same individual: its aggregate observation that starts at row 2 has "
        "the weight 1, the one that starts at row 3 (file sample.dat, line 3) "
        "the weight 2"}},
  };
  for (const Case& c : cases) {
    SetUp();
    delete err;
    err = NULL;
    // The sample of the case before is dropped first, so nothing of it can take part in the next
    // reading.
    sample.reset();
    qelError* e = read(mnlModel(c.sections), header + good + c.data);
    ASSERT_NE(nullptr, e) << c.data;
    std::string text = e->describe();
    for (const std::string& piece : c.expected) {
      // Only the telling pieces are compared, so the wording around them may change as long as the
      // place and the value are still named.
      EXPECT_NE(std::string::npos, text.find(piece))
          << c.data << " -> " << text << " (expected " << piece << ")";
    }
  }
}

TEST_F(ReadSample, FileFormVariantsReadTheSameRows) {
  // CRLF line ends, blank lines, tabs and no final line end.
  ASSERT_EQ(NULL, read(mnlModel(""),
                       "CHOICE\tAV1 AV2 AV3 X Y\r\n"
                       "1 1 1 1 2 3\r\n\r\n"
                       "  \t\n"
                       "2\t1 1 1 4 5"));
  std::vector<qelIndividualData> inds = individuals(sample.get());
  // The empty line and the line of blanks and tabs give no rows, and the last row counts although
  // no line end closes it.
  ASSERT_EQ(2U, inds.size());
  EXPECT_EQ(2UL, inds[1].theObservations[0].choice);
}

// Editors may write a byte-order mark before the column names: the first
// column keeps its name.
TEST_F(ReadSample, ByteOrderMarkIsNoPartOfTheFirstColumnName) {
  // The literal is split after the mark on purpose: a hexadecimal escape takes in all hexadecimal
  // digits that follow, and the C of CHOICE is one.
  ASSERT_EQ(NULL, read(mnlModel(""),
                       "\xEF\xBB\xBF" "CHOICE AV1 AV2 AV3 X Y\n"
                       "2 1 1 1 2 3\n"))
      << err->describe();
  std::vector<qelIndividualData> inds = individuals(sample.get());
  ASSERT_EQ(1U, inds.size());
  // That the choice is read shows that the name was recognised: with the mark still attached, the
  // column would not match the CHOICE of the model.
  EXPECT_EQ(2UL, inds[0].theObservations[0].choice);
}

TEST_F(ReadSample, HeaderWithoutNamesIsAnError) {
  // The empty first line is taken as the header and not skipped, so there are no column names.
  qelError* e = read(mnlModel(""), "\n1 1 1 1 1 1\n");
  ASSERT_NE(nullptr, e);
  EXPECT_NE(std::string::npos, e->describe().find("sample.dat"));
}

TEST_F(ReadSample, AggregateObservationsCloseOnTheirLastRow) {
  // W is used here as the mark of the last row: 0, 0, 1 close one aggregate of three members, and
  // the 1 of the fourth row closes another with a single member. Without a panel section each
  // aggregate forms an individual of its own.
  ASSERT_EQ(NULL, read(mnlModel("[AggregateLast]\nW\n"),
                       "ID CHOICE AV1 AV2 AV3 X Y GRP W\n"
                       "1 1 1 1 1 1 1 1 0\n"
                       "1 2 1 1 1 1 1 1 0\n"
                       "1 3 1 1 1 1 1 1 1\n"
                       "2 1 1 1 1 1 1 1 1\n"))
      << err->describe();
  std::vector<qelIndividualData> inds = individuals(sample.get());
  ASSERT_EQ(2U, inds.size());
  ASSERT_EQ(1U, inds[0].theAggregateObservations.size());
  EXPECT_EQ(3UL, inds[0].theAggregateObservations[0].getSize());
  // Members are held by their aggregate only, so the plain list stays empty and the number of
  // observations below is 0.
  EXPECT_TRUE(inds[0].theObservations.empty());
  EXPECT_EQ(2UL, sample->getNumberOfAggregateObservations());
  EXPECT_EQ(0UL, sample->getNumberOfObservations());
}

TEST_F(ReadSample, GroupIndexGivesTheScaleIdOrBadId) {
  ASSERT_EQ(NULL, read(mnlModel("[Group]\nGRP\n\n[Scale]\n1 1 1 1 1\n3 1 0.5 2 0\n"),
                       "CHOICE AV1 AV2 AV3 X Y GRP\n1 1 1 1 1 1 3\n"))
      << err->describe();
  qelBetaLikeParameter scale3 = qelModelSpec::the()->getScale(3, err);
  ASSERT_EQ(NULL, err);
  EXPECT_EQ(scale3.id, sample->groupIndex(3));
  // The repeated call has to give the same answer as the first.
  EXPECT_EQ(scale3.id, sample->groupIndex(3));
  EXPECT_EQ(qelBadId, sample->groupIndex(2));
  // A group far beyond the known ones is answered with qelBadId like the gap at 2, without an
  // error.
  EXPECT_EQ(qelBadId, sample->groupIndex(1000000));
}

// Attributes are divided exactly once, also for aggregate members and for a
// sample kept in the binary file; a missing value keeps its code as read,
// so that it is still seen as missing, also where single precision does
// not hold the code (the cell -999.9 of the code -999.9).
TEST_F(ReadSample, ScalingDividesEveryStoredAttributeOnce) {
  // The three loops give eight runs: data in memory or in the binary file, plain rows or
  // aggregates, and a code that single precision holds exactly or does not.
  for (long onFile : {0L, 1L}) {
    for (const char* sections : {"", "[AggregateLast]\nW\n"}) {
      for (const char* code : {"99999", "-999.9"}) {
        SetUp();
        sample.reset();
        qelParameters::the()->setgevStoreDataOnFile(onFile);
        qelParameters::the()->setgevMissingValue(std::stof(code));
        ASSERT_EQ(NULL, read(mnlModel(sections),
                             std::string("CHOICE AV1 AV2 AV3 X Y W\n"
                                         "1 1 1 1 20 300 1\n"
                                         "1 1 1 1 40 500 1\n"
                                         "1 1 1 1 ") +
                                 code + " 500 1\n"));
        qelVariables factors(qelModelSpec::the()->getNbrUsedAttributes(), 1.0);
        qelBoolean found = qelFALSE;
        unsigned long x = qelModelSpec::the()->getUsedAttributeId("X", &found);
        // Only X is divided, by 10, and the other attributes by 1, so 20 and 40 must become 2 and
        // 4. A second division would show as 0.2 and 0.4.
        factors[x] = 10.0;
        sample->scaleAttributes(&factors, err);
        ASSERT_EQ(NULL, err);
        std::vector<qelReal> seen;
        for (const qelIndividualData& ind : individuals(sample.get())) {
          for (const qelObservationData& o : ind.theObservations) {
            seen.push_back(o.attributes[x].value);
          }
          // With [AggregateLast] the rows stand in theMembers instead of theObservations;
          // collecting from both lists lets one check serve both kinds of sample.
          for (const qelAggregateObservationData& a :
               ind.theAggregateObservations) {
            for (const qelObservationData& o : a.theMembers) {
              seen.push_back(o.attributes[x].value);
            }
          }
        }
        // The expected code comes from stod, not stof: the cell must keep the number as it was
        // read, and for -999.9 the single-precision parameter differs from that.
        EXPECT_EQ((std::vector<qelReal>{2.0, 4.0, std::stod(code)}), seen)
            << "onFile " << onFile << " " << sections << " " << code;
        // The parameters outlive this turn, so the code is put back to the 99999 that other tests
        // count on.
        qelParameters::the()->setgevMissingValue(99999.0f);
      }
    }
  }
}

// A scaling that would divide a value that is no code onto the code would
// make its cell missing: the sample names the attribute (999990 / 10 is
// 99999; 0.1 under the code -999.9, and the code itself, are not).
TEST_F(ReadSample, ScalingOntoTheCodeIsFound) {
  const struct {
    const char* code;
    const char* x;
    bool onto;
  } cases[] = {{"99999", "999990", true},
               {"99999", "99999", false},
               {"-999.9", "-9999", true},
               {"-999.9", "0.1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.x);
    SetUp();
    sample.reset();
    qelParameters::the()->setgevMissingValue(std::stof(c.code));
    ASSERT_EQ(NULL, read(mnlModel(""), std::string("CHOICE AV1 AV2 AV3 X Y\n"
                                                   "1 1 1 1 20 300\n"
                                                   "1 1 1 1 ") +
                                           c.x + " 500\n"));
    qelVariables factors(qelModelSpec::the()->getNbrUsedAttributes(), 1.0);
    qelBoolean found = qelFALSE;
    const unsigned long x =
        qelModelSpec::the()->getUsedAttributeId("X", &found);
    factors[x] = 10.0;
    // The answer is the id of the attribute that would be hit, or qelBadId when there is none. The
    // factors are only tried out, and the sample is asked again below with others.
    EXPECT_EQ(c.onto ? x : qelBadId, sample->attributeScaledOntoCode(factors));
    // A factor of 1 moves no value, so no case may be reported.
    factors[x] = 1.0;
    EXPECT_EQ(qelBadId, sample->attributeScaledOntoCode(factors));
    qelParameters::the()->setgevMissingValue(99999.0f);
  }
}

TEST_F(ReadSample, ScalingRefusesWrongSizes) {
  ASSERT_EQ(NULL, read(mnlModel(""), "CHOICE AV1 AV2 AV3 X Y\n1 1 1 1 5 6\n"));
  sample->scaleAttributes(NULL, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Pointer to qelVariables is NULL. ", err->describe());
  delete err;
  err = NULL;
  // One factor is fewer than the attributes the model uses: index 0 exists, and index 1 is the
  // first that the error reports as out of range.
  qelVariables tooShort(1, 2.0);
  sample->scaleAttributes(&tooShort, err);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos, err->describe().find("Value 1 out of range [0,0]"));
}

namespace {

// Holds two random coefficients: the square brackets make that of X normal, the braces make that
// of Y uniform. A random coefficient is addressed by its two names joined with an underscore, as
// B_X_B_X_S in [PanelData], where it is declared constant over the rows of a person. B_Y_B_Y_S is
// not listed there, so it gets new draws in each row.
const char* mixedModel =
    "[Choice]\nCHOICE\n\n"
    "[Beta]\nASC1 0 -10 10 0\nB_X 0 -10 10 0\nB_X_S 1 -10 10 0\n"
    "B_Y 0 -10 10 0\nB_Y_S 1 -10 10 0\n\n"
    "[Utilities]\n"
    "1 A1 AV1 ASC1 * one + B_X [ B_X_S ] * X\n"
    "2 A2 AV2 B_Y { B_Y_S } * Y\n"
    "3 A3 AV3 $NONE\n\n"
    "[Expressions]\none = 1\n\n"
    "[PanelData]\nID\nB_X_B_X_S\n\n"
    "[Draws]\n5\n\n"
    "[Model]\n$MNL\n";

// Person 1 has two rows and person 2 has one, the least that can show both draws shared within a
// person and draws that differ between persons.
const char* mixedData =
    "ID CHOICE AV1 AV2 AV3 X Y\n"
    "1 1 1 1 1 1 2\n"
    "1 2 1 1 1 3 4\n"
    "2 3 1 1 1 5 6\n";


}  // namespace

TEST_F(ReadSample, PanelDrawsAreSharedByThePersonsObservations) {
  ASSERT_EQ(NULL, read(mixedModel, mixedData)) << err->describe();
  std::vector<qelIndividualData> inds = individuals(sample.get());
  ASSERT_EQ(2U, inds.size());
  const qelObservationData& o1 = inds[0].theObservations[0];
  const qelObservationData& o2 = inds[0].theObservations[1];
  const qelObservationData& o3 = inds[1].theObservations[0];
  qelBoolean found = qelFALSE;
  // The order of the draw variables is not assumed but looked up. There are just two, with the ids
  // 0 and 1, so the other one is 1 - xDraw.
  unsigned long xDraw =
      qelModelSpec::the()->getRandomAttributeId("B_X_B_X_S", &found);
  ASSERT_TRUE(found);
  unsigned long yDraw = 1 - xDraw;
  ASSERT_NE(nullptr, o1.drawLayout);
  EXPECT_EQ(5UL, o1.drawLayout->getNumberOfDraws());
  EXPECT_EQ(2UL, o1.drawLayout->getNbrDrawAttributes());
  // The panel draws are held once, by the person: each observation holds
  // only the draws of the other coefficient.
  EXPECT_EQ(5U, o1.draws.size());
  // The pointers are compared, not the numbers behind them: both rows and the person must refer to
  // one and the same block.
  EXPECT_EQ(o1.panelDraws, o2.panelDraws);
  EXPECT_EQ(o1.panelDraws, inds[0].panelDraws);
  EXPECT_NE(o1.panelDraws, o3.panelDraws);
  ASSERT_NE(nullptr, o1.panelDraws);
  EXPECT_EQ(5U, o1.panelDraws->values.size());
  // Draws are numbered from 1, whereas the draw variables are numbered from 0.
  for (unsigned long r = 1; r <= 5; ++r) {
    EXPECT_EQ(o1.getDraw(r, xDraw), o2.getDraw(r, xDraw));  // panel: shared
    EXPECT_NE(o1.getDraw(r, xDraw), o3.getDraw(r, xDraw));  // another person
    EXPECT_NE(o1.getDraw(r, yDraw), o2.getDraw(r, yDraw));  // fresh per row
    EXPECT_GE(o1.getDraw(r, yDraw), -1.0);                  // centred uniform
    EXPECT_LT(o1.getDraw(r, yDraw), 1.0);
  }
}

TEST_F(ReadSample, MemoryAndBinaryFileGiveIdenticalObservations) {
  ASSERT_EQ(NULL, read(mixedModel, mixedData)) << err->describe();
  std::vector<qelIndividualData> inMemory = individuals(sample.get());
  SetUp();
  sample.reset();
  // The switch is set before the reading, since it is the reading that decides where the
  // observations go.
  qelParameters::the()->setgevStoreDataOnFile(1);
  ASSERT_EQ(NULL, read(mixedModel, mixedData)) << err->describe();
  std::vector<qelIndividualData> onFile = individuals(sample.get());
  ASSERT_EQ(inMemory.size(), onFile.size());
  for (std::size_t i = 0; i < inMemory.size(); ++i) {
    EXPECT_EQ(inMemory[i].id, onFile[i].id);
    ASSERT_EQ(inMemory[i].theObservations.size(),
              onFile[i].theObservations.size());
    for (std::size_t j = 0; j < inMemory[i].theObservations.size(); ++j) {
      sampletest::expectSameObservation(inMemory[i].theObservations[j],
                            onFile[i].theObservations[j]);
    }
  }
  // The binary file of the run is removed with its sample.
  ASSERT_TRUE(kestrumtest::fileExists("__KestrumData.bin"));
  // The individuals in onFile are copies, so the sample can be given up here to check what becomes
  // of its file.
  sample.reset();
  EXPECT_FALSE(kestrumtest::fileExists("__KestrumData.bin"));
}

// Draws read from files serve random coefficients: the zero-one number
// behind a draw is derived from it.
TEST_F(ReadSample, DrawsReadFromFilesServeRandomCoefficients) {
  std::ostringstream normalDraws, uniformDraws;
  // Forty numbers of each kind are more than the reading needs: five normal ones for each of two
  // persons and five uniform ones for each of three rows, that is 10 and 15. The uniform values
  // run from -0.6 to 0.6 and stay inside the range of a centred uniform.
  for (int i = 0; i < 40; ++i) {
    normalDraws << (i % 7) * 0.25 - 0.75 << "\n";
    uniformDraws << (i % 5) * 0.3 - 0.6 << "\n";
  }
  kestrumtest::writeFile("normalDraws.dat", normalDraws.str());
  kestrumtest::writeFile("rectangularDraws.dat", uniformDraws.str());
  kestrumtest::writeFile("sample.dat", mixedData);
  kestrumtest::writeFile("model.mod", mixedModel);
  // The columns have to be known before the model file, which refers to them by name, and both
  // before the rows are read.
  qelModelSpec::the()->readDataHeader(err);
  qelModelSpec::the()->readFile("model.mod", err);
  ASSERT_EQ(NULL, err);
  qelDrawsFromFile fromNormal("normalDraws.dat", NORMAL_DIST, err);
  qelDrawsFromFile fromUniform("rectangularDraws.dat", UNIF_DIST, err);
  ASSERT_EQ(NULL, err);
  // The test calls readDataFile itself, because the draws must come from the files and not from
  // the generators of the fixture.
  qelSample fromFiles;
  fromFiles.readDataFile(&fromNormal, &fromUniform, err);
  ASSERT_EQ(NULL, err) << err->describe();
  EXPECT_EQ(2UL, fromFiles.getSampleSize());
}

// For an ordinal logit the choice is the number of an interval: rows are
// kept whatever the availabilities, and an interval number need not be an
// alternative id.
TEST_F(ReadSample, OrdinalLogitKeepsEveryInterval) {
  const char* model =
      "[Choice]\nCHOICE\n\n"
      "[Beta]\nB_X 0 -10 10 0\nTAU_2 1 -10 10 0\nTAU_3 2 -10 10 0\n\n"
      "[Utilities]\n1 Low AV1 $NONE\n2 High AV2 B_X * X\n\n"
      "[OrdinalLogit]\n1 $NONE\n2 TAU_2\n3 TAU_3\n\n"
      "[Model]\n$OL\n";
  // Row 1 has no available alternative at all, and row 2 chooses 3 although the model has only the
  // alternatives 1 and 2. Under the other models of these tests both rows would be left out for
  // their choice.
  ASSERT_EQ(NULL, read(model,
                       "CHOICE AV1 AV2 X\n"
                       "1 0 0 1\n"
                       "3 0 1 2\n"
                       "2 1 1 3\n"))
      << err->describe();
  EXPECT_EQ(3UL, sample->getSampleSize());
  std::vector<qelIndividualData> inds = individuals(sample.get());
  EXPECT_EQ(3UL, inds[1].theObservations[0].choice);
  EXPECT_TRUE(hasLine(statistics(), "Excluded Obs.:       0"));
}

// With Halton numbers every draw variable follows the radical-inverse
// sequence of its own prime, although the reader asks for all draws of one
// variable before the next.
TEST_F(ReadSample, HaltonDrawsKeepOnePrimePerDrawVariable) {
  kestrumtest::writeFile("sample.dat", mixedData);
  kestrumtest::writeFile("model.mod", mixedModel);
  qelModelSpec::the()->readDataHeader(err);
  qelModelSpec::the()->readFile("model.mod", err);
  ASSERT_EQ(NULL, err);
  // Two series for the two draw variables. Both generators use this one object, so the prime has
  // to depend on the variable and not on the order in which the generators ask.
  qelHalton halton(2, err);
  qelNormalWichura normalGen;
  qelCenteredUniform centredGen;
  normalGen.setUniform(&halton);
  centredGen.setUniform(&halton);
  qelSample haltonSample;
  haltonSample.readDataFile(&normalGen, &centredGen, err);
  ASSERT_EQ(NULL, err);
  std::vector<qelIndividualData> inds = individuals(&haltonSample);
  qelBoolean found = qelFALSE;
  unsigned long xDraw =
      qelModelSpec::the()->getRandomAttributeId("B_X_B_X_S", &found);
  unsigned long yDraw = 1 - xDraw;
  // Variable 0 follows base 2 and variable 1 base 3; xDraw and yDraw pick the base, so the test
  // holds for either order.
  const unsigned int prime[2] = {2, 3};
  auto radicalInverse = [](unsigned int base, unsigned int n) {
    qelReal value = 0.0, scale = 1.0 / base;
    for (; n > 0; n /= base, scale /= base) value += (n % base) * scale;
    return value;
  };
  const qelObservationData& o1 = inds[0].theObservations[0];
  const qelObservationData& o2 = inds[0].theObservations[1];
  // If the uniform coefficient has base 3, its first draw on row 1 is 2 * 1/3 - 1 = -1/3. The
  // first draw on row 2 has index 6, written 20 in base 3, hence 2 * 2/9 - 1 = -5/9. The panel
  // coefficient is checked on the first row only, since the second shares its draws.
  for (unsigned int r = 0; r < 5; ++r) {
    // Normal coefficient: Phi^-1 of its sequence.
    EXPECT_NEAR(normalGen.quantile(radicalInverse(prime[xDraw], r + 1)),
                o1.getDraw(r + 1, xDraw), 1e-12);
    // Uniform coefficient: 2u - 1, draws 1-5 on the first row, 6-10 on the
    // second.
    EXPECT_NEAR(2.0 * radicalInverse(prime[yDraw], r + 1) - 1.0,
                o1.getDraw(r + 1, yDraw), 1e-12);
    EXPECT_NEAR(2.0 * radicalInverse(prime[yDraw], r + 6) - 1.0,
                o2.getDraw(r + 1, yDraw), 1e-12);
  }
}

// Mass at zero is a flag per draw: the draw value itself is kept. With a
// probability of 1 every draw of the variable is flagged; with 0.3 the
// share of flagged draws is 0.3 within sampling error.
TEST_F(ReadSample, MassAtZeroFlagsDrawsWithItsProbability) {
  struct Case {
    const char* probability;
    double share;
  };
  std::ostringstream data;
  data << "ID CHOICE AV1 AV2 AV3 X Y\n";
  // Each person has a single row, so taking the first observation of each below counts every panel
  // draw once.
  for (int i = 0; i < 400; ++i) data << i << " 1 1 1 1 1 2\n";
  for (const Case& c : {Case{"1.0", 1.0}, Case{"0.3", 0.3}}) {
    SetUp();
    sample.reset();
    std::string model(mixedModel);
    // The section is inserted into a copy, so mixedModel stays as it is for the other tests.
    model.insert(model.find("[Model]"), std::string("[MassAtZero]\nB_X_B_X_S ") +
                                            c.probability + "\n\n");
    ASSERT_EQ(NULL, read(model, data.str())) << err->describe();
    qelBoolean found = qelFALSE;
    unsigned long xDraw =
        qelModelSpec::the()->getRandomAttributeId("B_X_B_X_S", &found);
    unsigned long yDraw = 1 - xDraw;
    unsigned long flagged = 0, total = 0;
    for (const qelIndividualData& ind : individuals(sample.get())) {
      const qelObservationData& o = ind.theObservations.front();
      for (unsigned long r = 1; r <= o.drawLayout->getNumberOfDraws(); ++r) {
        flagged += o.isDrawAtZero(r, xDraw) ? 1 : 0;
        ++total;
        // B_Y_B_Y_S is not listed in [MassAtZero], so none of its draws may carry a flag.
        EXPECT_FALSE(o.isDrawAtZero(r, yDraw));
        EXPECT_NE(-1.0, o.getDraw(r, xDraw));
      }
    }
    // 400 persons of 5 panel draws each: 2000 flags, standard error of the
    // share about 0.01; the bound is 4 standard errors.
    ASSERT_EQ(2000UL, total);
    // For 0.3 this is sqrt(0.21 / 2000), about 0.0102, which allows a deviation of 0.041. For 1.0
    // it is 0, and only the 1e-12 is left for rounding: every draw has to be flagged.
    const double sd = std::sqrt(c.share * (1.0 - c.share) / total);
    EXPECT_NEAR(c.share, static_cast<double>(flagged) / total,
                4.0 * sd + 1e-12)
        << c.probability;
  }
}

// A sample read again from the dumps of its draws gets the same draws and
// the same mass-at-zero flags: the flags do not depend on who else takes
// numbers from the process-wide generator.
TEST_F(ReadSample, DumpedDrawsReadBackGiveTheSameFlags) {
  std::string model(mixedModel);
  model.insert(model.find("[Model]"),
               "[MassAtZero]\nB_X_B_X_S 0.5\nB_Y_B_Y_S 0.5\n\n");
  // The switch must be on before the reading, because the draws are dumped while they are made.
  qelParameters::the()->setgevDumpDrawsOnFile(1);
  ASSERT_EQ(NULL, read(model, mixedData)) << err->describe();
  normal.reset();  // closes the dumps
  rectangular.reset();
  // Taken from the sample in memory, so the comparison is with the draws as they were used, not
  // with the text of the dumps.
  std::vector<qelIndividualData> dumped = individuals(sample.get());
  qelError* e = NULL;
  const std::string ndraws = qelFileNames::the()->getNormalDrawLogFile(e);
  const std::string udraws = qelFileNames::the()->getUnifDrawLogFile(e);
  ASSERT_EQ(nullptr, e);

  // From here on the dumps are input, so dumping is turned off before the second reading.
  qelParameters::the()->setgevDumpDrawsOnFile(0);
  qelDrawsFromFile fromNormal(ndraws, NORMAL_DIST, err);
  qelDrawsFromFile fromUniform(udraws, UNIF_DIST, err);
  ASSERT_EQ(NULL, err);
  // Puts the generator behind rand into another state than before: flags taken from it would no
  // longer agree.
  std::srand(12345);  // another user of the process-wide generator
  qelSample replayed;
  replayed.readDataFile(&fromNormal, &fromUniform, err);
  ASSERT_EQ(NULL, err) << err->describe();
  std::vector<qelIndividualData> again = individuals(&replayed);
  ASSERT_EQ(dumped.size(), again.size());
  unsigned long flagged = 0;
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    ASSERT_EQ(dumped[i].theObservations.size(), again[i].theObservations.size());
    for (std::size_t j = 0; j < dumped[i].theObservations.size(); ++j) {
      const qelObservationData& a = dumped[i].theObservations[j];
      const qelObservationData& b = again[i].theObservations[j];
      for (unsigned long r = 1; r <= 5; ++r) {
        for (unsigned long k = 0; k < 2; ++k) {
          // Equality up to the last few bits is enough here, since the numbers went through text
          // and back; the flags below must agree exactly.
          EXPECT_DOUBLE_EQ(a.getDraw(r, k), b.getDraw(r, k));
          EXPECT_EQ(a.isDrawAtZero(r, k), b.isDrawAtZero(r, k));
          flagged += a.isDrawAtZero(r, k) ? 1 : 0;
        }
      }
    }
  }
  // Thirty flags are compared: three rows, five draws, two variables, with a probability of 0.5.
  // If none were set, two samples without any flags would pass the loop as well.
  EXPECT_GT(flagged, 0UL);
}

// What the variance-covariance step says of a nearly flat combination that
// the data determine: the variables that it names are those of the
// combination, the ones that the report lists or, where the report lists
// none (the singular value above gevSingularValueThreshold, read because
// the rounding of the Hessian could move its figures), those of the
// direction read, so that a message that names a combination names its
// parameters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelNearlyFlatMessages.h"
#include "qelPointRead.h"

namespace {

using Messages = qelNearlyFlatMessages;

// A pair of times in the variables 1 and 2 of four, read along
// (0.002, 0.707, -0.707, 0.03) in their units, its curvature 2.5e-4 with an
// error of 1e-6 over steps of 63.2 (one standard error of it).
Messages::FlatReading pairRead() {
  Messages::FlatReading r;
  r.singularValue = 1.08105e-4;
  r.verdict = Messages::FlatReading::Verdict::Determined;
  r.direction = {0.002, 0.707, -0.707, 0.03};
  r.curvature = 2.5e-4;
  r.error = 1e-6;
  r.reading.measured = true;
  r.reading.step = 63.2456;
  return r;
}

}  // namespace

// In the equilibrated units, d_i sqrt(|H_ii|), the components of a tenth
// of the largest or more: the pair, and a constant whose own curvature
// makes its small component in its units a large one there.
TEST(NearlyFlatMessages, TheCombinationReadIsNamedByItsOwnVariables) {
  const Messages::FlatReading r = pairRead();
  qelMyMatrix h(4, 4, 0.0);
  h.rowPtr[0][0] = 4.0;
  h.rowPtr[1][1] = 1.0;
  h.rowPtr[2][2] = 1.0;
  h.rowPtr[3][3] = 100.0;  // 0.03 * 10 = 0.3 of 0.707
  EXPECT_EQ((std::vector<unsigned long>{1, 2, 3}),
            Messages::combinationRead(r, &h));
  // In the variables' units alone.
  EXPECT_EQ((std::vector<unsigned long>{1, 2}),
            Messages::combinationRead(r, nullptr));
  // The report lists the components at or above the threshold.
  qelSingularVectors listed;
  listed.insert(std::make_pair(1e-9, qelVariables{2e-5, 0.707, -0.707, 3e-4}));
  EXPECT_EQ((std::vector<unsigned long>{1, 2, 3}),
            Messages::listedVariables(listed, 1e-4));
  EXPECT_TRUE(Messages::listedVariables(qelSingularVectors(), 1e-4).empty());
}

// Above the threshold the report lists nothing: the message names the
// combination read, says what the rounding could move, and ends with what
// the readings withhold besides.
TEST(NearlyFlatMessages, ACombinationAboveTheThresholdNamesItsParameters) {
  Messages::Facts flat;
  flat.smallest = 1.08105e-4;
  flat.threshold = 1e-4;
  flat.precision = 1e-3;
  flat.members = {"B_TIME", "B_Z"};
  flat.besides =
      "the errors of those readings leave the standard errors of B_TIME "
      "and B_Z known to 0.2% (at most), more than 0.1%, so that they are not "
      "read to the digits printed and not available";
  EXPECT_EQ(
      "The smallest singular value of the equilibrated Hessian, 0.000108105, "
      "above gevSingularValueThreshold = 0.0001, is one whose figures the "
      "rounding of that Hessian could move: the log-likelihood is almost "
      "flat along the combination of B_TIME and B_Z, which the data "
      "determine nonetheless: its curvature, read from the log-likelihood's "
      "values along it, over steps of up to 1 standard errors of that "
      "combination, is 0.00025 with an error of 1e-06. The other standard "
      "errors are those of the inverse with that curvature; the errors of "
      "those readings leave the standard errors of B_TIME and B_Z known to "
      "0.2% (at most), more than 0.1%, so that they are not read to the "
      "digits printed and not available",
      Messages::determinedByReading(pairRead(), flat, false));
  // At or below the threshold, the combination that the report lists.
  flat.smallest = 5e-5;
  flat.besides.clear();
  const std::string listed =
      Messages::determinedByReading(pairRead(), flat, true);
  EXPECT_NE(std::string::npos,
            listed.find("5e-05, is at most gevSingularValueThreshold = "
                        "0.0001: the log-likelihood is almost flat along the "
                        "combination of B_TIME and B_Z that the report "
                        "lists, which"))
      << listed;
}

// A direction of one coefficient is named as a coefficient: never "the
// combination of" one name, nor "that combination" after it, in each
// message that names a direction by its members. Without a model the
// variables are named Unknown0, Unknown1, ...
TEST(NearlyFlatMessages, ADirectionOfOneCoefficientIsNamedAsTheCoefficient) {
  Messages::Facts flat;
  flat.smallest = 5e-5;
  flat.threshold = 1e-4;
  flat.precision = 1e-3;
  flat.members = {"ASC_BUS"};
  const std::string determined =
      Messages::determinedByReading(pairRead(), flat, true);
  EXPECT_NE(std::string::npos,
            determined.find("almost flat along ASC_BUS that the report lists, "
                            "which the data determine nonetheless"))
      << determined;
  EXPECT_NE(std::string::npos, determined.find("large along it")) << determined;
  const std::string beyond = Messages::determinedBeyondFloor(flat, 1e-7);
  EXPECT_NE(std::string::npos, beyond.find("almost flat along ASC_BUS that"))
      << beyond;
  EXPECT_NE(std::string::npos, beyond.find("large along it")) << beyond;

  Messages::FlatReading r = pairRead();
  r.verdict = Messages::FlatReading::Verdict::Risen;
  r.rise = 0.0123;
  r.reading.rounding = 1e-12;
  const std::string risenOne = Messages::risen(&r, {1}, flat, false);
  EXPECT_EQ(0u, risenOne.find("Not a maximum along Unknown1: ")) << risenOne;
  EXPECT_NE(std::string::npos,
            risenOne.find("the point is not a maximum along it, whose "
                          "curvature"))
      << risenOne;
  EXPECT_NE(std::string::npos,
            risenOne.find("Its standard error is not available; those of the "
                          "other parameters are the ones of the model with it "
                          "held"))
      << risenOne;
  const std::string risenTwo = Messages::risen(&r, {1, 2}, flat, false);
  EXPECT_EQ(0u, risenTwo.find("Not a maximum along the combination of "
                              "Unknown1 and Unknown2: "))
      << risenTwo;
  EXPECT_NE(std::string::npos,
            risenTwo.find("model with that combination held"))
      << risenTwo;
  for (const std::string& text : {determined, beyond, risenOne}) {
    EXPECT_EQ(std::string::npos, text.find("combination of Unknown1:"))
        << text;
    EXPECT_EQ(std::string::npos, text.find("combination of ASC_BUS")) << text;
  }
}

// The words of a reading say what the values did: drops that are negative
// are values that rose. A combination that the data do not determine asks
// for one of its members fixed (or normalised), and names the figures of
// the others as those of the model with one of them fixed.
TEST(NearlyFlatMessages, AReadingSaysWhatItsValuesDid) {
  Messages::FlatReading r;
  r.singularValue = 1.34115e-08;
  r.verdict = Messages::FlatReading::Verdict::Flat;
  r.curvature = -0.168262;
  r.error = 0.168262;
  r.reading.measured = true;
  r.reading.rounding = 1e-12;
  r.reading.step = 0.333329;
  r.reading.dropAtStep = -0.420644;
  r.reading.dropAtHalf = 1.43791e-09;
  const std::string text = Messages::undeterminedText(r, 2.0);
  EXPECT_NE(std::string::npos,
            text.find("which rise by 0.420644 at 0.333329 and drop by "
                      "1.43791e-09 at 0.166664 standard errors"))
      << text;
  EXPECT_EQ(std::string::npos, text.find("drop by -")) << text;

  Messages::Facts flat;
  flat.smallest = r.singularValue;
  flat.threshold = 1e-4;
  flat.precision = 1e-3;
  flat.largest = 2.0;
  flat.members = {"A_TIME", "S_TIME"};
  const std::string two = Messages::undetermined(&r, flat);
  EXPECT_NE(std::string::npos,
            two.find("Their standard errors are not available: one of them "
                     "must be fixed (or the combination normalised by a "
                     "constraint) for the data to determine them; those of "
                     "the other parameters are the ones of the model with "
                     "one of them fixed"))
      << two;
  flat.members = {"B_C"};
  const std::string one = Messages::undetermined(&r, flat);
  EXPECT_NE(std::string::npos,
            one.find("Its standard error is not available: it must be fixed "
                     "(or tied by a constraint)"))
      << one;
}

// Why the scores cannot tell: R rows of scores over K directions (R <= K)
// span at most R of them, and at most R - 1 at a maximum, where they sum
// to zero; K - R + 1 more rows, or as many parameters fixed, would let
// them tell. As many rows as directions leave none null at every point,
// which the words do not claim, and one at a maximum.
TEST(NearlyFlatMessages, ScoresThatCannotTellSayWhatTheirCountLeavesNull) {
  const struct {
    unsigned long rows, directions;
    std::vector<std::string> said;
  } cases[] = {
      {6, 10,
       {"the 6 observations' scores over 10 free directions of the "
        "parameters leave 4 of those directions null at every point, and 5 "
        "null at a maximum, where they sum to zero, so that the Hessian and "
        "the log-likelihood's values judge the nearly flat directions; the "
        "scores could tell with more observations than free parameters (5 "
        "more observations, or 5 parameters fixed)"}},
      {5, 5,
       {"the 5 observations' scores over 5 free directions of the parameters "
        "leave 1 of those directions null at a maximum, where they sum to "
        "zero",
        "(1 more observation, or 1 parameter fixed)"}},
      {1, 2,
       {"the 1 observation's scores over 2 free directions of the parameters "
        "leave 1 of those directions null at every point, and 2 null at a "
        "maximum",
        "(2 more observations, or 2 parameters fixed)"}},
  };
  for (const auto& c : cases) {
    qelScoreIdentification::Finding found;
    found.decomposed = true;
    found.rows = c.rows;
    found.decomposedDirections = c.directions;
    ASSERT_TRUE(found.cannotTell());
    const std::string said = Messages::scoresCannotTell(found);
    SCOPED_TRACE(said);
    EXPECT_EQ(0u, said.find("The scores cannot tell an invariance of the "
                            "model from a direction that the data leave "
                            "nearly flat: "));
    for (const std::string& s : c.said) {
      EXPECT_NE(std::string::npos, said.find(s)) << s;
    }
    EXPECT_EQ(std::string::npos, said.find("leave 0"));
  }
}

// Each message of a rise over a variable's reach names the point that its
// reading carries, in the point's words, and the rise of that point.
TEST(NearlyFlatMessages, RisesOverAReachNameTheirPointRead) {
  const trVector point = {0.5, 2.0, 0.25};
  const struct {
    const char* name;
    bool intoBox;
    unsigned long partner, pivot;
    qelPointRead::Others others;
    const char* said;
  } cases[] = {
      {"held", false, qelBadId, qelBadId, qelPointRead::Others::Held,
       "Not a maximum along Unknown0: with Unknown0 at 1.5, the other "
       "parameters held at their values, the log-likelihood is 0.125 higher "
       "than at the point"},
      {"into the box", true, qelBadId, qelBadId,
       qelPointRead::Others::Reestimated,
       "Not a maximum along Unknown0: moved from its bound 0.5 into the box, "
       "with Unknown0 at 1.5, the other parameters re-estimated, the "
       "log-likelihood is 0.125 higher than on the bound"},
      {"with a partner", false, 2, qelBadId, qelPointRead::Others::Held,
       "Not a maximum along Unknown0 and Unknown2: with Unknown0 at 1.5, the "
       "other parameters held at their values, the log-likelihood is 0.125 "
       "higher than at the point"},
      {"over an invariance", false, qelBadId, 0,
       qelPointRead::Others::Reestimated,
       "but with Unknown0 at 1.5, the other parameters re-estimated, the "
       "log-likelihood is 0.125 higher than at the point"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Messages::FlatReading r;
    r.acrossReach = true;
    r.direction = {1.0, 0.0, 0.0};
    r.inReach = {0};
    r.acrossReachAt = 1.5;
    r.acrossReachIntoBox = c.intoBox;
    r.acrossReachBound = 0.5;
    r.acrossReachPartner = c.partner;
    r.overInvariancePivot = c.pivot;
    if (c.partner < 3) r.inReach.push_back(c.partner);
    r.rise = 0.1;
    r.risePoint =
        qelPointRead::of({{0, 1.5}}, point, 0.125, nullptr, nullptr, c.others);
    const std::string text = Messages::risenAcrossReach(r);
    EXPECT_NE(std::string::npos, text.find(c.said)) << text;
  }
}

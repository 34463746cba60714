// What the variance-covariance step says, given what it found: which
// variables it keeps as not identified and which directions it adds for
// them, whether a singular Hessian keeps its directions, which nearly flat
// message the reports keep, and which subject and tail the message on a
// point that is not a maximum takes, and the robust figures that the
// count of the items withholds. Without a model the variables are named
// Unknown0, Unknown1, ...

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qelDirectionVerdicts.h"
#include "qelRobustMatrix.h"
#include "qelVarianceStepMessages.h"

namespace {

using Vars = std::vector<unsigned long>;

// The unit direction of variable i among n, of singular value 0.
qelSingularVectors::value_type unitAt(unsigned long i, unsigned long n) {
  qelVariables v(n, 0.0);
  v[i] = 1.0;
  return {0.0, v};
}

bool says(const std::string& said, const std::string& text) {
  return said.find(text) != std::string::npos;
}

// A point read 0.25 higher that moves the variables listed from 0, among
// four, the probabilities' sum kept where `sumKept`.
qelPointRead pointAt(std::vector<std::pair<unsigned long, qelReal> > moves,
                     bool sumKept) {
  qelPointRead p =
      qelPointRead::of(std::move(moves), trVector(4, 0.0), 0.25, nullptr,
                       nullptr);
  p.probabilitiesSumKept = sumKept;
  return p;
}

TEST(VarianceStepMessages, NotIdentifiedAreTheThreeKindsEachFlatOrRisingOneADirection) {
  const struct {
    const char* name;
    Vars flat, rising, undetermined;
    Vars notIdentified;
    std::vector<unsigned long> directions;  // in the order added
    std::vector<std::string> said;          // in the order said
  } cases[] = {
      {"each kind", {3}, {1}, {0, 2}, {0, 1, 2, 3}, {3, 1},
       {"Not identified: Unknown3. The log-likelihood does not change with "
        "it",
        "those of the other parameters are the ones of the model without it",
        "Not identified: Unknown1. The log-likelihood keeps rising along "
        "it",
        // No model is without a coefficient that rises (a nest's): the
        // others' figures are those with it held where it stopped.
        "those of the other parameters are the ones of the model with it "
        "held at its value"}},
      {"two rising", {}, {0, 2}, {}, {0, 2}, {0, 2},
       {"Not identified: Unknown0 and Unknown2. The log-likelihood keeps "
        "rising along them",
        "those of the other parameters are the ones of the model with them "
        "held at their values"}},
      {"two without curvature", {0, 2}, {}, {}, {0, 2}, {0, 2},
       {"Not identified: Unknown0 and Unknown2. The log-likelihood does not "
        "change with them",
        "Their standard errors are not available"}},
      // The readings said why of those they leave undetermined.
      {"undetermined alone", {}, {}, {2}, {2}, {}, {}},
  };
  const unsigned long n = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelSingularVectors directions;
    qelReal smallest = 0.5;
    // As the step does: the verdicts decide what is not identified, and
    // the message reads their kinds.
    qelInverse inversion;
    inversion.undetermined = c.undetermined;
    qelActiveSet active;
    active.notIdentified = c.flat;
    active.rising = c.rising;
    qelDirectionVerdicts::Found found;
    found.inversion = &inversion;
    found.active = &active;
    const qelDirectionVerdicts verdicts =
        qelDirectionVerdicts::decide(found, n, 1e-4);
    EXPECT_EQ(c.notIdentified, verdicts.notIdentified());
    testing::internal::CaptureStdout();
    qelVarianceStepMessages::reportNotIdentified(
        verdicts.variablesOf({qelDirectionVerdict::Kind::Unseen}),
        verdicts.variablesOf({qelDirectionVerdict::Kind::Unattained}), n,
        &directions, &smallest);
    const std::string said = testing::internal::GetCapturedStdout();
    qelSingularVectors expected;
    for (unsigned long i : c.directions) expected.insert(unitAt(i, n));
    EXPECT_EQ(expected, directions);
    EXPECT_EQ(c.directions.empty() ? 0.5 : 0.0, smallest);
    size_t from = 0;
    for (const std::string& text : c.said) {
      const size_t at = said.find(text, from);
      EXPECT_NE(std::string::npos, at) << text << "\nin\n" << said;
      if (at != std::string::npos) from = at;
    }
    if (c.said.empty()) {
      EXPECT_FALSE(says(said, "Not identified"));
    }
  }
}

// One verdict for each variable: one along which a rise is named (over its
// reach, with a partner moved from its bound; along a direction read; or
// taken out along an upward curvature with the rise read there) is not
// also not identified, flat or rising, at that point; the others keep
// their verdicts.
TEST(VarianceStepMessages, AVariableAlongWhichARiseIsNamedHasThatVerdictAlone) {
  using Kind = qelDirectionVerdict::Kind;
  qelFlatReading acrossReach;
  acrossReach.verdict = qelFlatReading::Verdict::Risen;
  acrossReach.acrossReach = true;
  acrossReach.inReach = {1, 2};
  acrossReach.rise = 0.04;
  qelFlatReading risen;
  risen.verdict = qelFlatReading::Verdict::Risen;
  risen.direction = {0.0, 0.0, 0.0, 1.0};
  risen.rise = 0.02;
  const struct {
    const char* name;
    std::vector<qelFlatReading> readings;
    Vars takenOut;
    qelReal upwardRise;
    Vars unseen, unattained;
  } cases[] = {
      {"over its reach", {acrossReach}, {}, 0.0, {3}, {}},
      {"along a direction read", {risen}, {}, 0.0, {1}, {2}},
      {"taken out along an upward curvature", {}, {1}, 0.5, {3}, {2}},
      {"taken out without a rise read", {}, {1}, 0.0, {1, 3}, {2}},
      {"no rise", {}, {}, 0.0, {1, 3}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelInverse inversion;
    inversion.readings = c.readings;
    qelActiveSet active;
    active.notIdentified = {1, 3};
    active.rising = {2};
    qelSaddleCheck::Finding upward;
    upward.rise = c.upwardRise;
    qelDirectionVerdicts::Found found;
    found.inversion = &inversion;
    found.active = &active;
    found.takenOut = &c.takenOut;
    found.upward = &upward;
    const qelDirectionVerdicts verdicts =
        qelDirectionVerdicts::decide(found, 4, 1e-4);
    EXPECT_EQ(c.unseen, verdicts.variablesOf({Kind::Unseen}));
    EXPECT_EQ(c.unattained, verdicts.variablesOf({Kind::Unattained}));
  }
}

// A class whose probability gives a rise over a reach its share moves
// along that rise, which names it: the merged classes' words name the
// rest of their group, and every figure of the group is still withheld.
TEST(VarianceStepMessages, AMergedClassThatGivesARiseIsNamedByTheRiseAlone) {
  qelLatentClassRules::Merged groups;
  groups.probabilities = {{1, 3}};
  groups.massPoints = {{4, 6}};
  groups.apart = 1e-8;
  groups.change = 1e-11;
  qelFlatReading acrossReach;
  acrossReach.verdict = qelFlatReading::Verdict::Risen;
  acrossReach.acrossReach = true;
  acrossReach.inReach = {2, 5};
  acrossReach.acrossReachGiver = 3;
  acrossReach.rise = 0.05;
  qelInverse inversion;
  inversion.readings = {acrossReach};
  qelActiveSet active;
  active.merged = {1, 3, 4, 6};
  qelDirectionVerdicts::Found found;
  found.inversion = &inversion;
  found.active = &active;
  found.merged = &groups;
  const unsigned long n = 7;
  const qelDirectionVerdicts verdicts =
      qelDirectionVerdicts::decide(found, n, 1e-4);
  EXPECT_EQ(active.merged, verdicts.notIdentified());
  qelSingularVectors directions;
  qelReal smallest = 0.25;
  testing::internal::CaptureStdout();
  qelVarianceStepMessages::reportMergedClasses(verdicts, n, &directions,
                                               &smallest);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(says(said, "Not identified: Unknown1, Unknown4 and Unknown6. "
                         "The latent classes of probabilities Unknown1 and "
                         "Unknown3 are one"))
      << said;
}

// Each group of merged classes is a verdict of its own: its probabilities
// and mass points are withheld, the message names them, and each
// probability but the group's first divides with it along a direction of
// singular value 0.
TEST(VarianceStepMessages, MergedClassesAreAVerdictEachThatTheMessageReads) {
  qelLatentClassRules::Merged groups;
  groups.probabilities = {{0, 1, 2}, {6, 7}};
  groups.massPoints = {{3, 4, 5}, {8}};
  groups.apart = 0.25;
  groups.change = 1e-9;
  qelActiveSet active;
  active.merged = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  qelDirectionVerdicts::Found found;
  found.active = &active;
  found.merged = &groups;
  const unsigned long n = 10;
  const qelDirectionVerdicts verdicts =
      qelDirectionVerdicts::decide(found, n, 1e-4);
  EXPECT_EQ(active.merged, verdicts.notIdentified());
  ASSERT_EQ(2u, verdicts.size());
  EXPECT_EQ((Vars{0, 1, 2, 3, 4, 5}), verdicts[0].variables);
  EXPECT_EQ((Vars{6, 7, 8}), verdicts[1].variables);
  EXPECT_TRUE(verdicts[1].notIdentified());
  qelSingularVectors directions;
  qelReal smallest = 0.25;
  testing::internal::CaptureStdout();
  qelVarianceStepMessages::reportMergedClasses(verdicts, n, &directions,
                                               &smallest);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(says(said, "Not identified: Unknown0, Unknown1, Unknown2, "
                         "Unknown3, Unknown4 and Unknown5. The latent "
                         "classes of probabilities Unknown0, Unknown1 and "
                         "Unknown2 are one at the solution: their mass "
                         "points differ by at most 0.25"))
      << said;
  EXPECT_TRUE(says(said, "Not identified: Unknown6, Unknown7 and Unknown8. "
                         "The latent classes of probabilities Unknown6 and "
                         "Unknown7 are one"))
      << said;
  EXPECT_EQ(0.0, smallest);
  ASSERT_EQ(3u, directions.size());
  for (const auto& d : directions) {
    EXPECT_EQ(0.0, d.first);
    qelReal length = 0.0;
    for (qelReal c : d.second) length += c * c;
    EXPECT_NEAR(1.0, length, 1e-15);
    // The first of its group against another of it.
    EXPECT_TRUE(d.second[0] > 0.0 || d.second[6] > 0.0);
  }
  // Nothing merged: nothing said, nothing changed.
  const qelDirectionVerdicts none =
      qelDirectionVerdicts::decide(qelDirectionVerdicts::Found(), n, 1e-4);
  qelSingularVectors untouched;
  smallest = 0.25;
  testing::internal::CaptureStdout();
  qelVarianceStepMessages::reportMergedClasses(none, n, &untouched, &smallest);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0.25, smallest);
  EXPECT_TRUE(untouched.empty());
}

// Merged classes whose mass points are held: the verdict is the
// division of their probability alone, and the words say so.
TEST(VarianceStepMessages, MergedClassesBesideHeldMassPointsWithholdTheirDivision) {
  qelLatentClassRules::Merged groups;
  groups.probabilities = {{0, 1}};
  groups.massPoints = {{}};
  qelActiveSet active;
  active.merged = {0, 1};
  qelDirectionVerdicts::Found found;
  found.active = &active;
  found.merged = &groups;
  const qelDirectionVerdicts verdicts =
      qelDirectionVerdicts::decide(found, 4, 1e-4);
  EXPECT_EQ((Vars{0, 1}), verdicts.notIdentified());
  qelSingularVectors directions;
  qelReal smallest = 0.25;
  testing::internal::CaptureStdout();
  qelVarianceStepMessages::reportMergedClasses(verdicts, 4, &directions,
                                               &smallest);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(says(said, "Not identified: Unknown0 and Unknown1. The latent "
                         "classes of probabilities Unknown0 and Unknown1 are "
                         "one at the solution"))
      << said;
  EXPECT_TRUE(says(said, "the data do not determine how the probability "
                         "divides between them, whose mass points are "
                         "held"))
      << said;
  EXPECT_FALSE(says(said, "what each class's mass point would be apart"))
      << said;
}

// The rise that the point's verdict says: the largest of the readings',
// unless one rose without a curvature the values tell (or over a
// variable's reach), whose largest is said whatever the others' rise; it
// names the components of its direction of at least the threshold. Where
// the held bounds' search fell short of the optimiser's end, the point is
// no maximum, and the search's rise (at the end itself) is the one said
// where it is the largest and no rise without curvature is said.
TEST(VarianceStepMessages, ThePointsRiseIsDecidedFromTheReadings) {
  using Verdict = qelFlatReading::Verdict;
  const auto reading = [](Verdict verdict, qelReal rise,
                          std::vector<qelReal> direction) {
    qelFlatReading f;
    f.verdict = verdict;
    f.rise = rise;
    f.riseAt = 2.0 * rise;
    f.direction = direction;
    return f;
  };
  const struct {
    const char* name;
    std::vector<qelFlatReading> readings;
    qelReal heldRise;
    qelVariables heldAlong;
    bool withoutCurvature;
    bool heldFellShort;
    qelReal rise, riseAt;
    Vars along;
  } cases[] = {
      {"none", {}, 0.0, {}, false, false, 0.0, 0.0, {}},
      {"the largest of the determined",
       {reading(Verdict::Determined, 0.5, {0.6, 0.8, 0.0}),
        reading(Verdict::Determined, 2.0, {0.0, 1.0, 1e-5})},
       0.0, {}, false, false, 2.0, 4.0, {1}},
      {"the risen one before a larger",
       {reading(Verdict::Determined, 5.0, {1.0, 0.0, 0.0}),
        reading(Verdict::Risen, 0.5, {0.0, 0.6, -0.8})},
       0.0, {}, true, false, 0.5, 1.0, {1, 2}},
      {"none higher", {reading(Verdict::Flat, 0.0, {1.0, 0.0, 0.0})}, 0.0, {},
       false, false, 0.0, 0.0, {}},
      {"the held point's above the readings'",
       {reading(Verdict::Determined, 0.5, {0.6, 0.8, 0.0})}, 1.5,
       {1e-5, 0.0, -1.0}, false, true, 1.5, 0.0, {2}},
      {"the held point's below the readings'",
       {reading(Verdict::Determined, 2.0, {0.0, 1.0, 1e-5})}, 1.0,
       {1.0, 0.0, 0.0}, false, true, 2.0, 4.0, {1}},
      {"the held point's beside a rise without curvature",
       {reading(Verdict::Risen, 0.5, {0.0, 0.6, -0.8})}, 3.0,
       {1.0, 0.0, 0.0}, true, true, 0.5, 1.0, {1, 2}},
      {"the held point's alone", {}, 1e-9, {0.6, -0.8, 0.0}, false, true,
       1e-9, 0.0, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelInverse inversion;
    inversion.readings = c.readings;
    qelActiveSet active;
    qelDirectionVerdicts::Found found;
    found.inversion = &inversion;
    found.active = &active;
    found.heldRise = c.heldRise;
    found.heldRiseAlong = &c.heldAlong;
    const qelDirectionVerdicts verdicts =
        qelDirectionVerdicts::decide(found, 3, 1e-4);
    EXPECT_EQ(c.withoutCurvature, verdicts.risenWithoutCurvature());
    EXPECT_EQ(c.heldFellShort, verdicts.heldPointFellShort());
    EXPECT_EQ(c.rise, verdicts.pointRise().rise);
    EXPECT_EQ(c.riseAt, verdicts.pointRise().riseAt);
    EXPECT_EQ(c.along, verdicts.pointRise().along);
  }
}

// Identification is judged at a maximum: elsewhere the directions of a
// singular Hessian say where the optimiser stopped, and are dropped.
TEST(VarianceStepMessages, ASingularHessianKeepsItsDirectionsOnlyAtAMaximum) {
  for (const bool atMaximum : {true, false}) {
    SCOPED_TRACE(atMaximum ? "at a maximum" : "elsewhere");
    qelSingularVectors directions;
    directions.insert(unitAt(1, 3));
    testing::internal::CaptureStdout();
    qelVarianceStepMessages::reportSingular(1e-9, atMaximum, qelInverse(),
                                            &directions);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(atMaximum ? 1u : 0u, directions.size());
    EXPECT_EQ(atMaximum, says(said, "The model is not identified"));
    EXPECT_EQ(!atMaximum, says(said, "which is not a maximum"));
  }
}

// The reports keep what the step says of a nearly flat combination, as the
// screen shows it: why the figures of one that the data determine are
// printed, and why those of one that they leave undetermined are not;
// nothing where nothing is flat.
TEST(VarianceStepMessages, TheNearlyFlatTextKeptIsTheOneShown) {
  qelSingularVectors listed;
  qelVariables along = {std::sqrt(0.5), -std::sqrt(0.5), 0.0};
  listed.insert({1e-7, along});
  const struct {
    const char* name;
    qelSingularVectors directions;
    Vars undetermined;
    bool kept;
    bool saysAnything;
  } cases[] = {
      {"nothing flat", {}, {}, false, false},
      {"a determined combination listed", listed, {}, true, true},
      {"an undetermined one", listed, {0, 1}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelInverse inversion;
    inversion.undetermined = c.undetermined;
    inversion.largest = 1.0;
    testing::internal::CaptureStdout();
    const qelString kept = qelVarianceStepMessages::reportNearlyFlat(
        1e-7, c.directions, inversion, {}, 0.0, nullptr, 1e-3);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.kept, !kept.empty());
    if (c.kept) {
      EXPECT_TRUE(says(said, kept)) << kept << "\nin\n" << said;
    }
    EXPECT_EQ(c.saysAnything, !said.empty()) << said;
  }
}

TEST(VarianceStepMessages, NotAMaximumNamesTheCombinationWhereItIsAnother) {
  qelUpwardCurvature::Direction matrixOnly;
  matrixOnly.curvature = -0.5;
  matrixOnly.rounding = 1e-6;
  qelUpwardCurvature::Direction read;
  read.read = true;
  read.alongUnits = -2.0;
  read.readError = 0.25;
  const struct {
    const char* name;
    Vars along, combination;
    bool withoutNegativeVariance;
    const qelUpwardCurvature::Direction* direction;
    qelReal rise;
    bool othersGiven;
    std::vector<std::string> said, notSaid;
    Vars riseHeld = {};
    Vars riseAlong = {};
    qelPointRead point = {};
  } cases[] = {
      {"none", {}, {}, false, &matrixOnly, 0.0, true, {}, {"Not a maximum"}},
      {"a negative variance", {1}, {1}, false, &matrixOnly, 0.0, true,
       {"Not a maximum along Unknown1: the log-likelihood curves upward "
        "along it at the solution (the variance of its estimate would be "
        "negative). Its standard error is not available; those of the other "
        "parameters are the ones of the model with it held at its value"},
       {"higher"}},
      {"a saddle of the matrix along another combination", {1}, {0, 1}, true,
       &matrixOnly, 0.25, false,
       {"Not a maximum along Unknown1: the log-likelihood curves upward "
        "along the combination of Unknown0 and Unknown1 at the solution (the "
        "equilibrated Hessian's curvature along that combination is -0.5, "
        "beyond its rounding, 1e-06, though no variance is negative), and "
        "the log-likelihood is 0.25 higher at a point read along that "
        "combination"},
       {"standard error"}},
      {"read along itself", {0, 2}, {0, 2}, true, &read, 0.0, true,
       {"along them at the solution (its curvature, read from the "
        "log-likelihood's values along it, is -2 with an error of 0.25)",
        "Their standard errors are not available"},
       {"higher"}},
      {"a rise read with a variable kept on its bound", {1}, {0, 1, 2}, true,
       &matrixOnly, 0.25, false,
       {"beyond its rounding, 1e-06, though no variance is negative), and, "
        "with Unknown1 kept on its bound, the log-likelihood is 0.25 higher "
        "at a point read along the combination of Unknown0 and Unknown2, "
        "which then curves most upward"},
       {"read along that combination"},
       {1},
       {0, 2}},
      {"a rise read with a variable kept on its bound, along one other", {1},
       {0, 1, 2}, true, &matrixOnly, 0.25, false,
       {"and, with Unknown1 kept on its bound, the log-likelihood is 0.25 "
        "higher at a point read along Unknown2, which then curves most "
        "upward: Unknown2 at 0.75, the other parameters held at their "
        "values"},
       {"combination of Unknown2"},
       {1},
       {2},
       pointAt({{2, 0.75}}, false)},
      // The point read, which a user can evaluate: what it moves, and
      // that the class probabilities among them keep their sum.
      {"a rise at a point named", {1}, {0, 1}, true, &matrixOnly, 0.25,
       false,
       {"the log-likelihood is 0.25 higher at a point read along that "
        "combination: Unknown0 at -1.5 and Unknown1 at 0.125, the other "
        "parameters held at their values"},
       {"sum kept"},
       {},
       {},
       pointAt({{0, -1.5}, {1, 0.125}}, false)},
      {"a rise at a point named, with class probabilities", {1}, {0, 1},
       true, &matrixOnly, 0.25, false,
       {"read along that combination: Unknown0 at -1.5, Unknown2 at 0.25 "
        "and Unknown3 at 0.75 (the class probabilities' sum kept), the "
        "other parameters held at their values"},
       {},
       {},
       {},
       pointAt({{0, -1.5}, {2, 0.25}, {3, 0.75}}, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    qelVarianceStepMessages::reportNotMaximumAlong(
        c.along, c.combination, c.withoutNegativeVariance, *c.direction,
        c.rise, c.othersGiven, c.riseHeld, c.riseAlong, false, c.point);
    const std::string said = testing::internal::GetCapturedStdout();
    for (const std::string& text : c.said) {
      EXPECT_TRUE(says(said, text)) << text << "\nin\n" << said;
    }
    for (const std::string& text : c.notSaid) {
      EXPECT_FALSE(says(said, text)) << text << "\nin\n" << said;
    }
  }
}

}  // namespace

// The robust figures that the count of the items withholds: r items'
// scores, which sum to zero at a maximum, give the BHHH matrix a rank of at
// most r - 1 over K free directions, so that K - r + 1 combinations have
// no robust variance, and as many more items, or parameters fixed, would
// give each some. Nothing is said with more items than directions, with
// their count unknown (0), or with no figure to withhold.
TEST(VarianceStepMessages, TheRobustFiguresThatTheItemsCountWithholdsAreNamed) {
  const struct {
    const char* name;
    Vars withheld;
    unsigned long items, directions, invariances;
    bool short_;
    std::vector<std::string> said;  // empty: nothing said
  } cases[] = {
      {"fewer", {0, 2}, 8, 12, 0, true,
       {"The robust standard errors of Unknown0 and Unknown2 are not "
        "available: the 8 observations' scores, which sum to zero at a "
        "maximum, give the BHHH matrix a rank of at most 7 over the 12 "
        "estimated parameters, so that the robust (sandwich) matrix gives at "
        "least 5 combinations of them no variance. Robust figures need more "
        "observations than estimated parameters (5 more observations, or 5 "
        "parameters fixed); the classical figures stand"}},
      {"as many", {3}, 5, 5, 0, true,
       {"The robust standard error of Unknown3 is not available: the 5 "
        "observations' scores",
        "a rank of at most 4 over the 5 estimated parameters",
        "at least 1 combination of them no variance",
        "(1 more observation, or 1 parameter fixed)"}},
      {"one", {0}, 1, 3, 0, true,
       {"the 1 observation's scores", "a rank of at most 0 over the 3",
        "(3 more observations, or 3 parameters fixed)"}},
      {"beside an invariance", {1}, 4, 4, 1, true,
       {"a rank of at most 3 over the 4 directions that the estimated "
        "parameters keep once a member of the invariance is fixed"}},
      {"more items", {0}, 13, 12, 0, false, {}},
      {"not known", {0}, 0, 12, 0, false, {}},
      {"none to withhold", {}, 3, 12, 0, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.short_, qelRobustMatrix::isRankShort(c.items, c.directions));
    qelVarianceStepMessages::RobustRank rank;
    rank.items = c.items;
    rank.directions = c.directions;
    rank.invariances = c.invariances;
    const std::string said =
        qelVarianceStepMessages::reportRobustRankShort(c.withheld, rank);
    EXPECT_EQ(c.said.empty(), said.empty()) << said;
    for (const std::string& s : c.said) EXPECT_TRUE(says(said, s)) << said;
  }
}

// Away from a maximum the words give the rank measured there, not a
// count: nothing is said where it reaches the free directions; where it
// falls short, the rank, the smallest singular value and the combinations
// without variance, and, with no more items than directions, what a
// maximum would need.
TEST(VarianceStepMessages, TheRankMeasuredAwayFromAMaximumIsTheOneSaid) {
  const struct {
    const char* name;
    unsigned long items, directions, rank;
    std::vector<std::string> said;  // empty: nothing said
  } cases[] = {
      {"full", 4, 4, 4, {}},
      {"short", 4, 4, 3,
       {"The robust standard error of Unknown1 is not available: the 4 "
        "observations' scores give the BHHH matrix a rank of 3 at this point, "
        "which is not a maximum (measured: its smallest singular value, each "
        "parameter in units of its own scores, is 2.5e-15 of its largest), "
        "over the 4 estimated parameters, so that the robust (sandwich) "
        "matrix gives 1 combination of them no variance. At a maximum, "
        "robust figures need more observations than estimated parameters (1 "
        "more observation, or 1 parameter fixed); the classical figures "
        "stand"}},
      {"fewer items", 3, 5, 3,
       {"a rank of 3 at this point", "gives 2 combinations of them",
        "(3 more observations, or 3 parameters fixed)"}},
      {"more items", 9, 5, 4,
       {"a rank of 4 at this point",
        "gives 1 combination of them no variance. The classical figures "
         "stand"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelVarianceStepMessages::RobustRank rank;
    rank.items = c.items;
    rank.directions = c.directions;
    rank.measured = true;
    rank.rank = c.rank;
    rank.smallest = 2.5e-15;
    const std::string said =
        qelVarianceStepMessages::reportRobustRankShort({1}, rank);
    EXPECT_EQ(c.said.empty(), said.empty()) << said;
    for (const std::string& s : c.said) EXPECT_TRUE(says(said, s)) << said;
  }
}

// Points that a symmetry of the model makes special, in whole estimations.
// Two nests started alike, or four latent classes started merged: on the
// set that the symmetry keeps (the nests alike, the classes equal), each
// observation's score along the direction that tells them apart is 0, as
// along an invariance, but off that set it is not. Such a null is no
// invariance: the point is a saddle there, "not a maximum", under every
// optimiser that stays there; the alternatives' own normalisations (the
// alphas of one alternative beside its constant) stay not identified
// beside it, with their own members only.

#include <algorithm>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"

using drivertest::DriverTest;

namespace {

const char* const runPar =
    "[GEV]\ngevSignificantDigitsParameters = 9\ngevScreenPrintLevel = 3\n";

// examples/crossnested.mod with Train and Car in both nests, their four
// alphas free in [0, 1] from 0.5, both nests started at `nest`.
std::string nestsStartedAlike(const std::string& nest,
                              const std::string& alpha) {
  return "[ModelDescription]\n\"Two nests started alike\"\n[Choice]\nCHOICE\n"
         "[Beta]\nASC_TRAIN 0 -10 10 0\nASC_SM 0 -10 10 1\n"
         "ASC_CAR 0 -10 10 0\nB_TIME 0 -10 10 0\nB_COST 0 -10 10 0\n"
         "[Utilities]\n"
         "1 Train TRAIN_AV ASC_TRAIN * one + B_TIME * TRAIN_TT + B_COST * "
         "TRAIN_CO\n"
         "2 SM SM_AV ASC_SM * one + B_TIME * SM_TT + B_COST * SM_CO\n"
         "3 Car CAR_AV ASC_CAR * one + B_TIME * CAR_TT + B_COST * CAR_CO\n"
         "[Expressions]\none = 1\n[Mu]\n1 0.001 1 1\n[CNLNests]\n"
         "PUBLIC " + nest + " 1 10 0\nFAST " + nest + " 1 10 0\n[CNLAlpha]\n"
         "Train PUBLIC " + alpha + " 0 1 0\nTrain FAST " + alpha + " 0 1 0\n"
         "SM PUBLIC 0.5 0 1 1\nSM FAST 0.5 0 1 1\n"
         "Car FAST " + alpha + " 0 1 0\nCar PUBLIC " + alpha + " 0 1 0\n"
         "[Model]\n$CNL\n";
}

// The multinomial logit of examples/latentclass.mod's utilities at its
// maximum (CFSQP) on the rows read: every row of examples/latentclass.dat,
// or, in the sanitizer build, its first 1000.
struct LogitMaximum {
  const char* ascTrain;
  const char* ascCar;
  const char* time;
  const char* cost;
  double logLikelihood;
};
const LogitMaximum everyRow = {"-0.7244423379092554", "0.08626896687872913",
                               "-0.012034533442258973",
                               "-0.009085432688451299", -2371.2051891};
const LogitMaximum firstThousandRows = {
    "-0.76402786941187351", "0.057194000240975651", "-0.010999903617481339",
    "-0.0099623742983348390", -803.1357120};
const LogitMaximum& logitMaximum =
    kestrumtest::sanitizedBuild ? firstThousandRows : everyRow;

// examples/latentclass.mod with `count` (2 to 4) classes of the time
// coefficient, all started at the logit's maximum with equal weights.
std::string classesMerged(int count) {
  const LogitMaximum& at = logitMaximum;
  std::string classes;
  std::string weights;
  std::string sum;
  std::string distribution = "B_TIME <";
  for (int c = 1; c <= count; ++c) {
    const std::string k = std::to_string(c);
    classes += "B_TIME_" + k + " " + at.time + " -1.0 1.0 0\n";
    const char* weight =
        count == 2 ? " 0.5" : (count == 3 ? " 0.3333333" : " 0.25");
    weights += "W" + k + weight + " 0 1 0\n";
    sum += (c > 1 ? " + W" : "W") + k;
    distribution += " B_TIME_" + k + " ( W" + k + " )";
  }
  return "[ModelDescription]\n\"Classes started merged\"\n[Choice]\n"
         "CHOICE\n[Beta]\nASC_TRAIN " + std::string(at.ascTrain) +
         " -10 10 0\nASC_SM 0 -10 10 1\nASC_CAR " + at.ascCar +
         " -10 10 0\n" + classes + weights + "B_COST " + at.cost +
         " -10 10 0\n[Utilities]\n"
         "1 Train TRAIN_AV ASC_TRAIN * one + B_TIME * TRAIN_TT + B_COST * "
         "TRAIN_CO\n"
         "2 SM SM_AV ASC_SM * one + B_TIME * SM_TT + B_COST * SM_CO\n"
         "3 Car CAR_AV ASC_CAR * one + B_TIME * CAR_TT + B_COST * CAR_CO\n"
         "[Expressions]\none = 1\n[DiscreteDistributions]\n" + distribution +
         " >\n[LinearConstraints]\n" + sum + " = 1.0\n[Model]\n$MNL\n";
}

class SymmetricPoints : public DriverTest {
 protected:
  void run(qelKestrum& k, const std::string& model, const std::string& data,
           const char* algorithm, const std::string& extra = "") {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    drivertest::estimate(k, "symmetric", model, data,
                         drivertest::withAlgorithm(runPar + extra, algorithm),
                         err);
  }
};

}  // namespace

// Where an optimiser stays at a point where the nests are alike, the
// model is a logit there (both nests one nest, whose coefficient scales
// the utilities): its log-likelihood is the logit's maximum, -2117.9101555
// on examples/crossnested.dat and -721.1126191 on its first 1000 rows
// (examples/crossnested.mod's utilities as a multinomial logit, fitted by
// CFSQP), and the scale of the nests alike is null on that set alone. The
// point is no maximum (telling the nests apart raises the log-likelihood),
// and what the scores call not identified is each alternative's two
// alphas beside its constant, for Car as for Train (scaling both alphas of
// one alternative shifts its constant), fixed as "PUBLIC_Car and
// PUBLIC_Train", whatever the optimiser's point on that set (KES at the
// start, CFSQP at nests of 1.24, DONLP2 where both nests reach their bound
// 1 and Car's alphas a hair below theirs); no variable of those
// normalisations is among those along which the point is said to be no
// maximum. The values say it too, a rise read: where the optimiser's point
// lies on the nests' bound 1 and Car's alphas on theirs (DONLP2), the
// combination most upward takes a nest out of the box either way, and the
// rise is read along the most upward combination that keeps it on its
// bound (on every row: 0.1546 higher with PUBLIC kept at 1, as the
// cross-nested logit evaluated independently at that point gives).
TEST_F(SymmetricPoints, NestsStartedAlikeAreASaddleBesideTheirNormalisations) {
  const std::string all = drivertest::example("crossnested.dat");
  std::string firstRows;
  {
    size_t at = 0;
    for (int line = 0; line <= 1000 && at != std::string::npos; ++line) {
      at = all.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    firstRows = all.substr(0, at);
  }
  const struct {
    const char* algorithm;
    const char* nest;
    const char* alpha;
    bool firstThousand;
    const char* extra;
    double logit;
  } cases[] = {
      {"KES", "1.5", "0.5", false, "", -2117.9101555},
      {"DONLP2", "1.5", "0.5", false, "", -2117.9101555},
      {"KES", "2.5", "0.3", false, "", -2117.9101555},
      {"KES", "1.5", "0.5", true, "", -721.1126191},
      {"CFSQP", "1.5", "0.5", true, "", -721.1126191},
      {"DONLP2", "1.5", "0.5", true, "", -721.1126191},
      {"KES", "1.5", "0.5", true, "gevVarCovarFromBHHH = 1\n", -721.1126191},
      {"DONLP2", "1.5", "0.5", true, "gevVarCovarFromBHHH = 1\n",
       -721.1126191}};
  std::vector<unsigned long> own;
  for (const auto& c : cases) {
    // The sanitizer build reads the cases on the first 1000 rows, which
    // take each optimiser and both matrices to the set of nests alike.
    if (kestrumtest::sanitizedBuild && !c.firstThousand) continue;
    SCOPED_TRACE(c.algorithm);
    SCOPED_TRACE(c.nest);
    SCOPED_TRACE(c.firstThousand ? "1000 rows" : "every row");
    SCOPED_TRACE(c.extra);
    qelKestrum k;
    run(k, nestsStartedAlike(c.nest, c.alpha),
        c.firstThousand ? firstRows : all, c.algorithm, c.extra);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_NEAR(c.logit, r.loglikelihood, 1e-6);
    EXPECT_TRUE(r.isNotMaximum);
    EXPECT_LE(1, screen.count("ot a maximum along"));
    EXPECT_LE(1, screen.count(" higher at a point read along"));
    own.clear();
    for (const char* name : {"ASC_CAR", "ASC_TRAIN", "FAST_Car", "FAST_Train",
                             "PUBLIC_Car", "PUBLIC_Train"}) {
      own.push_back(drivertest::indexOf(name));
    }
    std::sort(own.begin(), own.end());
    EXPECT_EQ(own, r.notIdentified);
    EXPECT_LE(1, screen.count("For example, fix PUBLIC_Car and PUBLIC_Train."));
    for (unsigned long i : r.notMaximumAlong) {
      EXPECT_FALSE(std::binary_search(own.begin(), own.end(), i))
          << qelModelSpec::the()->getEstimatedParameterName(i);
    }
    // Where the matrix is withheld whole, its one message says so.
    if (r.isVarCovarAvailable) {
      drivertest::expectAWordForEveryWithheldFigure(k, screen);
    }
  }
}

// Classes merged at the logit's maximum: the mixture is the logit there
// (-2371.2051891, examples/latentclass.mod's utilities as a multinomial
// logit, fitted by CFSQP; -803.1357120 on the first 1000 rows, which the
// sanitizer build reads), and the log-likelihood rises as the classes'
// time coefficients move apart (SOLVOPT reaches -2354.15 from the same
// start), under either matrix: the BHHH matrix never curves upward, and
// the values tell it. The point is no maximum, and no word says that the
// classes are one or that the scores show an invariance. With four
// classes the splits' nulls fall off as powers of the distance from the
// merged set, and one of them, within rounding a little off it, is none of
// an invariance farther off.
TEST_F(SymmetricPoints, ClassesStartedMergedAreNoMaximumUnderEitherMatrix) {
  const std::string all = drivertest::example("latentclass.dat");
  const std::string data =
      kestrumtest::sanitizedBuild ? kestrumtest::firstRows(all, 1000) : all;
  for (int count : {2, 3, 4}) {
    for (const char* algorithm : {"CFSQP", "DONLP2"}) {
      for (const char* bhhh : {"0", "1"}) {
        if (count == 4 && std::string(bhhh) == "1") continue;
        SCOPED_TRACE(count);
        SCOPED_TRACE(algorithm);
        SCOPED_TRACE(bhhh);
        qelKestrum k;
        run(k, classesMerged(count), data, algorithm,
            std::string("gevRandomDistrib = \"HALTON\"\n"
                        "gevVarCovarFromBHHH = ") + bhhh + "\n");
        ASSERT_EQ(nullptr, err) << err->describe();
        EXPECT_NEAR(logitMaximum.logLikelihood,
                    k.estimationResult.loglikelihood, 1e-6);
        EXPECT_TRUE(k.estimationResult.isNotMaximum);
        EXPECT_EQ(0, screen.count("no observation's scores move"));
        EXPECT_EQ(0, screen.count("are one at the solution"));
        EXPECT_LE(1, screen.count("ot a maximum along"));
      }
    }
  }
}

// Nests alike on their bound 1, each holding every alternative: a nest's
// coefficient then moves each probability as half the scale of the
// utilities does, to the first order (d ln P_i / d FAST = (V_i + ln a_i -
// sum_j P_j (V_j + ln a_j)) / 2), so that every observation's score along
// FAST with the coefficients scaled is 0 whatever its choice, while the
// log-likelihood curves along it at the second order alone. DONLP2 ends
// there on the first 350 rows of examples/mnl.dat (-279.2483699520, not a
// maximum along PUBLIC and the alphas). Under either matrix FAST is held
// and withheld, and the others' figures are those of the model with it
// held, as an independent evaluation gives them (the cross-nested logit in
// numpy, central differences of its scores at the reported point): B_COST
// 0.00200495 under the Hessian (t -4.70, as at the points of that valley
// where KES and CFSQP end) and 0.00204060 under the BHHH matrix, where the
// Hessian of the model with FAST free gave 0.00369286 and the BHHH matrix
// none.
TEST_F(SymmetricPoints, ANestOfEveryAlternativeOnItsBoundIsHeldUnderEitherMatrix) {
  const std::string data =
      kestrumtest::firstRows(drivertest::example("mnl.dat"), 350);
  const struct {
    const char* bhhh;
    std::vector<drivertest::Figure> figures;
  } cases[] = {{"0",
                {{"ASC_CAR", 0.18017025},
                 {"ASC_TRAIN", 0.17881457},
                 {"B_COST", 0.0020049548},
                 {"B_TIME", 0.0017732177}}},
               {"1",
                {{"ASC_CAR", 0.18413452},
                 {"ASC_TRAIN", 0.18347503},
                 {"B_COST", 0.0020405999},
                 {"B_TIME", 0.0019057167}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bhhh);
    qelKestrum k;
    run(k, nestsStartedAlike("1.5", "0.5"), data, "DONLP2",
        std::string("gevVarCovarFromBHHH = ") + c.bhhh + "\n");
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_NEAR(-279.2483699520, r.loglikelihood, 1e-8);
    EXPECT_EQ(1.0, drivertest::estimateOf("FAST"));
    EXPECT_EQ(1.0, drivertest::estimateOf("PUBLIC"));
    EXPECT_TRUE(r.isNotMaximum);
    for (const drivertest::Figure& f : c.figures) {
      EXPECT_NEAR(f.standardError, drivertest::standardErrorOf(k, f.name),
                  1e-5 * f.standardError)
          << f.name;
    }
    EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("FAST")));
    EXPECT_EQ(1, screen.count("Withheld: FAST. No observation's scores move "
                              "along the combination of ASC_CAR, ASC_TRAIN, "
                              "B_COST, B_TIME and FAST at this point"));
    EXPECT_EQ(0, screen.count("gives them no variance"));
    drivertest::expectAWordForEveryWithheldFigure(k, screen);
  }
}

// Bounds held beside a nearly collinear partner, against the model with
// those bounds as equalities, fitted by itself.
//
// two-bounds (tests/data/verdicts): a logit whose X2 is X1 plus 1e-6 of
// its spread times a normal draw; B2's lower bound lies 0.5 of its free
// standard error inside its free maximum, BC's 0.6 of its own. Both are
// held at the maximum in the box: B2 ends on its bound with the
// log-likelihood rising beyond it along the pair, however small that
// slope is per standard error with B1 held. Its variants: the pair 1e-5
// apart (X2 = X1 + 10 (X2 - X1)) with B2's bound 0.05 of its free
// standard error inside, the data mirrored (every attribute negated, the
// bounds upper ones) and the cost in other units.
//
// bound-003se (tests/data/verdicts): B1's upper bound 0.03 of its free
// standard error inside its free maximum, beside two more pairs 1e-6
// apart, whose flat directions the held model's Newton steps read along
// themselves; its variants put X1 in other units, mirrored.
//
// Each case runs under the optimiser that ended short of the held maximum
// or misjudged its bounds there. The independent figures are those of the
// model with the held coefficients fixed at their bounds in single
// precision, fitted by SOLVOPT, which reaches that model's maximum along
// the flat directions: the run gives its log-likelihood and standard
// errors, the held coefficients on their bounds with no figure, and says
// "the maximum of the model with ... held" only where it reports that
// maximum and never beside "not a maximum".

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "testSupport.h"

namespace {

std::string verdictsFile(const std::string& name) {
  return kestrumtest::readFile(kestrumtest::dataFile("verdicts/" + name));
}

// A held coefficient: its name, its bound as the model file gives it, and
// the side of the box that bound is on.
struct Held {
  const char* name;
  double bound;
  bool upper;
};

// How a case's data are made from the file's: X2 moved from X1 by
// `spacing` times its difference, every attribute times `sign`, the
// columns named with `scaledPrefix` times `unit`.
struct Data {
  const char* file;
  double spacing;
  double sign;
  const char* scaledPrefix;
  double unit;
};

struct HeldCase {
  const char* name;
  const char* optimiser;
  const char* model;
  Data data;
  std::vector<Held> held;
  // The coefficients whose standard errors the run gives as the model with
  // the held ones fixed does.
  std::vector<const char*> free;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

double singlePrecision(double x) { return static_cast<float>(x); }

// The data text of the case: each row's columns transformed.
std::string dataOf(const Data& d) {
  std::istringstream in(verdictsFile(d.file));
  std::string header;
  std::getline(in, header);
  std::vector<std::string> names;
  std::istringstream h(header);
  for (std::string n; h >> n;) names.push_back(n);
  std::ostringstream out;
  out << header << "\n";
  for (std::string line; std::getline(in, line);) {
    std::istringstream values(line);
    std::vector<double> row;
    for (double v; values >> v;) row.push_back(v);
    if (row.size() != names.size()) continue;
    std::vector<double> moved = row;
    for (unsigned long k = 0; k < names.size(); ++k) {
      const std::string& n = names[k];
      if (n == "ID" || n == "CHOICE") continue;
      double v = row[k];
      if (d.spacing != 1.0 && n.compare(0, 3, "X2_") == 0) {
        // X1_j stands two columns before X2_j in two-bounds.
        v = row[k - 1] + d.spacing * (row[k] - row[k - 1]);
      }
      if (n.compare(0, std::string(d.scaledPrefix).size(), d.scaledPrefix) ==
          0) {
        v *= d.unit;
      }
      moved[k] = d.sign * v;
    }
    for (unsigned long k = 0; k < moved.size(); ++k) {
      out << (k == 0 ? "" : "\t") << drivertest::exactNumber(moved[k]);
    }
    out << "\n";
  }
  return out.str();
}

// The model with the held coefficients bounded on their side, or fixed at
// their bounds in single precision.
std::string modelOf(const HeldCase& c, bool fixed) {
  std::string model = verdictsFile(c.model);
  for (const Held& h : c.held) {
    const std::string b = drivertest::exactNumber(h.bound);
    const std::string line =
        fixed ? std::string(h.name) + " " +
                    drivertest::exactNumber(singlePrecision(h.bound)) +
                    " -1e12 1e12 1"
              : std::string(h.name) + " 0 " + (h.upper ? "-1e12 " + b : b) +
                    (h.upper ? " 0" : " 1e12 0");
    model = drivertest::withBeta(model, h.name, line);
  }
  return model;
}

const char* const par =
    "[GEV]\ngevSignificantDigitsParameters = 15\ngevDecimalDigitsStats = 12\n"
    "gevScreenPrintLevel = 1\n";

const Data twoBounds = {"two-bounds.dat", 1.0, 1.0, "C_", 1.0};
const Data twoBoundsApart = {"two-bounds.dat", 10.0, 1.0, "C_", 1.0};
const Data twoBoundsMirrored = {"two-bounds.dat", 1.0, -1.0, "C_", 1e4};
const Data threePairs = {"bound-003se.dat", 1.0, 1.0, "X1_", 1.0};
const Data threePairsSmall = {"bound-003se.dat", 1.0, 1.0, "X1_", 1e-4};
const Data threePairsMirrored = {"bound-003se.dat", 1.0, -1.0, "X1_", 1e4};

const std::vector<const char*> pairFree = {"ASC2", "ASC3", "B1"};
const std::vector<const char*> threePairsFree = {"ASC2", "ASC3", "G1", "B2",
                                                 "G2",   "B3",   "G3"};

// The bounds of the 1e-5 pair: 0.05 and 0.6 of the free standard errors
// (3104.05 and 0.0325199) inside the free maxima (-5045.83 and -0.477547).
const HeldCase heldCases[] = {
    {"TwoBoundsCfsqp", "CFSQP", "two-bounds.mod", twoBounds,
     {{"B2", -34938.30882791144, false}, {"BC", -0.4580572125558506, false}},
     pairFree},
    {"TwoBoundsSolvopt", "SOLVOPT", "two-bounds.mod", twoBounds,
     {{"B2", -34938.30882791144, false}, {"BC", -0.4580572125558506, false}},
     pairFree},
    {"PairApartDonlp2", "DONLP2", "two-bounds.mod", twoBoundsApart,
     {{"B2", -4890.62890625, false}, {"BC", -0.4580352008342743, false}},
     pairFree},
    {"MirroredCostInOtherUnitsSolvopt", "SOLVOPT", "two-bounds.mod",
     twoBoundsMirrored,
     {{"B2", 34938.30882791144, true}, {"BC", 0.4580572125558506e-4, true}},
     pairFree},
    {"ThreePairsCfsqp", "CFSQP", "bound-003se.mod", threePairs,
     {{"B1", 49640.2, true}}, threePairsFree},
    {"ThreePairsDonlp2", "DONLP2", "bound-003se.mod", threePairs,
     {{"B1", 49640.2, true}}, threePairsFree},
    {"ThreePairsSmallUnitsCfsqp", "CFSQP", "bound-003se.mod", threePairsSmall,
     {{"B1", 496402000.0, true}}, threePairsFree},
    {"ThreePairsMirroredDonlp2", "DONLP2", "bound-003se.mod",
     threePairsMirrored,
     {{"B1", -4.96402, false}}, threePairsFree},
};

class HeldBounds : public drivertest::DriverTest,
                   public ::testing::WithParamInterface<HeldCase> {
 protected:
  void run(qelKestrum& k, const std::string& model, const std::string& data,
           const std::string& optimiser) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    drivertest::estimate(k, "heldbounds", model, data,
                         drivertest::withAlgorithm(par, optimiser), err);
  }
};

}  // namespace

TEST_P(HeldBounds, GiveTheModelWithThemFixed) {
  const HeldCase& c = GetParam();
  const std::string data = dataOf(c.data);
  qelKestrum fixed;
  run(fixed, modelOf(c, true), data, "SOLVOPT");
  ASSERT_EQ(nullptr, err) << err->describe();
  ASSERT_FALSE(fixed.estimationResult.isNotMaximum);
  const double maximum = fixed.estimationResult.loglikelihood;
  std::vector<double> errors;
  for (const char* name : c.free) {
    errors.push_back(drivertest::standardErrorOf(fixed, name));
  }

  qelKestrum k;
  run(k, modelOf(c, false), data, c.optimiser);
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
  ASSERT_TRUE(r.isVarCovarAvailable);
  EXPECT_NEAR(maximum, r.loglikelihood, 5e-8);
  for (const Held& h : c.held) {
    EXPECT_EQ(singlePrecision(h.bound), drivertest::estimateOf(h.name))
        << h.name;
    EXPECT_EQ(0.0, drivertest::standardErrorOf(k, h.name)) << h.name;
  }
  for (unsigned long i = 0; i < c.free.size(); ++i) {
    EXPECT_NEAR(errors[i], drivertest::standardErrorOf(k, c.free[i]),
                1e-5 * errors[i])
        << c.free[i];
  }
  const int saidMaximum = screen.count("the reports give the maximum of the "
                                       "model with");
  EXPECT_TRUE(saidMaximum == 0 || !r.isNotMaximum);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldBounds, ::testing::ValuesIn(heldCases),
    [](const ::testing::TestParamInfo<HeldCase>& info) {
      return std::string(info.param.name);
    });

namespace {

class HeldBoundEnd : public drivertest::DriverTest {};

}  // namespace

// SOLVOPT stopped by its iteration limit on two-bounds, where its end is
// no maximum: B1 and B2 halfway along the pair, BC a hair from its bound.
// BC is taken onto its bound, the others following, and the run says
// what that point is, not that it is the maximum of the model with BC
// held (1.2 above it, with B2 held too), and that it is not a maximum.
TEST_F(HeldBoundEnd, ThatIsNoMaximumIsNotCalledTheHeldMaximum) {
  qelKestrum::resetProcessState();
  qelKestrum k;
  drivertest::estimate(
      k, "heldbounds", verdictsFile("two-bounds.mod"),
      verdictsFile("two-bounds.dat"),
      drivertest::withAlgorithm(par, "SOLVOPT") + "[solvopt]\nsolvoptMaxIter = 50\n",
      err);
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_TRUE(r.isNotMaximum);
  EXPECT_LT(r.loglikelihood, -1764.0);
  EXPECT_EQ(0, screen.count("the maximum of the model with"));
  EXPECT_EQ(1, screen.count("The reports show the point where the optimiser "
                            "ended, with coefficients set on their bounds"));
  EXPECT_EQ(1, screen.count("With BC held at its bound -0.458057224751, the "
                            "reports give the optimiser's point taken onto "
                            "it, the others following"));
}

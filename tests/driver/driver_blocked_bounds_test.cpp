// The bounds held where a nearly flat combination meets them, against the
// model with the held coefficients fixed at their bounds, fitted by itself.
//
// pair.dat (tests/data/verdicts): a logit of three alternatives, 4,000
// rows, X2 = X1 + 1e-6 N(0,1) of its spread beside a cost C. The sum
// B1 + B2 is well determined (-0.76826, SE 0.026); their difference is
// not (each one's free standard error is 22,000), and the log-likelihood
// rises along it toward B1 large and B2 small. Cases:
// - blocked-a and blocked-b: B1 and B2 bounded above, their bounds' sum
//   0.005 and 0.008 of its standard error short of the free sum: each
//   bound held alone leaves the other's maximum beyond its own, and both
//   are held.
// - one-held: the sum 0.003 short: B1 held, B2 free inside its bound.
// - both-held: the sum 0.015 short, both held.
// - pull-inward: the pair 1e-7 apart, B1 bounded above a little beyond
//   where B2's lower bound puts it: the maximum holds B2 alone; with both
//   held, B1's pull points into the box.
// - box: every coefficient within [-10, 10], the free maximum far beyond:
//   the log-likelihood rises along the pair to B2's lower bound, which the
//   maximum holds, B1 at 9.23 inside its box.
// Each case runs in the data's units and, where named, with the pair's
// columns or the cost in other units, or mirrored (the pair's columns
// negated, its upper bounds lower ones). Every optimiser gives the
// figures of the fixed model, its held coefficients on their bounds with
// a standard error of 0, says nothing of a point that is not a maximum,
// and never says that the reports give the maximum of the model with
// coefficients held beside such words.

#include <cmath>
#include <cstdio>
#include <map>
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

// How the data are made from pair.dat: X2 moved from X1 by `spacing` times
// their difference, the pair's columns times `pairUnit` and `sign`, the
// cost's times `costUnit`.
struct Units {
  const char* name;
  double spacing;
  double pairUnit;
  double costUnit;
  double sign;
};

const Units plain = {"plain", 1.0, 1.0, 1.0, 1.0};
const Units pairSmall = {"pair1e-5", 1.0, 1e-5, 1.0, 1.0};
const Units costLarge = {"cost1e4", 1.0, 1.0, 1e4, 1.0};
const Units mirrored = {"mirrored", 1.0, 1.0, 1.0, -1.0};
const Units mirroredLarge = {"mirrored1e4", 1.0, 1e4, 1.0, -1.0};
const Units closer = {"closer", 0.1, 1.0, 1.0, 1.0};
// 1e-8 apart, in the data's units, with the pair's columns in units 1e-5
// or with the cost's in units 1e4, and mirrored.
const Units apart8 = {"apart1e-8", 0.01, 1.0, 1.0, 1.0};
const Units apart8Small = {"apart1e-8_pair1e-5", 0.01, 1e-5, 1.0, 1.0};
const Units apart8Cost = {"apart1e-8_cost1e4", 0.01, 1.0, 1e4, 1.0};
const Units apart8Mirrored = {"apart1e-8_mirrored", 0.01, 1.0, 1.0, -1.0};

// A bound of B1 or B2 in the data's own units: its side and value.
struct Bound {
  const char* name;
  bool upper;
  double value;
};

struct Model {
  const char* name;
  // The pair's bounds (the other side at 1000 in the data's units).
  std::vector<Bound> bounds;
  // Every coefficient within [-10, 10] (the box case).
  bool smallBox;
  // The coefficients that the maximum holds.
  std::vector<const char*> held;
};

const Model blockedA = {"blocked-a",
                        {{"B1", true, -0.41838741302490234},
                         {"B2", true, -0.35}},
                        false,
                        {"B1", "B2"}};
const Model blockedB = {"blocked-b",
                        {{"B1", true, -0.4184654951095581},
                         {"B2", true, -0.35}},
                        false,
                        {"B1", "B2"}};
const Model oneHeld = {"one-held",
                       {{"B1", true, -0.41833534836769104},
                        {"B2", true, -0.35}},
                       false,
                       {"B1"}};
const Model bothHeld = {"both-held",
                        {{"B1", true, -0.4186477065086365},
                         {"B2", true, -0.35}},
                        false,
                        {"B1", "B2"}};
const Model pullInward = {"pull-inward",
                          {{"B1", true, -0.367354154586792},
                           {"B2", false, -0.40}},
                          false,
                          {"B2"}};
const Model box = {"box", {}, true, {"B2"}};
// B2's lower bound alone (B1's far), which the maximum holds: along the
// pair, 1e-8 apart, the values rise toward it by less than a part in 1e9
// of the log-likelihood over the whole way from where an optimiser stops.
const Model riseToLower = {"rise-to-lower",
                           {{"B1", true, 1000.0}, {"B2", false, -0.40}},
                           false,
                           {"B2"}};

struct Case {
  const Model* model;
  const Units* units;
  const char* optimiser;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.model->name << "/" << c.units->name << "/" << c.optimiser;
}

// The value of a coefficient of the pair in the case's units, as the
// model file's single precision holds it.
double inUnits(const Units& u, double value) {
  return static_cast<float>(u.sign * value / u.pairUnit);
}

std::string dataOf(const Units& u) {
  std::istringstream in(verdictsFile("pair.dat"));
  std::string header;
  std::getline(in, header);
  std::vector<std::string> names;
  std::istringstream h(header);
  for (std::string n; h >> n;) names.push_back(n);
  std::map<std::string, unsigned long> column;
  for (unsigned long k = 0; k < names.size(); ++k) column[names[k]] = k;
  std::ostringstream out;
  out << header << "\n";
  for (std::string line; std::getline(in, line);) {
    std::istringstream values(line);
    std::vector<double> row;
    for (double v; values >> v;) row.push_back(v);
    if (row.size() != names.size()) continue;
    std::vector<double> moved = row;
    for (int j = 1; j <= 3; ++j) {
      const std::string s = std::to_string(j);
      const double x1 = row[column["X1_" + s]];
      const double x2 = x1 + u.spacing * (row[column["X2_" + s]] - x1);
      moved[column["X1_" + s]] = u.sign * u.pairUnit * x1;
      moved[column["X2_" + s]] = u.sign * u.pairUnit * x2;
      moved[column["C_" + s]] = u.costUnit * row[column["C_" + s]];
    }
    for (unsigned long k = 0; k < moved.size(); ++k) {
      out << (k == 0 ? "" : "\t") << drivertest::exactNumber(moved[k]);
    }
    out << "\n";
  }
  return out.str();
}

// The pair's bound of `name` in the case's units, or none.
const Bound* boundOf(const Model& m, const std::string& name) {
  for (const Bound& b : m.bounds) {
    if (name == b.name) return &b;
  }
  return nullptr;
}

// The case's model, with the held coefficients fixed at their bounds
// where `fixed`.
std::string modelOf(const Model& m, const Units& u, bool fixed) {
  std::string model = verdictsFile("pair.mod");
  for (const char* name : {"B1", "B2"}) {
    const Bound* b = boundOf(m, name);
    std::string line;
    if (m.smallBox) {
      line = std::string(name) + " 0 -10 10 0";
      if (fixed && std::string(name) == "B2") line = "B2 -10 -10 10 1";
    } else {
      // Upper bounds in the data's units are lower ones when mirrored.
      const bool upper = (b->upper == (u.sign > 0.0));
      const std::string bound = drivertest::exactNumber(inUnits(u, b->value));
      const std::string far = drivertest::exactNumber(1000.0 / u.pairUnit);
      line = std::string(name) + " 0 " +
             (upper ? "-" + far + " " + bound : bound + " " + far) + " 0";
      bool held = false;
      for (const char* h : m.held) held = held || std::string(h) == name;
      if (fixed && held) {
        line = std::string(name) + " " + bound + " -" + far + " " + far + " 1";
      }
    }
    model = drivertest::withBeta(model, name, line);
  }
  return model;
}

const char* const par =
    "[GEV]\ngevSignificantDigitsParameters = 15\ngevDecimalDigitsStats = 12\n"
    "gevScreenPrintLevel = 1\n";

// What the fixed model gives: its log-likelihood and the standard errors
// of the free coefficients.
struct Reference {
  double loglikelihood = 0.0;
  std::map<std::string, double> errors;
};

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const char* o : {"KES", "CFSQP", "DONLP2", "SOLVOPT"}) {
    cases.push_back({&blockedA, &plain, o});
    cases.push_back({&blockedB, &plain, o});
  }
  for (const Case& c : std::vector<Case>{
           {&blockedA, &pairSmall, "KES"},
           {&blockedA, &pairSmall, "SOLVOPT"},
           {&blockedA, &costLarge, "CFSQP"},
           {&blockedA, &costLarge, "DONLP2"},
           {&blockedA, &mirrored, "KES"},
           {&blockedA, &mirrored, "DONLP2"},
           {&blockedB, &mirroredLarge, "CFSQP"},
           {&blockedB, &mirroredLarge, "SOLVOPT"},
           {&oneHeld, &plain, "KES"},
           {&oneHeld, &pairSmall, "DONLP2"},
           {&bothHeld, &plain, "SOLVOPT"},
           {&bothHeld, &costLarge, "KES"},
           {&pullInward, &closer, "KES"},
           {&pullInward, &closer, "BTRA"},
           {&pullInward, &closer, "CFSQP"},
           {&pullInward, &closer, "DONLP2"},
           {&pullInward, &closer, "SOLVOPT"},
           {&box, &plain, "KES"},
           {&box, &plain, "BTRA"},
           {&box, &plain, "DONLP2"},
       }) {
    cases.push_back(c);
  }
  for (const char* o : {"KES", "CFSQP", "DONLP2", "SOLVOPT"}) {
    for (const Units* u :
         {&apart8, &apart8Small, &apart8Cost, &apart8Mirrored}) {
      cases.push_back({&riseToLower, u, o});
    }
  }
  return cases;
}

class BlockedBounds : public drivertest::DriverTest,
                      public ::testing::WithParamInterface<Case> {
 protected:
  void run(qelKestrum& k, const std::string& model, const std::string& data,
           const std::string& optimiser) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    drivertest::estimate(k, "blocked", model, data,
                         drivertest::withAlgorithm(par, optimiser), err);
  }
  // The fixed model fitted by itself (CFSQP's stopping rules take it to
  // its maximum to 1e-10), once for each model and units.
  const Reference& referenceOf(const Case& c, const std::string& data) {
    static std::map<std::string, Reference> found;
    const std::string key = std::string(c.model->name) + "/" + c.units->name;
    if (found.count(key) != 0) return found[key];
    qelKestrum k;
    run(k, modelOf(*c.model, *c.units, true), data, "CFSQP");
    Reference r;
    EXPECT_EQ(nullptr, err) << (err ? err->describe() : "");
    EXPECT_FALSE(k.estimationResult.isNotMaximum);
    r.loglikelihood = k.estimationResult.loglikelihood;
    for (const char* name : {"ASC2", "ASC3", "B1", "B2", "BC"}) {
      bool held = false;
      for (const char* h : c.model->held) held = held || std::string(h) == name;
      if (!held) r.errors[name] = drivertest::standardErrorOf(k, name);
    }
    return found[key] = r;
  }
};

}  // namespace

TEST_P(BlockedBounds, GiveTheModelWithTheHeldOnesFixed) {
  const Case& c = GetParam();
  if (kestrumtest::sanitizedBuild && std::string(c.optimiser) != "CFSQP" &&
      c.units != &plain) {
    GTEST_SKIP() << "the data's units under the sanitizers";
  }
  const std::string data = dataOf(*c.units);
  const Reference want = referenceOf(c, data);
  ASSERT_FALSE(want.errors.empty());
  qelKestrum k;
  run(k, modelOf(*c.model, *c.units, false), data, c.optimiser);
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
  ASSERT_TRUE(r.isVarCovarAvailable);
  EXPECT_TRUE(r.notIdentified.empty());
  EXPECT_NEAR(want.loglikelihood, r.loglikelihood, 5e-8);
  for (const char* name : c.model->held) {
    const double bound = c.model->smallBox
                             ? -10.0
                             : inUnits(*c.units, boundOf(*c.model, name)->value);
    EXPECT_EQ(bound, drivertest::estimateOf(name)) << name;
    EXPECT_EQ(0.0, drivertest::standardErrorOf(k, name)) << name;
  }
  for (const auto& e : want.errors) {
    EXPECT_NEAR(e.second, drivertest::standardErrorOf(k, e.first),
                1e-6 * e.second)
        << e.first;
  }
  EXPECT_EQ(0, screen.count("not a maximum"));
  EXPECT_EQ(0, screen.count("not identified"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlockedBounds, ::testing::ValuesIn(allCases()),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name = std::string(info.param.model->name) + "_" +
                         info.param.units->name + "_" + info.param.optimiser;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

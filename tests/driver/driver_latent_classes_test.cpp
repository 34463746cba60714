// Latent classes that the estimates leave empty or merge, under CFSQP,
// SOLVOPT and DONLP2: a class probability that an optimiser leaves a hair
// above 0 is held at 0 and its class's coefficient is not identified, as
// for a class that an optimiser empties exactly or that starts empty; two
// classes whose coefficients an optimiser leaves equal are one, their
// probabilities and coefficients not identified, whatever the sign of the
// rounding between them. Never "curves upward" along a class probability,
// whose log-likelihood is concave, and a word for every withheld figure.
//
// The independent figures are those of the model without the empty class
// or with the merged classes as one, fitted by itself: for the panel of one
// class (tests/data/latent/one-class-panel.dat, drawn from a logit with
// ASC2 0.8, ASC3 0.1, B_TIME -0.01, B_COST -0.012, ten choices each of 300
// people), the logit in closed form, fitted here by Newton's method. On the
// panel of tests/data/latent/four-classes.dat (400 people) no point with a
// class empty or two merged is a maximum: the mixture computed here rises
// with a little probability in a class elsewhere in its box.

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver_logitClosedForm.h"
#include "driver_testHelpers.h"
#include "driver_tripRows.h"
#include "qelKestrum.h"
#include "testSupport.h"

using drivertest::expectFigure;
using drivertest::indicesOf;

namespace {

std::string latentFile(const std::string& name) {
  return kestrumtest::readFile(kestrumtest::dataFile("latent/" + name));
}

// The columns and names of a sample: the time and cost columns of each
// alternative, the panel's column, and the coefficients' names.
struct Family {
  const char* data;
  const char* time[3];
  const char* cost[3];
  const char* panel;
  const char* costName;
  // The prefix of the class coefficients' names (prefix1, prefix2...).
  const char* mass;
};

const Family oneClass = {"one-class-panel.dat",
                         {"TIME1", "TIME2", "TIME3"},
                         {"COST1", "COST2", "COST3"},
                         "ID",
                         "B_COST",
                         "BT_"};
const Family threeClasses = {"four-classes.dat",
                             {"T1", "T2", "T3"},
                             {"C1", "C2", "C3"},
                             "PERSON",
                             "BC",
                             "B_T_"};

// A class: the start of its time coefficient and of its probability.
struct Start {
  double mass;
  double probability;
};

std::string massName(const Family& f, size_t k) {
  return std::string(f.mass) + std::to_string(k + 1);
}

std::string weightName(size_t k) { return "W" + std::to_string(k + 1); }

// The latent class logit of the time coefficient over the classes given,
// their probabilities tied to a sum of 1.
std::string latentModel(const Family& f, const std::vector<Start>& classes) {
  std::ostringstream m;
  m.precision(17);
  m << "[Choice]\nCHOICE\n[Beta]\nASC2 0 -10 10 0\nASC3 0 -10 10 0\n"
    << f.costName << " 0 -10 10 0\n";
  for (size_t k = 0; k < classes.size(); ++k) {
    m << massName(f, k) << " " << classes[k].mass << " -1 1 0\n";
  }
  for (size_t k = 0; k < classes.size(); ++k) {
    m << weightName(k) << " " << classes[k].probability << " 0 1 0\n";
  }
  m << "[Utilities]\n"
    << "1 A1 one BT * " << f.time[0] << " + " << f.costName << " * "
    << f.cost[0] << "\n2 A2 one ASC2 * one + BT * " << f.time[1] << " + "
    << f.costName << " * " << f.cost[1] << "\n3 A3 one ASC3 * one + BT * "
    << f.time[2] << " + " << f.costName << " * " << f.cost[2]
    << "\n[Expressions]\none = 1\n[PanelData]\n"
    << f.panel << "\n[DiscreteDistributions]\nBT <";
  for (size_t k = 0; k < classes.size(); ++k) {
    m << " " << massName(f, k) << " ( " << weightName(k) << " )";
  }
  m << " >\n[LinearConstraints]\n";
  for (size_t k = 0; k < classes.size(); ++k) {
    m << (k == 0 ? "" : " + ") << weightName(k);
  }
  m << " = 1.0\n[Model]\n$MNL\n";
  return m.str();
}

const char* const runPar =
    "[GEV]\ngevSignificantDigitsParameters = 9\ngevScreenPrintLevel = 3\n";

// What the model without its empty class, or with its merged classes as
// one, gives: the log-likelihood, the standard errors of the constants and
// the cost coefficient, and each class's time coefficient with the
// standard errors of the coefficient and of its probability (none for a
// single class, whose probability is 1).
struct Reference {
  double loglikelihood = 0.0;
  std::map<std::string, double> errors;
  struct Class {
    double mass, massError, probabilityError;
  };
  std::vector<Class> classes;
};

// The logit of the panel of one class in ASC2, ASC3, B_COST and B_TIME,
// fitted by Newton's method from 0 on its closed-form derivatives.
Reference oneClassLogit() {
  std::istringstream in(latentFile(oneClass.data));
  std::string header;
  std::getline(in, header);
  std::vector<logitform::Observation> sample;
  double id, choice, t[3], c[3];
  while (in >> id >> choice >> t[0] >> c[0] >> t[1] >> c[1] >> t[2] >> c[2]) {
    logitform::Observation o;
    for (int j = 0; j < 3; ++j) {
      logitform::ByName x = {{"B_TIME", t[j]}, {"B_COST", c[j]}};
      if (j == 1) x["ASC2"] = 1.0;
      if (j == 2) x["ASC3"] = 1.0;
      o.alternatives.push_back(x);
    }
    o.chosen = static_cast<size_t>(choice) - 1;
    sample.push_back(o);
  }
  logitform::Estimates at;
  at.names = {"ASC2", "ASC3", "B_COST", "B_TIME"};
  at.values.assign(4, 0.0);
  std::vector<double> g;
  logitform::Dense h;
  for (int iteration = 0; iteration < 30; ++iteration) {
    logitform::mnlDerivatives(sample, at, &g, &h);
    const logitform::Dense hi = logitform::inverse(h);
    for (size_t a = 0; a < 4; ++a) {
      for (size_t b = 0; b < 4; ++b) at.values[a] -= hi[a][b] * g[b];
    }
  }
  logitform::mnlDerivatives(sample, at, &g, &h);
  const logitform::Dense v = logitform::inverse(h);
  Reference r;
  for (const logitform::Observation& o : sample) {
    double u[3], top = -1e300, sum = 0.0;
    for (int j = 0; j < 3; ++j) {
      u[j] = 0.0;
      for (const auto& x : o.alternatives[j]) {
        u[j] += at.values[at.at(x.first)] * x.second;
      }
      top = std::max(top, u[j]);
    }
    for (int j = 0; j < 3; ++j) sum += std::exp(u[j] - top);
    r.loglikelihood += u[o.chosen] - top - std::log(sum);
  }
  r.errors = {{"ASC2", std::sqrt(v[0][0])},
              {"ASC3", std::sqrt(v[1][1])},
              {"B_COST", std::sqrt(v[2][2])}};
  r.classes.push_back({at.values[3], std::sqrt(v[3][3]), 0.0});
  return r;
}

// The kind of point a run ends at, and the classes it concerns (numbered
// from 1): the probability of class `empty` at 0, or classes `merged`
// one.
struct Outcome {
  int empty;
  std::vector<int> merged;
  // The optimiser stops a hair above 0, from where the point is taken.
  bool hair;
};

struct Case {
  const char* name;
  const Family* family;
  std::vector<Start> starts;
  const char* optimiser;
  Outcome outcome;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The four classes of lc-empty-class's panel, started apart; and two
// classes on the panel of one, started beside a second class of 1%, 10%
// and none.
const std::vector<Start> fourApart = {
    {-0.005, 0.25}, {-0.025, 0.25}, {-0.045, 0.25}, {-0.065, 0.25}};
const std::vector<Start> twoOnePercent = {{-0.01, 0.99}, {0.03, 0.01}};
const std::vector<Start> twoTenPercent = {{-0.01, 0.9}, {0.03, 0.1}};
const std::vector<Start> twoOneEmpty = {{-0.01, 1.0}, {0.5, 0.0}};

const Case cases[] = {
    // W2 left at 1.5e-5: "curves upward along BT_2, W1 and W2".
    {"one_SOLVOPT_hair", &oneClass, twoOnePercent, "SOLVOPT", {2, {}, true}},
    {"one_CFSQP_empty", &oneClass, twoOnePercent, "CFSQP", {2, {}, false}},
    {"one_DONLP2_empty", &oneClass, twoOnePercent, "DONLP2", {2, {}, false}},
    {"one_CFSQP_merged", &oneClass, twoTenPercent, "CFSQP",
     {0, {1, 2}, false}},
    {"one_SOLVOPT_merged", &oneClass, twoTenPercent, "SOLVOPT",
     {0, {1, 2}, false}},
    // Empty from the start, its coefficient far from the data's.
    {"start_CFSQP_empty", &oneClass, twoOneEmpty, "CFSQP", {2, {}, false}},
    {"start_SOLVOPT_empty", &oneClass, twoOneEmpty, "SOLVOPT", {2, {}, false}},
    {"start_DONLP2_empty", &oneClass, twoOneEmpty, "DONLP2", {2, {}, false}},
};

class EmptyAndMergedClasses : public drivertest::DriverTest,
                              public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }

  void run(qelKestrum& k, const Family& f, const std::vector<Start>& starts,
           const char* algorithm) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    drivertest::estimate(k, "latent", latentModel(f, starts),
                         latentFile(f.data),
                         drivertest::withAlgorithm(runPar, algorithm), err);
  }

  // A withheld figure's word is that its parameter is not identified.
  void expectAWordForEveryWithheldFigure(const qelKestrum& k) {
    drivertest::expectAWordForEveryWithheldFigure(k, screen,
                                                  "Not identified: ");
  }
};

}  // namespace

TEST_P(EmptyAndMergedClasses, GetTheFiguresOfTheModelWithoutThem) {
  const Case& c = GetParam();
  if (kestrumtest::sanitizedBuild && std::string(c.optimiser) != "CFSQP") {
    GTEST_SKIP() << "one optimiser under the sanitizers";
  }
  const Family& f = *c.family;
  const Reference want = oneClassLogit();
  qelKestrum k;
  run(k, f, c.starts, c.optimiser);
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
  ASSERT_TRUE(r.isVarCovarAvailable);
  // To the optimisers' precision: SolvOpt stops 1e-5 below the logit's
  // maximum from the empty start, 0.005 of a standard error from it.
  EXPECT_NEAR(want.loglikelihood, r.loglikelihood, 1e-4);
  EXPECT_EQ(0, screen.count("curves upward"));
  expectAWordForEveryWithheldFigure(k);
  std::vector<std::string> unidentified;
  std::vector<int> left;
  for (size_t i = 0; i < c.starts.size(); ++i) left.push_back(i + 1);
  const Outcome& o = c.outcome;
  if (o.empty > 0) {
    const std::string w = weightName(o.empty - 1);
    EXPECT_EQ(0.0, drivertest::estimateOf(w));
    EXPECT_EQ(0.0, drivertest::standardErrorOf(k, w));
    unidentified.push_back(massName(f, o.empty - 1));
    left.erase(std::find(left.begin(), left.end(), o.empty));
    // That 0 is its figure, whatever the start: held on its bound, or held
    // there by the equality once the other class's probability is held at
    // 1; never withheld as a probability that the data do not determine.
    EXPECT_TRUE(r.hasStandardError(drivertest::indexOf(w)))
        << r.reportedDiagnostic();
    EXPECT_EQ(0, screen.count("the data do not determine"));
    if (left.size() == 1) {
      const std::string other = weightName(left[0] - 1);
      EXPECT_EQ(1, screen.count(w + " is held at one value by the "
                                    "constraints, with " +
                                other + " held at its bound") +
                       screen.count(w + " at its lower bound 0"))
          << r.reportedDiagnostic();
    }
    // From the optimiser's end a hair above 0.
    const std::string taken = "Variable " +
                              std::to_string(drivertest::indexOf(w)) +
                              ", held at its bound 0, is taken there from";
    if (o.hair) {
      EXPECT_EQ(1, screen.count(taken));
    }
  }
  for (int m : o.merged) {
    unidentified.push_back(massName(f, m - 1));
    unidentified.push_back(weightName(m - 1));
    left.erase(std::find(left.begin(), left.end(), m));
  }
  EXPECT_EQ(indicesOf(unidentified), r.notIdentified);
  for (const auto& e : want.errors) expectFigure(k, e.first, e.second);
  // Each class left is one of the reference's, with its figures; the
  // probability of a single class is 1, which the constraint pins.
  for (int kept : left) {
    const std::string mass = massName(f, kept - 1);
    const double at = drivertest::estimateOf(mass);
    const Reference::Class* same = nullptr;
    for (const Reference::Class& rc : want.classes) {
      if (same == nullptr ||
          std::fabs(rc.mass - at) < std::fabs(same->mass - at)) {
        same = &rc;
      }
    }
    ASSERT_NE(nullptr, same);
    EXPECT_NEAR(same->mass, at, 0.1 * same->massError) << mass;
    expectFigure(k, mass, same->massError);
    if (left.size() + o.merged.size() == 1) {
      EXPECT_NEAR(1.0, drivertest::estimateOf(weightName(kept - 1)), 1e-12);
      EXPECT_NEAR(0.0, drivertest::standardErrorOf(k, weightName(kept - 1)),
                  1e-8);
    } else {
      expectFigure(k, weightName(kept - 1), same->probabilityError);
    }
  }
}

// The rows of four-classes.dat: the person, the choice, the three times
// and the three costs.
struct FourClassesRow {
  int person;
  int choice;
  double t[3], cost[3];
};

const std::vector<FourClassesRow>& fourClassesRows() {
  static const std::vector<FourClassesRow> rows = [] {
    std::vector<FourClassesRow> read;
    std::istringstream in(latentFile(threeClasses.data));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream row(line);
      double id, person, choice;
      FourClassesRow r;
      if (!(row >> id >> person >> choice >> r.t[0] >> r.t[1] >> r.t[2] >>
            r.cost[0] >> r.cost[1] >> r.cost[2])) {
        continue;
      }
      r.person = static_cast<int>(person);
      r.choice = static_cast<int>(choice);
      read.push_back(r);
    }
    return read;
  }();
  return rows;
}

// The log-likelihood of the panel of four-classes.dat under the latent
// class logit of the run's estimates, with `moved` in place of some: each
// person's probability the mixture over the classes of the product of the
// logit probabilities of their choices.
double fourClassesLogLikelihood(const std::map<std::string, double>& moved) {
  const auto value = [&moved](const std::string& name) {
    const auto m = moved.find(name);
    return m != moved.end() ? m->second : drivertest::estimateOf(name);
  };
  const double asc[3] = {0.0, value("ASC2"), value("ASC3")};
  const double bc = value("BC");
  double mass[4], weight[4];
  for (size_t c = 0; c < 4; ++c) {
    mass[c] = value(massName(threeClasses, c));
    weight[c] = value(weightName(c));
  }
  std::map<int, std::vector<double> > logOfPerson;
  for (const FourClassesRow& r : fourClassesRows()) {
    std::vector<double>& logs = logOfPerson[r.person];
    logs.resize(4, 0.0);
    for (size_t c = 0; c < 4; ++c) {
      double v[3], top = -1e300, sum = 0.0;
      for (int j = 0; j < 3; ++j) {
        v[j] = asc[j] + mass[c] * r.t[j] + bc * r.cost[j];
        top = std::max(top, v[j]);
      }
      for (double u : v) sum += std::exp(u - top);
      logs[c] += v[r.choice - 1] - top - std::log(sum);
    }
  }
  double total = 0.0;
  for (const auto& p : logOfPerson) {
    double sum = 0.0;
    for (size_t c = 0; c < 4; ++c) sum += weight[c] * std::exp(p.second[c]);
    total += std::log(sum);
  }
  return total;
}

// Four classes on four-classes.dat, started apart, end with one class
// empty under CFSQP (W2 left at 5.9e-8) and DONLP2 (W3 at 0), and with
// classes 1 and 2 merged under SOLVOPT: no maximum at any, since a little
// probability in the empty class (at SOLVOPT's end, in one of the twins),
// with its coefficient near 0.13 (a few people who choose the slower
// alternative), raises the log-likelihood by 0.08 or more. A search from
// the point rises with that class's coefficient and probability moved, to
// a point named whole, on the sum as written, that the mixture computed
// here finds higher by the rise said. The run withholds the class's
// figures with a word, and holds nothing.
TEST_F(EmptyAndMergedClasses, AnEmptyClassFromWhichTheValuesRiseIsNoMaximum) {
  const struct {
    const char* optimiser;
    // The class left empty, or -1 for twins (either may part).
    int empty;
  } runs[] = {{"CFSQP", 1}, {"DONLP2", 2}, {"SOLVOPT", -1}};
  for (const auto& c : runs) {
    if (kestrumtest::sanitizedBuild && std::string(c.optimiser) != "CFSQP") {
      continue;
    }
    SCOPED_TRACE(c.optimiser);
    qelKestrum k;
    run(k, threeClasses, fourApart, c.optimiser);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_TRUE(r.isNotMaximum);
    EXPECT_EQ(0, screen.count("Not a maximum along"));
    std::map<std::string, double> estimates;
    for (const char* name : {"ASC2", "ASC3", "BC"}) {
      estimates[name] = drivertest::estimateOf(name);
    }
    for (size_t k2 = 0; k2 < 4; ++k2) {
      for (const std::string& name :
           {weightName(k2), massName(threeClasses, k2)}) {
        estimates[name] = drivertest::estimateOf(name);
      }
    }
    const double at = fourClassesLogLikelihood(estimates);
    EXPECT_NEAR(at, r.loglikelihood, 1e-8);
    // The point named, whole and on the sum as written; the empty class's
    // coefficient and probability, or the twins', credited with the rise,
    // each without a figure.
    const std::map<std::string, double> point =
        drivertest::expectWholeNamedPoint(r, estimates,
                                          drivertest::searchedEnd(k),
                                          fourClassesLogLikelihood);
    EXPECT_NEAR(1.0, point.at("W1") + point.at("W2") + point.at("W3") +
                         point.at("W4"),
                1e-9)
        << r.searchedRise.point;
    const std::vector<std::string> named =
        drivertest::namesIn(r.searchedRise.along);
    const auto isNamed = [&named](const std::string& name) {
      return std::find(named.begin(), named.end(), name) != named.end();
    };
    for (const std::string& n : named) {
      ASSERT_EQ(1u, estimates.count(n)) << r.searchedRise.along;
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(n))) << n;
    }
    if (c.empty >= 0) {
      const std::string w = weightName(c.empty);
      const std::string mass = massName(threeClasses, c.empty);
      ASSERT_LT(drivertest::estimateOf(w), 1e-6);
      EXPECT_TRUE(isNamed(w)) << r.searchedRise.along;
      EXPECT_TRUE(isNamed(mass)) << r.searchedRise.along;
      EXPECT_GT(point.at(w), 1e-6);
    }
    EXPECT_LT(0.08, r.searchedRise.rise);
    EXPECT_EQ(0, screen.count("held at its bound"));
    EXPECT_EQ(0, screen.count("curves upward"));
    // One verdict for each coefficient: the ones that the rise moved are
    // not also said to be not identified.
    for (const std::string& line : screen.lines) {
      const std::string::size_type at = line.find("Not identified: ");
      if (at == std::string::npos) continue;
      const std::string said = line.substr(at, line.find(". ", at) - at);
      for (const std::string& v : named) {
        EXPECT_EQ(std::string::npos, (said + ",").find(" " + v + ","))
            << line;
        EXPECT_EQ(std::string::npos, said.find(" " + v + " and")) << line;
        EXPECT_EQ(std::string::npos, said.find("and " + v)) << line;
      }
    }
    drivertest::expectAWordForEveryWithheldFigure(k, screen);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EmptyAndMergedClasses, ::testing::ValuesIn(cases),
    [](const ::testing::TestParamInfo<Case>& info) {
      return std::string(info.param.name);
    });

namespace {

// The merged point of four classes on tests/data/verdicts/lc4-merged.dat
// (classes 3 and 4 at one time coefficient), with the rounding between
// the twins of either sign, as a start where CFSQP and DONLP2 stop. The
// twins' coefficients lie in [-1, 0.05]: over that box the mixture's
// gradient function D(b) = sum (P(b) / P - 1) stays at or below 0 (by
// numpy: 0 at the mass points, -7.8 at 0.05), so that the twins are a
// maximum; over [-1, 1] it reaches 8.29 at 0.2675, and they are none. The
// first 1000 rows are no such sample: there a search from the merged point
// rises (a twin takes class 2's place and class 2 moves to 0.33 with a
// small probability), so the sanitizer build reads every row too, under
// the Hessian alone.
struct MergedPoint {
  const char* ascCar;
  const char* ascTrain;
  const char* cost;
  const char* time1;
  const char* time2;
  const char* twins[2];
  const char* weights[4];
  /// The twins' weights summed: the third class of the model of three.
  const char* merged;
};

const MergedPoint wholeSample = {
    "0.20617387",    "-0.65509206",
    "-0.010420536", "0.0121887075", "-0.047107913",
    {"-0.00922849", "-0.0092283245"},
    {"0.042825248", "0.33008325", "0.14287518", "0.48421633"},
    "0.62709151"};
const MergedPoint& mergedPoint = wholeSample;

// The start of four classes at the merged point, or (`three`) that of the
// model of three classes, the twins as one.
std::string mergedStart(bool flipped, bool three = false) {
  const MergedPoint& p = mergedPoint;
  std::ostringstream m;
  m << "[Choice]\nCHOICE\n[Beta]\n"
    << "ASC_CAR " << p.ascCar << " -10 10 0\nASC_SM 0 -10 10 1\n"
    << "ASC_TRAIN " << p.ascTrain << " -10 10 0\nB_COST " << p.cost
    << " -10 10 0\n"
    << "B_TIME_1 " << p.time1 << " -1 1 0\nB_TIME_2 " << p.time2
    << " -1 1 0\n"
    << "B_TIME_3 " << p.twins[flipped ? 1 : 0] << " -1 0.05 0\n";
  if (!three) m << "B_TIME_4 " << p.twins[flipped ? 0 : 1] << " -1 0.05 0\n";
  m << "W1 " << p.weights[0] << " 0 1 0\nW2 " << p.weights[1] << " 0 1 0\n"
    << "W3 " << (three ? p.merged : p.weights[2]) << " 0 1 0\n";
  if (!three) m << "W4 " << p.weights[3] << " 0 1 0\n";
  std::string model = latentFile("../verdicts/lc4-merged.mod");
  model = model.substr(model.find("[Utilities]"));
  if (three) {
    model = drivertest::edited(model, " B_TIME_4 ( W4 )", "");
    model = drivertest::edited(model, " + W4", "");
  }
  return m.str() + model;
}

std::string mergedData() {
  return latentFile("../verdicts/lc4-merged.dat");
}

}  // namespace

// At one merged point, whichever twin is larger, CFSQP and DONLP2 withhold
// the same figures, those of the two classes; the others are the figures of
// the model of three classes, the twins as one, fitted by itself, under
// the Hessian as under the BHHH matrix. There the twins' scores are
// proportional, so that the BHHH matrix is singular along their division
// (the twins 1.6e-7 apart leave it a singular value of 1e-7 of its
// largest, which the factor reads as a direction): the twins' time
// coefficients move as one, whose matrix is that of the model of three
// classes (its BHHH figures checked besides against that model's scores
// summed by numpy: B_TIME_1 0.02907, W1 0.1168).
TEST_F(EmptyAndMergedClasses, MergedTwinsWithholdOneSetWhateverTheirOrder) {
  const std::string data = mergedData();
  std::vector<const char*> matrices = {"0", "1"};
  if (kestrumtest::sanitizedBuild) matrices.resize(1);
  for (const char* bhhh : matrices) {
    SCOPED_TRACE(std::string("gevVarCovarFromBHHH = ") + bhhh);
    const std::string par =
        std::string(runPar) + "gevVarCovarFromBHHH = " + bhhh + "\n";
    std::map<std::string, double> three;
    {
      qelKestrum::resetProcessState();
      qelKestrum k;
      drivertest::estimate(k, "three", mergedStart(false, true), data,
                           drivertest::withAlgorithm(par, "CFSQP"), err);
      ASSERT_EQ(nullptr, err) << err->describe();
      ASSERT_FALSE(k.estimationResult.isNotMaximum);
      for (const char* name : {"ASC_CAR", "ASC_TRAIN", "B_COST", "B_TIME_1",
                               "B_TIME_2", "W1", "W2"}) {
        three[name] = drivertest::standardErrorOf(k, name);
      }
    }
    std::vector<const char*> optimisers = {"CFSQP", "DONLP2"};
    if (kestrumtest::sanitizedBuild) optimisers.resize(1);
    for (const char* algorithm : optimisers) {
      for (bool flipped : {false, true}) {
        SCOPED_TRACE(std::string(algorithm) + (flipped ? " flipped" : ""));
        qelKestrum::resetProcessState();
        screen.lines.clear();
        qelKestrum k;
        drivertest::estimate(k, "merged", mergedStart(flipped), data,
                             drivertest::withAlgorithm(par, algorithm), err);
        ASSERT_EQ(nullptr, err) << err->describe();
        const qelEstimationResult& r = k.estimationResult;
        EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
        ASSERT_TRUE(r.isVarCovarAvailable);
        EXPECT_EQ(indicesOf({"B_TIME_3", "B_TIME_4", "W3", "W4"}),
                  r.notIdentified);
        EXPECT_EQ(0, screen.count("curves upward"));
        for (const auto& e : three) expectFigure(k, e.first, e.second);
        expectAWordForEveryWithheldFigure(k);
      }
    }
  }
}

// examples/latentclass.mod with class 2 saturated: B_TIME_2 started at
// -500 (bounds +-1000), or the example's start on its data with the times
// 1e4 times larger. Class 2's time term is then tens of thousands, its
// probabilities 0 or 1, and the log-likelihood does not move with
// B_TIME_2 over hundreds of units; further along its reach, where the
// class leaves its saturation, the values are higher. Every optimiser
// stops there: the point is no maximum, a search from it rising with
// B_TIME_2 moved, never above the example's maximum (-2354.152), to a
// point that the mixture computed here (the others re-estimated here, W2 =
// 1 - W1) finds higher by the rise said. B_TIME_2's figure is withheld,
// and the others get the figures of the model with it fixed at its value,
// fitted by itself, none a standard error of 0.
TEST_F(EmptyAndMergedClasses, ASaturatedClassIsNoMaximumWhereItsValuesRiseOverTheReach) {
  struct Variant {
    const char* name;
    double timeUnit;
    const char* start;
  };
  const Variant variants[] = {{"start -500", 1.0, "-500   -1000   1000"},
                              {"times x 1e4", 1e4, "-0.05   -1      1"}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    std::string data = drivertest::example("latentclass.dat");
    if (v.timeUnit != 1.0) {
      std::istringstream in(data);
      std::ostringstream out;
      std::string line;
      std::getline(in, line);
      out << line << "\n";
      while (std::getline(in, line)) {
        std::istringstream cells(line);
        std::vector<double> row;
        for (double x; cells >> x;) row.push_back(x);
        // TRAIN_TT, SM_TT and CAR_TT.
        for (unsigned long j : {7ul, 9ul, 11ul}) row[j] *= v.timeUnit;
        for (unsigned long j = 0; j < row.size(); ++j) {
          out << (j == 0 ? "" : "\t") << row[j];
        }
        out << "\n";
      }
      data = out.str();
    }
    const std::string model =
        drivertest::edited(drivertest::example("latentclass.mod"),
                           "B_TIME_2      -0.05   -1      1       0",
                           std::string("B_TIME_2      ") + v.start + "       0");
    std::map<std::string, double> fixed;
    const char* const others[] = {"ASC_CAR", "ASC_TRAIN", "B_COST",
                                  "B_TIME_1", "W1", "W2"};
    {
      qelKestrum::resetProcessState();
      qelKestrum k;
      const std::string held = drivertest::edited(
          model, std::string("B_TIME_2      ") + v.start + "       0",
          std::string("B_TIME_2      ") + v.start + "       1");
      drivertest::estimate(k, "fixed", held, data,
                           drivertest::withAlgorithm(runPar, "CFSQP"), err);
      ASSERT_EQ(nullptr, err) << err->describe();
      ASSERT_FALSE(k.estimationResult.isNotMaximum);
      for (const char* name : others) {
        fixed[name] = drivertest::standardErrorOf(k, name);
      }
    }
    // The log-likelihood computed here, the time coefficients in units of
    // the example's times (the run's are v.timeUnit times those).
    const std::vector<triprows::TripRow> rows = triprows::tripRows(data);
    const double unit = v.timeUnit;
    const auto logLike = [&rows, unit](std::map<std::string, double> b) {
      b["W2"] = 1.0 - b["W1"];
      b["B_TIME_1"] /= unit;
      b["B_TIME_2"] /= unit;
      return triprows::classesLogLikelihood(rows, b, 2);
    };
    std::vector<const char*> optimisers = {"DONLP2", "SOLVOPT", "CFSQP"};
    if (kestrumtest::sanitizedBuild) optimisers.resize(1);
    for (const char* algorithm : optimisers) {
      SCOPED_TRACE(algorithm);
      qelKestrum::resetProcessState();
      screen.lines.clear();
      qelKestrum k;
      drivertest::estimate(k, "saturated", model, data,
                           drivertest::withAlgorithm(runPar, algorithm), err);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      ASSERT_TRUE(r.isVarCovarAvailable);
      // Flat where it is, but the values rise where the class leaves its
      // saturation, within the reach read: no maximum along it, and no
      // "not identified".
      EXPECT_TRUE(r.notIdentified.empty());
      EXPECT_TRUE(r.isNotMaximum);
      EXPECT_EQ(0, screen.count("Not a maximum along"));
      EXPECT_EQ("B_TIME_2", r.searchedRise.along);
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("B_TIME_2")));
      // The point named, the others re-estimated here.
      std::map<std::string, double> at;
      for (const char* name : others) at[name] = drivertest::estimateOf(name);
      at["B_TIME_2"] = drivertest::estimateOf("B_TIME_2");
      at["B_TIME_1"] *= unit;
      at["B_TIME_2"] *= unit;
      EXPECT_NEAR(logLike(at), r.loglikelihood, 1e-8);
      std::map<std::string, double> named = at;
      const double point =
          drivertest::numberAfter(r.searchedRise.point, "B_TIME_2 at ");
      EXPECT_LE(unit == 1.0 ? -1000.0 : -1.0, point);
      EXPECT_GE(unit == 1.0 ? 1000.0 : 1.0, point);
      named["B_TIME_2"] = point * unit;
      named = drivertest::reestimated(
          logLike, named, {"ASC_CAR", "ASC_TRAIN", "B_COST", "B_TIME_1", "W1"});
      EXPECT_LE(r.loglikelihood + r.searchedRise.rise, -2354.152 + 1e-3);
      EXPECT_GT(r.searchedRise.rise, 1.0);
      EXPECT_GT(logLike(named) - r.loglikelihood,
                r.searchedRise.rise * (1.0 - 1e-3))
          << r.searchedRise.point;
      for (const char* name : others) {
        ASSERT_GT(fixed[name], 0.0) << name;
        expectFigure(k, name, fixed[name]);
      }
      drivertest::expectAWordForEveryWithheldFigure(k, screen);
    }
  }
}

namespace {

// examples/latentclass.dat as the two classes of lc2-saturated read it:
// the choice (1 train, 2 Swissmetro, 3 car), the availabilities, the times
// times 1e4 and the costs over 100.
struct ClassRow {
  int choice;
  double available[3], time[3], cost[3];
};

std::vector<ClassRow> saturatedRows() {
  std::istringstream in(drivertest::example("latentclass.dat"));
  std::string header;
  std::getline(in, header);
  std::vector<ClassRow> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream cells(line);
    std::vector<double> x;
    for (double v; cells >> v;) x.push_back(v);
    if (x.size() < 13) continue;
    ClassRow r;
    r.choice = static_cast<int>(x[1]);
    for (int j = 0; j < 3; ++j) {
      r.available[j] = x[4 + j];
      r.time[j] = x[7 + 2 * j] * 1e4;
      r.cost[j] = x[8 + 2 * j] / 100.0;
    }
    rows.push_back(r);
  }
  return rows;
}

// Its estimated coefficients, in this order.
const std::vector<std::string> saturatedNames = {
    "ASC_TRAIN", "ASC_CAR", "B_COST", "B_TIME_1", "B_TIME_2", "W1", "W2"};

// The gradient of its log-likelihood, the sum of ln(W1 P1 + W2 P2), P_c the
// logit of the choice with class c's time coefficient, in closed form, at
// b (saturatedNames' order); and into squares the sum over the rows of
// each row's gradient squared.
std::vector<double> saturatedGradient(const std::vector<ClassRow>& rows,
                                      const std::vector<double>& b,
                                      std::vector<double>* squares) {
  std::vector<double> g(7, 0.0);
  squares->assign(7, 0.0);
  for (const ClassRow& r : rows) {
    std::vector<double> row(7, 0.0);
    double P[2], slope[2][3];
    for (int c = 0; c < 2; ++c) {
      double v[3], top = -1e300, sum = 0.0, p[3];
      for (int j = 0; j < 3; ++j) {
        v[j] = (j == 0 ? b[0] : (j == 2 ? b[1] : 0.0)) +
               b[3 + c] * r.time[j] + b[2] * r.cost[j];
        if (r.available[j] != 0.0) top = std::max(top, v[j]);
      }
      for (int j = 0; j < 3; ++j) {
        p[j] = r.available[j] != 0.0 ? std::exp(v[j] - top) : 0.0;
        sum += p[j];
      }
      for (int j = 0; j < 3; ++j) p[j] /= sum;
      const int i = r.choice - 1;
      P[c] = p[i];
      // d ln P_c / d(ASC_TRAIN, ASC_CAR, B_COST, the class's time).
      slope[c][0] = (i == 0) - p[0];
      slope[c][1] = (i == 2) - p[2];
      slope[c][2] = r.cost[i] - (p[0] * r.cost[0] + p[1] * r.cost[1] +
                                 p[2] * r.cost[2]);
      double time = r.time[i];
      for (int j = 0; j < 3; ++j) time -= p[j] * r.time[j];
      row[3 + c] = b[5 + c] * P[c] * time;
    }
    const double L = b[5] * P[0] + b[6] * P[1];
    for (int k = 0; k < 3; ++k) {
      row[k] = (b[5] * P[0] * slope[0][k] + b[6] * P[1] * slope[1][k]) / L;
    }
    row[3] /= L;
    row[4] /= L;
    row[5] = P[0] / L;
    row[6] = P[1] / L;
    for (int k = 0; k < 7; ++k) {
      g[k] += row[k];
      (*squares)[k] += row[k] * row[k];
    }
  }
  return g;
}

// The variance-covariance matrix of the model with every coefficient
// outside `kept` (indices of saturatedNames) held at its value, at b:
// minus the Hessian over `kept`, by central differences of the gradient
// in steps of 1e-4 of each coefficient's spread of scores, inverted on
// W1 + W2 = 1.
logitform::Dense saturatedHeldModel(const std::vector<ClassRow>& rows,
                                    const std::vector<double>& b,
                                    const std::vector<size_t>& kept) {
  std::vector<double> squares;
  saturatedGradient(rows, b, &squares);
  const size_t m = kept.size();
  logitform::Dense H(m, std::vector<double>(m, 0.0));
  for (size_t a = 0; a < m; ++a) {
    const double h = 1e-4 / std::sqrt(squares[kept[a]]);
    std::vector<double> up = b, down = b, ignored;
    up[kept[a]] += h;
    down[kept[a]] -= h;
    const std::vector<double> gUp = saturatedGradient(rows, up, &ignored);
    const std::vector<double> gDown = saturatedGradient(rows, down, &ignored);
    for (size_t c = 0; c < m; ++c) {
      H[a][c] = -(gUp[kept[c]] - gDown[kept[c]]) / (2.0 * h);
    }
  }
  for (size_t a = 0; a < m; ++a) {
    for (size_t c = 0; c < a; ++c) H[a][c] = H[c][a] = 0.5 * (H[a][c] + H[c][a]);
  }
  std::vector<double> weights(m, 0.0);
  for (size_t a = 0; a < m; ++a) weights[a] = kept[a] >= 5 ? 1.0 : 0.0;
  return logitform::restrictedInverse(H, logitform::nullSpace({weights}, m));
}

}  // namespace

// Two latent classes on examples/latentclass.dat with the times 1e4 times
// larger, class 1 saturated at its start (B_TIME_1 0.005 in +-0.1): at
// the end of CFSQP, DONLP2 and SOLVOPT, B_TIME_1 is read across its reach
// (higher at 5e-06) and left without a figure, and where CFSQP and
// SOLVOPT stop at their iteration limits the readings may leave others
// without one too. W1 and W2, inside their box, are never printed as
// exact: where they have a figure, it is the one of the model with every
// coefficient that has none held at its value, computed here from the
// log-likelihood in closed form (at the optimisers' ends, with B_TIME_1
// held, 0.00924); where they have none, the reports' diagnostic says why,
// as it does for every figure withheld.
TEST_F(EmptyAndMergedClasses, AClassProbabilityBesideASaturatedClassIsNeverExact) {
  const std::string model =
      "[Choice]\nCHOICE\n[Beta]\n"
      "ASC_TRAIN 0 -10 10 0\nASC_SM 0 -10 10 1\nASC_CAR 0 -10 10 0\n"
      "B_TIME_1 0.004999999888241291 -0.10000000149011612 "
      "0.10000000149011612 0\n"
      "B_TIME_2 -4.999999873689376e-06 -0.10000000149011612 "
      "0.10000000149011612 0\n"
      "W1 0.5 0 1 0\nW2 0.5 0 1 0\nB_COST 0 -10 10 0\n"
      "[Utilities]\n"
      "1 Train TRAIN_AV ASC_TRAIN * one + B_TIME * TRAIN_T + B_COST * TRAIN_C\n"
      "2 SM SM_AV ASC_SM * one + B_TIME * SM_T + B_COST * SM_C\n"
      "3 Car CAR_AV ASC_CAR * one + B_TIME * CAR_T + B_COST * CAR_C\n"
      "[Expressions]\none = 1\n"
      "TRAIN_T = TRAIN_TT * 10000.0\nTRAIN_C = TRAIN_CO / 100\n"
      "SM_T = SM_TT * 10000.0\nSM_C = SM_CO / 100\n"
      "CAR_T = CAR_TT * 10000.0\nCAR_C = CAR_CO / 100\n"
      "[DiscreteDistributions]\nB_TIME < B_TIME_1 ( W1 ) B_TIME_2 ( W2 ) >\n"
      "[LinearConstraints]\nW1 + W2 = 1.0\n[Model]\n$MNL\n";
  const struct {
    const char* optimiser;
    const char* limit;
  } runs[] = {{"DONLP2", ""},
              {"SOLVOPT", ""},
              {"CFSQP", ""},
              {"CFSQP", "[cfsqp]\ncfsqpMaxIter = 3\n"},
              {"SOLVOPT", "[solvopt]\nsolvoptMaxIter = 5\n"},
              {"SOLVOPT", "[solvopt]\nsolvoptMaxIter = 10\n"}};
  const std::vector<ClassRow> rows = saturatedRows();
  const size_t count = kestrumtest::sanitizedBuild ? 2 : 6;
  for (size_t at = 0; at < count; ++at) {
    SCOPED_TRACE(std::string(runs[at].optimiser) + " " + runs[at].limit);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    const std::string name = "saturated" + std::to_string(at);
    qelKestrum k;
    drivertest::estimate(
        k, name, model, drivertest::example("latentclass.dat"),
        drivertest::withAlgorithm(std::string(runPar) + runs[at].limit,
                                  runs[at].optimiser),
        err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    ASSERT_TRUE(r.isVarCovarAvailable);
    std::vector<double> b;
    std::vector<size_t> kept;
    std::vector<unsigned long> index;
    for (size_t c = 0; c < saturatedNames.size(); ++c) {
      index.push_back(drivertest::indexOf(saturatedNames[c]));
      b.push_back(drivertest::estimateOf(saturatedNames[c]));
      if (r.hasStandardError(index.back())) kept.push_back(c);
    }
    ASSERT_GT(b[5], 0.0);
    ASSERT_LT(b[5], 1.0);
    for (unsigned long i : r.withheldFigures) {
      const std::string withheld =
          qelModelSpec::the()->getEstimatedParameterName(i);
      EXPECT_NE(std::string::npos, r.reportedDiagnostic().find(withheld))
          << withheld << " has no figure and no word: "
          << r.reportedDiagnostic();
    }
    for (size_t w : {size_t(5), size_t(6)}) {
      const bool figure = r.hasStandardError(index[w]);
      EXPECT_TRUE(figure || std::binary_search(r.withheldFigures.begin(),
                                               r.withheldFigures.end(),
                                               index[w]))
          << saturatedNames[w];
    }
    if (kept.empty()) continue;
    const logitform::Dense V = saturatedHeldModel(rows, b, kept);
    for (size_t a = 0; a < kept.size(); ++a) {
      const std::string& coefficient = saturatedNames[kept[a]];
      ASSERT_GT(V[a][a], 0.0) << coefficient;
      const double want = std::sqrt(V[a][a]);
      EXPECT_NEAR(want, drivertest::standardErrorOf(k, coefficient),
                  1e-4 * want)
          << coefficient;
    }
  }
}

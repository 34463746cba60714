// Saddles of coefficients each flat alone: a product, a power or an
// exponential of coefficients started at 0 (B_TIME exp(G t), B_TIME
// t^LAMBDA, B_TIME C t, a scale S times the time and cost coefficients),
// a logit on the project's examples/boxcox.dat. The optimiser stops at the
// start, its gradient 0: each coefficient alone adds one constant to every
// utility or moves nothing, and the log-likelihood rises only along their
// combination. Every run, under KES and BTRA and both matrices, says that
// the point is not a maximum: a search from it rises with the
// combination's members moved, never that they are not identified or that
// their maxima are not attained. The point it names (the members at their
// values there, inside their box, the others re-estimated) is higher by
// the rise said, as an evaluation here apart from the program finds, with
// the constants and the cost fitted here by Newton steps; the members have
// no figure, and the others' are those of the model with the members held
// at the point (the curvature or the BHHH matrix of the logit over the
// others alone, by central differences here). The run advises to start
// again from the point named; started there (the run's .res with the named
// values), KES reaches the maximum that CFSQP, DONLP2 and SOLVOPT reach
// from the start, -2663.1249225876 for the exponential (B_TIME 5.9465,
// G -0.18915). So does a start at exactly B_TIME = G = 0 beside the other
// coefficients' estimates, where B_TIME's scores are those of a constant
// common to every alternative.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "testSupport.h"

namespace {

using Values = std::map<std::string, double>;

// One row of boxcox.dat: the choice (1 train, 2 Swissmetro, 3 car) and
// each alternative's time (minutes) and cost.
struct Row {
  int choice = 1;
  double time[3] = {0.0, 0.0, 0.0};
  double cost[3] = {0.0, 0.0, 0.0};
};

std::vector<Row> boxcoxRows() {
  std::istringstream in(drivertest::example("boxcox.dat"));
  std::string header;
  std::getline(in, header);
  std::vector<std::string> names;
  std::istringstream h(header);
  for (std::string n; h >> n;) names.push_back(n);
  std::vector<Row> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::map<std::string, double> v;
    for (const std::string& n : names) fields >> v[n];
    if (!fields) continue;
    Row r;
    r.choice = static_cast<int>(v["CHOICE"]);
    const char* alt[3] = {"TRAIN", "SM", "CAR"};
    for (int j = 0; j < 3; ++j) {
      r.time[j] = v[std::string(alt[j]) + "_TT"];
      r.cost[j] = v[std::string(alt[j]) + "_CO"];
    }
    rows.push_back(r);
  }
  return rows;
}

// A form of the time (and, for the scale, of the cost) in every utility:
// its [GeneralizedUtilities] text ("@" for TRAIN, SM or CAR), the
// coefficients beside the constants and the cost, whether the cost is a
// linear term of its own, the members of the saddle, and the term itself
// at `b` for a time t (hours) and a cost c (hundreds).
struct Form {
  const char* name;
  const char* term;
  std::vector<std::string> betas;
  bool linearCost;
  std::vector<std::string> members;
  std::function<double(const Values&, double, double)> value;
};

const Form forms[] = {
    {"exponential", "B_TIME * exp( G * @_TT / 60 )",
     {"B_TIME 0 -10 10 0", "G 0 -5 5 0"}, true, {"B_TIME", "G"},
     [](const Values& b, double t, double) {
       return b.at("B_TIME") * std::exp(b.at("G") * t);
     }},
    {"power", "B_TIME * ( @_TT / 60 ) ^ LAMBDA",
     {"B_TIME 0 -10 10 0", "LAMBDA 0 -3 3 0"}, true, {"B_TIME", "LAMBDA"},
     [](const Values& b, double t, double) {
       return b.at("B_TIME") * std::pow(t, b.at("LAMBDA"));
     }},
    {"product", "B_TIME * C * @_TT / 60",
     {"B_TIME 0 -10 10 0", "C 0 -10 10 0"}, true, {"B_TIME", "C"},
     [](const Values& b, double t, double) {
       return b.at("B_TIME") * b.at("C") * t;
     }},
    {"scale", "S * ( B_TIME * @_TT / 60 + B_COST * @_CO / 100 )",
     {"B_TIME 0 -10 10 0", "B_COST 0 -10 10 0", "S 0 -10 10 0"}, false,
     {"B_COST", "B_TIME", "S"},
     [](const Values& b, double t, double c) {
       return b.at("S") * (b.at("B_TIME") * t + b.at("B_COST") * c);
     }},
};

std::string replaced(std::string text, const std::string& alt) {
  for (std::string::size_type at = text.find('@'); at != std::string::npos;
       at = text.find('@', at)) {
    text.replace(at, 1, alt);
  }
  return text;
}

std::string modelOf(const Form& f) {
  std::ostringstream m;
  m << "[Choice]\nCHOICE\n[Beta]\n"
    << "ASC_TRAIN 0 -10 10 0\nASC_SM 0 -10 10 1\nASC_CAR 0 -10 10 0\n";
  if (f.linearCost) m << "B_COST 0 -10 10 0\n";
  for (const std::string& b : f.betas) m << b << "\n";
  m << "[Utilities]\n";
  const char* alt[3] = {"TRAIN", "SM", "CAR"};
  for (int j = 0; j < 3; ++j) {
    m << j + 1 << " " << (j == 0 ? "Train" : j == 1 ? "SM" : "Car") << " "
      << alt[j] << "_AV ASC_" << alt[j] << " * one";
    if (f.linearCost) m << " + B_COST * " << alt[j] << "_CO_100";
    m << "\n";
  }
  m << "[GeneralizedUtilities]\n";
  for (int j = 0; j < 3; ++j) m << j + 1 << " " << replaced(f.term, alt[j]) << "\n";
  m << "[Expressions]\none = 1\n";
  for (int j = 0; j < 3; ++j) {
    m << alt[j] << "_CO_100 = " << alt[j] << "_CO / 100\n";
  }
  m << "[Model]\n$MNL\n";
  return m.str();
}

// The log-likelihood of one row of the logit at `b`, apart from the
// program's code.
double rowLogLikelihood(const Row& r, const Form& f, const Values& b) {
  double v[3];
  double top = -1e300;
  for (int j = 0; j < 3; ++j) {
    const double asc =
        j == 0 ? b.at("ASC_TRAIN") : j == 2 ? b.at("ASC_CAR") : 0.0;
    const double cost = r.cost[j] / 100.0;
    v[j] = asc + (f.linearCost ? b.at("B_COST") * cost : 0.0) +
           f.value(b, r.time[j] / 60.0, cost);
    top = std::max(top, v[j]);
  }
  double sum = 0.0;
  for (int j = 0; j < 3; ++j) sum += std::exp(v[j] - top);
  return v[r.choice - 1] - top - std::log(sum);
}

// The logit's log-likelihood at `b`.
double logLikelihood(const std::vector<Row>& rows, const Form& f,
                     const Values& b) {
  double ll = 0.0;
  for (const Row& r : rows) ll += rowLogLikelihood(r, f, b);
  return ll;
}

// The coefficients of the form that are not members of its saddle: the
// constants, and the cost where it is a linear term of its own.
std::vector<std::string> othersOf(const Form& f) {
  std::vector<std::string> others = {"ASC_TRAIN", "ASC_CAR"};
  if (f.linearCost) others.push_back("B_COST");
  return others;
}

// The box of coefficient `name` in the form's [Beta] lines.
std::pair<double, double> boxOf(const Form& f, const std::string& name) {
  for (const std::string& line : f.betas) {
    std::istringstream fields(line);
    std::string first;
    double start = 0.0, lower = 0.0, upper = 0.0;
    fields >> first >> start >> lower >> upper;
    if (first == name) return {lower, upper};
  }
  // The cost of the scale's form, and every constant: [-10, 10].
  return {-10.0, 10.0};
}

struct Case {
  const Form* form;
  const char* optimiser;
  int bhhh;
};

void PrintTo(const Case& r, std::ostream* os) {
  *os << r.form->name << " " << r.optimiser << " bhhh " << r.bhhh;
}

class FlatAloneSaddles : public drivertest::DriverTest,
                         public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }

  void run(qelKestrum& k, const std::string& model, const char* optimiser,
           int bhhh) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    std::ostringstream par;
    par << "[GEV]\ngevVarCovarFromBHHH = " << bhhh << "\n";
    drivertest::estimate(k, "saddle", model, drivertest::example("boxcox.dat"),
                         drivertest::withAlgorithm(par.str(), optimiser), err);
  }

  // The estimates by name, every coefficient of the form.
  static Values estimates(const Form& f) {
    Values at;
    for (const char* n : {"ASC_TRAIN", "ASC_CAR", "B_COST"}) {
      at[n] = drivertest::estimateOf(n);
    }
    for (const std::string& m : f.members) at[m] = drivertest::estimateOf(m);
    return at;
  }

  // The run says that the point is no maximum, a search from it rising
  // with the members moved, and names a point higher by its rise, which an
  // evaluation here confirms; never "not identified" or "not attained".
  // The members have no figure and the others' are those of the model with
  // the members held. The point named, whole, into `named`.
  void expectNotAMaximumWithTheMembersMoved(const qelKestrum& k,
                                            const Form& f,
                                            const std::vector<Row>& rows,
                                            bool bhhh, Values* named) {
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_TRUE(r.isNotMaximum);
    std::string along;
    for (unsigned long m = 0; m < f.members.size(); ++m) {
      along += (m == 0 ? "" : m + 1 == f.members.size() ? " and " : ", ") +
               f.members[m];
    }
    EXPECT_EQ(along, r.searchedRise.along);
    // The readers' own words of a rise give way to the search's.
    EXPECT_TRUE(r.notMaximumAlong.empty());
    EXPECT_EQ(-1, drivertest::firstLine(screen, "Not a maximum along"));
    EXPECT_NE(-1, drivertest::firstLine(screen, "A search from the point ("));
    EXPECT_EQ(-1, drivertest::firstLine(screen, "Not identified"));
    EXPECT_EQ(-1, drivertest::firstLine(screen, "not identified"));
    EXPECT_EQ(-1, drivertest::firstLine(screen, "not attained"));
    const std::string diagnostic = r.reportedDiagnostic();
    EXPECT_NE(std::string::npos,
              diagnostic.find("The point is not a maximum: a search from it "
                              "finds the log-likelihood"))
        << diagnostic;
    EXPECT_EQ(std::string::npos, diagnostic.find("dentified")) << diagnostic;
    // The .res that the run wrote (numbered where the name was taken).
    EXPECT_NE(-1, drivertest::firstLine(
                      screen, "Start again from the point named, with "
                              "saddle"));
    drivertest::expectAWordForEveryWithheldFigure(k, screen);
    // The program's log-likelihood is the one evaluated here.
    const Values at = estimates(f);
    const double there = logLikelihood(rows, f, at);
    EXPECT_NEAR(r.loglikelihood, there, 1e-7);
    // The members have no figure; the others' are those of the model with
    // the members held at the point.
    for (const std::string& m : f.members) {
      EXPECT_EQ(qelEstimationResult::Figure::Withheld,
                r.figureOf(drivertest::indexOf(m), false))
          << m;
    }
    const std::vector<std::string> others = othersOf(f);
    const auto ll = [&rows, &f](const Values& b) {
      return logLikelihood(rows, f, b);
    };
    const std::vector<double> figures =
        bhhh ? drivertest::bhhhErrors(
                   [&rows, &f](const Values& b, size_t i) {
                     return rowLogLikelihood(rows[i], f, b);
                   },
                   rows.size(), at, others)
             : drivertest::curvatureErrors(ll, at, others);
    for (size_t i = 0; i < others.size(); ++i) {
      EXPECT_NEAR(figures[i], drivertest::standardErrorOf(k, others[i]),
                  1e-3 * figures[i])
          << others[i];
    }
    // The point named, whole (the members and the others that the rise
    // moved, each at its value at the search's end, inside its box), its
    // rise as written to the ten-thousandths of it that its digits and the
    // moves it leaves out keep, and far beyond rounding.
    *named = drivertest::expectWholeNamedPoint(
        r, at, drivertest::searchedEnd(k), ll);
    for (const std::string& m : f.members) {
      ASSERT_EQ(1u, named->count(m)) << m;
      const std::pair<double, double> box = boxOf(f, m);
      EXPECT_LE(box.first, named->at(m)) << m;
      EXPECT_GE(box.second, named->at(m)) << m;
      EXPECT_NE(at.at(m), named->at(m)) << m;
    }
    EXPECT_GT(r.searchedRise.rise, 10.0);
    EXPECT_NEAR(there + r.searchedRise.rise, r.searchedRise.logLikelihood,
                1e-6);
  }
};

}  // namespace

TEST_P(FlatAloneSaddles, AreNotAMaximumAlongTheirCombination) {
  const Case c = GetParam();
  const std::vector<Row> rows = boxcoxRows();
  qelKestrum k;
  run(k, modelOf(*c.form), c.optimiser, c.bhhh);
  ASSERT_EQ(nullptr, err) << err->describe();
  Values named;
  expectNotAMaximumWithTheMembersMoved(k, *c.form, rows, c.bhhh != 0,
                                       &named);
}

INSTANTIATE_TEST_SUITE_P(
    EachFormOptimiserAndMatrix, FlatAloneSaddles,
    ::testing::Values(Case{&forms[0], "KES", 0}, Case{&forms[0], "KES", 1},
                      Case{&forms[0], "BTRA", 0}, Case{&forms[0], "BTRA", 1},
                      Case{&forms[1], "KES", 0}, Case{&forms[1], "KES", 1},
                      Case{&forms[1], "BTRA", 0}, Case{&forms[1], "BTRA", 1},
                      Case{&forms[2], "KES", 0}, Case{&forms[3], "BTRA", 1}));

// Started again from the point named (the run's .res, the named values
// its starts), KES reaches the maximum of the other optimisers; started
// at exactly B_TIME = G = 0 beside the other estimates, the verdict is the
// same as where the optimiser left them a rounding away from 0.
TEST_F(FlatAloneSaddles, TheNamedPointLeadsToTheMaximumFromAnyStartAtZero) {
  const Form& f = forms[0];
  const std::vector<Row> rows = boxcoxRows();
  Values named;
  std::string res;
  {
    qelKestrum k;
    run(k, modelOf(f), "KES", 0);
    ASSERT_EQ(nullptr, err) << err->describe();
    expectNotAMaximumWithTheMembersMoved(k, f, rows, false, &named);
    res = kestrumtest::readFile("saddle.res");
  }
  for (int bhhh : {0, 1}) {
    SCOPED_TRACE(bhhh);
    std::string exact = res;
    for (const std::string& m : f.members) {
      exact = drivertest::withStart(exact, m, 0.0);
    }
    qelKestrum k;
    run(k, exact, bhhh ? "BTRA" : "KES", bhhh);
    ASSERT_EQ(nullptr, err) << err->describe();
    Values again;
    expectNotAMaximumWithTheMembersMoved(k, f, rows, bhhh != 0, &again);
  }
  // As the advice says: the starting values set to those of the point
  // named, the others at the estimates.
  std::string restart = res;
  for (const auto& p : named) {
    restart = drivertest::withStart(restart, p.first, p.second);
  }
  qelKestrum k;
  run(k, restart, "KES", 0);
  ASSERT_EQ(nullptr, err) << err->describe();
  const qelEstimationResult& r = k.estimationResult;
  EXPECT_FALSE(r.isNotMaximum);
  EXPECT_NEAR(-2663.1249225876, r.loglikelihood, 1e-6);
  EXPECT_NEAR(r.loglikelihood, logLikelihood(rows, f, estimates(f)), 1e-7);
  EXPECT_NEAR(5.9465, drivertest::estimateOf("B_TIME"), 0.01);
  EXPECT_NEAR(-0.18915, drivertest::estimateOf("G"), 1e-3);
  EXPECT_NEAR(1.58, drivertest::standardErrorOf(k, "B_TIME"), 0.01);
  EXPECT_NEAR(0.082, drivertest::standardErrorOf(k, "G"), 1e-3);
}

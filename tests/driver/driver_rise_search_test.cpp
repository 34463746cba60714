// A point is a maximum only where a search from it finds nothing higher:
// the five points of tests/data/verdicts/rise-*, each read by every
// optimiser that takes its model, under both matrices. The log-likelihood
// is evaluated apart from the program (the logit, the latent classes and
// the cross-nested logit written out here), at the reported point and at
// the point that the search names: a point called no maximum has a point
// higher inside the box and on the equalities; one called a maximum keeps
// the figures of the model with its held coefficients fixed.
//
// - box-corner: B exp(G TIME) with B in [0, 10] and G in [0, 5], started at
//   0. The maximum over the box is the logit without the time term: B is
//   held at 0 and G, which B at 0 hides, has no figure; the others have
//   that logit's figures.
// - three-product: B C2 exp(G TIME) at 0, where no pair rises alone: the
//   search rises, never above the maximum that CFSQP reaches from C2 = 1.
// - two-equalities-class: three latent classes tied by W1 + W2 + W3 = 1 and
//   W3 = 2 W1, class 2 empty: the named point is whole and meets both
//   equalities as written; a run started from it as the advice says
//   reaches it.
// - the same model on class-opened-on-equalities.dat (348 other rows): the
//   optimisers end with a class empty, and the point that the reading of
//   the empty class names opens it on both equalities (W3 moving by twice
//   W1's move, W2 by the rest), its rise as computed here; a run started
//   from it as the advice says reaches it.
// - cnl-two-alphas: nests on their bound 1 with both alphas of A2 free: the
//   named point is higher, never above the box's maximum.
// - product-at-zero (examples/boxcox.dat): B (C H + D COST) at 0: no
//   figure for what the rise moves, and ASC_CAR and B_COST keep the
//   figures of the logit without those terms.

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "testSupport.h"

namespace {

struct Row {
  int choice;
  double time[3];
  double cost[3];
};

std::vector<Row> rowsOf(const std::string& text) {
  std::istringstream in(text);
  std::string header;
  std::getline(in, header);
  std::vector<Row> rows;
  Row r;
  while (in >> r.choice >> r.time[0] >> r.time[1] >> r.time[2] >> r.cost[0] >>
         r.cost[1] >> r.cost[2]) {
    rows.push_back(r);
  }
  return rows;
}

std::string verdicts(const std::string& name) {
  return kestrumtest::readFile(kestrumtest::dataFile("verdicts/" + name));
}

// A coefficient of the point x by name (0 for a fixed one of value 0).
double at(const std::vector<double>& x, const std::string& name) {
  qelModelSpec* spec = qelModelSpec::the();
  for (unsigned long k = 0; k < spec->getNbrNonFixedParameters(); ++k) {
    if (spec->getEstimatedParameterName(k) == name) return x[k];
  }
  return 0.0;
}

// ln of the logit's probability of the choice, utilities v.
double logitOf(const double v[3], int choice) {
  const double m = std::max(v[0], std::max(v[1], v[2]));
  double s = 0.0;
  for (int j = 0; j < 3; ++j) s += std::exp(v[j] - m);
  return v[choice - 1] - m - std::log(s);
}

// The logit with ASC_2, ASC_3, B_COST and a time term of the form given.
template <typename Term>
double logitLogLikelihood(const std::vector<Row>& rows,
                          const std::vector<double>& x, Term term) {
  const double asc[3] = {0.0, at(x, "ASC_2"), at(x, "ASC_3")};
  const double cost = at(x, "B_COST");
  double ll = 0.0;
  for (const Row& r : rows) {
    double v[3];
    for (int j = 0; j < 3; ++j) {
      v[j] = asc[j] + cost * r.cost[j] + term(r.time[j]);
    }
    ll += logitOf(v, r.choice);
  }
  return ll;
}

// The three latent classes of BT, with class probabilities W1, W2, W3.
double classesLogLikelihood(const std::vector<Row>& rows,
                            const std::vector<double>& x) {
  const double asc[3] = {0.0, at(x, "ASC_2"), at(x, "ASC_3")};
  const double cost = at(x, "B_COST");
  double ll = 0.0;
  for (const Row& r : rows) {
    double p = 0.0;
    for (int c = 1; c <= 3; ++c) {
      const double bt = at(x, "BT_" + std::to_string(c));
      double v[3];
      for (int j = 0; j < 3; ++j) {
        v[j] = asc[j] + bt * r.time[j] + cost * r.cost[j];
      }
      p += at(x, "W" + std::to_string(c)) * std::exp(logitOf(v, r.choice));
    }
    ll += std::log(p);
  }
  return ll;
}

// The cross-nested logit of nests N1 = {A1, A2} and N2 = {A2, A3} (the
// alphas of A1 in N1 and of A3 in N2 fixed at 1), mu 1: each alpha weighs
// its alternative's exponential inside the nest's power, (alpha y)^mu_m,
// and each nest's sum is raised to 1 / mu_m.
double crossNestedLogLikelihood(const std::vector<Row>& rows,
                                const std::vector<double>& x) {
  const double asc[3] = {0.0, at(x, "ASC_2"), at(x, "ASC_3")};
  const double time = at(x, "B_TIME");
  const double cost = at(x, "B_COST");
  const double mu[2] = {at(x, "N1"), at(x, "N2")};
  const double alpha[3][2] = {
      {1.0, 0.0}, {at(x, "N1_A2"), at(x, "N2_A2")}, {0.0, 1.0}};
  double ll = 0.0;
  for (const Row& r : rows) {
    double y[3];
    for (int j = 0; j < 3; ++j) {
      y[j] = std::exp(asc[j] + time * r.time[j] + cost * r.cost[j]);
    }
    double g = 0.0;
    double numerator = 0.0;
    for (int m = 0; m < 2; ++m) {
      double s = 0.0;
      double own = 0.0;
      for (int j = 0; j < 3; ++j) {
        if (alpha[j][m] == 0.0) continue;
        const double t = std::pow(alpha[j][m] * y[j], mu[m]);
        s += t;
        if (j == r.choice - 1) own = t;
      }
      if (s == 0.0) continue;
      g += std::pow(s, 1.0 / mu[m]);
      numerator += own * std::pow(s, 1.0 / mu[m] - 1.0);
    }
    ll += std::log(numerator / g);
  }
  return ll;
}

std::vector<double> estimates() {
  qelError* e = NULL;
  const std::vector<double> x = qelModelSpec::the()->getEstimatedCoefficients(e);
  EXPECT_EQ(nullptr, e);
  delete e;
  return x;
}

std::vector<std::string> optimisers(bool simpleBounds) {
  if (kestrumtest::sanitizedBuild) {
    return simpleBounds ? std::vector<std::string>{"KES", "CFSQP"}
                        : std::vector<std::string>{"CFSQP"};
  }
  if (simpleBounds) return {"KES", "BTRA", "CFSQP", "DONLP2", "SOLVOPT"};
  return {"CFSQP", "DONLP2", "SOLVOPT"};
}

class RiseSearch : public drivertest::DriverTest {
 protected:
  void run(qelKestrum& k, const std::string& model, const std::string& data,
           const std::string& optimiser, const char* bhhh) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    const std::string par =
        std::string("[GEV]\ngevSignificantDigitsParameters = 10\n"
                    "gevDecimalDigitsStats = 10\ngevVarCovarFromBHHH = ") +
        bhhh + "\n";
    drivertest::estimate(k, "rise", model, data,
                         drivertest::withAlgorithm(par, optimiser), err);
  }

  // The search made the point no maximum and named a point inside the
  // box; the named point and the point itself by `logLikelihood`.
  template <typename Evaluate>
  void expectNamedHigher(const qelKestrum& k, Evaluate logLikelihood) {
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_TRUE(r.isNotMaximum);
    ASSERT_GT(r.searchedRise.rise, 0.0) << r.reportedDiagnostic();
    const std::vector<double>& named = r.searchedRise.at;
    ASSERT_EQ(estimates().size(), named.size());
    qelError* e = NULL;
    const std::vector<double> lower = qelModelSpec::the()->getLowerBounds(e);
    const std::vector<double> upper = qelModelSpec::the()->getUpperBounds(e);
    delete e;
    for (unsigned long i = 0; i < named.size(); ++i) {
      EXPECT_GE(named[i], lower[i]);
      EXPECT_LE(named[i], upper[i]);
    }
    const double there = logLikelihood(named);
    const double here = logLikelihood(estimates());
    EXPECT_NEAR(r.loglikelihood, here, 1e-7);
    EXPECT_NEAR(r.searchedRise.logLikelihood, there, 1e-7);
    EXPECT_GT(there, here + 1e-9);
    EXPECT_NE(std::string::npos,
              r.reportedDiagnostic().find("a search from it finds the "
                                          "log-likelihood"));
    EXPECT_EQ(1, screen.count("Start again from the point named"));
  }
};

TEST_F(RiseSearch, ACornerOfTheBoxIsAMaximumWithTheHeldModelsFigures) {
  const std::vector<Row> rows = rowsOf(verdicts("rise-box-corner.dat"));
  // The logit without the time term, fitted by itself (Hessian, BHHH).
  const struct {
    const char* bhhh;
    double asc2, asc3, cost;
  } matrices[] = {{"0", 0.05424191, 0.05934919, 0.04090606},
                  {"1", 0.05422736, 0.05931133, 0.04076475}};
  for (const std::string& o : optimisers(true)) {
    for (const auto& m : matrices) {
      SCOPED_TRACE(o + " bhhh " + m.bhhh);
      qelKestrum k;
      run(k, verdicts("rise-box-corner.mod"), verdicts("rise-box-corner.dat"),
          o, m.bhhh);
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
      const std::vector<double> x = estimates();
      const double without = logitLogLikelihood(
          rows, x, [](double) { return 0.0; });
      EXPECT_EQ(0.0, at(x, "B"));
      EXPECT_NEAR(-2060.5365735645, without, 2e-7);
      EXPECT_NEAR(without, r.loglikelihood, 1e-8);
      EXPECT_EQ(std::vector<unsigned long>{drivertest::indexOf("B")},
                r.heldAtBounds);
      EXPECT_EQ(0.0, drivertest::standardErrorOf(k, "B"));
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf("G")));
      drivertest::expectFigure(k, "ASC_2", m.asc2);
      drivertest::expectFigure(k, "ASC_3", m.asc3);
      drivertest::expectFigure(k, "B_COST", m.cost);
      EXPECT_EQ(0, screen.count("not a maximum"));
    }
  }
}

TEST_F(RiseSearch, ThreeCoefficientsAtZeroRiseTogether) {
  const std::vector<Row> rows = rowsOf(verdicts("rise-three-product.dat"));
  for (const std::string& o : optimisers(true)) {
    SCOPED_TRACE(o);
    qelKestrum k;
    run(k, verdicts("rise-three-product.mod"),
        verdicts("rise-three-product.dat"), o, "0");
    ASSERT_EQ(nullptr, err) << err->describe();
    expectNamedHigher(k, [&rows](const std::vector<double>& x) {
      const double b = at(x, "B") * at(x, "C2");
      const double g = at(x, "G");
      return logitLogLikelihood(
          rows, x, [b, g](double t) { return b * std::exp(g * t); });
    });
    // Never above the maximum that CFSQP reaches from C2 = 1.
    EXPECT_LT(k.estimationResult.searchedRise.logLikelihood,
              -1926.0674548534 + 1e-6);
    for (const char* moved : {"B", "C2", "G"}) {
      EXPECT_FALSE(k.estimationResult.hasStandardError(
          drivertest::indexOf(moved)))
          << moved;
    }
  }
}

TEST_F(RiseSearch, AClassBesideTwoEqualitiesRisesOnThem) {
  const std::vector<Row> rows =
      rowsOf(verdicts("rise-two-equalities-class.dat"));
  const auto byName = [&rows](const drivertest::Values& b) {
    std::vector<double> x = estimates();
    qelModelSpec* spec = qelModelSpec::the();
    for (unsigned long i = 0; i < x.size(); ++i) {
      x[i] = b.at(spec->getEstimatedParameterName(i));
    }
    return classesLogLikelihood(rows, x);
  };
  for (const std::string& o : optimisers(false)) {
    for (const char* bhhh : {"0", "1"}) {
      SCOPED_TRACE(o + " bhhh " + bhhh);
      qelKestrum k;
      run(k, verdicts("rise-two-equalities-class.mod"),
          verdicts("rise-two-equalities-class.dat"), o, bhhh);
      ASSERT_EQ(nullptr, err) << err->describe();
      expectNamedHigher(k, [&rows](const std::vector<double>& x) {
        return classesLogLikelihood(rows, x);
      });
      const qelEstimationResult& r = k.estimationResult;
      const std::vector<double>& end = r.searchedRise.at;
      if (end.empty()) continue;
      EXPECT_NEAR(1.0, at(end, "W1") + at(end, "W2") + at(end, "W3"), 1e-9);
      EXPECT_NEAR(0.0, at(end, "W3") - 2.0 * at(end, "W1"), 1e-9);
      EXPECT_GT(at(end, "W2"), 0.0);
      // The point named, whole, meets both equalities as written.
      const drivertest::Values written = drivertest::expectWholeNamedPoint(
          r, drivertest::estimatesByName(), drivertest::searchedEnd(k),
          byName);
      EXPECT_NEAR(1.0, written.at("W1") + written.at("W2") + written.at("W3"),
                  1e-9)
          << r.searchedRise.point;
      EXPECT_NEAR(0.0, written.at("W3") - 2.0 * written.at("W1"), 1e-9)
          << r.searchedRise.point;
      if (o != "CFSQP" || std::string(bhhh) != "0") continue;
      // Started again as the advice says, from the model file that the run
      // wrote with the starting values of the coefficients named set to
      // their values there, the run reaches at least the point named.
      const int warned = drivertest::firstLine(screen, "Start again from");
      ASSERT_NE(-1, warned);
      const std::string& advice = screen.lines[warned];
      const std::string with = "the point named, with ";
      const std::string::size_type from = advice.find(with) + with.size();
      const std::string res =
          advice.substr(from, advice.find(",", from) - from);
      std::string restart = kestrumtest::readFile(res);
      for (const auto& n : drivertest::namedPoint(r.searchedRise.point, "")) {
        restart = drivertest::withStart(restart, n.first, n.second);
      }
      const double named = r.searchedRise.logLikelihood;
      qelKestrum again;
      run(again, restart, verdicts("rise-two-equalities-class.dat"), o, bhhh);
      ASSERT_EQ(nullptr, err) << err->describe();
      EXPECT_GE(again.estimationResult.loglikelihood, named - 1e-8);
    }
  }
}

// Every point named at the end of a run, the reported point's estimates
// beside the values the words give, with the rise they say: those of the
// readings' messages ("Not a maximum along ...: with ..."), of the
// warning's reading and of the search.
namespace {

struct NamedPoint {
  std::vector<double> x;
  double rise;
  std::string words;
};

std::vector<NamedPoint> pointsNamed(const qelKestrum& k,
                                    const RecordingScreen& screen) {
  const qelEstimationResult& r = k.estimationResult;
  std::vector<std::pair<std::string, double> > said;
  for (const std::string& line : screen.lines) {
    if (line.find("Not a maximum along ") == std::string::npos) continue;
    const std::string::size_type with = line.find(": with ");
    if (with == std::string::npos) continue;
    said.emplace_back(line.substr(with + 7),
                      drivertest::numberAfter(line, "the log-likelihood is "));
  }
  if (!r.risePoint.empty()) said.emplace_back(r.risePoint, r.rise);
  if (r.searchedRise.rise > 0.0) {
    said.emplace_back(r.searchedRise.point, r.searchedRise.rise);
  }
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<NamedPoint> points;
  for (const auto& s : said) {
    NamedPoint p{estimates(), s.second, s.first};
    for (const auto& n : drivertest::namedPoint(s.first, "")) {
      for (unsigned long i = 0; i < p.x.size(); ++i) {
        if (spec->getEstimatedParameterName(i) == n.first) p.x[i] = n.second;
      }
    }
    points.push_back(p);
  }
  return points;
}

}  // namespace

TEST_F(RiseSearch, AnEmptyClassOpensOnBothEqualities) {
  const std::vector<Row> rows =
      rowsOf(verdicts("class-opened-on-equalities.dat"));
  const struct {
    const char* optimiser;
    const char* bhhh;
  } runs[] = {{"CFSQP", "0"},   {"CFSQP", "1"},   {"DONLP2", "0"},
              {"DONLP2", "1"},  {"SOLVOPT", "0"}, {"SOLVOPT", "1"}};
  for (const auto& c : runs) {
    if (kestrumtest::sanitizedBuild && &c != &runs[0]) continue;
    SCOPED_TRACE(std::string(c.optimiser) + " bhhh " + c.bhhh);
    qelKestrum k;
    run(k, verdicts("rise-two-equalities-class.mod"),
        verdicts("class-opened-on-equalities.dat"), c.optimiser, c.bhhh);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_TRUE(r.isNotMaximum);
    const double here = classesLogLikelihood(rows, estimates());
    EXPECT_NEAR(r.loglikelihood, here, 1e-7);
    const std::vector<NamedPoint> points = pointsNamed(k, screen);
    ASSERT_FALSE(points.empty()) << r.reportedDiagnostic();
    qelError* e = NULL;
    const std::vector<double> lower = qelModelSpec::the()->getLowerBounds(e);
    const std::vector<double> upper = qelModelSpec::the()->getUpperBounds(e);
    delete e;
    for (const NamedPoint& p : points) {
      SCOPED_TRACE(p.words);
      // Inside the box and on both equalities as written.
      for (unsigned long i = 0; i < p.x.size(); ++i) {
        EXPECT_GE(p.x[i], lower[i]);
        EXPECT_LE(p.x[i], upper[i]);
      }
      EXPECT_NEAR(1.0, at(p.x, "W1") + at(p.x, "W2") + at(p.x, "W3"), 1e-8);
      EXPECT_NEAR(0.0, at(p.x, "W3") - 2.0 * at(p.x, "W1"), 1e-8);
      // As much higher as the words say, to what the digits of the values
      // and of the rise cost.
      ASSERT_GT(p.rise, 0.0);
      EXPECT_NEAR(p.rise, classesLogLikelihood(rows, p.x) - here,
                  3e-4 * p.rise);
    }
    // Started again as the advice says, from the model file that the run
    // wrote with the starting values of the coefficients named set to
    // their values there, the run reaches at least the point named.
    const int warned = drivertest::firstLine(screen, "Start again from");
    ASSERT_NE(-1, warned);
    const std::string& advice = screen.lines[warned];
    const std::string with = "the point named, with ";
    const std::string::size_type from = advice.find(with) + with.size();
    std::string restart = kestrumtest::readFile(
        advice.substr(from, advice.find(",", from) - from));
    const std::string& named =
        r.searchedRise.rise > 0.0 ? r.searchedRise.point : r.risePoint;
    ASSERT_FALSE(named.empty());
    for (const auto& n : drivertest::namedPoint(named, "")) {
      restart = drivertest::withStart(restart, n.first, n.second);
    }
    const double reached = r.loglikelihood + (r.searchedRise.rise > 0.0
                                                  ? r.searchedRise.rise
                                                  : r.rise);
    qelKestrum again;
    run(again, restart, verdicts("class-opened-on-equalities.dat"),
        c.optimiser, c.bhhh);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_GE(again.estimationResult.loglikelihood, reached - 1e-6);
  }
}

TEST_F(RiseSearch, NestsOnTheirBoundWithTwoFreeAlphasAreNoMaximum) {
  const std::vector<Row> rows = rowsOf(verdicts("rise-cnl-two-alphas.dat"));
  for (const char* o : {"KES", "CFSQP", "DONLP2", "SOLVOPT"}) {
    if (kestrumtest::sanitizedBuild && std::string(o) != "CFSQP") continue;
    SCOPED_TRACE(o);
    qelKestrum k;
    run(k, verdicts("rise-cnl-two-alphas.mod"),
        verdicts("rise-cnl-two-alphas.dat"), o, "0");
    ASSERT_EQ(nullptr, err) << err->describe();
    expectNamedHigher(k, [&rows](const std::vector<double>& x) {
      return crossNestedLogLikelihood(rows, x);
    });
    // Never above the maximum over the box, which CFSQP started there
    // reaches (N1 10, N2 1.025566, N1_A2 0.082543, N2_A2 1).
    EXPECT_LT(k.estimationResult.searchedRise.logLikelihood,
              -872.1256303244 + 1e-6);
  }
}

TEST_F(RiseSearch, TheFiguresBesideARiseAreThoseOfTheModelWithItsMovesHeld) {
  const std::string model =
      kestrumtest::readFile(kestrumtest::dataFile("verdicts/rise-product-at-zero.mod"));
  const std::string data = drivertest::example("boxcox.dat");
  // The logit without the terms of B, C and D, fitted by itself.
  const struct {
    const char* bhhh;
    double car, cost;
  } matrices[] = {{"0", 0.04340851, 0.05986928}, {"1", 0.04313017, 0.05975922}};
  for (const auto& m : matrices) {
    SCOPED_TRACE(m.bhhh);
    qelKestrum k;
    run(k, model, data, "KES", m.bhhh);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_TRUE(r.isNotMaximum);
    EXPECT_GT(r.searchedRise.rise, 1.0);
    drivertest::expectFigure(k, "ASC_CAR", m.car);
    drivertest::expectFigure(k, "B_COST", m.cost);
    for (const char* moved : {"B", "C", "D"}) {
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(moved))) << moved;
    }
    drivertest::expectAWordForEveryWithheldFigure(k, screen);
  }
}

}  // namespace

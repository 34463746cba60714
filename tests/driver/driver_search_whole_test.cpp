// A search whose restarts each run to their end, at three points where
// every optimiser that takes the model stops short of the maximum over the
// box (tests/data/verdicts/search-*). The log-likelihood is evaluated apart
// from the program (the logit with its term, the network GEV written out
// here) at the reported point and at the end that the search names, which
// lies inside the box and is the maximum that fits from many starts reach.
//
// - prod4: B C D E TIME_j, the four started at 0 in [-10, 10]. Moving one
//   of them alone changes nothing; the points drawn across the box, run to
//   their end however low they start, reach the maximum -1351.594205 (30
//   starts of an independent fit give it). The bounds hold nothing there:
//   in [-2, 2] the verdict and the maximum are the same.
// - expsign: B exp(G TIME_j) held at B = -10, a local maximum (the values
//   fall into the box from the bound). The signs of B and G mirrored start
//   beside the higher maximum -1443.5127115: the point is a local maximum
//   beside it, and keeps its own figures, those of the logit with B fixed
//   at -10.
// - ngev: a network GEV whose alpha N1_A3 is held at its bound 1 beside an
//   invariance of ASC_2, N1_A2 and N2_A2: the restart with N1_A3 across its
//   box reaches the maximum -2386.8617776 (N1_A3 near 0.014), and the point
//   is no maximum.
//
// Where no search is needed, none runs and no sentence says one did: a
// logit of linear utilities with a bound holding B_TIME (its log-likelihood
// is concave), a cost coefficient written B_COST * B_SCALE whose only flat
// direction is the exact invariance of the scale, and a coefficient along
// which the log-likelihood keeps rising (search-separation), which no
// restart would judge.

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "testSupport.h"

namespace {

using drivertest::Values;

// A row of J alternatives: the choice (1 to J), each one's time and cost.
template <int J>
struct Row {
  int choice = 0;
  double time[J];
  double cost[J];
};

template <int J>
std::vector<Row<J> > rowsOf(const std::string& text) {
  std::istringstream in(text);
  std::string header;
  std::getline(in, header);
  std::vector<Row<J> > rows;
  Row<J> r;
  while (in >> r.choice) {
    for (int j = 0; j < J; ++j) in >> r.time[j];
    for (int j = 0; j < J; ++j) in >> r.cost[j];
    rows.push_back(r);
  }
  return rows;
}

std::string verdicts(const std::string& name) {
  return kestrumtest::readFile(kestrumtest::dataFile("verdicts/" + name));
}

double valueOf(const Values& b, const std::string& name) {
  const auto at = b.find(name);
  return at == b.end() ? 0.0 : at->second;
}

// The logit of three alternatives with ASC_2, ASC_3, B_COST and a term of
// the time whose form `term` gives from the coefficients.
double logit(const std::vector<Row<3> >& rows, const Values& b,
             const std::function<double(const Values&, double)>& term) {
  const double asc[3] = {0.0, valueOf(b, "ASC_2"), valueOf(b, "ASC_3")};
  const double cost = valueOf(b, "B_COST");
  double ll = 0.0;
  for (const Row<3>& r : rows) {
    double v[3];
    double top = -INFINITY;
    for (int j = 0; j < 3; ++j) {
      v[j] = asc[j] + cost * r.cost[j] + term(b, r.time[j]);
      top = std::max(top, v[j]);
    }
    double s = 0.0;
    for (int j = 0; j < 3; ++j) s += std::exp(v[j] - top);
    ll += v[r.choice - 1] - top - std::log(s);
  }
  return ll;
}

double productLogit(const std::vector<Row<3> >& rows, const Values& b) {
  const double p = valueOf(b, "B") * valueOf(b, "C") * valueOf(b, "D") *
                   valueOf(b, "E");
  return logit(rows, b, [p](const Values&, double t) { return p * t; });
}

double exponentialLogit(const std::vector<Row<3> >& rows, const Values& b) {
  const double scale = valueOf(b, "B");
  const double rate = valueOf(b, "G");
  return logit(rows, b, [scale, rate](const Values&, double t) {
    return scale * std::exp(rate * t);
  });
}

// The network GEV of ngev.mod: nests N1 = {A1, A2, A3} and N2 = {A2, A3,
// A4} under the root (mu 1), the alternatives' own mu 1. A nest m sums
// alpha_jm y_j^mu_m, the root G = sum_m G_m^(1 / mu_m), and
// P_i = sum_m alpha_im y_i^mu_m G_m^(1 / mu_m - 1) / G, y = exp(V). The
// alphas of A1 in N1 and of A4 in N2 are 1, that of A3 in N2 0.5.
double networkGev(const std::vector<Row<4> >& rows, const Values& b) {
  const double asc[4] = {0.0, valueOf(b, "ASC_2"), valueOf(b, "ASC_3"),
                         valueOf(b, "ASC_4")};
  const double time = valueOf(b, "B_TIME");
  const double cost = valueOf(b, "B_COST");
  const double mu[2] = {valueOf(b, "N1"), valueOf(b, "N2")};
  const double alpha[2][4] = {
      {1.0, valueOf(b, "N1_A2"), valueOf(b, "N1_A3"), 0.0},
      {0.0, valueOf(b, "N2_A2"), 0.5, 1.0}};
  double ll = 0.0;
  for (const Row<4>& r : rows) {
    double v[4];
    double top = -INFINITY;
    for (int j = 0; j < 4; ++j) {
      v[j] = asc[j] + time * r.time[j] + cost * r.cost[j];
      top = std::max(top, v[j]);
    }
    double g = 0.0;
    double own = 0.0;
    const int i = r.choice - 1;
    for (int m = 0; m < 2; ++m) {
      double s = 0.0;
      for (int j = 0; j < 4; ++j) {
        if (alpha[m][j] > 0.0) {
          s += alpha[m][j] * std::exp(mu[m] * (v[j] - top));
        }
      }
      if (!(s > 0.0)) continue;
      g += std::pow(s, 1.0 / mu[m]);
      if (alpha[m][i] > 0.0) {
        own += alpha[m][i] * std::exp(mu[m] * (v[i] - top)) *
               std::pow(s, 1.0 / mu[m] - 1.0);
      }
    }
    ll += std::log(own / g);
  }
  return ll;
}

std::vector<std::string> optimisers(std::vector<std::string> all) {
  if (kestrumtest::sanitizedBuild) return {all.front()};
  return all;
}

class SearchToTheEnd : public drivertest::DriverTest {
 protected:
  void run(qelKestrum& k, const std::string& model, const std::string& data,
           const std::string& optimiser) {
    qelKestrum::resetProcessState();
    screen.lines.clear();
    drivertest::estimate(
        k, "whole", model, data,
        drivertest::withAlgorithm("[GEV]\ngevSignificantDigitsParameters = 10\n"
                                  "gevDecimalDigitsStats = 10\n",
                                  optimiser),
        err);
  }

  // The search's end, higher than the point by the rise said, at the
  // maximum `maximum` that independent fits reach, by `logLikelihood`.
  void expectTheMaximumNamed(
      const qelKestrum& k, double maximum,
      const std::function<double(const Values&)>& logLikelihood) {
    const qelEstimationResult& r = k.estimationResult;
    ASSERT_GT(r.searchedRise.rise, 0.0) << r.reportedDiagnostic();
    const Values end = drivertest::searchedEnd(k);
    const double there = logLikelihood(end);
    EXPECT_NEAR(r.loglikelihood, logLikelihood(drivertest::estimatesByName()),
                1e-7);
    EXPECT_NEAR(r.searchedRise.logLikelihood, there, 1e-7);
    EXPECT_NEAR(r.loglikelihood + r.searchedRise.rise, there, 1e-7);
    EXPECT_NEAR(maximum, there, 2e-6);
  }
};

}  // namespace

TEST_F(SearchToTheEnd, AProductAtZeroIsNoMaximumWhateverBoundsHoldNothing) {
  const std::vector<Row<3> > rows = rowsOf<3>(verdicts("search-prod4.dat"));
  const std::string wide = verdicts("search-prod4.mod");
  std::string narrow = wide;
  for (const char* c : {"B ", "C ", "D ", "E "}) {
    const std::string from = std::string("\n") + c + "0 -10 10 0";
    const std::string to = std::string("\n") + c + "0 -2 2 0";
    narrow.replace(narrow.find(from), from.size(), to);
  }
  const std::vector<const std::string*> models = {&wide, &narrow};
  for (const std::string& o : optimisers({"KES", "CFSQP", "SOLVOPT"})) {
    for (const std::string* model : models) {
      SCOPED_TRACE(o + (model == &wide ? " [-10, 10]" : " [-2, 2]"));
      qelKestrum k;
      run(k, *model, verdicts("search-prod4.dat"), o);
      ASSERT_EQ(nullptr, err) << err->describe();
      EXPECT_NEAR(-1513.796355, k.estimationResult.loglikelihood, 1e-6);
      EXPECT_TRUE(k.estimationResult.isNotMaximum);
      expectTheMaximumNamed(k, -1351.594205483, [&rows](const Values& b) {
        return productLogit(rows, b);
      });
    }
  }
}

TEST_F(SearchToTheEnd, AnExponentialHeldAtItsBoundIsALocalMaximumBesideOneHigher) {
  const std::vector<Row<3> > rows = rowsOf<3>(verdicts("search-expsign.dat"));
  const auto logLikelihood = [&rows](const Values& b) {
    return exponentialLogit(rows, b);
  };
  for (const std::string& o : optimisers({"KES", "CFSQP", "SOLVOPT"})) {
    SCOPED_TRACE(o);
    qelKestrum k;
    run(k, verdicts("search-expsign.mod"), verdicts("search-expsign.dat"), o);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_NEAR(-1444.7014665, r.loglikelihood, 1e-6);
    EXPECT_FALSE(r.isNotMaximum) << r.reportedDiagnostic();
    EXPECT_EQ(std::vector<unsigned long>{drivertest::indexOf("B")},
              r.heldAtBounds);
    expectTheMaximumNamed(k, -1443.5127115, logLikelihood);
    EXPECT_EQ(1, screen.count("The point is a local maximum; a search from "
                              "around it finds a higher maximum, "));
    EXPECT_EQ(0, screen.count("not a maximum"));
    // The point's own figures: those of the logit with B fixed at -10, by
    // central differences of the values written here.
    const Values at = drivertest::estimatesByName();
    const std::vector<std::string> free = {"ASC_2", "ASC_3", "B_COST", "G"};
    const std::vector<double> errors =
        drivertest::curvatureErrors(logLikelihood, at, free, 1e-4);
    for (size_t i = 0; i < free.size(); ++i) {
      EXPECT_NEAR(errors[i], drivertest::standardErrorOf(k, free[i]),
                  1e-4 * errors[i])
          << free[i];
    }
  }
}

TEST_F(SearchToTheEnd, AnAlphaHeldBesideAnInvarianceIsNoMaximumAcrossItsBox) {
  const std::vector<Row<4> > rows = rowsOf<4>(verdicts("search-ngev.dat"));
  // KES and DONLP2 end at two points of the invariance.
  for (const std::string& o : optimisers({"KES", "DONLP2"})) {
    SCOPED_TRACE(o);
    qelKestrum k;
    run(k, verdicts("search-ngev.mod"), verdicts("search-ngev.dat"), o);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_NEAR(-2387.5185042, r.loglikelihood, 1e-6);
    EXPECT_TRUE(r.isNotMaximum);
    expectTheMaximumNamed(k, -2386.8617776, [&rows](const Values& b) {
      return networkGev(rows, b);
    });
    EXPECT_LT(drivertest::searchedEnd(k).at("N1_A3"), 0.1);
  }
}

TEST_F(SearchToTheEnd, AStrictMaximumTakesNoSearch) {
  std::string held = drivertest::example("logit.mod");
  const std::string wide = "B_TIME        0       -10     10      0";
  ASSERT_NE(std::string::npos, held.find(wide));
  held.replace(held.find(wide), wide.size(),
               "B_TIME        0       -0.03   10      0");
  const struct {
    const char* name;
    std::string model;
    std::string data;
    const char* optimiser;
    const char* verdict;
  } cases[] = {
      {"a held bound of a linear logit", held, drivertest::example("logit.dat"),
       "KES", "held at its bound"},
      {"an exact invariance of a scale", verdicts("search-cost-scale.mod"),
       drivertest::example("mnl.dat"), "CFSQP", "not identified"},
      {"a coefficient whose maximum is not attained",
       verdicts("search-separation.mod"), verdicts("search-separation.dat"),
       "DONLP2", "keeps rising"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelKestrum k;
    run(k, c.model, c.data, c.optimiser);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_FALSE(k.estimationResult.searched);
    EXPECT_EQ(0, screen.count("A search from the point"));
    EXPECT_EQ(0, screen.count("restarted from"));
    EXPECT_LE(1, screen.count(c.verdict));
  }
}

// The sentence that says a move of the reported point that the variance
// step made, against the logit in closed form at both of its points.
//
// The logit of examples/logit.dat with a pair: B_Z multiplies Z8, the time
// plus 1e-8 of its spread times a normal draw (tests/data/verdicts/
// pair-1e9-bound.dat), B_TIME and B_Z in boxes of +-1e9, so that no bound
// stops a move along the pair. The scripted optimiser ends at the maximum
// of the logit without the pair, B_Z = 0, found here by Newton steps on
// its closed form. There the gradient vanishes but along B_Z - B_TIME,
// whose curvature no matrix in double precision holds beside the others:
// the log-likelihood's values along it rise, and the variance step moves
// the point up that combination, with nothing held, or onto a bound of B_Z
// that it holds. The screen says so before what the inversion says of the
// point moved, from the optimiser's point, along the pair or onto the
// bound, with the log-likelihoods of both points, and names no held set
// where nothing is held and no shortfall.

#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver_logitClosedForm.h"
#include "driver_scriptedOptimiser.h"
#include "driver_testHelpers.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelReportedPointMove.h"
#include "testSupport.h"

using drivertest::DriverTest;

namespace {

const char* const pairModel =
    "[Choice]\nCHOICE\n\n[Beta]\nASC_CAR 0 -10 10 1\nASC_BUS 0 -10 10 0\n"
    "ASC_TRAIN 0 -10 10 0\nB_TIME 0 -1e9 1e9 0\nB_COST 0 -10 10 0\n"
    "B_Z 0 -1e9 1e9 0\n\n[Utilities]\n"
    "1 Car one ASC_CAR * one + B_TIME * TIME_1 + B_COST * COST_1 + B_Z * Z8_1\n"
    "2 Bus one ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2 + B_Z * Z8_2\n"
    "3 Train one ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3 + B_Z * "
    "Z8_3\n\n[Expressions]\none = 1\n\n[Model]\n$MNL\n";

const std::vector<std::string> pairNames = {"ASC_BUS", "ASC_TRAIN", "B_TIME",
                                            "B_COST", "B_Z"};

// The rows of the data: choice, and time, cost and Z8 of each alternative.
struct PairRow {
  int choice;
  double time[3], cost[3], z[3];
};

std::vector<PairRow> pairRows(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::istringstream header(line);
  std::vector<std::string> names;
  for (std::string n; header >> n;) names.push_back(n);
  const auto column = [&](const std::string& n) {
    for (size_t k = 0; k < names.size(); ++k)
      if (names[k] == n) return k;
    ADD_FAILURE() << n;
    return size_t(0);
  };
  std::vector<PairRow> rows;
  while (std::getline(in, line)) {
    std::istringstream values(line);
    std::vector<double> v;
    for (double x; values >> x;) v.push_back(x);
    if (v.size() != names.size()) continue;
    PairRow r;
    r.choice = static_cast<int>(v[column("CHOICE")]);
    for (int j = 0; j < 3; ++j) {
      const std::string k = std::to_string(j + 1);
      r.time[j] = v[column("TIME_" + k)];
      r.cost[j] = v[column("COST_" + k)];
      r.z[j] = v[column("Z8_" + k)];
    }
    rows.push_back(r);
  }
  return rows;
}

// The logit's observations, with B_Z's multipliers `withPair`.
std::vector<logitform::Observation> observations(
    const std::vector<PairRow>& rows, bool withPair) {
  std::vector<logitform::Observation> sample;
  for (const PairRow& r : rows) {
    logitform::Observation o;
    for (int j = 0; j < 3; ++j) {
      logitform::ByName x = {{"B_TIME", r.time[j]}, {"B_COST", r.cost[j]}};
      if (withPair) x["B_Z"] = r.z[j];
      if (j == 1) x["ASC_BUS"] = 1.0;
      if (j == 2) x["ASC_TRAIN"] = 1.0;
      o.alternatives.push_back(x);
    }
    o.chosen = static_cast<size_t>(r.choice - 1);
    sample.push_back(o);
  }
  return sample;
}

// The log-likelihood in closed form at ASC_BUS, ASC_TRAIN, B_TIME,
// B_COST, B_Z.
double pairLogLikelihood(const std::vector<PairRow>& rows,
                         const std::vector<double>& b) {
  double sum = 0.0;
  for (const PairRow& r : rows) {
    double v[3];
    double top = -1e300;
    for (int j = 0; j < 3; ++j) {
      v[j] = (j == 1 ? b[0] : 0.0) + (j == 2 ? b[1] : 0.0) +
             b[2] * r.time[j] + b[3] * r.cost[j] + b[4] * r.z[j];
      top = std::max(top, v[j]);
    }
    double total = 0.0;
    for (int j = 0; j < 3; ++j) total += std::exp(v[j] - top);
    sum += v[r.choice - 1] - top - std::log(total);
  }
  return sum;
}

// The maximum of the logit without the pair, by Newton steps on its
// closed-form gradient and Hessian, as ASC_BUS, ASC_TRAIN, B_TIME, B_COST.
std::vector<double> logitMaximum(const std::vector<PairRow>& rows) {
  const std::vector<logitform::Observation> sample = observations(rows, false);
  logitform::Estimates est;
  est.names = {"ASC_BUS", "ASC_TRAIN", "B_TIME", "B_COST"};
  est.values.assign(4, 0.0);
  for (int step = 0; step < 12; ++step) {
    std::vector<double> g;
    logitform::Dense h;
    logitform::mnlDerivatives(sample, est, &g, &h);
    const logitform::Dense inv = logitform::inverse(h);
    for (size_t i = 0; i < 4; ++i)
      for (size_t j = 0; j < 4; ++j) est.values[i] -= inv[i][j] * g[j];
  }
  return est.values;
}

// The screen's sentence of a move: "... whose log-likelihood is A (B at
// the optimiser's point)", its index among the lines and A and B; an index
// of -1 where no line says it.
struct MoveLine {
  int index = -1;
  std::string text;
  double reported = NAN;
  double atTheEnd = NAN;
};

MoveLine moveLine(const RecordingScreen& screen) {
  const std::regex said(
      "whose log-likelihood is (-?[0-9][0-9.e+-]*) \\((-?[0-9][0-9.e+-]*) at "
      "the optimiser's point\\)");
  MoveLine found;
  for (size_t i = 0; i < screen.lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_search(screen.lines[i], m, said)) continue;
    found.index = static_cast<int>(i);
    found.text = screen.lines[i];
    found.reported = std::strtod(m[1].str().c_str(), nullptr);
    found.atTheEnd = std::strtod(m[2].str().c_str(), nullptr);
    break;
  }
  return found;
}

class PointMoves : public DriverTest {};

}  // namespace

// Each scripted move, its words, and the log-likelihoods of both points in
// closed form: up the pair with nothing held (B_Z free in its box), and up
// the pair onto B_Z's upper bound 5000 (before its maximum, 9473), which
// the maximum over the box holds.
TEST_F(PointMoves, EachMoveIsSaidWithTheLogLikelihoodsOfBothPoints) {
  const std::string data = kestrumtest::readFile(
      kestrumtest::dataFile("verdicts/pair-1e9-bound.dat"));
  const std::vector<PairRow> rows = pairRows(data);
  ASSERT_EQ(3000u, rows.size());
  std::vector<double> end = logitMaximum(rows);
  end.push_back(0.0);
  const double atTheEnd = pairLogLikelihood(rows, end);
  const struct {
    const char* bZ;
    const char* said;
    double heldAt;
  } moves[] = {
      {"B_Z 0 -1e9 1e9 0",
       "The reports give the point that steps from the optimiser's point "
       "took along the combination of B_TIME and B_Z, whose log-likelihood "
       "is ",
       NAN},
      {"B_Z 0 -1e9 5000 0",
       "With B_Z held at its bound 5000, the reports give the maximum of the "
       "model with it held, whose log-likelihood is ",
       5000.0},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.bZ);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    writeAndLoad(k, "moves",
                 drivertest::edited(pairModel, "B_Z 0 -1e9 1e9 0", m.bZ), data,
                 "[GEV]\ngevDecimalDigitsStats = 10\n");
    ASSERT_EQ(nullptr, err) << err->describe();
    trVector x(pairNames.size(), 0.0);
    for (size_t i = 0; i < pairNames.size(); ++i) {
      x[drivertest::indexOf(pairNames[i])] = end[i];
    }
    drivertest::estimateWithScriptedEnd(k, x, false, err);
    if (HasFatalFailure()) return;
    ASSERT_EQ(nullptr, err) << err->describe();
    std::vector<double> reported;
    for (const std::string& n : pairNames) {
      reported.push_back(drivertest::estimateOf(n));
    }
    const double atTheReported = pairLogLikelihood(rows, reported);
    // The point moved along the pair, up the log-likelihood.
    EXPECT_GT(reported[4], 1e3);
    if (!std::isnan(m.heldAt)) {
      EXPECT_EQ(m.heldAt, reported[4]);
    }
    EXPECT_NEAR(end[2], reported[2] + reported[4], 1e-3);
    EXPECT_GT(atTheReported - atTheEnd, 1e-4);
    EXPECT_NEAR(atTheReported, k.estimationResult.loglikelihood, 1e-8);
    const MoveLine line = moveLine(screen);
    ASSERT_NE(-1, line.index);
    EXPECT_NEAR(atTheReported, line.reported, 1e-8) << line.text;
    EXPECT_NEAR(atTheEnd, line.atTheEnd, 1e-8) << line.text;
    EXPECT_NE(std::string::npos, line.text.find(m.said)) << line.text;
    // Said once the inversion has judged the point moved, whose verdict
    // tells whether the held steps reached a maximum.
    const int combination =
        drivertest::firstLine(screen, "combination of the estimates");
    if (combination != -1) {
      EXPECT_GT(line.index, combination);
    }
    // A held set only where B_Z is held: the move names it, and the words
    // of a coefficient on its bound say it once more, with what to do.
    EXPECT_EQ(std::isnan(m.heldAt) ? 0 : 2, screen.count("held at"));
    EXPECT_EQ(std::isnan(m.heldAt) ? 0 : 1,
              screen.count("B_Z ends on its upper bound 5000 and is held at "
                           "its bound"));
    EXPECT_EQ(0, screen.count("short of its maximum"));
    EXPECT_EQ(0, screen.count("much less than they promised"));
    EXPECT_FALSE(k.estimationResult.isNotMaximum)
        << k.estimationResult.reportedDiagnostic();
  }
}

// The sentence of each kind of move: a held set only where something is
// held, a shortfall only where the steps stopped short, with its reason,
// and both log-likelihoods with the digits that set them apart; the point
// that the not-a-maximum warning names.
TEST(PointMoveSentences, NameOnlyWhatTheStepsDid) {
  using Move = qelReportedPointMove;
  using Stop = Move::Stop;
  using Shown = Move::Shown;
  const struct {
    const char* from;
    std::vector<Move::OnBound> held, onto;
    std::vector<std::string> along;
    Stop stop;
    double to, at;
    Shown shown;
    const char* said;
  } cases[] = {
      {"the optimiser's point", {}, {}, {"B1", "B2"}, Stop::AtMaximum,
       -1609.2464358664, -1624.950372, Shown::Moved,
       "The reports give the point that steps from the optimiser's point "
       "took along the combination of B1 and B2, whose log-likelihood is "
       "-1609.24643587 (-1624.950372 at the optimiser's point)"},
      {"the starting point", {}, {{"B_Z", -5.0, false}}, {"B_Z"},
       Stop::RoundsOut, -2571.1, -2571.2, Shown::Moved,
       "The reports give the point that steps from the starting point took "
       "along B_Z and onto the lower bound -5 of B_Z, where they stopped "
       "(their 12 rounds ran out), whose log-likelihood is -2571.1 (-2571.2 "
       "at the starting point)"},
      {"the optimiser's point", {{"B1", 5.0, true}, {"B2", -5.1, true}}, {},
       {}, Stop::Slow, -1.5, -1.6, Shown::HeldSteps,
       "With B1 and B2 held at their bounds, the reports give the point "
       "where the steps of the model with them held stopped, short of its "
       "maximum (they gained much less than they promised), whose "
       "log-likelihood is -1.5 (-1.6 at the optimiser's point)"},
      {"the nearest point that meets the constraints", {{"W2", 0.0, false}},
       {}, {}, Stop::Followed, -7.0, -7.25, Shown::HeldFollow,
       "With W2 held at its bound 0, the reports give the nearest point that "
       "meets the constraints taken onto it, the others following as the "
       "model with it held has them follow, whose log-likelihood is -7 "
       "(-7.25 at the nearest point that meets the constraints)"},
      {"the optimiser's point", {{"B1", 2.0, true}}, {{"B3", 1.0, false}}, {},
       Stop::Stopped, -2.0, -2.0000000000001, Shown::HeldStopped,
       "With B1 held at its bound 2 (and the lower bound 1 of B3 reached, "
       "not held), the reports give the point where the steps of the model "
       "with it held stopped, whose log-likelihood is -2 (-2.0000000000001 "
       "at the optimiser's point)"},
  };
  for (const auto& c : cases) {
    Move m;
    m.from = c.from;
    m.held = c.held;
    m.onto = c.onto;
    m.along = c.along;
    m.stop = c.stop;
    m.toLogLikelihood = c.to;
    m.fromLogLikelihood = c.at;
    EXPECT_EQ(c.said, m.sentence());
    EXPECT_EQ(c.shown, m.shown()) << c.said;
    if (c.held.empty()) {
      EXPECT_EQ(0u, m.shownName().find("the point that steps from " +
                                       std::string(c.from) + " took along "))
          << m.shownName();
    } else {
      EXPECT_EQ("", m.shownName());
    }
  }
}

// The variables along which a point moved: each move in its unit (the
// standard error with the others held), those of at least a tenth of the
// largest. A pair that moves by 1e7 in units of 0.03 beside a constant that
// follows by 0.02 in units of 0.06 (1/3): the pair. Moves of 1, 0.1 and
// 0.09 in units of 1: the first two. A unit of 0 or an infinite one counts
// no move.
TEST(PointMoveSentences, TheVariablesAlongWhichThePointMoved) {
  using Move = qelReportedPointMove;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ((std::vector<unsigned long>{0, 1}),
            Move::movedAlong({0.0, 0.0, 0.0}, {1e7, -1e7, 0.02},
                             {0.03, 0.03, 0.06}));
  EXPECT_EQ((std::vector<unsigned long>{0, 1}),
            Move::movedAlong({0.0, 0.0, 0.0}, {1.0, -0.1, 0.09},
                             {1.0, 1.0, 1.0}));
  EXPECT_EQ((std::vector<unsigned long>{2}),
            Move::movedAlong({0.0, 0.0, 0.0}, {5.0, 5.0, 1e-3},
                             {0.0, inf, 1.0}));
  EXPECT_TRUE(Move::movedAlong({1.0}, {1.0}, {1.0}).empty());
}

// A move changes a printed value where a coefficient, divided as the
// reports divide it, prints otherwise with the reports' significant digits
// or as the .res writes it (the nearest float, in the fewest digits that
// give it back): an alpha of 1.587e-05 taken to 0 (both); a cost 1e-7
// inside its bound -0.65 taken onto it, alike at 3 digits, not as floats
// (the .res); 1e-12 inside, alike in both; a value that differs beyond a
// float's digits but within 12 significant ones (the report at 12); the
// second of two; a divisor that takes two values apart in the digits
// printed (2 and 2.004 divided by 1000: 0.002 and 0.002004 at 3 digits,
// and the floats); no divisor given, 1.
TEST(PointMoveSentences, AMoveChangesAPrintedValueByTheReportsDigits) {
  using Move = qelReportedPointMove;
  qelParameters* settings = qelParameters::the();
  const long digits = settings->peekgevSignificantDigitsParameters();
  const unsigned long none = qelBadId;
  const struct {
    const char* name;
    long digits;
    trVector from, to;
    std::vector<qelReal> divisors;
    unsigned long first;
  } cases[] = {
      {"an alpha onto 0", 3, {1.587e-05}, {0.0}, {1.0}, 0},
      {"the float of a cost", 3, {-0.65 - 1e-7}, {-0.65}, {1.0}, 0},
      {"within a float", 3, {-0.65 - 1e-12}, {-0.65}, {1.0}, none},
      {"within a float, at 12 digits", 12, {1.0 + 1e-11}, {1.0}, {1.0}, 0},
      {"the second", 3, {1.0, 2.0}, {1.0, 2.5}, {1.0, 1.0}, 1},
      {"divided", 3, {2.0, 5.0}, {2.004, 5.0}, {1000.0, 1.0}, 0},
      {"no divisor", 3, {7.0}, {7.5}, {}, 0},
      {"a zero of either sign", 3, {-0.0}, {0.0}, {1.0}, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings->setgevSignificantDigitsParameters(c.digits);
    const unsigned long first =
        Move::firstPrintedChange(c.from, c.to, c.divisors);
    EXPECT_EQ(c.first == none ? c.from.size() : c.first, first);
  }
  settings->setgevSignificantDigitsParameters(digits);
}

// examples/logit with B_COST <= -0.65 (its free maximum, -0.598, lies
// beyond), at the default digits (3 decimals of the log-likelihood): the
// scripted optimiser ends at the maximum of the model with B_COST fixed at
// the bound, B_COST 1e-7 inside it. The variance step holds B_COST there
// and takes it onto the bound: the log-likelihood moves by far less than
// its printed decimals, the .res's B_COST moves from -0.6500001 to -0.65,
// and the screen says the move. 1e-12 inside, B_COST is taken onto the
// bound as well, and nothing printed changes: the screen does not say it.
TEST_F(PointMoves, AMoveIsSaidWhereItChangesAPrintedValue) {
  const std::string model =
      "[Choice]\nCHOICE\n\n[Beta]\nASC_CAR 0 -10 10 1\nASC_BUS 0 -10 10 0\n"
      "ASC_TRAIN 0 -10 10 0\nB_TIME 0 -10 10 0\nB_COST -0.7 -10 -0.65 0\n"
      "\n[Utilities]\n"
      "1 Car one ASC_CAR * one + B_TIME * TIME_1 + B_COST * COST_1\n"
      "2 Bus one ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2\n"
      "3 Train one ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3\n"
      "\n[Expressions]\none = 1\n\n[Model]\n$MNL\n";
  const std::string data = drivertest::example("logit.dat");
  const std::vector<std::string> names = {"ASC_BUS", "ASC_TRAIN", "B_TIME",
                                          "B_COST"};
  // The defaults, said.
  const std::string defaultDigits =
      "[GEV]\ngevDecimalDigitsStats = 3\ngevSignificantDigitsParameters = 3\n";
  // The maximum with B_COST fixed at its bound.
  std::vector<double> held;
  {
    qelKestrum::resetProcessState();
    qelKestrum k;
    writeAndLoad(k, "fixedcost",
                 drivertest::withBeta(model, "B_COST",
                                      "B_COST -0.65 -10 10 1"),
                 data, defaultDigits);
    ASSERT_EQ(nullptr, err) << err->describe();
    k.estimate(NULL, err);
    ASSERT_EQ(nullptr, err) << err->describe();
    for (const char* n : {"ASC_BUS", "ASC_TRAIN", "B_TIME"}) {
      held.push_back(drivertest::estimateOf(n));
    }
  }
  const float bound = -0.65f;
  const struct {
    double inside;
    int said;
  } cases[] = {{1e-7, 1}, {1e-12, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inside);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    writeAndLoad(k, "printed", model, data, defaultDigits);
    ASSERT_EQ(nullptr, err) << err->describe();
    std::vector<double> end = held;
    end.push_back(static_cast<double>(bound) - c.inside);
    trVector x(names.size(), 0.0);
    for (size_t i = 0; i < names.size(); ++i) {
      x[drivertest::indexOf(names[i])] = end[i];
    }
    drivertest::estimateWithScriptedEnd(k, x, false, err);
    if (HasFatalFailure()) return;
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_EQ(static_cast<double>(bound), drivertest::estimateOf("B_COST"));
    // The bound as the .mod's single precision holds it.
    EXPECT_EQ(c.said, screen.count("With B_COST held at its bound "
                                   "-0.649999976158, the reports give the "
                                   "maximum of the model with it held"))
        << ::testing::PrintToString(screen.lines);
    // The log-likelihood alone would not have it said: it moves within
    // its printed decimals.
    const MoveLine line = moveLine(screen);
    if (c.said == 1) {
      ASSERT_NE(-1, line.index);
      EXPECT_LT(std::fabs(line.reported - line.atTheEnd), 5e-4) << line.text;
    } else {
      EXPECT_EQ(-1, line.index) << line.text;
    }
  }
}

// Points that a symmetry of the model makes special, in whole estimations.
// Two nests started alike, or four latent classes started merged: on the
// set that the symmetry keeps (the nests alike, the classes equal), each
// observation's score along the direction that tells them apart is 0, as
// along an invariance, but off that set it is not. Such a null is no
// invariance: the point is a saddle there, "not a maximum", under every
// optimiser that stays there, and a search from it rises to an end that
// the model's closed form, evaluated here, finds higher by the rise said.
// The coefficients that the rise moved have no figure, and no word calls
// one of them not identified or held; the others' are those of the model
// with them held.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dataTable.h"
#include "driver_testHelpers.h"
#include "driver_tripRows.h"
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

using drivertest::Values;
using triprows::TripRow;
using triprows::tripRows;
using triprows::tripUtility;
using triprows::classesLogLikelihood;

// The log-likelihood of one row of nestsStartedAlike's cross-nested logit
// at `b` (by name), apart from the program's code, mu = 1:
// A_m = sum_i (alpha_mi y_i)^mu_m over the available alternatives, and
// P_i = sum_m (alpha_mi y_i)^mu_m A_m^(1/mu_m - 1) / sum_m A_m^(1/mu_m).
double nestsRowLogLikelihood(const TripRow& r, const Values& b) {
  const char* const nests[2] = {"PUBLIC", "FAST"};
  const char* const alts[3] = {"Train", "SM", "Car"};
  double y[3];
  for (int j = 0; j < 3; ++j) {
    y[j] = r.available[j] != 0.0
               ? std::exp(tripUtility(r, b, j, b.at("B_TIME")))
               : 0.0;
  }
  double chosen = 0.0, total = 0.0;
  for (const char* nest : nests) {
    const double mu = b.at(nest);
    double alpha[3], sum = 0.0;
    for (int j = 0; j < 3; ++j) {
      alpha[j] = j == 1 ? 0.5 : b.at(std::string(nest) + "_" + alts[j]);
      if (alpha[j] > 0.0 && y[j] > 0.0) sum += std::pow(alpha[j] * y[j], mu);
    }
    if (!(sum > 0.0)) continue;
    total += std::pow(sum, 1.0 / mu);
    const int c = r.choice - 1;
    if (alpha[c] > 0.0 && y[c] > 0.0) {
      chosen += std::pow(alpha[c] * y[c], mu) * std::pow(sum, 1.0 / mu - 1.0);
    }
  }
  return std::log(chosen / total);
}

double nestsLogLikelihood(const std::vector<TripRow>& rows, const Values& b) {
  double ll = 0.0;
  for (const TripRow& r : rows) ll += nestsRowLogLikelihood(r, b);
  return ll;
}

// The names of a list as the messages write it, "A, B and C".
std::vector<std::string> namesOf(const std::string& list) {
  std::vector<std::string> names;
  std::string rest = list;
  for (std::string::size_type at; !rest.empty();) {
    at = std::min(rest.find(", "), rest.find(" and "));
    names.push_back(rest.substr(0, at));
    if (at == std::string::npos) break;
    rest = rest.substr(at + (rest.compare(at, 2, ", ") == 0 ? 2 : 5));
  }
  return names;
}

// Whether `text` names `name` as a whole word ("PUBLIC" is not named by
// "PUBLIC_Car").
bool names(const std::string& text, const std::string& name) {
  const auto part = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  };
  for (std::string::size_type at = text.find(name); at != std::string::npos;
       at = text.find(name, at + 1)) {
    const std::string::size_type after = at + name.size();
    if ((at == 0 || !part(text[at - 1])) &&
        (after == text.size() || !part(text[after]))) {
      return true;
    }
  }
  return false;
}

// The sentences of `text` that say `what` of the parameters they name.
std::vector<std::string> sentencesSaying(const std::string& text,
                                         const std::string& what) {
  std::vector<std::string> said;
  std::string::size_type from = 0;
  while (from < text.size()) {
    std::string::size_type to = text.find(". ", from);
    if (to == std::string::npos) to = text.size();
    const std::string sentence = text.substr(from, to - from);
    if (sentence.find(what) != std::string::npos) said.push_back(sentence);
    from = to + 2;
  }
  return said;
}

// What the search's verdict at the run's point shows, the point's
// log-likelihood given by `logLike` apart from the program.
struct SearchedVerdict {
  Values at;   // the run's point
  Values end;  // the search's end, named by searchedRise.at
  std::vector<std::string> credited;  // the coefficients the rise moved
};

// The search's verdict: not a maximum, in the search's words (no reader's
// "Not a maximum along"); the end inside the box, whose log-likelihood is
// higher by the rise said, beyond the rounding; each coefficient credited
// with the rise without a figure, and neither said not identified nor
// held at its bound; no figure printed that is no measure (1e6 or more, or
// 0, with its t-test); a word for each figure withheld. The point named is
// whole; where it names every estimated coefficient, none is left to be
// said held.
SearchedVerdict expectSearchedVerdict(
    const qelKestrum& k, const RecordingScreen& screen,
    const std::function<double(const Values&)>& logLike) {
  const qelEstimationResult& r = k.estimationResult;
  SearchedVerdict v;
  v.at = drivertest::estimatesByName();
  EXPECT_NEAR(logLike(v.at), r.loglikelihood, 1e-8);
  EXPECT_TRUE(r.isNotMaximum);
  EXPECT_TRUE(r.notMaximumAlong.empty());
  EXPECT_EQ(0, screen.count("ot a maximum along"));
  EXPECT_EQ(1, screen.count("A search from the point ("));
  const std::string diagnostic = r.reportedDiagnostic();
  EXPECT_NE(std::string::npos,
            diagnostic.find("The point is not a maximum: a search from it "
                            "finds the log-likelihood"))
      << diagnostic;
  v.end = drivertest::searchedEnd(k);
  EXPECT_EQ(v.at.size(), v.end.size());
  EXPECT_GT(r.searchedRise.rise, 0.1);
  EXPECT_NEAR(r.loglikelihood + r.searchedRise.rise,
              r.searchedRise.logLikelihood, 1e-8);
  EXPECT_NEAR(r.searchedRise.logLikelihood, logLike(v.end), 1e-7);
  v.credited = namesOf(r.searchedRise.along);
  EXPECT_FALSE(v.credited.empty());
  using Figure = qelEstimationResult::Figure;
  for (const std::string& name : v.credited) {
    const unsigned long i = drivertest::indexOf(name);
    EXPECT_EQ(Figure::Withheld, r.figureOf(i, false)) << name;
    EXPECT_EQ(Figure::Withheld, r.figureOf(i, true)) << name;
    for (const std::vector<unsigned long>* held :
         {&r.notIdentified, &r.heldAtBounds, &r.heldByConstraints}) {
      EXPECT_EQ(held->end(), std::find(held->begin(), held->end(), i))
          << name;
    }
    std::vector<std::string> texts = screen.lines;
    texts.push_back(diagnostic);
    for (const std::string& text : texts) {
      for (const char* what : {"Not identified", "held at its bound"}) {
        for (const std::string& sentence : sentencesSaying(text, what)) {
          EXPECT_FALSE(names(sentence, name)) << sentence;
        }
      }
    }
  }
  // The point named is the end's, whole: the credited coefficients and
  // every other that moved beyond its rounding.
  
      drivertest::expectWholeNamedPoint(r, v.at, v.end, logLike);
  // Where it names every estimated coefficient, none is left to hold.
  if (drivertest::namedPoint(r.searchedRise.point, "").size() == v.at.size()) {
    EXPECT_EQ(std::string::npos, r.searchedRise.point.find("other parameters"))
        << r.searchedRise.point;
  }
  for (const auto& p : v.at) {
    const unsigned long i = drivertest::indexOf(p.first);
    if (r.figureOf(i, false) != Figure::Tested) continue;
    const double se = drivertest::standardErrorOf(k, p.first);
    EXPECT_GT(se, 0.0) << p.first;
    EXPECT_LT(se, 1e6) << p.first;
  }
  drivertest::expectAWordForEveryWithheldFigure(k, screen);
  return v;
}

// Each figure printed with its t-test is that of the model with every
// parameter without one held at its value (those credited with the rise
// among them), to 1e-3: from the curvature of the log-likelihood `logLike`
// over the others, or, under the BHHH matrix, from the scores of `row`'s.
void expectHeldModelFigures(
    const qelKestrum& k, const Values& at,
    const std::function<double(const Values&)>& logLike,
    const std::function<double(const Values&, size_t)>& row, size_t rows,
    bool bhhh) {
  std::vector<std::string> tested;
  for (const auto& p : at) {
    if (k.estimationResult.figureOf(drivertest::indexOf(p.first), false) ==
        qelEstimationResult::Figure::Tested) {
      tested.push_back(p.first);
    }
  }
  const std::vector<double> figures =
      bhhh ? drivertest::bhhhErrors(row, rows, at, tested)
           : drivertest::curvatureErrors(logLike, at, tested, 1e-4);
  for (size_t i = 0; i < tested.size(); ++i) {
    EXPECT_NEAR(figures[i], drivertest::standardErrorOf(k, tested[i]),
                1e-3 * figures[i])
        << tested[i];
  }
}

// The search's verdict (expectSearchedVerdict), and the point that its
// words name inside the box, which `higher` completes (the parameters that
// they do not name, the others, re-estimated) and whose log-likelihood is
// higher by the rise said. The point named, completed, is returned.
Values expectSearchedRise(
    const qelKestrum& k, const RecordingScreen& screen,
    const std::function<double(const Values&)>& logLike,
    const std::function<Values(const Values&,
                               const std::vector<std::string>&)>& higher) {
  const qelEstimationResult& r = k.estimationResult;
  const Values at = expectSearchedVerdict(k, screen, logLike).at;
  Values named = at;
  const auto point = drivertest::namedPoint(r.searchedRise.point, "");
  EXPECT_FALSE(point.empty()) << r.searchedRise.point;
  qelError* e = NULL;
  const qelVariables lower = qelModelSpec::the()->getLowerBounds(e);
  const qelVariables upper = qelModelSpec::the()->getUpperBounds(e);
  for (const auto& p : point) {
    EXPECT_EQ(1u, at.count(p.first)) << r.searchedRise.point;
    const unsigned long i = drivertest::indexOf(p.first);
    EXPECT_LE(lower[i], p.second) << p.first;
    EXPECT_GE(upper[i], p.second) << p.first;
    named[p.first] = p.second;
  }
  EXPECT_EQ(nullptr, e);
  delete e;
  std::vector<std::string> others;
  for (const auto& v : at) {
    if (std::none_of(point.begin(), point.end(),
                     [&v](const std::pair<std::string, double>& p) {
                       return p.first == v.first;
                     })) {
      others.push_back(v.first);
    }
  }
  Values completed = higher(named, others);
  // The others re-estimated from the point's values may end at another
  // maximum of a mixture (four classes on 1000 rows): re-estimated from
  // the search's end, they give the rise said.
  if (logLike(completed) - r.loglikelihood <=
      r.searchedRise.rise * (1.0 - 1e-3)) {
    Values fromEnd = drivertest::searchedEnd(k);
    for (const auto& p : point) fromEnd[p.first] = p.second;
    completed = higher(fromEnd, others);
  }
  EXPECT_GT(logLike(completed) - r.loglikelihood,
            r.searchedRise.rise * (1.0 - 1e-3))
      << r.searchedRise.point;
  return completed;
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
// point is no maximum, whatever the optimiser's point on that set (KES at
// the start, CFSQP at nests of 1.24, DONLP2 where both nests reach their
// bound 1) and under either matrix: a search from it rises, telling the
// nests apart, to an end inside the box whose log-likelihood, the
// cross-nested logit evaluated here apart from the program, is higher by
// the rise said. The readers' words at the point give way to the search's:
// no coefficient credited with the rise is also said not identified (the
// alphas of one alternative beside its constant) or held, and the figures
// that remain are those of the model with the credited ones held.
TEST_F(SymmetricPoints, NestsStartedAlikeAreASaddleBesideTheirNormalisations) {
  const std::string all = drivertest::example("crossnested.dat");
  const std::string firstRows = kestrumtest::firstRows(all, 1000);
  const struct {
    const char* algorithm;
    const char* nest;
    const char* alpha;
    bool firstThousand;
    bool bhhh;
    double logit;
    bool sanitized;
  } cases[] = {{"KES", "1.5", "0.5", false, false, -2117.9101555, false},
               {"DONLP2", "1.5", "0.5", false, false, -2117.9101555, false},
               {"KES", "2.5", "0.3", false, false, -2117.9101555, false},
               {"KES", "1.5", "0.5", true, false, -721.1126191, true},
               {"CFSQP", "1.5", "0.5", true, false, -721.1126191, false},
               {"DONLP2", "1.5", "0.5", true, false, -721.1126191, false},
               {"KES", "1.5", "0.5", true, true, -721.1126191, true},
               {"DONLP2", "1.5", "0.5", true, true, -721.1126191, false}};
  for (const auto& c : cases) {
    // The sanitizer build reads KES's cases on the first 1000 rows, one
    // under each matrix: each search there restarts the cross-nested logit
    // from some twenty points, which the sanitizers slow many times over.
    if (kestrumtest::sanitizedBuild && !c.sanitized) continue;
    SCOPED_TRACE(c.algorithm);
    SCOPED_TRACE(c.nest);
    SCOPED_TRACE(c.firstThousand ? "1000 rows" : "every row");
    SCOPED_TRACE(c.bhhh ? "BHHH" : "Hessian");
    const std::string& data = c.firstThousand ? firstRows : all;
    const std::vector<TripRow> rows = tripRows(data);
    const auto logLike = [&rows](const Values& b) {
      return nestsLogLikelihood(rows, b);
    };
    qelKestrum k;
    run(k, nestsStartedAlike(c.nest, c.alpha), data, c.algorithm,
        c.bhhh ? "gevVarCovarFromBHHH = 1\n" : "");
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_NEAR(c.logit, r.loglikelihood, 1e-6);
    const SearchedVerdict v = expectSearchedVerdict(k, screen, logLike);
    // The nests alike at the point; told apart at the end, since alike
    // they are a logit, whose maximum the point's log-likelihood is.
    double apart = 0.0;
    for (const char* own : {"", "_Car", "_Train"}) {
      const std::string fast = std::string("FAST") + own;
      const std::string pub = std::string("PUBLIC") + own;
      EXPECT_NEAR(v.at.at(fast), v.at.at(pub), 1e-6) << fast;
      apart = std::max(apart, std::fabs(v.end.at(fast) - v.end.at(pub)));
    }
    EXPECT_GT(apart, 1e-3);
    expectHeldModelFigures(
        k, v.at, logLike,
        [&rows](const Values& b, size_t i) {
          return nestsRowLogLikelihood(rows[i], b);
        },
        rows.size(), c.bhhh);
  }
}

// Classes merged at the logit's maximum: the mixture is the logit there
// (-2371.2051891, examples/latentclass.mod's utilities as a multinomial
// logit, fitted by CFSQP; -803.1357120 on the first 1000 rows, which the
// sanitizer build reads), and the log-likelihood rises as the classes'
// time coefficients move apart (SOLVOPT reaches -2354.15 from the same
// start), under either matrix: the BHHH matrix never curves upward, and
// the values tell it. The point is no maximum: a search from it rises, to
// an end inside the box and on the probabilities' sum whose
// log-likelihood, the mixture of logits evaluated here apart from the
// program, is higher by the rise said, and to a point named whose
// log-likelihood, evaluated here (the constants and the cost re-estimated
// here and the last class's probability keeping the sum at 1), is higher
// by as much; no word says that the scores show an invariance. With the
// time coefficients held at their values, as the rise's credit holds
// them, the classes are one and their probabilities not identified; no
// bound holds those coefficients, and no word says one does. The figures
// that remain are those of the logit with the time coefficient held. With
// four classes the splits' nulls fall off as powers of the distance from
// the merged set, and one of them, within rounding a little off it, is
// none of an invariance farther off.
TEST_F(SymmetricPoints, ClassesStartedMergedAreNoMaximumUnderEitherMatrix) {
  const std::string all = drivertest::example("latentclass.dat");
  const std::string data =
      kestrumtest::sanitizedBuild ? kestrumtest::firstRows(all, 1000) : all;
  const std::vector<TripRow> rows = tripRows(data);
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
        EXPECT_EQ(0, screen.count("no observation's scores move"));
        const auto logLike = [&rows, count](const Values& b) {
          return classesLogLikelihood(rows, b, count);
        };
        const std::string last = "W" + std::to_string(count);
        expectSearchedRise(
            k, screen, logLike,
            [&](Values named, std::vector<std::string> others) {
              others.erase(std::remove(others.begin(), others.end(), last),
                           others.end());
              const auto onSum = [&](Values b) {
                b[last] = 1.0;
                for (int c = 1; c < count; ++c) {
                  b[last] -= b["W" + std::to_string(c)];
                }
                return b;
              };
              return onSum(drivertest::reestimated(
                  [&](const Values& b) { return logLike(onSum(b)); },
                  onSum(named), others));
            });
        const Values at = drivertest::estimatesByName();
        const Values end = drivertest::searchedEnd(k);
        double sum = 0.0;
        for (int c = 1; c <= count; ++c) {
          sum += end.at("W" + std::to_string(c));
          // Inside its box [-1, 1], far from either bound.
          EXPECT_GT(0.9, std::fabs(at.at("B_TIME_" + std::to_string(c))));
        }
        EXPECT_NEAR(1.0, sum, 1e-9);
        // The time coefficients are held at their values by the rise's
        // credit, not by a bound.
        EXPECT_EQ(0, screen.count("mass points bounds hold"));
        expectHeldModelFigures(
            k, at, logLike,
            [&rows, count](const Values& b, size_t i) {
              return classesLogLikelihood({rows[i]}, b, count);
            },
            rows.size(), bhhh[0] == '1');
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
// there on the first 350 rows of examples/mnl.dat (-279.2483699520), which
// is not a maximum: under either matrix a search from it rises, with both
// nests moved off their bound, to an end inside the box whose
// log-likelihood, the cross-nested logit evaluated here apart from the
// program, is higher by the rise said. Each coefficient credited with the
// rise has no figure, with a word, and the figures that remain are those
// of the model with the credited ones held.
TEST_F(SymmetricPoints, ANestOfEveryAlternativeOnItsBoundIsNoMaximumUnderEitherMatrix) {
  const std::string data =
      kestrumtest::firstRows(drivertest::example("mnl.dat"), 350);
  const std::vector<TripRow> rows = tripRows(data);
  const auto logLike = [&rows](const Values& b) {
    return nestsLogLikelihood(rows, b);
  };
  for (const char* bhhh : {"0", "1"}) {
    SCOPED_TRACE(bhhh);
    qelKestrum k;
    run(k, nestsStartedAlike("1.5", "0.5"), data, "DONLP2",
        std::string("gevVarCovarFromBHHH = ") + bhhh + "\n");
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_NEAR(-279.2483699520, r.loglikelihood, 1e-8);
    EXPECT_EQ(1.0, drivertest::estimateOf("FAST"));
    EXPECT_EQ(1.0, drivertest::estimateOf("PUBLIC"));
    const SearchedVerdict v = expectSearchedVerdict(k, screen, logLike);
    EXPECT_GT(v.end.at("FAST"), 1.0);
    EXPECT_GT(v.end.at("PUBLIC"), 1.0);
    EXPECT_EQ(0, screen.count("held at its bound"));
    EXPECT_EQ(0, screen.count("gives them no variance"));
    expectHeldModelFigures(
        k, v.at, logLike,
        [&rows](const Values& b, size_t i) {
          return nestsRowLogLikelihood(rows[i], b);
        },
        rows.size(), bhhh[0] == '1');
  }
}

// Under the BHHH matrix at nests alike on the first 350 rows of
// examples/mnl.dat (CFSQP, -279.2483699520): in the model with one alpha
// of each alternative fixed, an alternative's two alphas move its
// probabilities alike to the first order, so that the BHHH matrix is
// nearly singular along their difference (its scores' singular value some
// 1e-12 of the largest, 1e-14 with the costs in units 1e4 smaller and the
// start at nests of 1.2 and alphas of 0.7) while the Hessian curves there.
// Its inverse was then 1e21 along that difference, and the robust matrix
// V B V summed from it cancelled to its rounding (a robust variance of
// -59.4 for B_COST, printed as the largest double). The point is no
// maximum: a search from it rises, in either units, to a point whose
// log-likelihood, evaluated here apart from the program (the cross-nested
// logit in closed form), is higher by the rise said, and the coefficients
// it moves have no figure. Any coefficient that keeps one has, with unit
// weights (the robust BHHH matrix is the BHHH matrix, and V B V = V), the
// classical figure as its robust one, to the digits that a robust figure
// read along a direction is printed with (1e-3). No robust variance is
// negative, and no report prints the largest double.
TEST_F(SymmetricPoints, RobustFiguresBesideANearlySingularBhhhMatrix) {
  const std::string data =
      kestrumtest::firstRows(drivertest::example("mnl.dat"), 350);
  const std::vector<TripRow> rows = tripRows(data);
  std::string costsScaled = kestrumtest::edited(
      nestsStartedAlike("1.2", "0.7"), "[Expressions]\none = 1\n",
      "[Expressions]\none = 1\nTRAIN_C4 = TRAIN_CO * 10000\n"
      "SM_C4 = SM_CO * 10000\nCAR_C4 = CAR_CO * 10000\n");
  for (const char* alt : {"TRAIN", "SM", "CAR"}) {
    costsScaled = kestrumtest::edited(costsScaled,
                                      std::string("B_COST * ") + alt + "_CO",
                                      std::string("B_COST * ") + alt + "_C4");
  }
  const struct {
    const char* what;
    std::string model;
    double costUnit;
  } cases[] = {{"nests from 1.5", nestsStartedAlike("1.5", "0.5"), 1.0},
               {"costs x1e4", costsScaled, 1e4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qelKestrum k;
    run(k, c.model, data, "CFSQP", "gevVarCovarFromBHHH = 1\n");
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_NEAR(-279.2483699520, r.loglikelihood, 1e-8);
    const double unit = c.costUnit;
    const auto logLike = [&rows, unit](Values b) {
      b["B_COST"] *= unit;
      return nestsLogLikelihood(rows, b);
    };
    expectSearchedRise(
        k, screen, logLike,
        [&logLike](Values b, const std::vector<std::string>& others) {
          return drivertest::reestimated(logLike, b, others);
        });
    using Figure = qelEstimationResult::Figure;
    const unsigned long n = qelModelSpec::the()->getNbrNonFixedParameters();
    for (unsigned long i = 0; i < n; ++i) {
      if (r.figureOf(i, false) != Figure::Tested ||
          r.figureOf(i, true) != Figure::Tested) {
        continue;
      }
      EXPECT_NEAR(1.0,
                  std::sqrt(r.robustVarCovar->rowPtr[i][i] /
                            r.varCovar->rowPtr[i][i]),
                  1e-3)
          << i;
    }
    if (r.isRobustVarCovarAvailable) {
      for (unsigned long i = 0; i < r.robustVarCovar->nRows; ++i) {
        EXPECT_LE(0.0, r.robustVarCovar->rowPtr[i][i]) << i;
      }
    }
    for (const std::string& report :
         {qelFileNames::the()->getRepFile(err),
          qelFileNames::the()->getHtmlFile(err)}) {
      EXPECT_EQ(std::string::npos,
                kestrumtest::readFile(report).find("1.797693135e+308"))
          << report;
    }
    ASSERT_EQ(nullptr, err);
  }
}

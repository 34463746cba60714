// Latent classes however the model writes them, on the cases whose maxima
// were computed independently (tests/data/verdicts: panel-classes,
// three-classes-twins, twins-started-merged):
// - three classes of a class index (CLASS < ZERO ( W1 ) ONE ( W2 ) TWO ( W3 ) >
//   and B_TIME_1, B_TIME_2, B_TIME_3 in [GeneralizedUtilities]) on a panel
//   whose maximum has two: the twins are one, the others get the figures
//   of the two-class model;
// - three classes of a coefficient ending with two merged short of the
//   maximum, where a move of probability below D / S rises: the point is
//   not a maximum, a search from it rising;
// - one two-class model started merged, written both ways (twins-two-ways):
//   one verdict, in the same words and with the same figures, whatever the
//   form and the optimiser.

#include <algorithm>
#include <cctype>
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

std::string verdictsFile(const std::string& name) {
  return kestrumtest::readFile(kestrumtest::dataFile("verdicts/" + name));
}

// The rows of a data file of verdicts/ whose columns are the person (or
// the row), the choice, the three times and the three costs.
std::vector<drivertest::ClassRow> classRows(const std::string& name) {
  std::istringstream in(verdictsFile(name));
  std::string line;
  std::getline(in, line);
  std::vector<drivertest::ClassRow> rows;
  double person, choice;
  drivertest::ClassRow r;
  while (in >> person >> choice >> r.time[0] >> r.time[1] >> r.time[2] >>
         r.cost[0] >> r.cost[1] >> r.cost[2]) {
    r.person = static_cast<int>(person);
    r.choice = static_cast<int>(choice);
    rows.push_back(r);
  }
  return rows;
}

using drivertest::reestimated;

class LatentClassForms : public drivertest::DriverTest {
 protected:
  void SetUp() override { qelKestrum::resetProcessState(); }

  void run(qelKestrum& k, const std::string& name, const char* optimiser,
           bool bhhh, const std::string& data = "") {
    drivertest::estimate(
        k, name, verdictsFile(name + ".mod"),
        verdictsFile((data.empty() ? name : data) + ".dat"),
        drivertest::withAlgorithm(
            std::string("[GEV]\ngevSignificantDigitsParameters = 10\n") +
                (bhhh ? "gevVarCovarFromBHHH = 1\n" : ""),
            optimiser),
        err);
  }
};

}  // namespace

// The two-class model fitted independently (Newton steps on the
// log-likelihood of 500 people, finite differences of its values; its
// maximum -3384.3429656): B_TIME 0.00384703, W 0.0590226, ASC_BUS
// 0.049775, B_COST 6.57121e-05 under the Hessian; B_TIME 0.00415892,
// W 0.062999 under the BHHH matrix. DONLP2 and SOLVOPT end with the first
// and third classes equal to 7 digits.
TEST_F(LatentClassForms, ClassesOfAClassIndexThatAreOneGetTheTwoClassFigures) {
  const struct {
    const char* optimiser;
    bool bhhh;
    double time, weight;
  } cases[] = {{"DONLP2", false, 0.00384703, 0.0590226},
               {"SOLVOPT", false, 0.00384703, 0.0590226},
               {"DONLP2", true, 0.00415892, 0.062999}};
  for (const auto& c : cases) {
    // Under the sanitizers the first run alone: each takes its passes of
    // one class and its readings in full.
    if (kestrumtest::sanitizedBuild && &c != &cases[0]) continue;
    SCOPED_TRACE(std::string(c.optimiser) + (c.bhhh ? " BHHH" : ""));
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    run(k, "panel-three-classes", c.optimiser, c.bhhh, "panel-classes");
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_NEAR(-3384.3429656, r.loglikelihood, 1e-6);
    EXPECT_FALSE(r.isNotMaximum);
    EXPECT_EQ(1, screen.count("The latent classes of probabilities W1 and W3 "
                              "are one at the solution: their own "
                              "coefficients differ"));
    EXPECT_EQ(0, screen.count("curves upward"));
    for (const char* twin : {"B_TIME_1", "B_TIME_3", "W1", "W3"}) {
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(twin))) << twin;
    }
    EXPECT_NEAR(c.time, drivertest::standardErrorOf(k, "B_TIME_2"),
                1e-3 * c.time);
    EXPECT_NEAR(c.weight, drivertest::standardErrorOf(k, "W2"),
                1e-3 * c.weight);
    if (!c.bhhh) {
      EXPECT_NEAR(0.049775, drivertest::standardErrorOf(k, "ASC_BUS"),
                  1e-3 * 0.049775);
      EXPECT_NEAR(6.57121e-05, drivertest::standardErrorOf(k, "B_COST"),
                  1e-3 * 6.57121e-05);
    }
    drivertest::expectAWordForEveryWithheldFigure(k, screen);
  }
}

// 5,000 rows from three classes; the optimisers end at -4308.24578 with
// two classes merged, 0.0042 below the maximum -4308.2415543 (scipy and
// R). There D(0.73) = +0.120 with S about 6,800: moves of 1e-2 to 1e-4 of
// probability fall, one of D / S, about 1.8e-5, rises by about 1e-6. A
// search from the point rises, never above the maximum: the point it names
// is whole and meets W1 + W2 + W3 = 1 as written, and the log-likelihood
// computed here at it (the parameters that it does not name at their
// values) is higher by the rise said. The coefficients credited with the
// rise have no figure, the twins' division of their probability among
// them; the others have the figures of the model with them held, as the
// curvature of the log-likelihood computed here over them alone gives
// them under the Hessian.
TEST_F(LatentClassForms, AGradientFunctionHiddenByTheMovesSecondOrderRises) {
  const struct {
    const char* optimiser;
    bool bhhh;
  } runs[] = {{"DONLP2", false}, {"CFSQP", false}, {"DONLP2", true}};
  const std::vector<drivertest::ClassRow> rows =
      classRows("three-classes-twins.dat");
  const auto logLikelihood = [&rows](const std::map<std::string, double>& b) {
    return drivertest::latentClassLogLikelihood(rows, b, 3, "BT_", "BC");
  };
  for (const auto& c : runs) {
    if (kestrumtest::sanitizedBuild && &c != &runs[0]) continue;
    SCOPED_TRACE(std::string(c.optimiser) + (c.bhhh ? " BHHH" : ""));
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    run(k, "three-classes-twins", c.optimiser, c.bhhh);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_LT(r.loglikelihood, -4308.2415543 - 1e-3);
    EXPECT_TRUE(r.isNotMaximum);
    EXPECT_EQ(0, screen.count("Not a maximum along"));
    EXPECT_EQ(1, screen.count("A search from the point ("));
    std::map<std::string, double> at;
    for (const char* name : {"ASC2", "ASC3", "BC", "BT_1", "BT_2", "BT_3",
                             "W1", "W2", "W3"}) {
      at[name] = drivertest::estimateOf(name);
    }
    EXPECT_NEAR(logLikelihood(at), r.loglikelihood, 1e-7);
    // The point named, whole and on the equality as written.
    const std::map<std::string, double> point = drivertest::expectWholeNamedPoint(
        r, at, drivertest::searchedEnd(k), logLikelihood);
    EXPECT_NEAR(1.0, point.at("W1") + point.at("W2") + point.at("W3"), 1e-9)
        << r.searchedRise.point;
    const std::vector<std::string> credited =
        drivertest::namesIn(r.searchedRise.along);
    ASSERT_GE(credited.size(), 2u) << r.searchedRise.along;
    for (const std::string& c : credited) {
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(c))) << c;
    }
    std::vector<std::string> others;
    for (const char* name : {"ASC2", "ASC3", "BC", "BT_1", "BT_2", "BT_3"}) {
      if (std::find(credited.begin(), credited.end(), name) == credited.end()) {
        others.push_back(name);
      }
    }
    EXPECT_GT(r.searchedRise.rise, 5e-7);
    EXPECT_LE(r.loglikelihood + r.searchedRise.rise, -4308.2415543 + 1e-6);
    EXPECT_EQ(0, screen.count("are one at the solution"));
    // The twins' division of their probability is none of the data's.
    for (const char* twin : {"W1", "W2"}) {
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(twin))) << twin;
    }
    // The others' figures: the model with the moved ones held.
    if (!c.bhhh) {
      std::vector<double> steps;
      for (const std::string& o : others) {
        steps.push_back(0.05 * drivertest::standardErrorOf(k, o));
      }
      const std::vector<double> figures =
          drivertest::curvatureErrors(logLikelihood, at, others, steps);
      for (size_t i = 0; i < others.size(); ++i) {
        EXPECT_NEAR(figures[i], drivertest::standardErrorOf(k, others[i]),
                    1e-3 * figures[i])
            << others[i];
      }
    }
    drivertest::expectAWordForEveryWithheldFigure(k, screen);
  }
}

namespace {

// The log-likelihood of twins-two-ways' two classes of the time
// coefficient at `b` (by name): each person's probability the mixture over
// the classes of the product of the logits of their choices.
double twinsLogLikelihood(const std::map<std::string, double>& b) {
  static const std::vector<drivertest::ClassRow> rows =
      classRows("twins-two-ways.dat");
  return drivertest::latentClassLogLikelihood(rows, b, 2, "BT_", "BC");
}

// The words of a message without its figures: what two runs at one point
// must say alike, whatever the rounding of their figures.
std::string wordsOf(const std::string& line) {
  std::string words;
  bool inNumber = false;
  for (char ch : line) {
    const bool digit = std::isdigit(static_cast<unsigned char>(ch)) ||
                       (inNumber && (ch == '.' || ch == 'e' || ch == '-'));
    if (digit || (ch == '-' && !inNumber)) {
      if (!inNumber) words += '#';
      inNumber = digit;
      continue;
    }
    inNumber = false;
    words += ch;
  }
  return words;
}

}  // namespace

// One two-class model on 500 people x 8 choices, started merged where the
// data hold two classes (BT_1 = BT_2, W1 = W2 = 0.5), written as a
// coefficient's mass points and with a class index in
// [GeneralizedUtilities]: CFSQP and DONLP2 end there (-3720.98783), where
// the classes curve upward as their time coefficients move apart. Each
// run says the same words: a search from the point rises with the classes'
// coefficients moved apart, to a point named whole whose log-likelihood,
// computed here (W2 = 1 - W1), is higher by the rise said; the two
// coefficients and the probabilities have no figure, and the others have
// the same figures in every run, those of the model with the four held
// (the logit of the common time coefficient, its curvature over them
// computed here);
// no run reads the twins as a class of a small probability, nor as twins
// that part.
TEST_F(LatentClassForms, TwinsCurvingUpwardApartAreOneSaddleWhateverTheForm) {
  std::string said;
  const std::vector<std::string> others = {"ASC2", "ASC3", "BC"};
  const auto logLike = [](std::map<std::string, double> b) {
    b["W2"] = 1.0 - b["W1"];
    return twinsLogLikelihood(b);
  };
  for (const char* form : {"points", "index"}) {
    for (const char* optimiser : {"CFSQP", "DONLP2"}) {
      SCOPED_TRACE(std::string(form) + " " + optimiser);
      qelKestrum::resetProcessState();
      screen.lines.clear();
      qelKestrum k;
      run(k, std::string("twins-two-ways-") + form, optimiser, false,
          "twins-two-ways");
      ASSERT_EQ(nullptr, err) << err->describe();
      const qelEstimationResult& r = k.estimationResult;
      EXPECT_NEAR(-3720.98783, r.loglikelihood, 1e-5);
      EXPECT_TRUE(r.isNotMaximum);
      EXPECT_EQ(0, screen.count("Not a maximum along"));
      ASSERT_FALSE(r.withheldWords.empty());
      const std::string words = wordsOf(r.withheldWords.back());
      if (said.empty()) said = words;
      EXPECT_EQ(said, words);
      EXPECT_EQ(0, screen.count("small probability"));
      EXPECT_EQ(0, screen.count("one at the point, part"));
      std::map<std::string, double> at;
      for (const char* name : {"ASC2", "ASC3", "BC", "BT_1", "BT_2", "W1",
                               "W2"}) {
        at[name] = drivertest::estimateOf(name);
      }
      EXPECT_NEAR(twinsLogLikelihood(at), r.loglikelihood, 1e-8);
      // The point named, whole: the two time coefficients apart.
      const std::map<std::string, double> moved =
          drivertest::expectWholeNamedPoint(r, at, drivertest::searchedEnd(k),
                                            logLike);
      for (const char* name : {"BT_1", "BT_2", "W1", "W2"}) {
        EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(name))) << name;
      }
      for (const char* name : {"BT_1", "BT_2"}) {
        EXPECT_NE(at[name], moved.at(name)) << name;
      }
      EXPECT_GT(std::fabs(moved.at("BT_1") - moved.at("BT_2")), 0.1);
      EXPECT_GT(r.searchedRise.rise, 0.03);
      const std::vector<double> figures =
          drivertest::curvatureErrors(logLike, at, others, 1e-4);
      for (size_t i = 0; i < others.size(); ++i) {
        EXPECT_NEAR(figures[i], drivertest::standardErrorOf(k, others[i]),
                    1e-3 * figures[i])
            << others[i];
      }
    }
  }
}

// Three classes of time started with two of them twins at the two-class
// maximum of 500 people x 8 choices drawn from two classes (the rows of
// the missing code -999.9 excluded by the model), where the log-likelihood
// curves upward as the twins' time coefficients part. A search from the
// point rises, credited to the twins' time coefficients, to an end inside
// the box on W1 + W2 + W3 = 1 whose log-likelihood, computed here, is the
// three-class maximum -2507.011 (R, eight starts). The credited ones and
// the twins' probabilities, whose division the point does not determine,
// have no figure, each named by a word on the screen and in the
// Diagnostic; the others' are those of the model with them held, the two
// classes' (the curvature computed here over them). The point named is
// whole; started again as the warning advises, from the point with the
// coefficients it names at their values there, the run reaches that
// maximum.
TEST_F(LatentClassForms, TheWarningNamesTheFiguresThatTheReportsWithhold) {
  const struct {
    const char* optimiser;
    bool bhhh;
  } runs[] = {{"CFSQP", false}, {"DONLP2", false}, {"CFSQP", true}};
  const std::string model = verdictsFile("three-classes-started-twins.mod");
  const std::string data = verdictsFile("two-classes-panel.dat");
  const auto par = [](const char* optimiser, bool bhhh) {
    return drivertest::withAlgorithm(
        std::string("[GEV]\ngevSignificantDigitsParameters = 10\n"
                    "gevMissingValue = -999.9\n") +
            (bhhh ? "gevVarCovarFromBHHH = 1\n" : ""),
        optimiser);
  };
  const std::vector<std::string> names = {
      "ASC_BUS", "ASC_TRAIN", "B_COST", "B_TIME_1", "B_TIME_2",
      "B_TIME_3", "W1",       "W2",     "W3"};
  // The rows that the model keeps, and its log-likelihood computed here.
  std::vector<drivertest::ClassRow> rows;
  for (const drivertest::ClassRow& row : classRows("two-classes-panel.dat")) {
    if (row.time[0] != -999.9) rows.push_back(row);
  }
  ASSERT_EQ(4000u - 20u, rows.size());
  const auto logLike = [&rows](drivertest::Values b) {
    b["ASC2"] = b["ASC_BUS"];
    b["ASC3"] = b["ASC_TRAIN"];
    return drivertest::latentClassLogLikelihood(rows, b, 3, "B_TIME_",
                                                "B_COST");
  };
  for (const auto& c : runs) {
    if (kestrumtest::sanitizedBuild && &c != &runs[0]) continue;
    SCOPED_TRACE(std::string(c.optimiser) + (c.bhhh ? " BHHH" : ""));
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    drivertest::estimate(k, "started-twins", model, data,
                         par(c.optimiser, c.bhhh), err);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_TRUE(r.isNotMaximum);
    const drivertest::Values at = drivertest::estimatesByName();
    EXPECT_NEAR(logLike(at), r.loglikelihood, 1e-7);
    // The end named.
    const drivertest::Values end = drivertest::searchedEnd(k);
    EXPECT_NEAR(1.0, end.at("W1") + end.at("W2") + end.at("W3"), 1e-9);
    EXPECT_NEAR(r.searchedRise.logLikelihood, logLike(end), 1e-7);
    EXPECT_NEAR(-2507.011, logLike(end), 1e-3);
    EXPECT_NEAR(r.loglikelihood + r.searchedRise.rise,
                r.searchedRise.logLikelihood, 1e-8);
    EXPECT_GT(r.searchedRise.rise, 2.0);
    EXPECT_EQ(0, screen.count("held at its bound"));
    EXPECT_EQ("B_TIME_2 and B_TIME_3", r.searchedRise.along);
    for (const char* name : {"B_TIME_2", "B_TIME_3", "W2", "W3"}) {
      EXPECT_EQ(qelEstimationResult::Figure::Withheld,
                r.figureOf(drivertest::indexOf(name), false))
          << name;
    }
    drivertest::expectAWordForEveryWithheldFigure(k, screen);
    // The others: the two classes' figures, W1 the merged twins' share.
    const std::vector<std::string> others = {"ASC_BUS", "ASC_TRAIN", "B_COST",
                                             "B_TIME_1", "W1"};
    const auto twoClasses = [&logLike](drivertest::Values b) {
      b["W2"] = 1.0 - b["W1"] - b["W3"];
      return logLike(b);
    };
    const std::vector<double> figures =
        drivertest::curvatureErrors(twoClasses, at, others, 1e-4);
    for (size_t i = 0; i < others.size(); ++i) {
      ASSERT_GT(figures[i], 0.0) << others[i];
      const double printed = drivertest::standardErrorOf(k, others[i]);
      if (c.bhhh) {
        // The BHHH matrix's own figure, of the same size.
        EXPECT_NEAR(figures[i], printed, 0.1 * figures[i]) << others[i];
      } else {
        EXPECT_NEAR(figures[i], printed, 1e-3 * figures[i]) << others[i];
      }
    }
    const int warned = drivertest::firstLine(
        screen, "at a point that is not a maximum of the log-likelihood");
    ASSERT_NE(-1, warned);
    const std::string words = screen.lines[warned];
    // The point named whole, on the equality as written; the advice sets
    // its coefficients.
    const drivertest::Values written =
        drivertest::expectWholeNamedPoint(r, at, end, logLike);
    EXPECT_NEAR(1.0, written.at("W1") + written.at("W2") + written.at("W3"),
                1e-9)
        << r.searchedRise.point;
    EXPECT_NE(std::string::npos,
              words.find("its starting values of " + r.searchedRise.named +
                         " set to those of the point named"))
        << words;
    // Started again from the point named, the others at their values.
    const auto named = drivertest::namedPoint(r.searchedRise.point, "");
    std::ostringstream beta;
    beta << "[Beta]\nASC_CAR 0 -10 10 1\n";
    for (const std::string& name : names) {
      double value = at.at(name);
      for (const auto& n : named) {
        if (n.first == name) value = n.second;
      }
      beta << name << " " << drivertest::exactNumber(value)
           << (name[0] == 'W'                        ? " 0 1 0\n"
               : name.compare(0, 6, "B_TIME") == 0 ? " -1 1 0\n"
                                                   : " -10 10 0\n");
    }
    const std::string::size_type first = model.find("[Beta]");
    const std::string::size_type last = model.find("[Utilities]");
    ASSERT_NE(std::string::npos, last);
    const std::string again = model.substr(0, first) + beta.str() + "\n" +
                              model.substr(last);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum restart;
    drivertest::estimate(restart, "restarted", again, data,
                         par(c.optimiser, false), err);
    ASSERT_EQ(nullptr, err) << err->describe();
    EXPECT_NEAR(-2507.011, restart.estimationResult.loglikelihood, 1e-3);
    EXPECT_FALSE(restart.estimationResult.isNotMaximum);
  }
}

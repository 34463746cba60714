// Latent classes however the model writes them, on the cases whose maxima
// were computed independently (tests/data/verdicts: panel-classes,
// three-classes-twins, twins-started-merged):
// - three classes of a class index (CLASS < ZERO ( W1 ) ONE ( W2 ) TWO ( W3 ) >
//   and B_TIME_1, B_TIME_2, B_TIME_3 in [GeneralizedUtilities]) on a panel
//   whose maximum has two: the twins are one, the others get the figures
//   of the two-class model;
// - three classes of a coefficient ending with two merged short of the
//   maximum, where only a move of probability below D / S rises: the point
//   is not a maximum;
// - one two-class model started merged, written both ways (twins-two-ways):
//   one saddle, in the same words, whatever the form and the optimiser.

#include <algorithm>
#include <cctype>
#include <cmath>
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
// probability fall, one of D / S, about 1.8e-5, rises by about 1e-6.
TEST_F(LatentClassForms, AGradientFunctionHiddenByTheMovesSecondOrderRises) {
  std::vector<const char*> optimisers = {"CFSQP", "DONLP2"};
  if (kestrumtest::sanitizedBuild) optimisers.resize(1);
  for (const char* optimiser : optimisers) {
    SCOPED_TRACE(optimiser);
    qelKestrum::resetProcessState();
    screen.lines.clear();
    qelKestrum k;
    run(k, "three-classes-twins", optimiser, false);
    ASSERT_EQ(nullptr, err) << err->describe();
    const qelEstimationResult& r = k.estimationResult;
    EXPECT_LT(r.loglikelihood, -4308.2415543 - 1e-3);
    EXPECT_TRUE(r.isNotMaximum);
    const int said = drivertest::firstLine(screen, "Not a maximum along BT_");
    ASSERT_NE(-1, said);
    const std::string words = screen.lines[said];
    EXPECT_NE(std::string::npos, words.find("one at the point, part"))
        << words;
    // The class takes a probability of the order of D / S, at a mass
    // point near 0.73: "with BT_k at b, Wg at g and Wk at e".
    const auto named = drivertest::namedPoint(words, ": with ");
    ASSERT_EQ(3u, named.size()) << words;
    const double b = named[0].second;
    const double e = std::min(named[1].second, named[2].second);
    EXPECT_EQ(0u, named[0].first.find("BT_")) << words;
    EXPECT_GT(e, 5e-6);
    EXPECT_LT(e, 5e-5);
    EXPECT_NEAR(0.73, b, 0.02);
    EXPECT_GT(r.rise, 5e-7);
    EXPECT_LT(r.rise, 1e-5);
    EXPECT_EQ(0, screen.count("are one at the solution"));
    // The twins' division of their probability is none of the data's:
    // whichever twin the optimiser's end makes the one that parts, both
    // are withheld, with a word, and the third class keeps its figures.
    for (const char* twin : {"BT_1", "BT_2", "W1", "W2"}) {
      EXPECT_FALSE(r.hasStandardError(drivertest::indexOf(twin))) << twin;
    }
    for (const char* other : {"BT_3", "W3"}) {
      EXPECT_TRUE(r.hasStandardError(drivertest::indexOf(other))) << other;
    }
    EXPECT_NE(std::string::npos,
              words.find("since the data do not give how the twins' "
                         "probability divides"));
    drivertest::expectAWordForEveryWithheldFigure(k, screen);
  }
}

namespace {

// The log-likelihood of twins-two-ways' two classes of the time
// coefficient at `b` (by name): each person's probability the mixture over
// the classes of the product of the logits of their choices.
double twinsLogLikelihood(const std::map<std::string, double>& b) {
  std::istringstream in(verdictsFile("twins-two-ways.dat"));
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
// the classes curve upward as their time coefficients move apart, and
// where a Hessian by differences of the index form leaves the division of
// their probability a curvature of the sign a mixture cannot have. Each
// run says the same words: a saddle along BT_1 and BT_2, whose point read
// it names (the rise that of the log-likelihood computed here there), and
// a singular Hessian that withholds every figure; no run reads the twins
// as a class of a small probability, nor as twins that part.
TEST_F(LatentClassForms, TwinsCurvingUpwardApartAreOneSaddleWhateverTheForm) {
  std::string said;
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
      EXPECT_FALSE(r.isVarCovarAvailable);
      const int singular = drivertest::firstLine(
          screen, "The equilibrated Hessian is singular at this point, "
                  "which is not a maximum");
      const int saddle = drivertest::firstLine(
          screen, "Not a maximum along BT_1: the log-likelihood curves "
                  "upward along the combination of BT_1 and BT_2 at the "
                  "solution");
      ASSERT_NE(-1, singular);
      ASSERT_NE(-1, saddle);
      const std::string words = wordsOf(screen.lines[singular]) +
                                wordsOf(screen.lines[saddle]);
      if (said.empty()) said = words;
      EXPECT_EQ(said, words);
      EXPECT_EQ(0, screen.count("small probability"));
      EXPECT_EQ(0, screen.count("one at the point, part"));
      // The point named: the two time coefficients apart, the others at
      // the point's values.
      const std::string& line = screen.lines[saddle];
      const std::string::size_type point =
          line.find("read along that combination: ");
      ASSERT_NE(std::string::npos, point) << line;
      std::map<std::string, double> at;
      for (const char* name : {"ASC2", "ASC3", "BC", "BT_1", "BT_2", "W1",
                               "W2"}) {
        at[name] = drivertest::estimateOf(name);
      }
      std::map<std::string, double> moved = at;
      for (const char* name : {"BT_1", "BT_2"}) {
        moved[name] = drivertest::numberAfter(line.substr(point),
                                              std::string(name) + " at ");
      }
      EXPECT_NE(std::string::npos,
                line.find(", the other parameters held at their values"));
      EXPECT_NEAR(twinsLogLikelihood(at), r.loglikelihood, 1e-8);
      const double rise = twinsLogLikelihood(moved) - twinsLogLikelihood(at);
      EXPECT_GT(rise, 0.03);
      EXPECT_NEAR(rise, r.upwardRise, 1e-4 * rise) << line;
    }
  }
}

// The panel logit through the likelihood and the objective: individuals
// as the items of the value, gradient and BHHH matrix, with weights and
// an estimated group scale, against logit probabilities computed here
// (with panel and per-row random coefficients and masses at zero); a
// failing individual rejects the point, a missing value is an error.

#include <functional>
#include <sstream>

#include "likelihood_testHelpers.h"
#include "qelLinearUtility.h"
#include "qelProbaMnlModel.h"
#include "qelProbaMnlPanelModel.h"
#include "testSupport.h"

namespace {

class PanelObjective : public liketest::LikelihoodFixture {};

TEST_F(PanelObjective, IndividualsAreTheItemsOfTheObjective) {
  loadModel(liketest::logitModel("[Weight]\nW\n\n[Group]\nG\n\n"
                                 "[Scale]\n1 1 1 1 1\n2 0.8 0.1 2 0\n\n"
                                 "[PanelData]\nID\n"),
            liketest::data());
  qelProbaMnlPanelModel model(utility.get());
  buildObjective(NULL, &model);
  const unsigned long a = indexOf("ASC_A"), b = indexOf("ASC_B"),
                      t = indexOf("B_T");
  const unsigned long s = qelModelSpec::the()->getScale(2, err).index;
  ASSERT_EQ(NULL, err);
  trVector x = startingPoint();
  x[s] = 0.8;
  // Individuals: rows 1-2 (weight 2, group 1), rows 3-4 (weight 1, group
  // 2) and row 5 (weight 1, group 1).
  auto terms = [&](const trVector& p) {
    std::vector<qelReal> out(3, 0.0);
    const int individual[5] = {0, 0, 1, 1, 2};
    const qelReal weight[3] = {2.0, 1.0, 1.0};  // of each first row
    for (int r = 0; r < 5; ++r) {
      const liketest::Row& row = liketest::rows[r];
      const std::vector<qelReal> v = {p[a] + p[t] * row.t1,
                                      p[b] + p[t] * row.t2, p[t] * row.t3};
      const qelReal scale = row.group == 2 ? p[s] : 1.0;
      out[individual[r]] +=
          weight[individual[r]] *
          probatest::logitLogProba(v, {true, true, row.av3}, row.chosen,
                                   scale);
    }
    return out;
  };
  expectObjective(x, liketest::expectedFrom(terms, x, {2.0, 1.0, 1.0}),
                  1e-7);
  EXPECT_EQ(3u, likelihood->getItemCount());
  EXPECT_EQ("Multinomial Logit Model for panel data",
            likelihood->getModelName(err));

  // A utility that overflows fails the point; it never looks better.
  x[t] = 1e308;
  qelBoolean ok = qelTRUE;
  EXPECT_EQ(qelMaxReal, objective->getFunction(&x, &ok, err));
  EXPECT_EQ(qelFALSE, ok);
  EXPECT_EQ(NULL, err);
  // Row 1 still has finite utilities (1.5e308 at most); row 2's 2e308
  // overflows, and the failure names that row, not the individual's first.
  EXPECT_EQ(2u, objective->getFailedRowId());
}

using kestrumtest::example;

// The panel example (a random time coefficient per traveller, an
// estimated group scale) with the specification's own linear utility.
TEST_F(PanelObjective, PanelExampleGradientAndZeroSpread) {
  loadModel(example("panel.mod"), example("swissmetro.dat"));
  qelProbaMnlPanelModel model(utility.get());
  buildObjective(NULL, &model);
  trVector x = startingPoint();
  x[indexOf("B_TIME")] = -0.5;
  x[indexOf("B_COST")] = -0.3;
  x[indexOf("ASC_CAR")] = 0.2;
  x[indexOf("B_TIME_S")] = 0.8;
  const unsigned long s = qelModelSpec::the()->getScale(3, err).index;
  ASSERT_EQ(NULL, err);
  x[s] = 1.2;
  expectGradientMatchesDifferences(x, 1e-6);

  // Without spread every draw is the panel logit, and the product over a
  // traveller's rows is the cross-sectional logit's sum of logarithms.
  x[indexOf("B_TIME_S")] = 0.0;
  qelBoolean ok = qelFALSE;
  const qelReal panel = objective->getFunction(&x, &ok, err);
  ASSERT_EQ(qelTRUE, ok);
  qelProbaMnlModel crossSection(utility.get());
  std::unique_ptr<qelLikelihood> crossLikelihood(
      new qelLikelihood(&crossSection, NULL, sample.get(), err));
  ASSERT_EQ(NULL, err);
  qelMinimizedFunction crossObjective(crossLikelihood.get());
  EXPECT_NEAR(crossObjective.getFunction(&x, &ok, err), panel,
              1e-10 * std::fabs(panel));
  EXPECT_EQ(qelTRUE, ok);
}

// A panel mixed logit whose individuals have several rows with different
// availabilities and choices, weights, a panel coefficient (one draw per
// individual) and a coefficient drawn anew for each row, both with a mass
// at zero: value, gradient and BHHH matrix against the closed form written
// here from the sample's own draws and flags.
const char* const mixedPanelData =
    "ID CHOICE ONE T1 T2 T3 C1 C2 AV3 W\n"
    "1 1 1 1.0 1.2 1.5 0.5 0.8 1 2\n"
    "1 3 1 2.0 1.5 1.0 1.2 0.4 1 2\n"
    "1 2 1 0.5 0.8 3.0 0.7 1.1 0 2\n"
    "2 2 1 3.0 2.5 2.0 0.3 0.9 0 1\n"
    "2 3 1 1.5 0.5 2.5 1.4 0.2 1 1\n"
    "3 1 1 2.2 1.1 0.6 0.6 1.3 1 0.5\n"
    "3 2 1 0.9 1.9 1.4 1.0 0.5 1 0.5\n";

const char* const mixedPanelUtilities =
    "1 A ONE ASC_A * ONE + B_T [ S_T ] * T1 + B_C [ S_C ] * C1\n"
    "2 B ONE B_T [ S_T ] * T2 + B_C [ S_C ] * C2\n"
    "3 C AV3 B_T [ S_T ] * T3\n";

std::string mixedPanelModel(const std::string& extra,
                            const std::string& utilities =
                                mixedPanelUtilities) {
  return "[Choice]\nCHOICE\n\n[Beta]\n"
         "ASC_A 0.3 -10 10 0\nB_T -0.6 -10 10 0\nS_T 0.5 -10 10 0\n"
         "B_C -0.4 -10 10 0\nS_C 0.3 -10 10 0\n\n"
         "[Utilities]\n" +
         utilities +
         "\n[Weight]\nW\n\n[PanelData]\nID\nB_T_S_T\n\n"
         "[Draws]\n20\n\n" +
         extra + "[Model]\n$MNL\n";
}

// The utilities of a row at the coefficients of T and C of its draw, its
// attributes read by name.
using RowUtilities = std::function<std::vector<qelReal>(
    const trVector& p, unsigned long asc, qelReal t, qelReal c,
    const std::function<qelReal(const char*)>& attribute)>;

class MixedPanelObjective : public PanelObjective {
 protected:
  void expectClosedForm(const std::string& modelText,
                        const RowUtilities& utilities);
};

void MixedPanelObjective::expectClosedForm(const std::string& modelText,
                                           const RowUtilities& utilities) {
  loadModel(modelText, mixedPanelData);
  qelProbaMnlPanelModel model(utility.get());
  buildObjective(NULL, &model);
  qelModelSpec* spec = qelModelSpec::the();
  qelBoolean found = qelFALSE;
  const unsigned long dT = spec->getRandomAttributeId(
      spec->buildRandomName("B_T", "S_T"), &found);
  ASSERT_TRUE(found);
  const unsigned long dC = spec->getRandomAttributeId(
      spec->buildRandomName("B_C", "S_C"), &found);
  ASSERT_TRUE(found);
  const unsigned long asc = indexOf("ASC_A"), bT = indexOf("B_T"),
                      sT = indexOf("S_T"), bC = indexOf("B_C"),
                      sC = indexOf("S_C");
  const unsigned long R = spec->getAlgoNumberOfDraws();
  ASSERT_EQ(20u, R);

  // The rows of each individual as the sample holds them.
  std::vector<std::vector<const qelObservationData*> > people;
  std::unique_ptr<qelIterator<qelIndividualData*> > it =
      sample->createIndIterator();
  for (it->first(); !it->isDone(); it->next()) {
    people.emplace_back();
    for (const qelObservationData& o : it->currentItem()->theObservations) {
      people.back().push_back(&o);
    }
  }
  ASSERT_EQ(3u, people.size());
  // The draws fall on both masses at zero, and the panel draw is the same
  // for all the rows of an individual.
  unsigned long atZeroT = 0, atZeroC = 0;
  for (const auto& rows : people) {
    for (unsigned long r = 1; r <= R; ++r) {
      atZeroT += rows[0]->isDrawAtZero(r, dT);
      for (const qelObservationData* o : rows) {
        atZeroC += o->isDrawAtZero(r, dC);
        EXPECT_EQ(rows[0]->getDraw(r, dT), o->getDraw(r, dT));
      }
    }
  }
  if (modelText.find("[MassAtZero]") != std::string::npos) {
    EXPECT_GT(atZeroT, 0u);
    EXPECT_GT(atZeroC, 0u);
  }

  auto attribute = [&](const qelObservationData* o, const char* name) {
    qelBoolean known = qelFALSE;
    const unsigned long id = spec->getUsedAttributeId(name, &known);
    EXPECT_TRUE(known) << name;
    return o->attributes[id].value;
  };
  // Per individual, w ln (1/R sum_r prod_n P_n(r)); a coefficient whose
  // draw fell on the mass at zero is 0, its mean included.
  auto terms = [&](const trVector& p) {
    std::vector<qelReal> out;
    for (const auto& rows : people) {
      std::vector<qelReal> L(R, 0.0);
      for (unsigned long r = 1; r <= R; ++r) {
        for (const qelObservationData* o : rows) {
          const qelReal t = o->isDrawAtZero(r, dT)
                                ? 0.0
                                : p[bT] + p[sT] * o->getDraw(r, dT);
          const qelReal c = o->isDrawAtZero(r, dC)
                                ? 0.0
                                : p[bC] + p[sC] * o->getDraw(r, dC);
          const std::vector<qelReal> v = utilities(
              p, asc, t, c,
              [&](const char* name) { return attribute(o, name); });
          const std::vector<bool> available = {true, true,
                                               o->availability[2] != 0};
          L[r - 1] += probatest::logitLogProba(
              v, available, static_cast<std::size_t>(o->choice - 1), 1.0);
        }
      }
      qelReal m = L[0];
      for (qelReal l : L) m = std::max(m, l);
      qelReal sum = 0.0;
      for (qelReal l : L) sum += std::exp(l - m);
      out.push_back(rows[0]->weight *
                    (m + std::log(sum) - std::log(qelReal(R))));
    }
    return out;
  };
  trVector x = startingPoint();
  std::vector<qelReal> weights;
  for (const auto& rows : people) weights.push_back(rows[0]->weight);
  const liketest::Expected expected =
      liketest::expectedFrom(terms, x, weights);
  expectObjective(x, expected, 1e-7);
  qelBoolean ok = qelFALSE;
  EXPECT_NEAR(expected.value, objective->getFunction(&x, &ok, err),
              1e-12 * std::fabs(expected.value));
  EXPECT_EQ(qelTRUE, ok);

  // The utility prepares each individual's rows for the draw loop: the
  // figures above come from that path.
  qelLinearUtility* linear = dynamic_cast<qelLinearUtility*>(utility.get());
  ASSERT_NE(nullptr, linear);
  for (it->first(); !it->isDone(); it->next()) {
    const qelIndividualData* ind = it->currentItem();
    EXPECT_NE(nullptr, linear->prepareObservations(
                           ind->theObservations.data(),
                           ind->theObservations.size(),
                           spec->getPtrBetaParameters(), R));
  }
}

TEST_F(MixedPanelObjective, OwnDrawsMassAtZeroAndWeights) {
  expectClosedForm(
      mixedPanelModel("[MassAtZero]\nB_T_S_T 0.3\nB_C_S_C 0.25\n\n"),
      [](const trVector& p, unsigned long asc, qelReal t, qelReal c,
         const std::function<qelReal(const char*)>& x) {
        return std::vector<qelReal>{p[asc] + t * x("T1") + c * x("C1"),
                                    t * x("T2") + c * x("C2"), t * x("T3")};
      });
}

// Every alternative with the same random coefficients (the utilities of a
// draw are then summed without a term index), the third one unavailable
// in some rows; the constant of the first is the only term apart.
TEST_F(MixedPanelObjective, AlternativesSharingTheirRandomTerms) {
  expectClosedForm(
      mixedPanelModel("[MassAtZero]\nB_T_S_T 0.3\nB_C_S_C 0.25\n\n",
                      "1 A ONE ASC_A * ONE + B_T [ S_T ] * T1 + "
                      "B_C [ S_C ] * C1\n"
                      "2 B ONE B_T [ S_T ] * T2 + B_C [ S_C ] * C2\n"
                      "3 C AV3 B_T [ S_T ] * T3 + B_C [ S_C ] * C1\n"),
      [](const trVector& p, unsigned long asc, qelReal t, qelReal c,
         const std::function<qelReal(const char*)>& x) {
        return std::vector<qelReal>{p[asc] + t * x("T1") + c * x("C1"),
                                    t * x("T2") + c * x("C2"),
                                    t * x("T3") + c * x("C1")};
      });
}

// The same with no term apart and no mass at zero: every alternative adds
// into the same derivative sums as well, the mean of T sharing its sums
// with its spread.
TEST_F(MixedPanelObjective, AlternativesSharingAllTheirTerms) {
  expectClosedForm(
      mixedPanelModel("",
                      "1 A ONE ASC_A * T2 + B_T [ S_T ] * T1 + "
                      "B_C [ S_C ] * C1\n"
                      "2 B ONE ASC_A * T3 + B_T [ S_T ] * T2 + "
                      "B_C [ S_C ] * C2\n"
                      "3 C AV3 ASC_A * T1 + B_T [ S_T ] * T3 + "
                      "B_C [ S_C ] * C1\n"),
      [](const trVector& p, unsigned long asc, qelReal t, qelReal c,
         const std::function<qelReal(const char*)>& x) {
        return std::vector<qelReal>{
            p[asc] * x("T2") + t * x("T1") + c * x("C1"),
            p[asc] * x("T3") + t * x("T2") + c * x("C2"),
            p[asc] * x("T1") + t * x("T3") + c * x("C1")};
      });
}

// One individual of 800 rows among four alternatives: the product of its
// probabilities is far below the smallest double, its logarithm is not.
TEST_F(PanelObjective, EightHundredRowsOfOneIndividual) {
  std::ostringstream d;
  d << "ID CHOICE ONE\n";
  for (int t = 0; t < 800; ++t) d << "1 " << (t % 2 == 0 ? 1 : 2) << " 1\n";
  loadModel(
      "[Choice]\nCHOICE\n\n[Beta]\nASC 0.4 -10 10 0\n\n"
      "[Utilities]\n1 A1 ONE ASC * ONE\n2 A2 ONE $NONE\n3 A3 ONE $NONE\n"
      "4 A4 ONE $NONE\n\n[PanelData]\nID\n\n[Model]\n$MNL\n",
      d.str());
  qelProbaMnlPanelModel model(utility.get());
  buildObjective(NULL, &model);
  trVector x = startingPoint();
  x[indexOf("ASC")] = 0.4;  // the model file's 0.4 is a float
  const qelReal p1 = std::exp(0.4) / (std::exp(0.4) + 3.0);
  const qelReal p2 = 1.0 / (std::exp(0.4) + 3.0);
  const qelReal expected = -400.0 * (std::log(p1) + std::log(p2));
  trVector grad(1, 0.0);
  qelBoolean ok = qelFALSE;
  EXPECT_NEAR(expected, objective->getFunctionAndGradient(&x, &grad, &ok, err),
              1e-12 * expected);
  EXPECT_EQ(qelTRUE, ok);
  // d ln L / d ASC = sum of (1{chose A1} - P1) over the rows.
  EXPECT_NEAR(-(400.0 - 800.0 * p1), grad[0], 1e-10 * 800.0);
}

// A missing value in a row of an individual is the utility's error, as it
// is without panel data.
TEST_F(PanelObjective, MissingValueInARowOfAnIndividualIsAnError) {
  std::string data = mixedPanelData;
  data.replace(data.find("2.5 2.0 0.3"), 3, "99999");
  loadModel(mixedPanelModel(""), data);
  qelProbaMnlPanelModel model(utility.get());
  buildObjective(NULL, &model);
  trVector x = startingPoint();
  qelBoolean ok = qelTRUE;
  objective->getFunction(&x, &ok, err);
  ASSERT_NE(nullptr, err);
  EXPECT_EQ(
      "Error: Missing value used in the computation of utility function for "
      "B_T: T2 is the missing value 99999 in the utility of alternative 2",
      err->describe());
}

}  // namespace

namespace {

// The panel logit, counting the passes with derivatives and without: a
// pass starts whenever its first individual comes again.
class CountingPanelModel : public qelProbaMnlPanelModel {
 public:
  using qelProbaMnlPanelModel::qelProbaMnlPanelModel;
  qelReal evalProbaLog(qelIndividualData* individual, qelVariables* beta,
                       const qelVariables* x, qelReal scale,
                       unsigned long scaleIndex, qelBoolean noDerivative,
                       const std::vector<qelBoolean>& compBeta,
                       const std::vector<qelBoolean>& compParam,
                       qelBoolean computeMu, qelBoolean computeScale,
                       qelVariables* betaDeriv, qelVariables* paramDeriv,
                       qelReal* muDeriv, qelReal* scaleDeriv,
                       const qelReal* mu, qelBoolean* success,
                       qelVariables* gradient, qelBoolean computeBHHH,
                       std::vector<qelVariables>* bhhh,
                       qelError*& err) override {
    if (first == nullptr) first = individual;
    if (individual == first) {
      (noDerivative ? valuePasses : derivativePasses) += 1;
    }
    return qelProbaMnlPanelModel::evalProbaLog(
        individual, beta, x, scale, scaleIndex, noDerivative, compBeta,
        compParam, computeMu, computeScale, betaDeriv, paramDeriv, muDeriv,
        scaleDeriv, mu, success, gradient, computeBHHH, bhhh, err);
  }
  int valuePasses = 0;
  int derivativePasses = 0;

 private:
  const qelIndividualData* first = nullptr;
};

}  // namespace

// The value that an optimiser asks for at a candidate before its gradient
// brings the panel logit's derivatives with it: the gradient request at
// that point that follows needs no second pass, and both equal those of a
// fresh value-and-gradient evaluation.
TEST_F(PanelObjective, ValueBeforeTheGradientComputesTheDerivativesOnce) {
  loadModel(liketest::logitModel("[PanelData]\nID\n"), liketest::data());
  CountingPanelModel model(utility.get());
  buildObjective(NULL, &model);
  trVector x = startingPoint();
  x[indexOf("B_T")] = -0.3;
  qelBoolean ok = qelFALSE;
  trVector g(x.size(), 0.0), fresh(x.size(), 0.0);
  qelMinimizedFunction other(likelihood.get());
  trVector y = x;
  const qelReal expected = other.getFunctionAndGradient(&y, &fresh, &ok, err);
  const int before = model.valuePasses + model.derivativePasses;

  EXPECT_EQ(expected, objective->getFunctionBeforeGradient(&x, &ok, err));
  EXPECT_EQ(expected, objective->getFunctionAndGradient(&x, &g, &ok, err));
  EXPECT_EQ(qelTRUE, ok);
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(fresh, g);
  EXPECT_EQ(before + 1, model.valuePasses + model.derivativePasses);
}

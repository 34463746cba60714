// The panel logit through the likelihood and the objective: individuals
// as the items of the value, gradient and BHHH matrix, with weights and
// an estimated group scale, against logit probabilities computed here;
// a failing individual rejects the point.

#include "likelihood_testHelpers.h"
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
  expectObjective(x, liketest::expectedFrom(terms, x), 1e-7);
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

std::string example(const std::string& name) {
  return kestrumtest::readFile(std::string(KESTRUM_SOURCE_DIR) +
                               "/examples/" + name);
}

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

}  // namespace

// Random coefficients of [GeneralizedUtilities] in the forms that the
// flat tables do not take as written, in one table of forms:
// - times a factor of the row and of a parameter that reads no draw (a
//   Box-Cox transform of time, a power of it, merged with a term of an
//   attribute; factors that only the tree computes), handed to the linear
//   utility, whose rows hold the factor's block;
// - inside an exponential, and in the denominator of a quotient, parts of
//   the rest that the generalized utility evaluates as flat programs.
// For each, the logit's simulated log-likelihood and its gradient, in a
// cross-section and in a panel (with weights, an alternative that some
// rows lack, a fixed constant, a mass at zero and a negative scale),
// against a simulation written here from the sample's draws and its
// central differences; evaluated again at other values of LAM, which the
// rows' blocks then follow.

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qelLinearUtility.h"
#include "simulated_logit.h"

namespace {

using probatest::attributeOf;

// What a utility of a form reads: the row's attributes by name, the
// betas by position (ASC_A, ASC_B, B_T, S_T, LAM, B_C) and the random
// coefficient's value at the draw.
struct Row {
  std::function<qelReal(const char*)> x;
  const qelVariables& b;
  const std::vector<unsigned long>& ids;
  qelReal c;
  qelReal beta(std::size_t k) const { return b[ids[k]]; }
};

struct Form {
  const char* name;
  // The entries of [GeneralizedUtilities].
  const char* generalized;
  // Whether every term is handed to the linear utility.
  bool handed;
  // The three utilities at a row.
  std::function<std::vector<qelReal>(const Row&)> utilities;
};

const Form boxCox = {
    "a Box-Cox transform of time",
    "1 B_T [ S_T ] * ( ( T1 / 2 ) ^ LAM - 1 ) / LAM\n"
    "2 B_T [ S_T ] * ( ( T2 / 2 ) ^ LAM - 1 ) / LAM + C1 * B_T [ S_T ]\n"
    "3 - B_T [ S_T ] * T1 ^ LAM\n",
    true, [](const Row& r) {
      const qelReal lambda = r.beta(4);
      auto transform = [lambda](qelReal t) {
        return (std::pow(t / 2.0, lambda) - 1.0) / lambda;
      };
      return std::vector<qelReal>{
          r.beta(0) + r.beta(5) * r.x("C1") + r.c * transform(r.x("T1")),
          r.beta(1) + r.c * transform(r.x("T2")) + r.c * r.x("C1"),
          r.beta(5) * r.x("C3") - r.c * std::pow(r.x("T1"), lambda)};
    }};

// Factors that no flat form computes (max and abs): the linear utility
// takes their values and gradients from the tree, for each row the row's
// own attributes.
const Form treeFactors = {
    "factors without a flat form",
    "1 B_T [ S_T ] * max( T1 , LAM + 0.375 )\n"
    "2 B_T [ S_T ] * T2 ^ LAM + B_T [ S_T ] * abs( C1 - LAM - 0.0625 )\n"
    "3 - B_T [ S_T ] * max( T1 ^ LAM , C3 )\n",
    true, [](const Row& r) {
      const qelReal lambda = r.beta(4);
      return std::vector<qelReal>{
          r.beta(0) + r.beta(5) * r.x("C1") +
              r.c * std::max(r.x("T1"), lambda + 0.375),
          r.beta(1) + r.c * std::pow(r.x("T2"), lambda) +
              r.c * std::fabs(r.x("C1") - lambda - 0.0625),
          r.beta(5) * r.x("C3") -
              r.c * std::max(std::pow(r.x("T1"), lambda), r.x("C3"))};
    }};

const Form nonlinear = {
    "inside an exponential and a denominator",
    "1 exp( B_T [ S_T ] * T1 / 2 )\n"
    "2 exp( B_T [ S_T ] * T2 / 2 ) + LAM * C1\n"
    "3 - T1 / ( LAM + B_T [ S_T ] * B_T [ S_T ] )\n",
    false, [](const Row& r) {
      return std::vector<qelReal>{
          r.beta(0) + r.beta(5) * r.x("C1") + std::exp(r.c * r.x("T1") / 2),
          r.beta(1) + std::exp(r.c * r.x("T2") / 2) + r.beta(4) * r.x("C1"),
          r.beta(5) * r.x("C3") - r.x("T1") / (r.beta(4) + r.c * r.c)};
    }};

// The model of form `f`, the random coefficient drawn per person when
// `panel`, with the sections of `extra`.
std::string model(const Form& f, bool panel, const std::string& extra) {
  return std::string(
             "[Choice]\nCHOICE\n\n[Beta]\n"
             "ASC_A 0.3 -10 10 0\nASC_B -0.2 -10 10 1\nB_T -0.6 -10 10 0\n"
             "S_T 0.9 -10 10 0\nLAM 0.5 -3 3 0\nB_C -0.4 -10 10 0\n\n"
             "[Utilities]\n"
             "1 A AV1 ASC_A * ONE + B_C * C1\n"
             "2 B ONE ASC_B * ONE\n"
             "3 C AV3 B_C * C3\n\n"
             "[GeneralizedUtilities]\n") +
         f.generalized + "\n[Weight]\nW\n\n" +
         (panel ? "[PanelData]\nID\nB_T_S_T\n\n" : "") + extra +
         "[Draws]\n30\n\n[Model]\n$MNL\n";
}

class GeneralizedForm : public probatest::SimulatedLogit,
                        public ::testing::WithParamInterface<Form> {
 protected:
  void loadModel(const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(loadSimulated(
        text, probatest::personsSample, {"ASC_A", "ASC_B", "B_T", "S_T", "LAM", "B_C"}, 3));
    compBeta[ids[1]] = qelFALSE;  // the fixed ASC_B
    draw = drawOf("B_T", "S_T");
  }

  qelReal logProba(const qelObservationData& o, unsigned long r,
                   const qelVariables& b, qelReal smu) override {
    const qelReal c = o.isDrawAtZero(r, draw)
                          ? 0.0
                          : b[ids[2]] + b[ids[3]] * o.getDraw(r, draw);
    const Row row = {
        [&o](const char* name) { return attributeOf(o, name); }, b, ids,
        c};
    const std::vector<qelReal> v = GetParam().utilities(row);
    const std::vector<bool> available = {o.availability[0] != 0, true,
                                         o.availability[2] != 0};
    return probatest::logitLogProba(
        v, available, static_cast<std::size_t>(o.choice - 1), smu);
  }

  unsigned long draw = 0;
};

}  // namespace

// The rows' blocks follow LAM from one evaluation to the next, and back.
TEST_P(GeneralizedForm, CrossSection) {
  loadModel(model(GetParam(), false, ""));
  EXPECT_EQ(GetParam().handed, full->linearUtilityOfEveryTerm() != nullptr);
  for (qelReal lambda : {0.5, 1.7, 0.2, 0.5}) {
    SCOPED_TRACE(lambda);
    (*beta)[ids[4]] = lambda;
    expectTheSimulation(false, 1.0);
  }
}

// Draws on the mass at zero drop the coefficient; at a negative scale too.
TEST_P(GeneralizedForm, CrossSectionWithAMassAtZero) {
  loadModel(model(GetParam(), false, "[MassAtZero]\nB_T_S_T 0.3\n\n"));
  std::size_t atZero = 0;
  for (const qelObservationData* o : observations) {
    for (unsigned long r = 1; r <= 30; ++r) {
      atZero += o->isDrawAtZero(r, draw) ? 1 : 0;
    }
  }
  EXPECT_LT(0u, atZero);
  for (qelReal smu : {1.0, -0.7}) {
    SCOPED_TRACE(smu);
    expectTheSimulation(false, smu);
  }
}

// The coefficient drawn per person, with a mass at zero too: the terms
// handed to the linear utility are evaluated over its prepared persons
// (the rows' blocks computed at the point of the preparation), the others
// row by row.
TEST_P(GeneralizedForm, Panel) {
  for (const char* extra : {"", "[MassAtZero]\nB_T_S_T 0.3\n\n"}) {
    SCOPED_TRACE(extra);
    qelModelSpec::the(qelTRUE);
    loadModel(model(GetParam(), true, extra));
    qelLinearUtility* linear = full->linearUtilityOfEveryTerm();
    if (GetParam().handed) {
      ASSERT_NE(nullptr, linear);
      for (const qelIndividualData* ind : individuals) {
        EXPECT_NE(nullptr, linear->prepareObservations(
                               ind->theObservations.data(),
                               ind->theObservations.size(), beta, 30));
      }
    }
    for (qelReal lambda : {0.5, 1.3}) {
      SCOPED_TRACE(lambda);
      (*beta)[ids[4]] = lambda;
      expectTheSimulation(true, 1.0);
      expectTheSimulation(true, -0.7);
    }
  }
}

std::string formName(const ::testing::TestParamInfo<Form>& info) {
  static const char* const names[] = {"BoxCox", "TreeFactors", "Nonlinear"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Forms, GeneralizedForm,
                         ::testing::Values(boxCox, treeFactors, nonlinear),
                         formName);

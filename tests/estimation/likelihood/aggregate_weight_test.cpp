// The weight of an aggregate observation counts it so many times: with
// the weight 2 the value, gradient, BHHH matrix, Hessian and equal-shares
// log-likelihood are twice those of the weight 1 and those of the same
// data with every aggregate (every panel individual) written twice; the
// robust BHHH matrix sums w^2 g g'. A member of weight 0 is left out of its
// aggregate. For the logit, the nested logit, the panel logit and the
// mixture over a discrete parameter.

#include <functional>
#include <sstream>

#include "likelihood_testHelpers.h"
#include "qelNL.h"
#include "qelProbaGevModel.h"
#include "qelProbaMnlPanelModel.h"

namespace {

// One member of an aggregate observation.
struct Member {
  int choice;
  double t1, t2, t3;
  int av3;
  double aw;
};

// Four aggregates; with panel data the first two form individual 1, the
// last two individual 2.
const std::vector<std::vector<Member> > aggregates = {
    {{1, 1.0, 1.2, 1.5, 1, 0.5}, {2, 2.0, 1.5, 1.0, 1, 0.5}},
    {{3, 0.5, 0.8, 3.0, 1, 0.3}, {2, 3.0, 2.5, 2.0, 0, 0.7},
     {1, 1.5, 0.5, 2.5, 1, 1.0}},
    {{2, 1.1, 0.4, 2.2, 1, 1.0}},
    {{3, 0.2, 1.9, 0.7, 1, 0.6}, {1, 2.4, 1.0, 1.3, 1, 0.4}}};

// A member of weight 0 whose probability differs from the others'; placed
// first in the first aggregate.
const Member leftOut = {3, 0.1, 0.2, 4.0, 1, 2.0};

// The data: each unit (an aggregate, or with panel data an individual)
// written `copies` times, every row of weight `w`, the copies of an
// individual under their own ids.
std::string dataText(double w, int copies, bool panel, bool withLeftOut) {
  std::ostringstream out;
  out << "ONE CHOICE T1 T2 T3 AV3 W G ID LAST AW\n";
  auto row = [&](const Member& m, double weight, int id, bool last) {
    out << "1 " << m.choice << " " << m.t1 << " " << m.t2 << " " << m.t3
        << " " << m.av3 << " " << weight << " 1 " << id << " "
        << (last ? 1 : 0) << " " << m.aw << "\n";
  };
  auto aggregate = [&](std::size_t a, int id) {
    if (withLeftOut && a == 0) row(leftOut, 0.0, id, false);
    for (std::size_t m = 0; m < aggregates[a].size(); ++m) {
      row(aggregates[a][m], w, id, m + 1 == aggregates[a].size());
    }
  };
  if (panel) {
    for (int individual = 0; individual < 2; ++individual) {
      for (int c = 0; c < copies; ++c) {
        const int id = 1 + individual + 10 * c;
        aggregate(2 * individual, id);
        aggregate(2 * individual + 1, id);
      }
    }
  } else {
    for (std::size_t a = 0; a < aggregates.size(); ++a) {
      for (int c = 0; c < copies; ++c) aggregate(a, int(a) + 1);
    }
  }
  return out.str();
}

const char* const aggregateSections =
    "[Weight]\nW\n[AggregateLast]\nLAST\n[AggregateWeight]\nAW\n";

enum Kind { LOGIT, NESTED, PANEL, DISCRETE };

std::string modelText(Kind kind) {
  const std::string sections = aggregateSections;
  switch (kind) {
    case NESTED:
      return liketest::logitModel(
          sections + "[NLNests]\nNAB 1.4 1 10 0 1 2\nNC 1 1 10 1 3\n", "$NL");
    case PANEL:
      return liketest::logitModel(sections + "[PanelData]\nID\n");
    case DISCRETE:
      return "[Choice]\nCHOICE\n\n[Beta]\n"
             "ASC_A 0.5 -10 10 0\nASC_B -0.2 -10 10 0\nB_T 0 -10 10 0\n"
             "B_T1 -0.7 -10 10 0\nB_T2 -0.1 -10 10 1\n"
             "P1 0.6 0 1 0\nP2 0.4 0 1 0\n\n"
             "[Utilities]\n"
             "1 A ONE ASC_A * ONE + B_T * T1\n"
             "2 B ONE ASC_B * ONE + B_T * T2\n"
             "3 C AV3 B_T * T3\n\n" +
             sections +
             "[DiscreteDistributions]\nB_T < B_T1 ( P1 ) B_T2 ( P2 ) >\n\n"
             "[Model]\n$MNL\n";
    default:
      return liketest::logitModel(sections);
  }
}

// What one evaluation gives at the test point.
struct Pass {
  qelReal value = 0.0;
  trVector gradient;
  std::vector<trVector> bhhh, robust, hessian;
  qelReal equalShares = 0.0;
};

std::vector<trVector> elements(trHessian& m, qelError*& err) {
  const unsigned long n = m.getDimension();
  std::vector<trVector> out(n, trVector(n, 0.0));
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = 0; j < n; ++j) out[i][j] = m.getElement(i, j, err);
  }
  return out;
}

class AggregateWeights : public liketest::LikelihoodFixture {
 protected:
  // Reads the model of `kind` over `data` and evaluates it at the test
  // point; with `checkGradient` the gradient is also compared with central
  // differences of the value.
  Pass evaluate(Kind kind, const std::string& data,
                bool checkGradient = false) {
    Pass p;
    // What the last reading built goes before the specification is reset.
    utility.reset();
    sample.reset();
    SetUp();
    loadModel(modelText(kind), data);
    if (HasFatalFailure()) return p;
    qelProbaMnlModel logit(utility.get());
    qelProbaMnlPanelModel panel(utility.get());
    std::unique_ptr<qelNL> nl;
    std::unique_ptr<qelProbaGevModel> gev;
    if (kind == NESTED) {
      nl.reset(new qelNL(err));
      gev.reset(new qelProbaGevModel(nl.get(), utility.get()));
    }
    if (kind == PANEL) {
      buildObjective(NULL, &panel);
    } else {
      buildObjective(kind == NESTED ? static_cast<qelProbaModel*>(gev.get())
                                    : &logit);
    }
    trVector x = startingPoint();
    x[indexOf("ASC_A")] = 0.3;
    x[indexOf("ASC_B")] = -0.4;
    if (kind != DISCRETE) x[indexOf("B_T")] = -0.5;
    const unsigned long n = x.size();
    qelBoolean ok = qelFALSE;
    p.gradient.assign(n, 0.0);
    p.value = objective->getFunctionAndGradient(&x, &p.gradient, &ok, err);
    EXPECT_EQ(qelTRUE, ok);
    trHessian bhhh(n), robust(n), hessian(n);
    EXPECT_NE(nullptr, objective->getCheapHessian(&x, bhhh, &ok, err));
    EXPECT_NE(nullptr, objective->getRobustBhhh(&x, robust, &ok, err));
    EXPECT_NE(nullptr, objective->computeHessian(&x, hessian, &ok, err));
    EXPECT_EQ(NULL, err);
    p.bhhh = elements(bhhh, err);
    p.robust = elements(robust, err);
    p.hessian = elements(hessian, err);
    p.equalShares = likelihood->getTrivialModelLikelihood(err);
    EXPECT_EQ(NULL, err);
    if (checkGradient) expectGradientMatchesDifferences(x, 1e-6);
    objective.reset();
    likelihood.reset();
    return p;
  }
};

void expectScaled(qelReal factor, qelReal a, qelReal b, qelReal tol,
                  const std::string& what) {
  EXPECT_NEAR(factor * a, b, tol * (1.0 + std::fabs(b))) << what;
}

void expectScaled(qelReal factor, const std::vector<trVector>& a,
                  const std::vector<trVector>& b, qelReal tol,
                  const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < a[i].size(); ++j) {
      expectScaled(factor, a[i][j], b[i][j], tol,
                   what + " " + std::to_string(i) + " " + std::to_string(j));
    }
  }
}

// `b` is `factor` times `a`, entry by entry; the Hessian by differences of
// the gradient is held to the differences' accuracy.
void expectPassScaled(qelReal factor, qelReal robustFactor, const Pass& a,
                      const Pass& b) {
  expectScaled(factor, a.value, b.value, 1e-11, "value");
  expectScaled(factor, a.equalShares, b.equalShares, 1e-11, "equal shares");
  expectScaled(factor, {a.gradient}, {b.gradient}, 1e-9, "gradient");
  expectScaled(factor, a.bhhh, b.bhhh, 1e-9, "BHHH");
  expectScaled(robustFactor, a.robust, b.robust, 1e-9, "robust BHHH");
  expectScaled(factor, a.hessian, b.hessian, 1e-5, "Hessian");
}

TEST_F(AggregateWeights, WeightTwoCountsEveryAggregateTwice) {
  const struct {
    Kind kind;
    const char* name;
  } cases[] = {{LOGIT, "logit"},
               {NESTED, "nested logit"},
               {PANEL, "panel logit"},
               {DISCRETE, "discrete mixture"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool panel = (c.kind == PANEL);
    const Pass one = evaluate(c.kind, dataText(1.0, 1, panel, false));
    const Pass two = evaluate(c.kind, dataText(2.0, 1, panel, false), true);
    const Pass copies = evaluate(c.kind, dataText(1.0, 2, panel, false));
    const Pass leftOutToo = evaluate(c.kind, dataText(2.0, 1, panel, true));
    ASSERT_FALSE(HasFailure());
    EXPECT_GT(one.value, 0.0);
    expectPassScaled(2.0, 4.0, one, two);
    // Copies: the same sums, each g g' of a copy once (weight 1).
    expectPassScaled(2.0, 2.0, one, copies);
    // The member of weight 0 (placed first) changes nothing.
    expectPassScaled(1.0, 1.0, two, leftOutToo);
  }
}

}  // namespace

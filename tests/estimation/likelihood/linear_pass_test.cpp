// The logit pass from flat tables (a linear utility, no draws) against an
// independent log-likelihood and against the general path of the logit,
// which a model derived from qelProbaMnlModel keeps.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

#include "countingMnlModel.h"
#include "likelihood_testHelpers.h"
#include "qelFileNames.h"
#include "qelLinearUtility.h"
#include "qelParameters.h"
#include "qelSample.h"
#include "qelScoresFactor.h"

namespace {

using liketest::Row;
using liketest::rows;

// Minus the log-likelihood of the fixture's rows at the estimation vector
// p, with the utilities of liketest::utilities, the weights when
// `weighted`, and the coefficients that are not estimated at their value.
struct IndependentLogit {
  unsigned long a, b, t, mu;  // indices, qelBadId when not estimated
  qelReal fixedB;
  bool weighted;
  bool twice;  // B_T * T2 in the utility of A as well
  qelReal operator()(const trVector& p) const {
    qelReal total = 0.0;
    for (const Row& r : rows) {
      std::vector<qelReal> v = liketest::utilities(
          r, p[a], b == qelBadId ? fixedB : p[b], p[t]);
      if (twice) v[0] += p[t] * r.t2;
      const qelReal m = (mu == qelBadId) ? 1.0 : p[mu];
      total -= (weighted ? r.w : 1.0) *
               probatest::logitLogProba(v, {true, true, r.av3}, r.chosen, m);
    }
    return total;
  }
};

struct Case {
  const char* name;
  std::string extra;     // sections added to the model
  bool fixB;             // ASC_B fixed at -0.2
  bool weighted;
  bool mu;               // mu estimated (no analytic Hessian then)
  bool twice;            // B_T twice in the utility of A
};

class LinearPass : public liketest::LikelihoodFixture {
 protected:
  // The objective of a fast logit and of the general one over the same
  // specification.
  void build(const Case& c) {
    std::string model = liketest::logitModel(c.extra);
    if (c.fixB) model.replace(model.find("ASC_B -0.2 -10 10 0"), 19,
                              "ASC_B -0.2 -10 10 1");
    if (c.twice) {
      const std::string a = "1 A ONE ASC_A * ONE + B_T * T1";
      model.replace(model.find(a), a.size(), a + " + B_T * T2");
    }
    buildModel(model);
  }

  void buildModel(const std::string& model,
                  const std::string& data = liketest::data()) {
    loadModel(model, data);
    qelParameters::the()->setBTRExactHessian(1);
    fast.reset(new qelProbaMnlModel(utility.get()));
    buildObjective(fast.get());
    general.reset(new liketest::CountingMnlModel(utility.get()));
    generalLikelihood.reset(
        new qelLikelihood(general.get(), NULL, sample.get(), err));
    generalObjective.reset(new qelMinimizedFunction(generalLikelihood.get()));
  }

  // A fresh specification for the next case, once what refers to the
  // former one is gone.
  void reset() {
    generalObjective.reset();
    generalLikelihood.reset();
    general.reset();
    objective.reset();
    likelihood.reset();
    fast.reset();
    utility.reset();
    sample.reset();
    qelFileNames::the()->resetProcessState();
    qelModelSpec::the(qelTRUE);
  }

  // The fast objective at x against the general one (value, gradient,
  // BHHH matrix and Hessian, the last to hTolerance), and against central
  // differences of f: its value, its gradient and, when `second`, its
  // Hessian.
  void expectAgreement(trVector& x,
                       const std::function<qelReal(const trVector&)>& f,
                       qelReal hTolerance, bool second) {
    const std::size_t n = x.size();
    trVector g(n, 0.0), g0(n, 0.0);
    qelBoolean ok = qelFALSE, ok0 = qelFALSE;
    const qelReal value = objective->getFunctionAndGradient(&x, &g, &ok, err);
    const qelReal value0 =
        generalObjective->getFunctionAndGradient(&x, &g0, &ok0, err);
    ASSERT_EQ(NULL, err);
    ASSERT_EQ(qelTRUE, ok);
    ASSERT_EQ(qelTRUE, ok0);
    EXPECT_NEAR(f(x), value, 1e-12 * std::fabs(value));
    EXPECT_NEAR(value0, value, 1e-13 * std::fabs(value));

    trHessian h(n), h0(n), bhhh(n), bhhh0(n);
    ASSERT_NE(nullptr, objective->computeHessian(&x, h, &ok, err));
    ASSERT_NE(nullptr, generalObjective->computeHessian(&x, h0, &ok, err));
    ASSERT_NE(nullptr, objective->getCheapHessian(&x, bhhh, &ok, err));
    ASSERT_NE(nullptr, generalObjective->getCheapHessian(&x, bhhh0, &ok, err));
    const qelReal d = 1e-4;
    for (std::size_t i = 0; i < n; ++i) {
      trVector up = x, down = x;
      up[i] += 1e-6;
      down[i] -= 1e-6;
      EXPECT_NEAR((f(up) - f(down)) / 2e-6, g[i], 1e-7) << i;
      EXPECT_NEAR(g0[i], g[i], 1e-12) << i;
      for (std::size_t j = 0; j < n; ++j) {
        EXPECT_NEAR(bhhh0.getElement(i, j, err), bhhh.getElement(i, j, err),
                    1e-12) << i << " " << j;
        EXPECT_NEAR(h0.getElement(i, j, err), h.getElement(i, j, err),
                    hTolerance)
            << i << " " << j;
        if (!second) continue;
        trVector pp = x, pm = x, mp = x, mm = x;
        pp[i] += d; pp[j] += d;
        pm[i] += d; pm[j] -= d;
        mp[i] -= d; mp[j] += d;
        mm[i] -= d; mm[j] -= d;
        const qelReal s = (f(pp) - f(pm) - f(mp) + f(mm)) / (4 * d * d);
        EXPECT_NEAR(s, h.getElement(i, j, err), 1e-5) << i << " " << j;
      }
    }
    ASSERT_EQ(NULL, err);
  }

  // The general path's value, which stands for an independent
  // log-likelihood: it shares nothing with the pass.
  std::function<qelReal(const trVector&)> generalValue() {
    return [this](const trVector& p) {
      trVector unused(p.size(), 0.0);
      qelBoolean fine = qelFALSE;
      trVector q = p;
      return generalObjective->getFunctionAndGradient(&q, &unused, &fine,
                                                      err);
    };
  }

  // The factor at x with the sizes told and with the pass allowed to bound
  // them, and whether the two triangles are the same bits.
  void factorsBothWays(trVector& x, qelScoresFactor* told,
                       qelScoresFactor* bounded) {
    bounded->allowTermBounds(true);
    qelBoolean ok = qelFALSE;
    ASSERT_TRUE(objective->getScoresFactor(&x, told, &ok, err));
    ASSERT_TRUE(objective->getScoresFactor(&x, bounded, &ok, err));
    ASSERT_EQ(NULL, err);
    EXPECT_FALSE(told->termsBounded());
    EXPECT_EQ(told->rows(), bounded->rows());
    const qelMyMatrix r0 = told->triangle(), r1 = bounded->triangle();
    for (std::size_t i = 0; i < x.size(); ++i) {
      for (std::size_t j = 0; j < x.size(); ++j) {
        EXPECT_EQ(r0.rowPtr[i][j], r1.rowPtr[i][j]) << i << " " << j;
      }
    }
  }

  std::unique_ptr<qelProbaMnlModel> fast;
  std::unique_ptr<liketest::CountingMnlModel> general;
  std::unique_ptr<qelLikelihood> generalLikelihood;
  std::unique_ptr<qelMinimizedFunction> generalObjective;
};

const Case cases[] = {
    {"plain", "", false, false, false, false},
    {"weights", "[Weight]\nW\n", false, true, false, false},
    {"fixed coefficient and weights", "[Weight]\nW\n", true, true, false,
     false},
    {"free mu", "[Mu]\n1.3 0.5 3 0\n", false, false, true, false},
    {"a coefficient twice in one utility", "", false, false, false, true},
};

// Value, gradient and analytic Hessian against central differences of the
// independent log-likelihood (B_T enters all three alternatives, C is
// unavailable in the fourth row), and value, gradient, BHHH matrix and
// Hessian against the general path.
TEST_F(LinearPass, AgreesWithDifferencesAndWithTheGeneralPath) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    build(c);
    qelError* e = NULL;
    const qelBetaLikeParameter mu = qelModelSpec::the()->getMu(e);
    ASSERT_EQ(NULL, e);
    IndependentLogit f{indexOf("ASC_A"), c.fixB ? qelBadId : indexOf("ASC_B"),
                       indexOf("B_T"), c.mu ? mu.index : qelBadId,
                       qelReal(-0.2f),  // model numbers are single precision
                       c.weighted, c.twice};
    trVector x = startingPoint();
    x[f.t] = -0.3;  // away from the start, so that the cache is not read
    ASSERT_EQ(qelBoolean(!c.mu), objective->hasAnalyticHessian());
    // With mu free both Hessians are finite differences of the gradient.
    expectAgreement(x, f, c.mu ? 1e-6 : 1e-11, !c.mu);
  }
}

// Exponentials that underflow: at B_T = -1000 the second row's A lies
// 1000.5 below C, the third row's C 2500.5 below A, the fifth row's A and
// C 999.3 and 1999.8 below B, all below the logarithm of the smallest
// normal number (-708.4): four a pass. The value pass, which keeps no
// exponentials, and a pass with derivatives count them as the general
// path does. Minus the log-likelihood is that of the rows whose choice is
// not the largest utility, 500 + 0.2 (second), 2500.5 (third) and
// 999.5 - 0.2 (fifth), the other alternatives adding less than e^-200.
TEST_F(LinearPass, CountsUnderflowedExponentials) {
  build(cases[0]);
  const unsigned long t = indexOf("B_T");
  trVector x = startingPoint();
  x[t] = -1000.0;
  qelBoolean ok = qelFALSE, ok0 = qelFALSE;
  const qelReal value = objective->getFunction(&x, &ok, err);
  const qelReal value0 = generalObjective->getFunction(&x, &ok0, err);
  ASSERT_EQ(NULL, err);
  ASSERT_EQ(qelTRUE, ok);
  ASSERT_EQ(qelTRUE, ok0);
  EXPECT_NEAR(4000.0, value, 1e-9);
  EXPECT_EQ(value0, value);
  EXPECT_EQ(4u, fast->getUnderflow());
  EXPECT_EQ(4u, general->getUnderflow());

  x[t] = -1001.0;  // a new point: the pass is not served from the last
  trVector g(x.size(), 0.0), g0(x.size(), 0.0);
  objective->getFunctionAndGradient(&x, &g, &ok, err);
  generalObjective->getFunctionAndGradient(&x, &g0, &ok0, err);
  ASSERT_EQ(NULL, err);
  EXPECT_EQ(8u, fast->getUnderflow());
  EXPECT_EQ(8u, general->getUnderflow());
}

// An observation that the pass cannot take goes through the general path,
// whose error or failure the pass reports: a missing value, and utilities
// that overflow.
TEST_F(LinearPass, HandsOddObservationsToTheGeneralPath) {
  struct Odd {
    const char* name;
    const char* from;
    const char* to;
    qelReal bt;  // B_T at the evaluated point
    bool error;  // an error ends the pass; otherwise a failure
  };
  const Odd odds[] = {
      {"missing value", "1 2 2.0 1.5", "1 2 99999 1.5", -0.7, true},
      {"overflow", "1 2 3.0 2.5", "1 2 3e300 2.5", 1e10, false},
  };
  for (const Odd& o : odds) {
    SCOPED_TRACE(o.name);
    reset();
    std::string d = liketest::data();
    d.replace(d.find(o.from), std::string(o.from).size(), o.to);
    loadModel(liketest::logitModel(""), d);
    struct Outcome {
      qelString error, cause;
      unsigned long errorRow, failedRow;
      qelBoolean ok;
      qelReal value;
    };
    auto run = [&](qelProbaMnlModel& m) {
      qelLikelihood l(&m, NULL, sample.get(), err);
      qelMinimizedFunction fn(&l);
      trVector x = startingPoint();
      x[indexOf("B_T")] = o.bt;
      trVector g(x.size(), 0.0);
      Outcome out{"", "", qelBadId, qelBadId, qelTRUE, 0.0};
      qelError* e = NULL;
      out.value = fn.getFunctionAndGradient(&x, &g, &out.ok, e);
      if (e != NULL) out.error = e->describe();
      delete e;
      out.cause = fn.getFailureCause();
      out.errorRow = l.getErrorRowId();
      out.failedRow = fn.getFailedRowId();
      return out;
    };
    qelProbaMnlModel fastModel(utility.get());
    liketest::CountingMnlModel generalModel(utility.get());
    const Outcome a = run(fastModel), b = run(generalModel);
    EXPECT_EQ(o.error, !a.error.empty()) << a.error;
    EXPECT_EQ(o.error, a.errorRow != qelBadId);
    EXPECT_EQ(!o.error, a.failedRow != qelBadId);
    EXPECT_EQ(b.error, a.error);
    EXPECT_EQ(b.cause, a.cause);
    EXPECT_EQ(b.errorRow, a.errorRow);
    EXPECT_EQ(b.failedRow, a.failedRow);
    EXPECT_EQ(b.ok, a.ok);
  }
}

// A wide utility: eight terms in one alternative, twelve coefficients, so
// that the pass's loops for any size are the ones taken. The fast pass
// against the general one (value, gradient, BHHH matrix and Hessian), and
// its Hessian against central differences of the general path's value.
TEST_F(LinearPass, WideUtilitiesAgreeWithTheGeneralPath) {
  const std::string model =
      "[Choice]\nCHOICE\n\n[Beta]\n"
      "ASC_A 0.5 -10 10 0\nASC_B -0.2 -10 10 0\nB1 -0.7 -10 10 0\n"
      "B2 0.1 -10 10 0\nB3 -0.3 -10 10 0\nB4 0.2 -10 10 0\n"
      "B5 -0.1 -10 10 0\nB6 0.4 -10 10 0\nB7 0.3 -10 10 0\n"
      "B8 -0.2 -10 10 0\nB9 0.6 -10 10 0\nB10 -0.4 -10 10 0\n\n"
      "[Utilities]\n"
      "1 A ONE ASC_A * ONE + B1 * T1 + B2 * T2 + B3 * T3 + B4 * W + "
      "B5 * G + B6 * AW + B7 * LAST\n"
      "2 B ONE ASC_B * ONE + B1 * T2 + B8 * T1 + B9 * AW + B10 * G\n"
      "3 C AV3 B1 * T3 + B8 * W\n\n[Model]\n$MNL\n";
  buildModel(model);
  trVector x = startingPoint();
  const std::size_t n = x.size();
  ASSERT_EQ(12u, n);
  x[indexOf("B1")] = -0.5;  // away from the start
  expectAgreement(x, generalValue(), 1e-11, true);
}

// Times far from 0 beside their spread, shifted alike in every
// alternative, which changes no probability: each observation's terms of
// the Hessian are then of the shift's square, their sum of the spread's.
// The analytic Hessian at the shifted data against its closed form
// sum_n w_n sum_j P_j (D_j - m)(D_j - m)', taken in long double from the
// same doubles; the old sums of P_j D_j D_j' less m m' erred by eps times
// the shift's square.
TEST_F(LinearPass, ATimeShiftedInEveryAlternativeLeavesTheHessian) {
  for (const qelReal shift : {1e6, 1e9}) {
    SCOPED_TRACE(shift);
    reset();
    std::string d = "ONE CHOICE T1 T2 T3 AV3 W G ID LAST AW\n";
    std::vector<std::array<qelReal, 3> > times;
    for (const Row& r : rows) {
      std::ostringstream row;
      row.precision(17);
      const std::array<qelReal, 3> t = {r.t1 + shift, r.t2 + shift,
                                        r.t3 + shift};
      times.push_back(t);
      row << "1 " << (r.chosen + 1) << " " << t[0] << " " << t[1] << " "
          << t[2] << " " << (r.av3 ? 1 : 0) << " " << r.w << " " << r.group
          << " 1 0 " << r.aw << "\n";
      d += row.str();
    }
    buildModel(liketest::logitModel("[Weight]\nW\n"), d);
    trVector x = startingPoint();
    const unsigned long ia = indexOf("ASC_A"), ib = indexOf("ASC_B"),
                        it = indexOf("B_T");
    x[it] = -0.3;
    long double expected[3][3] = {};
    for (std::size_t n = 0; n < times.size(); ++n) {
      const Row& r = rows[n];
      long double v[3] = {x[ia] + x[it] * (long double)times[n][0],
                          x[ib] + x[it] * (long double)times[n][1],
                          x[it] * (long double)times[n][2]};
      const int J = r.av3 ? 3 : 2;
      const long double top = *std::max_element(v, v + J);
      long double p[3] = {}, total = 0.0L;
      for (int j = 0; j < J; ++j) total += p[j] = std::exp(v[j] - top);
      long double dv[3][3] = {{1, 0, (long double)times[n][0]},
                              {0, 1, (long double)times[n][1]},
                              {0, 0, (long double)times[n][2]}};
      long double m[3] = {};
      for (int j = 0; j < J; ++j) {
        p[j] /= total;
        for (int k = 0; k < 3; ++k) m[k] += p[j] * dv[j][k];
      }
      for (int j = 0; j < J; ++j) {
        for (int k = 0; k < 3; ++k) {
          for (int l = 0; l < 3; ++l) {
            expected[k][l] +=
                r.w * p[j] * (dv[j][k] - m[k]) * (dv[j][l] - m[l]);
          }
        }
      }
    }
    trVector g(x.size(), 0.0);
    qelBoolean ok = qelFALSE;
    objective->getFunctionAndGradient(&x, &g, &ok, err);
    ASSERT_EQ(qelTRUE, ok);
    trHessian h(x.size());
    ASSERT_NE(nullptr, objective->computeHessian(&x, h, &ok, err));
    ASSERT_EQ(qelTRUE, ok);
    const unsigned long at[3] = {ia, ib, it};
    // The utilities of 3e8 round by 6.7e-8 of a probability at 1e9.
    const qelReal tolerance = shift > 1e7 ? 1e-6 : 1e-9;
    for (int k = 0; k < 3; ++k) {
      for (int l = 0; l < 3; ++l) {
        EXPECT_NEAR((qelReal)expected[k][l], h.getElement(at[k], at[l], err),
                    tolerance * (qelReal)expected[2][2])
            << k << " " << l;
      }
    }
    ASSERT_EQ(NULL, err);
  }
}

}  // namespace

// The usual shapes of a logit's coefficients, each one generic (a term in
// every alternative) or specific (a term in one alternative), with a
// coefficient fixed, two specific ones in one alternative, and none
// generic; then a coefficient in two alternatives of three, which is
// neither; then coefficients written several times in one utility. The
// fast pass against the general one, and its Hessian against
// central differences of the general path's value.
TEST_F(LinearPass, CoefficientShapesAgreeWithTheGeneralPath) {
  const char* const betas =
      "[Choice]\nCHOICE\n\n[Beta]\n"
      "ASC_A 0.5 -10 10 0\nASC_B -0.2 -10 10 0\nB1 -0.7 -10 10 0\n"
      "B2 0.1 -10 10 0\nB3 -0.3 -10 10 1\nB4 0.2 -10 10 0\n"
      "B5 -0.1 -10 10 0\nB6 0.4 -10 10 0\n\n[Utilities]\n";
  const char* const shapes[] = {
      "1 A ONE ASC_A * ONE + B1 * T1 + B4 * W + B2 * G + B3 * AW\n"
      "2 B ONE B2 * AW + ASC_B * ONE + B1 * T2\n"
      "3 C AV3 B1 * T3 + B6 * LAST + B2 * W\n",
      "1 A ONE ASC_A * ONE + B1 * T1 + B4 * W\n"
      "2 B ONE ASC_B * ONE + B2 * T2\n"
      "3 C AV3 B6 * T3 + B3 * G\n",
      "1 A ONE ASC_A * ONE + B1 * T1 + B5 * W\n"
      "2 B ONE ASC_B * ONE + B1 * T2 + B5 * G\n"
      "3 C AV3 B1 * T3\n",
      // Terms of one coefficient written several times in one utility,
      // of one attribute and of several: one merged term each.
      "1 A ONE ASC_A * ONE + B1 * T1 + B1 * T1 + B4 * W + B1 * G + B1 * T1\n"
      "2 B ONE ASC_B * ONE + B1 * T2 + B2 * G + B2 * G\n"
      "3 C AV3 B1 * T3 + B4 * LAST + B4 * W\n",
  };
  for (const char* shape : shapes) {
    SCOPED_TRACE(shape);
    reset();
    buildModel(std::string(betas) + shape + "\n[Model]\n$MNL\n");
    trVector x = startingPoint();
    x[indexOf("ASC_A")] = 0.3;  // away from the start
    expectAgreement(x, generalValue(), 1e-11, true);
  }
}

// An observation of which an attribute holds the missing-value code leaves
// the pass to the general path, which tests each term: where no utility
// reads the code (the time of C, unavailable in the fourth row) the value
// and its derivatives are the independent log-likelihood's, under a code
// that single precision holds and under codes that it does not (-999.9 and
// 0.1, which the data file writes as the user wrote them). The reader
// flags that observation alone.
TEST_F(LinearPass, ACodeThatNoUtilityReadsLeavesTheRowToTheGeneralPath) {
  const struct {
    const char* text;
    float code;
  } codes[] = {{"99999", 99999.0f}, {"-999.9", -999.9f}, {"0.1", 0.1f}};
  for (const auto& c : codes) {
    SCOPED_TRACE(c.text);
    reset();
    qelParameters::the()->setgevMissingValue(c.code);
    std::string d = liketest::data();
    const std::string from = "1 2 3.0 2.5 2.0 0";
    d.replace(d.find(from), from.size(),
              std::string("1 2 3.0 2.5 ") + c.text + " 0");
    buildModel(liketest::logitModel(""), d);
    std::vector<qelBoolean> flags;
    const auto it = sample->createObsIterator();
    for (it->first(); !it->isDone(); it->next()) {
      flags.push_back(it->currentItem()->holdsMissingCode);
    }
    EXPECT_EQ((std::vector<qelBoolean>{0, 0, 0, 1, 0}), flags);
    trVector x = startingPoint();
    x[indexOf("B_T")] = -0.3;
    IndependentLogit f{indexOf("ASC_A"), indexOf("ASC_B"), indexOf("B_T"),
                       qelBadId, 0.0, false, false};
    expectAgreement(x, f, 1e-11, true);
    qelParameters::the()->setgevMissingValue(99999.0f);
  }
}

// The factor's pass may bound the sizes of the scores' terms for the whole
// pass from the sample's ranges: along a coefficient, twice the largest
// magnitude of its attributes as read, times |mu| and the largest scale
// (both 1 here), times the root of the sum of the rows' weights. The
// factor is the same bits as with the sizes told, and the bounds are at
// least the lengths of the sizes. A free mu, whose derivatives the bounds
// do not cover, and times that the sample shifted, whose terms cancel far
// beyond their scores, have the sizes told; an observation that the
// general path takes leaves the pass without either.
TEST_F(LinearPass, BoundsTheSizesOfTheScoresTermsFromTheSampleRanges) {
  struct Bounded {
    const char* name;
    std::string extra;
    qelReal shift;         // added to every time
    bool codeUnread;       // a row that holds the code where none reads it
    bool bounded, known;
    qelReal weights;       // the sum of the rows' weights
  };
  const Bounded cases[] = {
      {"plain", "", 0.0, false, true, true, 5.0},
      {"weights", "[Weight]\nW\n", 0.0, false, true, true, 7.0},
      {"times shifted by 1e6", "[Weight]\nW\n", 1e6, false, false, true, 7.0},
      {"free mu", "[Mu]\n1.3 0.5 3 0\n", 0.0, false, false, true, 5.0},
      {"a row for the general path", "", 0.0, true, false, false, 5.0},
  };
  for (const Bounded& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    std::ostringstream d;
    d.precision(17);
    d << "ONE CHOICE T1 T2 T3 AV3 W\n";
    for (std::size_t r = 0; r < std::size(liketest::rows); ++r) {
      const liketest::Row& row = liketest::rows[r];
      if (c.codeUnread && r == 3) {
        d << "1 2 3 2.5 99999 0 1\n";
        continue;
      }
      d << "1 " << row.chosen + 1 << " " << row.t1 + c.shift << " "
        << row.t2 + c.shift << " " << row.t3 + c.shift << " " << row.av3
        << " " << row.w << "\n";
    }
    buildModel(liketest::logitModel(c.extra), d.str());
    if (c.shift != 0.0) {
      qelLinearUtility* linear = utility->linearUtilityOfEveryTerm();
      ASSERT_NE(nullptr, linear);
      ASSERT_EQ(1u, sample->centreColumns(
                        linear->sharedShiftColumns(
                            [](unsigned long) { return true; }),
                        qelProbaMnlModel::farFromZero, true, err));
      linear->setAttributeShifts(&sample->getAttributeShifts());
    }
    trVector x = startingPoint();
    const std::size_t n = x.size();
    qelScoresFactor told(n), bounded(n);
    factorsBothWays(x, &told, &bounded);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(c.bounded, bounded.termsBounded());
    EXPECT_EQ(c.known, bounded.termsKnown());
    const std::vector<qelReal> lengths = told.termLengths();
    const std::vector<qelReal> bounds = bounded.termLengths();
    // The largest time is 3, the constants' 1.
    const qelReal root = std::sqrt(c.weights) * (1.0 + 1e-9);
    const qelReal expected[] = {2.0 * root, 2.0 * root, 2.0 * 3.0 * root};
    const unsigned long ids[] = {indexOf("ASC_A"), indexOf("ASC_B"),
                                 indexOf("B_T")};
    for (int k = 0; k < 3; ++k) {
      const unsigned long i = ids[k];
      if (c.bounded) {
        EXPECT_NEAR(expected[k], bounds[i], 1e-14 * expected[k]) << k;
        EXPECT_GE(bounds[i], lengths[i]) << k;
      } else if (c.known) {
        EXPECT_EQ(lengths[i], bounds[i]) << k;
      }
    }
  }
}

// A factor foreseen for the next value-and-gradient pass is filled by that
// pass: the same bits, rows and terms' bounds as a pass of its own at the
// point, the pass's value and gradient those of the general path; the
// request goes with that pass, so the next pass leaves the factor as it is.
TEST_F(LinearPass, AFactorForeseenIsFilledByTheNextPassAsByItsOwn) {
  for (const Case& c : {cases[0], cases[1]}) {
    SCOPED_TRACE(c.name);
    reset();
    build(c);
    trVector x = startingPoint();
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) x[i] += 0.01 * (i + 1);
    qelScoresFactor foreseen(n), own(n);
    foreseen.allowTermBounds(true);
    own.allowTermBounds(true);
    objective->foreseeScoresFactor(&foreseen);
    trVector g(n, 0.0), g0(n, 0.0);
    qelBoolean ok = qelFALSE;
    const qelReal value = objective->getFunctionAndGradient(&x, &g, &ok, err);
    ASSERT_EQ(NULL, err);
    ASSERT_EQ(qelTRUE, ok);
    const qelReal value0 =
        generalObjective->getFunctionAndGradient(&x, &g0, &ok, err);
    EXPECT_NEAR(value0, value, 1e-13 * std::fabs(value));
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(g0[i], g[i], 1e-12) << i;
    ASSERT_TRUE(objective->getScoresFactor(&x, &own, &ok, err));
    ASSERT_EQ(NULL, err);
    EXPECT_EQ(std::size(liketest::rows), foreseen.rows());
    EXPECT_EQ(own.rows(), foreseen.rows());
    EXPECT_EQ(own.termsBounded(), foreseen.termsBounded());
    const qelMyMatrix r0 = own.triangle(), r1 = foreseen.triangle();
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        EXPECT_EQ(r0.rowPtr[i][j], r1.rowPtr[i][j]) << i << " " << j;
      }
    }
    EXPECT_EQ(own.termLengths(), foreseen.termLengths());
    trVector y = x;
    y[0] += 0.05;
    objective->getFunctionAndGradient(&y, &g, &ok, err);
    ASSERT_EQ(NULL, err);
    EXPECT_EQ(own.rows(), foreseen.rows());
    const qelMyMatrix r2 = foreseen.triangle();
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        EXPECT_EQ(r1.rowPtr[i][j], r2.rowPtr[i][j]) << i << " " << j;
      }
    }
  }
}

// The general path bounds them too, from each alternative's derivatives
// bounded over the sample: a cost written B_C * B_S * T in
// [GeneralizedUtilities] beside the linear utility, with weights. Along
// B_C each alternative's derivative is B_S T, at most 3 |B_S| (the
// largest time); along B_S, 3 |B_C|; along the constants 1 and along B_T
// 3; each times 2 and the root of the weights' sum, 7. The factor is the
// same bits as with the sizes told, the bounds at least their lengths;
// and they are taken only where they lie within the ratio of the columns'
// lengths that the factor expects.
TEST_F(LinearPass, TheGeneralPathBoundsTheSizesOfItsScoresTerms) {
  const std::string model =
      "[Choice]\nCHOICE\n\n[Weight]\nW\n\n[Beta]\n"
      "ASC_A 0.5 -10 10 0\nASC_B -0.2 -10 10 0\nB_T -0.7 -10 10 0\n"
      "B_C -0.5 -10 10 0\nB_S 2 -10 10 0\n\n[Utilities]\n"
      "1 A ONE ASC_A * ONE + B_T * T1\n2 B ONE ASC_B * ONE + B_T * T2\n"
      "3 C AV3 B_T * T3\n\n[GeneralizedUtilities]\n1 B_C * B_S * T2\n"
      "2 B_C * B_S * T3\n3 B_C * B_S * T1\n\n[Model]\n$MNL\n";
  buildModel(model);
  trVector x = startingPoint();
  const std::size_t n = x.size();
  qelScoresFactor told(n), bounded(n);
  factorsBothWays(x, &told, &bounded);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(bounded.termsBounded());
  const qelMyMatrix r0 = told.triangle();
  const std::vector<qelReal> lengths = told.termLengths(r0);
  const std::vector<qelReal> bounds = bounded.termLengths();
  const qelReal root = 2.0 * std::sqrt(7.0) * (1.0 + 1e-9);
  const struct {
    const char* name;
    qelReal each;
  } expected[] = {{"ASC_A", 1.0}, {"ASC_B", 1.0}, {"B_T", 3.0},
                  {"B_C", 3.0 * 2.0}, {"B_S", 3.0 * 0.5}};
  for (const auto& e : expected) {
    const unsigned long i = indexOf(e.name);
    EXPECT_NEAR(e.each * root, bounds[i], 1e-14 * e.each * root) << e.name;
    EXPECT_GE(bounds[i], lengths[i]) << e.name;
  }
  // Beside the columns' lengths that the factor expects, the general path
  // bounds them only where each bound lies within the factor's ratio of
  // its column; otherwise it tells the sizes.
  qelReal largest = 0.0;
  std::vector<qelReal> columns(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i <= j; ++i) {
      columns[j] += r0.rowPtr[i][j] * r0.rowPtr[i][j];
    }
    columns[j] = std::sqrt(columns[j]);
    largest = std::max(largest, bounds[j] / columns[j]);
  }
  for (const qelReal ratio : {2.0 * largest, 0.5 * largest}) {
    qelScoresFactor expecting(n);
    expecting.allowTermBounds(true);
    expecting.expectColumns(columns, ratio);
    qelBoolean ok = qelFALSE;
    ASSERT_TRUE(objective->getScoresFactor(&x, &expecting, &ok, err));
    EXPECT_EQ(ratio > largest, expecting.termsBounded()) << ratio;
    EXPECT_TRUE(expecting.termsKnown());
    const std::vector<qelReal> got = expecting.termLengths();
    for (std::size_t j = 0; j < n; ++j) {
      EXPECT_EQ(ratio > largest ? bounds[j] : lengths[j], got[j]) << j;
    }
  }
}

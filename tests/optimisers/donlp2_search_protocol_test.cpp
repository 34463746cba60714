// The one-dimensional search of the DONLP2 solver on functions of one
// variable whose values along the direction are known, and the protocol
// and message texts it and the other routines write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "../foundation/textHelpers.h"
#include "qelDonlp2State.h"

namespace {

using testtext::contents;
using testtext::occurrences;

// f = (x - c)^2 or f = slope * x, failing (ffuerr) beyond failAbove.
class OneVariable : public qelDonlp2UserFunctions {
 public:
  // Set by Search, because ef reports a failure through the state's ffuerr and not through a
  // return value.
  qelDonlp2State* state = nullptr;
  bool quadratic = true;
  // With failAbove at 1e300 no point of these tests fails unless a test lowers it.
  double c = 3.0, slope = 1.0, failAbove = 1e300;
  int calls = 0;
  // The solver's vectors are used from index 1, so x[1] is the one variable.
  void ef(double x[], double* fx) override {
    calls++;
    *fx = quadratic ? (x[1] - c) * (x[1] - c) : slope * x[1];
    if (x[1] > failAbove) {
      state->ffuerr = 1;
      *fx = 1.7976931348623157e308;
    }
  }
  // The gradients stay empty because each search test sets the directional derivative dirder by
  // hand.
  void egradf(double[], double[]) override {}
  void eh(int, double[], double*) override {}
  void egradh(int, double[], double[]) override {}
  void eg(int, double[], double*) override {}
  void egradg(int, double[], double[]) override {}
  void eval_extern(int) override {}
};

// A solver state prepared by hand for one search along d = 1 from x = 0, so that the step size
// equals the new x[1]. A test first adjusts fn, then calls start, sets dirder and runs o8unim.
struct Search {
  std::unique_ptr<qelDonlp2State> s{new qelDonlp2State()};
  OneVariable fn;
  Search() {
    fn.state = s.get();
    s->user = &fn;
    s->analyt = 1;
    s->n = 1;
    s->xsc[1] = 1.0;
    s->epsmac = std::ldexp(1.0, -52);
    // The square root of 2^-52 is 2^-26, about 1.5e-8, the size below which a step counts as too
    // small.
    s->sigsm = std::sqrt(s->epsmac);
    s->tau0 = 1;
    s->level = 1;
    s->delta = 0.001;
    s->delta1 = 0.9;
    s->theta = 0.9;
    s->tauqp = 1;
    s->scf = 1;
    s->phase = 1;
    s->itstep = 1;
    s->cosphi = 1;
    s->sig0 = 1;
    s->stmaxl = 16;
    s->dnorm = 1;
    s->x[1] = 0;
    s->d[1] = 1;
    // Messages and protocol go to temporary files that the tests read back; the destructor closes
    // whichever files the state holds at that time.
    s->meu = std::tmpfile();
    s->prou = std::tmpfile();
  }
  ~Search() {
    std::fclose(s->meu);
    std::fclose(s->prou);
  }
  // The search compares trial values with fx, so the value at the starting point must be stored
  // first; for the default quadratic it is 9.
  void start() {
    double v;
    s->esf(s->x, &v);
    s->fx = v;
  }
};

TEST(Donlp2Search, ExtrapolatesAndKeepsTheBestPoint) {
  // (x - 3)^2 from 0: 4 at 1, 1 at 2, 1 at 4: the point at 2 is kept.
  Search t;
  t.start();
  // The slope of (x - 3)^2 at 0 along d = 1 is 2 * (0 - 3) = -6.
  t.s->dirder = -6;
  t.s->o8unim(1.0);
  EXPECT_EQ(t.s->stptrm, 1.0);
  EXPECT_EQ(t.s->sig, 2.0);
  EXPECT_EQ(t.s->x[1], 2.0);
  EXPECT_EQ(t.s->fx, 1.0);
  EXPECT_EQ(t.s->fx0, 9.0);
  EXPECT_EQ(t.s->difx[1], 2.0);

  // A linear decrease doubles up to the largest step.
  Search u;
  u.fn.quadratic = false;
  u.fn.slope = -1;
  u.start();
  u.s->dirder = -1;
  // The values fall at 1, 2, 4, 8 and 16, where stmaxl ends the doubling.
  u.s->o8unim(1.0);
  EXPECT_EQ(u.s->stptrm, 1.0);
  EXPECT_EQ(u.s->x[1], 16.0);
}

TEST(Donlp2Search, FailedEvaluationsReduceTheStep) {
  Search t;
  t.fn.failAbove = 0.4;
  t.start();
  t.s->dirder = -6;
  t.s->o8unim(1.0);
  EXPECT_EQ(t.s->stptrm, 1.0);
  // At 0.125 the evaluation succeeds and gives 2.875^2, about 8.27, below the 9 at the start. The
  // two failures before it account for the two messages counted below.
  EXPECT_EQ(t.s->x[1], 0.125);  // 1, then 0.5, then 0.125
  const std::string mes = contents(t.s->meu);
  EXPECT_EQ(occurrences(mes, "step1\nreduce stepsize due to error-indicator set\n"
                             "by users function evaluation\n"),
            2);

  // A direction that does not descend: the step shrinks below sigsm.
  Search u;
  u.fn.quadratic = false;
  u.fn.slope = 1;
  u.start();
  // The derivative promises descent while the function x rises, so no trial value gets below the
  // one at 0 and the search ends with stptrm -1 and x unmoved.
  u.s->dirder = -1;
  u.s->o8unim(1.0);
  EXPECT_EQ(u.s->stptrm, -1.0);
  EXPECT_EQ(u.s->sig, 0.0);
  EXPECT_EQ(u.s->x[1], 0.0);
}

TEST(Donlp2Protocol, BlocksAndMessages) {
  Search t;
  qelDonlp2State& s = *t.s;
  // With te2 at 0 o8info writes nothing, even for a code that has a text.
  s.te2 = 0;
  s.o8info(20);
  EXPECT_EQ(contents(s.prou), "");
  s.te2 = 1;

  // Seven values show the line break after the sixth in the list of x; perm runs from 7 down to 1
  // to tell it from the plain order.
  s.n = 7;
  s.itstep = 3;
  for (int i = 1; i <= 7; i++) {
    s.x[i] = i;
    s.perm[i] = 8 - i;
  }
  s.o8info(1);
  std::string pro = contents(s.prou);
  EXPECT_NE(pro.find("          3-th iteration step\n"), std::string::npos);
  EXPECT_NE(pro.find("  x=\n   1.0000e+00   2.0000e+00   3.0000e+00   4.0000e+00   5.0000e+00"
                     "   6.0000e+00\n   7.0000e+00\n valid permutation of x\n\n"
                     "  7   6   5   4   3   2   1 \n"),
            std::string::npos);

  struct Case {
    int code;
    std::string text;
  };
  // No constraints: the list of code 10 then reads "none" and that of code 15 ends after its
  // heading.
  s.nr = 0;
  s.nres = 0;
  s.scf = 1;
  s.clow = 2;
  s.eta = 0.5;
  s.del = 0.25;
  const Case cases[] = {
      {3, ""},
      {10, "\n\n end unimin\n\n sig=  0.0000e+00  num. f-evaluations 0\n"
           " list of inactive hit constraints\nnone\n"},
      {12, "\n\n  current scaling,  scf =   1.0000e+00 clow =            2 eta =   5.0000e-01\n"},
      {15, "\n\n\n singular case : full regularized SQP\n  del = 2.500000000000000e-01\n\n\n  scalres=\n"},
      {20, "restart with scaled unit matrix\n"},
  };
  for (const Case& c : cases) {
    std::rewind(s.prou);
    FILE* old = s.prou;
    // Each code writes to a fresh file, so the whole text can be compared; the old file is put
    // back for the later checks and for the destructor.
    s.prou = std::tmpfile();
    s.o8info(c.code);
    EXPECT_EQ(contents(s.prou), c.text) << c.code;
    std::fclose(s.prou);
    s.prou = old;
  }

  // Update kinds of the quasi-Newton step.
  const Case kinds[] = {{0, "update suppressed\n"},
                        {1, "BFGS-update as in Pantoja and Mayne\n"},
                        {2, "BFGS-update\n"},
                        {3, "BFGS-update\n"},
                        {-1, "restart with scaled unit matrix\n"}};
  for (const Case& k : kinds) {
    FILE* old = s.prou;
    s.prou = std::tmpfile();
    // Code 14 picks its text by entry 27 of the current step's row, here row 3.
    s.accinf[s.itstep][27] = k.code;
    s.o8info(14);
    // Only the beginning of the output is compared, as rfind from position 0 matches nowhere else.
    EXPECT_EQ(contents(s.prou).rfind(k.text, 0), 0u) << k.code;
    std::fclose(s.prou);
    s.prou = old;
  }

  // These two values appear in the messages below, as the working set length 0 and as restriction
  // 4.
  s.iqtr = 0;
  s.iptr = 4;
  s.o8msg(19);
  s.o8msg(5);
  s.o8msg(9);  // no such message
  const std::string mes = contents(s.meu);
  EXPECT_NE(mes.find("length of current working set=0\nworking set\nprimal feasibility violation is= "),
            std::string::npos);
  EXPECT_NE(mes.find("\nqpterm<0: no dir. of. desc., tauqp max\n"), std::string::npos);
  EXPECT_EQ(mes.rfind("step=3\ndegeneracy in dual QP\nrestr. 4 to be added\n", 0), 0u);
}

TEST(Donlp2Protocol, RestartWithTheScaledUnitMatrix) {
  Search t;
  qelDonlp2State& s = *t.s;
  s.te2 = 1;
  s.n = 2;
  s.itstep = 2;
  s.matsc = 3;
  // Nonzero off-diagonal entries show that the reset clears them and does not just write the
  // diagonal.
  s.a[1][2] = 5;
  s.a[2][1] = 5;
  s.o8inim();
  EXPECT_EQ(s.a[1][1], 3.0);
  EXPECT_EQ(s.a[2][2], 3.0);
  EXPECT_EQ(s.a[1][2], 0.0);
  EXPECT_EQ(s.a[2][1], 0.0);
  EXPECT_EQ(s.diag0[2], 3.0);
  // The value -1 is the update kind for which code 14 prints the restart text in the test above.
  EXPECT_EQ(s.accinf[2][27], -1.0);
  EXPECT_EQ(s.accinf[2][14], 1.0);
  EXPECT_EQ(contents(s.prou), "restart with scaled unit matrix\n");
}

}  // namespace

// The worked cases of the subproblem solvers that the simple-bounds
// optimisers rely on, as one table: each case runs one computation and
// shows its outcome as text.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "qelParameters.h"
#include "subproblem_support.h"
#include "trBoxGCP.h"
#include "trPrecondCG.h"

using subproblemtest::hessian;
using subproblemtest::takeError;

namespace {

// Seventeen significant digits tell any two different doubles apart, so the table's string
// comparison is exact; this is also why -0.2 shows as -0.20000000000000001.
std::string text(const trVector& v) {
  std::ostringstream out;
  out.precision(17);
  for (unsigned long i = 0; i < v.size(); ++i) out << (i ? " " : "") << v[i];
  return out.str();
}

// takeError is called here only to free a constructor error; its text is dropped and does not
// reach the case's outcome.
trBounds box(const trVector& l, const trVector& u) {
  qelError* err = nullptr;
  trBounds b(l, u, err);
  takeError(err);
  return b;
}

// The Hessian is h times the identity, of order 1 or 2 only. Errors are appended to the outcome,
// so a failure shows up as a mismatch in the table.
std::string cauchyPoint(const trVector& l, const trVector& u, const trVector& x,
                        const trVector& g, double h, double radius) {
  const trBounds b = box(l, u);
  trHessian H = hessian(x.size() == 1 ? subproblemtest::Rows{{h}}
                                      : subproblemtest::Rows{{h, 0}, {0, h}});
  const trVector d = -g;
  qelError* err = nullptr;
  trVector point = trBoxGCP(b, radius, x, d, g, H).computeGCP(err);
  std::ostringstream out;
  out << text(point) << takeError(err);
  if (point.size() == 1) {
    // No tolerance: a point even one rounding step below the bound prints " outside".
    out << (point[0] >= l[0] ? " feasible" : " outside");
    const std::vector<trBounds::qelActivityStatus> activity = b.getActivity(point, err);
    out << ((activity.size() == 1 && activity[0] == trBounds::qelLOWER) ? " LOWER" : " ?")
        << takeError(err);
  }
  return out.str();
}

// One variable with gradient 1, started at zero: for h = 2 the free minimiser is -1/2, which a box
// of half-width 0.2 cuts to -0.2.
std::string boxCG(double l, double u, double h, long unfeasible) {
  qelParameters::the()->setBTRUnfeasibleCGIterations(unfeasible);
  const trVector g{1.0};
  trHessian H = hessian({{h}});
  const trBounds b = box({l}, {u});
  const trPrecond identity;
  qelError* err = nullptr;
  trPrecondCG cg(g, &H, b, &identity, err);
  const trPrecondCG::trTermStatus status = cg.run(err);
  std::string out = "\"" + cg.getStatusName(status) + "\" " + text(cg.getSolution(err));
  // The parameter object is shared by the whole process, so the count goes back to 0 before the
  // next case runs.
  qelParameters::the()->setBTRUnfeasibleCGIterations(0);
  return out + takeError(err);
}

// The bounds become relative to the point and are clipped to the radius 1: the first variable gets
// [0, min(10, 1)]. The second is marked qelUPPER and is left out, so four variables give three
// intervals.
std::string stepBox() {
  const trBounds b = box({0, -5, 1, -qelMaxReal}, {10, 5, 2, qelMaxReal});
  qelError* err = nullptr;
  const trBounds step(b, {0, 4.5, 1.5, 7},
                      {trBounds::qelFREE, trBounds::qelUPPER, trBounds::qelFREE,
                       trBounds::qelFREE},
                      1.0, err);
  return text(step.getLowerVector()) + " / " + text(step.getUpperVector()) + takeError(err);
}

// Each entry is (step length, variable), smallest first. Variable 0 reaches 1 from 0.5 at 0.5,
// variable 2 reaches -1 at 1/0.25 = 4; variable 1 already sits on its bound and variable 3 does
// not move, so both give 0.
std::string breakPoints() {
  const trBounds b = box({0, 0, -1, -3}, {1, 5, 1, 3});
  qelError* err = nullptr;
  trBreakPointQueue q = b.getBreakPoints({0.5, 5, 0, 0}, {1, 2, -0.25, 0}, 2.0, err);
  std::ostringstream out;
  while (!q.empty()) {
    out << "(" << q.top().first << "," << q.top().second << ")";
    q.pop();
  }
  return out.str() + takeError(err);
}

}  // namespace

TEST(SubproblemWorkedCases, Table) {
  const double lo = 0.02396047846454261, x0 = 0.2717798743533615;
  struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string expected;
  };
  // In the first case the path -t(1, 1) loses its first variable at t = 0.5; the second goes on
  // until its slope -1 + t vanishes at t = 1, hence (-0.5, -1).
  const Case cases[] = {
      {"Cauchy point on a bent path",
       [] { return cauchyPoint({-0.5, -10}, {10, 10}, {0, 0}, {1, 1}, 1.0, 100); },
       "-0.5 -1"},
      {"Cauchy point onto a lower bound",
       [=] { return cauchyPoint({lo}, {1}, {x0}, {1}, 0.0, 10); },
       "0.02396047846454261 feasible LOWER"},
      {"CG converges inside", [] { return boxCG(-10, 10, 2, 0); }, "\"Converg \" -0.5"},
      {"CG cut at the box", [] { return boxCG(-0.2, 0.2, 2, 0); }, "\"OutTrReg\" -0.20000000000000001"},
      {"CG outside accepted, projected", [] { return boxCG(-0.2, 0.2, 2, 2); },
       "\"Converg \" -0.20000000000000001"},
      {"CG negative curvature", [] { return boxCG(-2, 3, -1, 0); }, "\"NegCurv \" -2"},
      {"step box", stepBox, "0 -0.5 -1 / 1 0.5 1"},
      {"break points", breakPoints, "(0,1)(0,3)(0.5,0)(4,2)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, c.run()) << c.name;
  }
}

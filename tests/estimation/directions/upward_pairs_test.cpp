// The pairs over which the Hessian curves upward with one member at least
// read alone (qelUpwardPairs): each block worked out by hand, in the units
// of the inversion's equilibration (the reach 10 of a variable in
// [-10, 10] at 0 without a unit of its own within it, else 1 / sqrt(H_ii)),
// its lowest eigenvalue in closed form, (a + b) / 2 - sqrt(((a - b) / 2)^2
// + c^2), against the floor of the readings (500 times the block's
// rounding: eps sqrt(|f|) times its size, and the asymmetry of finite
// differences along its eigenvector).

#include <gtest/gtest.h>

#include <vector>

#include "qelActiveSet.h"
#include "qelMyMatrix.h"
#include "qelUpwardPairs.h"

namespace {

// Three variables in [-10, 10] at 0 (b, g, c), f = 2912.7 (its rounding
// 6.5e-13), the Hessian and the asymmetry of its differences as given.
struct Point {
  qelMyMatrix h;
  qelMyMatrix asymmetry;
  qelActiveSet active;
  Point(const std::vector<std::vector<double>>& hessian,
        const std::vector<std::vector<double>>& asym)
      : h(3, 3, 0.0), asymmetry(3, 3, 0.0) {
    for (unsigned long i = 0; i < 3; ++i) {
      for (unsigned long j = 0; j < 3; ++j) {
        h.rowPtr[i][j] = hessian[i][j];
        if (!asym.empty()) asymmetry.rowPtr[i][j] = asym[i][j];
      }
    }
    active.point = {0.0, 0.0, 0.0};
    active.lower = {-10.0, -10.0, -10.0};
    active.upper = {10.0, 10.0, 10.0};
    active.value = -2912.7443634142;
    active.hessian = &h;
    if (!asym.empty()) active.asymmetry = &asymmetry;
  }
};

const std::vector<unsigned long> all = {0, 1, 2};

}  // namespace

TEST(UpwardPairs, TheCouplingOfVariablesFlatAloneCurvesUpward) {
  const struct {
    const char* name;
    std::vector<std::vector<double>> h;
    std::vector<std::vector<double>> asymmetry;
    std::vector<unsigned long> candidates;
    bool bhhh;
    std::vector<unsigned long> found;
  } cases[] = {
      // B exp(G x) at B = G = 0: H_BB = 0, H_GG of the FD's rounding, the
      // cross term the time's score. Both in their reach: the block is
      // [[0, 7e4], [7e4, 1e-7]], lowest -7e4, far beyond its rounding.
      {"B and G of B exp(G x) at 0",
       {{0.0, 700.0, 0.0}, {700.0, 1e-9, 0.0}, {0.0, 0.0, 4.0}},
       {},
       all,
       false,
       {0, 1}},
      // A coefficient flat alone beside c, of standard error 0.5: the
      // block [[0, 0.3 x 10 x 0.5], [1.5, 1]] has the eigenvalue
      // 0.5 - sqrt(0.25 + 2.25) = -1.08.
      {"a flat coefficient beside a determined one",
       {{0.0, 0.0, 0.3}, {0.0, 1.0, 0.0}, {0.3, 0.0, 4.0}},
       {},
       all,
       false,
       {0, 2}},
      // A never-chosen constant: H_bb 1e-4 (its unit 100 beyond the
      // reach), coupled to c by 0.01, whose square is below H_bb H_cc:
      // [[0.01, 0.05], [0.05, 1]] is positive definite.
      {"a constant that a maximum sees little",
       {{1e-4, 0.0, 0.01}, {0.0, 1.0, 0.0}, {0.01, 0.0, 4.0}},
       {},
       all,
       false,
       {}},
      // The rounding of finite differences: b's own curvature reads
      // upward (-2.56e-6 in its reach), the cross term 7e-8 / (10 x 0.5)
      // within the asymmetry. The diagonal is no pair's: with it at 0,
      // the lowest eigenvalue is -c^2 = -4.9e-15, within the rounding
      // that the asymmetry gives it.
      {"the rounding of a variable's own curvature",
       {{-2.56e-8, 0.0, 1.4e-8}, {0.0, 1.0, 0.0}, {1.4e-8, 0.0, 4.0}},
       {{0.0, 0.0, 1.6e-8}, {0.0, 0.0, 0.0}, {1.6e-8, 0.0, 0.0}},
       all,
       false,
       {}},
      // Two flat variables whose cross term 1e-6 (1e-4 in their reaches)
      // is the asymmetry's size: the eigenvalue -1e-4 lies within 500
      // times the asymmetry along (1, 1) / sqrt(2), sqrt(2) 1e-4 / 2.
      {"a cross term within the asymmetry",
       {{0.0, 1e-6, 0.0}, {1e-6, 0.0, 0.0}, {0.0, 0.0, 4.0}},
       {{0.0, 1e-6, 0.0}, {1e-6, 0.0, 0.0}, {0.0, 0.0, 0.0}},
       all,
       false,
       {}},
      // Both with a unit of their own within their reach and a
      // correlation beyond one: the inversion's saddle check reads them,
      // no pair here.
      {"no variable read alone",
       {{1.0, 2.0, 0.0}, {2.0, 1.0, 0.0}, {0.0, 0.0, 4.0}},
       {},
       all,
       false,
       {}},
      // The BHHH matrix standing for the Hessian never curves upward.
      {"the BHHH matrix in the Hessian's place",
       {{0.0, 700.0, 0.0}, {700.0, 1e-9, 0.0}, {0.0, 0.0, 4.0}},
       {},
       all,
       true,
       {}},
      // A partner that a bound or a constraint holds is no candidate.
      {"the partner not a candidate",
       {{0.0, 700.0, 0.0}, {700.0, 1e-9, 0.0}, {0.0, 0.0, 4.0}},
       {},
       {0, 2},
       false,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Point p(c.h, c.asymmetry);
    p.active.curvatureFromBhhh = c.bhhh;
    EXPECT_EQ(c.found, qelUpwardPairs::find(p.active, c.candidates));
  }
}

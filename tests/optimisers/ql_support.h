#ifndef KESTRUM_TEST_QL_SUPPORT_H
#define KESTRUM_TEST_QL_SUPPORT_H

#include <vector>

// A convex quadratic program in the entry's form: minimise
// 1/2 x'Cx + d'x, a_j'x + b_j = 0 for j < me, >= 0 for the others, and
// xl <= x <= xu. C and A are held row by row.
struct QlProblem {
  int n = 0;
  int m = 0;
  int me = 0;
  std::vector<double> C;   // n x n, row-major
  std::vector<double> d;   // n
  std::vector<double> A;   // m x n, row-major
  std::vector<double> b;   // m
  std::vector<double> xl;  // n
  std::vector<double> xu;  // n
};

struct QlAnswer {
  int ifail = -1;
  std::vector<double> x;
  std::vector<double> u;   // m + 2n multipliers
  std::vector<double> c;   // the matrix after the call, column-major
};

// Solves through the entry with work arrays of the required length plus
// `extraWork` (0 makes the real one one element short). With `givenFactor`
// the solver receives the Cholesky factor R of C (C = R'R) instead of C.
QlAnswer solveQl(const QlProblem& p, int extraWork = 1,
                 bool givenFactor = false);

// The entry's required real work length for the problem (mmax + 1 + lw).
int qlWorkLength(const QlProblem& p);

// Largest violation of the Kuhn-Tucker conditions of the answer, scaled by
// the size of the terms: stationarity, feasibility, signs of the
// multipliers and complementarity.
double kktError(const QlProblem& p, const QlAnswer& a);

#endif

#ifndef KESTRUM_TEST_CFSQP_DRIVER_H
#define KESTRUM_TEST_CFSQP_DRIVER_H

// Whole runs of the feasible SQP routines for the tests: a problem given
// by functions goes through the library's entry (cfsqpSolve), and its
// final point, values, multipliers, iteration count and number of phases
// come back as one result.

#include <functional>
#include <vector>

// A problem: minimise the largest of nf objectives (of their absolute
// values with mode units 1) subject to constraints numbered in record
// order: nineqn nonlinear inequalities, then linear ones up to nineq, then
// neqn nonlinear equalities, then linear ones up to nineq + neq. Each
// constraint holds when its value is at most 0 (equalities: is 0).
struct CfsqpTestProblem {
  int nparam = 1;
  int nf = 1;
  int nineqn = 0, nineq = 0, neqn = 0, neq = 0;
  int mode = 100;
  int iprint = 0;
  int miter = 200;
  double eps = 1e-8;
  double epseqn = 1e-8;
  std::vector<double> lower, upper, x0;
  // j is 1-based; x is 0-based.
  std::function<double(int j, const double* x)> f;
  std::function<double(int j, const double* x)> g;
  // Analytic gradients; left empty, finite differences are used.
  std::function<void(int j, const double* x, double* grad)> df;
  std::function<void(int j, const double* x, double* grad)> dg;
};

struct CfsqpRunResult {
  int inform = -1;
  int iterations = 0;
  std::vector<double> x;
  std::vector<double> f;            // objective values at the end
  std::vector<double> g;            // constraint values (equalities signed)
  std::vector<double> objMult;      // multipliers of the objectives
  std::vector<double> conMult;      // multipliers of the constraints
  std::vector<double> boundMult;    // multipliers of the bounds
  int phases = 0;                   // phases run (1: feasible only)
};

CfsqpRunResult runCfsqp(const CfsqpTestProblem& problem);

#endif

// The test driver of whole runs of the feasible SQP routines.
#include "cfsqp_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "mycfsqp.h"

namespace {

// The solver hands its data pointer back untyped; it must be the address of a CfsqpTestProblem, as
// runCfsqp passes it.
const CfsqpTestProblem& problemOf(void* data) {
  return *static_cast<const CfsqpTestProblem*>(data);
}

void objectiveValue(int, int j, double* x, double* value, void* data) {
  *value = problemOf(data).f(j, x);
}

void constraintValue(int, int j, double* x, double* value, void* data) {
  *value = problemOf(data).g(j, x);
}

void objectiveGradient(int n, int j, double* x, double* grad,
                       cfsqpValueFn fn, void* data) {
  const CfsqpTestProblem& p = problemOf(data);
  if (p.df) {
    p.df(j, x, grad);
  } else {
    // Without a gradient of its own the problem gets finite differences, built from the values
    // that fn returns for the same data.
    grobfd(n, j, x, grad, fn, data);
  }
}

void constraintGradient(int n, int j, double* x, double* grad,
                        cfsqpValueFn fn, void* data) {
  const CfsqpTestProblem& p = problemOf(data);
  if (p.dg) {
    p.dg(j, x, grad);
  } else {
    grcnfd(n, j, x, grad, fn, data);
  }
}

}  // namespace

CfsqpRunResult runCfsqp(const CfsqpTestProblem& problem) {
  // The copy can be passed as a non-const pointer and lives until the solver has returned.
  CfsqpTestProblem p = problem;
  const int n = p.nparam;
  // Negative counts are clamped only for the buffer sizes; the solver still receives the original
  // ones, so that bad input can be tested.
  const int nf = std::max(p.nf, 0);
  const int ncons = std::max(p.nineq + p.neq, 0);
  std::vector<double> lower(p.lower), upper(p.upper), x(p.x0);
  lower.resize(std::max(n, 1), 0.0);
  upper.resize(std::max(n, 1), 0.0);
  x.resize(std::max(n, 1), 0.0);
  std::vector<double> f(std::max(nf, 1), 0.0), g(std::max(ncons, 1), 0.0);
  // Multipliers lie in the order bounds, constraints, objectives: with two variables, one
  // constraint and one objective they are at 0 and 1, at 2 and at 3.
  std::vector<double> lambda(std::max(n, 1) + ncons + nf + 1, 0.0);
  CfsqpRunResult result;
  cfsqpSolve(n, p.nf, 0, p.nineqn, p.nineq, p.neqn, p.neq, 0, 0, nullptr,
             p.mode, p.iprint, p.miter, &result.inform, 1e10, p.eps,
             p.epseqn, 1e-10, lower.data(), upper.data(), x.data(), f.data(),
             g.data(), lambda.data(), objectiveValue, constraintValue,
             objectiveGradient, constraintGradient, &p, &result.phases);
  // Taken from a global of the solver, so it must be read before another run.
  result.iterations = glob_prnt.iteration;
  if (n <= 0) return result;
  result.x.assign(x.begin(), x.begin() + n);
  result.boundMult.assign(lambda.begin(), lambda.begin() + n);
  // Values and multipliers, unless the input was refused or no phase ran.
  if (result.inform == 7 || result.phases == 0) return result;
  for (int i = 0; i < nf; ++i) {
    result.f.push_back(f[i]);
    // Skips the n bound entries and the ncons constraint entries.
    result.objMult.push_back(lambda[n + ncons + i]);
  }
  for (int j = 0; j < ncons; ++j) {
    result.g.push_back(g[j]);
    result.conMult.push_back(lambda[n + j]);
  }
  return result;
}

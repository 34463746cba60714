// The SolvOpt adaptor and the four callbacks through which the minimiser
// evaluates the problem. The callbacks have no error argument: they reach
// the problem of the running adaptor through file-level state that `run`
// installs before the minimiser starts and clears when it ends.

#include "qelSolvOpt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrNumerical.h"
#include "qelNonLinearProblem.h"
#include "qelParameters.h"
#include "qelValueAtSolution.h"
#include "trFunction.h"

double solvopt_options[solvoptOptionCount] = {
    -1.0, 1.0e-4, 1.0e-6, 15000.0, 0.0, 1.0e-8, 2.5, 1.0e-11,
    0.0,  0.0,    0.0,    0.0,     0.0};

namespace {

// State of the callbacks during one run.
qelNonLinearProblem* globalProblem = nullptr;
qelSolvOpt::qelMaxConstraintType maxConstraintType = qelSolvOpt::qelNonLinEq;
unsigned long maxConstraintIndex = 0;
qelBoolean isFeasible = qelFALSE;
qelBoolean changeGradientSign = qelFALSE;
bool boundsFetched = false;
trVector upperBounds;
trVector lowerBounds;
// The first error that is not a numerical failure; it ends the run.
qelError* keptError = nullptr;
// The point and a gradient as the problem's functions take them, kept so
// that an evaluation does not allocate once the first has sized them.
trVector pointBuffer;
trVector gradientBuffer;

trVector& pointOf(const double* x, unsigned long n) {
  pointBuffer.assign(x, x + n);
  return pointBuffer;
}

void keep(qelError* e) {
  WARNING(e->describe());
  if (keptError == nullptr) {
    keptError = e;
  } else {
    delete e;
  }
}

void keepText(const qelString& text) { keep(new qelErrMiscError(text)); }

// True while the callbacks may evaluate: a problem, and no error kept.
bool usable() {
  if (keptError != nullptr) return false;
  if (globalProblem == nullptr) {
    keep(new qelErrNullPointer("qelNonLinearProblem"));
    return false;
  }
  return true;
}

// An error stored by the problem or a function: a numerical failure is
// reported and dropped (the point is rejected through its value); any
// other error is kept.
void absorb(qelError*& err) {
  if (dynamic_cast<qelErrNumerical*>(err) != nullptr) {
    WARNING(err->describe());
    delete err;
  } else {
    keep(err);
  }
  err = nullptr;
}

bool allFinite(const trVector& v) {
  for (qelReal e : v) {
    if (!std::isfinite(e)) return false;
  }
  return true;
}

// Value of a constraint or objective function at xv; false after a
// failure, which has been reported (and kept when it is not numerical).
bool evaluate(trFunction* f, trVector& xv, const char* nullText,
              qelReal* value) {
  if (f == nullptr) {
    WARNING(nullText);
    keep(new qelErrNullPointer("trFunction"));
    return false;
  }
  qelError* err = nullptr;
  qelBoolean success = qelTRUE;
  *value = f->getFunction(&xv, &success, err);
  if (err != nullptr) {
    absorb(err);
    return false;
  }
  if (!success || !std::isfinite(*value)) {
    WARNING("Unsuccessful function evaluation");
    return false;
  }
  return true;
}

// Gradient of f at xv into g (n values); g is left as it was on failure.
bool gradient(trFunction* f, trVector& xv, double* g) {
  if (f == nullptr) {
    WARNING("Null pointer");
    keep(new qelErrNullPointer("trFunction"));
    return false;
  }
  const unsigned long n = xv.size();
  trVector& grad = gradientBuffer;
  grad.assign(n, 0.0);
  qelError* err = nullptr;
  qelBoolean success = qelTRUE;
  f->getGradient(&xv, &grad, &success, err);
  if (err != nullptr) {
    absorb(err);
    return false;
  }
  if (grad.size() != n) {
    std::stringstream str;
    str << "Gradient with " << grad.size() << " entries for " << n
        << " variables";
    keepText(str.str());
    return false;
  }
  if (!success || !allFinite(grad)) {
    WARNING("Unsuccessful gradient evaluation");
    return false;
  }
  std::copy(grad.begin(), grad.end(), g);
  return true;
}

// a.x - b; false (error kept) when a does not have one entry per variable.
bool linearResidual(const std::pair<trVector, qelReal>& c, const double* x,
                    unsigned long n, qelReal* r) {
  if (c.first.size() != n) {
    std::stringstream str;
    str << "Linear constraint with " << c.first.size()
        << " coefficients for " << n << " variables";
    keepText(str.str());
    return false;
  }
  qelReal sum = 0.0;
  for (unsigned long j = 0; j < n; ++j) sum += c.first[j] * x[j];
  *r = sum - c.second;
  return true;
}

void record(qelSolvOpt::qelMaxConstraintType type, unsigned long i) {
  maxConstraintType = type;
  maxConstraintIndex = i;
}

// Records a violated constraint whose residual beats the running maximum.
void recordIfLarger(qelSolvOpt::qelMaxConstraintType type, unsigned long i,
                    qelReal residual, qelBoolean negated, qelReal* maxRes) {
  if (residual > *maxRes) {
    record(type, i);
    isFeasible = qelFALSE;
    changeGradientSign = negated;
    *maxRes = residual;
  }
}

bool fetchBounds(unsigned long n) {
  if (boundsFetched) return true;
  qelError* err = nullptr;
  upperBounds = globalProblem->getUpperBounds(err);
  if (err != nullptr) {
    record(qelSolvOpt::qelUpperBound, 0);
    absorb(err);
    return false;
  }
  lowerBounds = globalProblem->getLowerBounds(err);
  if (err != nullptr) {
    record(qelSolvOpt::qelLowerBound, 0);
    absorb(err);
    return false;
  }
  if (upperBounds.size() != n || lowerBounds.size() != n) {
    std::stringstream str;
    str << "Bounds of sizes " << lowerBounds.size() << " and "
        << upperBounds.size() << " for " << n << " variables";
    keepText(str.str());
    return false;
  }
  boundsFetched = true;
  return true;
}

void negate(double* g, unsigned long n) {
  for (unsigned long j = 0; j < n; ++j) g[j] = -g[j];
}

void warnIfSignChange() {
  if (changeGradientSign) {
    WARNING("Gradient should not be changed for inequalities. Check...");
  }
}

}  // namespace

void solvoptInstallProblem(qelNonLinearProblem* p) {
  globalProblem = p;
  maxConstraintType = qelSolvOpt::qelNonLinEq;
  maxConstraintIndex = 0;
  isFeasible = qelFALSE;
  changeGradientSign = qelFALSE;
  boundsFetched = false;
  upperBounds.clear();
  lowerBounds.clear();
  delete keptError;
  keptError = nullptr;
}

qelError* solvoptReleaseProblem() {
  globalProblem = nullptr;
  boundsFetched = false;
  upperBounds.clear();
  lowerBounds.clear();
  qelError* e = keptError;
  keptError = nullptr;
  return e;
}

double ObjectFunctionValue(double* x) {
  if (!usable()) return qelMaxReal;
  qelError* err = nullptr;
  trFunction* f = globalProblem->getObjective(err);
  if (err != nullptr) {
    absorb(err);
    return qelMaxReal;
  }
  trVector& xv = pointOf(x, globalProblem->nVariables());
  qelReal v = 0.0;
  if (!evaluate(f, xv, "Null pointer in obj. fuction evaluation", &v)) {
    return qelMaxReal;
  }
  return v;
}

void ObjectFunctionGradient(double* x, double* g) {
  if (!usable()) return;
  qelError* err = nullptr;
  trFunction* f = globalProblem->getObjective(err);
  if (err != nullptr) {
    absorb(err);
    return;
  }
  if (f == nullptr) {
    WARNING("Null pointer in obj. fuction evaluation");
    keep(new qelErrNullPointer("trFunction"));
    return;
  }
  trVector& xv = pointOf(x, globalProblem->nVariables());
  gradient(f, xv, g);
}

double MaxResidual(double* x) {
  if (!usable()) return qelMaxReal;
  qelNonLinearProblem* p = globalProblem;
  const unsigned long n = p->nVariables();
  trVector& xv = pointOf(x, n);
  qelReal maxRes = 0.0;
  isFeasible = qelTRUE;
  changeGradientSign = qelFALSE;
  qelError* err = nullptr;
  for (unsigned long i = 0; i < p->nNonLinearIneq(); ++i) {
    trFunction* c = p->getNonLinInequality(i, err);
    qelReal v = 0.0;
    if (err != nullptr ||
        !evaluate(c, xv, "Null pointer in non lin ineq constraint evaluation",
                  &v)) {
      record(qelSolvOpt::qelNonLinIneq, i);
      if (err != nullptr) absorb(err);
      return qelMaxReal;
    }
    recordIfLarger(qelSolvOpt::qelNonLinIneq, i, v, qelFALSE, &maxRes);
  }
  for (unsigned long i = 0; i < p->nNonLinearEq(); ++i) {
    trFunction* h = p->getNonLinEquality(i, err);
    qelReal v = 0.0;
    if (err != nullptr ||
        !evaluate(h, xv, "Null pointer in non lin eq constraint evaluation",
                  &v)) {
      record(qelSolvOpt::qelNonLinEq, i);
      if (err != nullptr) absorb(err);
      return qelMaxReal;
    }
    recordIfLarger(qelSolvOpt::qelNonLinEq, i, std::fabs(v),
                   (v < 0.0) ? qelTRUE : qelFALSE, &maxRes);
  }
  for (unsigned long i = 0; i < p->nLinearIneq(); ++i) {
    const std::pair<trVector, qelReal> c = p->getLinInequality(i, err);
    qelReal r = 0.0;
    if (err != nullptr || !linearResidual(c, x, n, &r)) {
      record(qelSolvOpt::qelLinIneq, i);
      if (err != nullptr) absorb(err);
      return qelMaxReal;
    }
    recordIfLarger(qelSolvOpt::qelLinIneq, i, r, qelFALSE, &maxRes);
  }
  for (unsigned long i = 0; i < p->nLinearEq(); ++i) {
    const std::pair<trVector, qelReal> c = p->getLinEquality(i, err);
    qelReal r = 0.0;
    if (err != nullptr || !linearResidual(c, x, n, &r)) {
      record(qelSolvOpt::qelLinEq, i);
      if (err != nullptr) absorb(err);
      return qelMaxReal;
    }
    recordIfLarger(qelSolvOpt::qelLinEq, i, std::fabs(r),
                   (r < 0.0) ? qelTRUE : qelFALSE, &maxRes);
  }
  if (!fetchBounds(n)) return qelMaxReal;
  for (unsigned long i = 0; i < n; ++i) {
    recordIfLarger(qelSolvOpt::qelUpperBound, i, x[i] - upperBounds[i],
                   qelFALSE, &maxRes);
    recordIfLarger(qelSolvOpt::qelLowerBound, i, lowerBounds[i] - x[i],
                   qelFALSE, &maxRes);
  }
  return maxRes;
}

void GradMaxResConstr(double* x, double* g) {
  if (!usable()) return;
  qelNonLinearProblem* p = globalProblem;
  const unsigned long n = p->nVariables();
  if (isFeasible) {
    std::fill(g, g + n, 0.0);
    return;
  }
  const unsigned long i = maxConstraintIndex;
  trVector& xv = pointOf(x, n);
  qelError* err = nullptr;
  switch (maxConstraintType) {
    case qelSolvOpt::qelNonLinEq: {
      trFunction* h = p->getNonLinEquality(i, err);
      if (err != nullptr) {
        absorb(err);
        return;
      }
      if (gradient(h, xv, g) && changeGradientSign) negate(g, n);
      return;
    }
    case qelSolvOpt::qelLinEq: {
      const std::pair<trVector, qelReal> c = p->getLinEquality(i, err);
      if (err != nullptr) {
        absorb(err);
        return;
      }
      if (c.first.size() != n) return;
      std::copy(c.first.begin(), c.first.end(), g);
      if (changeGradientSign) negate(g, n);
      return;
    }
    case qelSolvOpt::qelNonLinIneq: {
      trFunction* c = p->getNonLinInequality(i, err);
      if (err != nullptr) {
        absorb(err);
        return;
      }
      if (gradient(c, xv, g)) warnIfSignChange();
      return;
    }
    case qelSolvOpt::qelLinIneq: {
      const std::pair<trVector, qelReal> c = p->getLinInequality(i, err);
      if (err != nullptr) {
        absorb(err);
        return;
      }
      if (c.first.size() != n) return;
      std::copy(c.first.begin(), c.first.end(), g);
      warnIfSignChange();
      return;
    }
    case qelSolvOpt::qelUpperBound:
    case qelSolvOpt::qelLowerBound:
      if (i >= n) return;
      std::fill(g, g + n, 0.0);
      g[i] = (maxConstraintType == qelSolvOpt::qelUpperBound) ? 1.0 : -1.0;
      warnIfSignChange();
      return;
  }
}

// ------------------------------------------------------------- the adaptor

qelSolvOpt::qelSolvOpt(qelNonLinearProblem* p)
    : trNonLinearAlgo(p),
      startingPoint((p == nullptr) ? 0 : p->nVariables(), 0.0),
      solution((p == nullptr) ? 0 : p->nVariables(), 0.0) {}

qelSolvOpt::~qelSolvOpt() {}

namespace {

qelString fail(qelError* e, qelError*& err) {
  err = e;
  WARNING(err->describe());
  return err->describe();
}

// Result codes of a run that ended on a limit or a warning, not a failure.
bool isCompletedCode(long code) {
  return code == -8 || code == -9 || (code <= -11 && code >= -14);
}

// The text of code -6 at an infeasible point whose residual gradient is 0.
const qelString zeroResidualGradientText =
    "<gradc> returns zero vector at an infeasible point.";

// What to change after code -6: the minimiser steers toward the
// constraint that the point misses most, which MaxResidual recorded at
// that point, and its gradient is 0 or too large there.
qelString residualGradientHint(bool zero) {
  std::stringstream str;
  str << " The constraint that the point misses most, ";
  switch (maxConstraintType) {
    case qelSolvOpt::qelNonLinEq:
    case qelSolvOpt::qelNonLinIneq:
      str << "nonlinear "
          << (maxConstraintType == qelSolvOpt::qelNonLinEq ? "equality "
                                                           : "inequality ")
          << maxConstraintIndex + 1 << " of the model file";
      break;
    case qelSolvOpt::qelLinEq:
      str << "a linear equality";
      break;
    case qelSolvOpt::qelLinIneq:
      str << "a linear inequality";
      break;
    default:
      // A bound's gradient is a unit vector.
      return "";
  }
  str << ", has a gradient " << (zero ? "of 0" : "too large to follow")
      << " there: start from values of its parameters where "
      << (zero ? "its gradient is not 0" : "it is of moderate size")
      << ", or use another optimiser (gevAlgo = \"CFSQP\" or \"DONLP2\")";
  return str.str();
}

}  // namespace

qelString qelSolvOpt::run(qelError*& err) {
  iterationLimitReached = qelFALSE;
  failureAtPoint = qelFALSE;
  failureAdviceText.clear();
  if (theProblem == nullptr) {
    qelErrNullPointer* e = new qelErrNullPointer("qelNonLinearProblem");
    e->setComment("No problem defined");
    return fail(e, err);
  }
  const unsigned long n = theProblem->nVariables();
  if (n > 65535) {
    std::stringstream str;
    str << "SolvOpt handles at most 65535 variables, not " << n;
    return fail(new qelErrMiscError(str.str()), err);
  }
  if (startingPoint.size() != n) {
    std::stringstream str;
    str << "The starting point of SolvOpt has " << startingPoint.size()
        << " values for " << n << " variables";
    return fail(new qelErrMiscError(str.str()), err);
  }
  // Each run starts from the minimiser's own options, so that nothing an
  // earlier run left in them (its result code above all) carries over.
  std::copy(solvoptInitialOptions, solvoptInitialOptions + solvoptOptionCount,
            solvopt_options);
  qelParameters* settings = qelParameters::the();
  solvopt_options[1] = settings->getsolvoptErrorArgument();
  solvopt_options[2] = settings->getsolvoptErrorFunction();
  solvopt_options[3] = static_cast<double>(settings->getsolvoptMaxIter());
  solvopt_options[4] = static_cast<double>(settings->getsolvoptDisplay());

  std::vector<double> x(startingPoint.begin(), startingPoint.end());
  solvoptInstallProblem(theProblem);
  const char* ending = "";
  solvopt(static_cast<unsigned short>(n), x.data(), ObjectFunctionValue,
          ObjectFunctionGradient, solvopt_options, MaxResidual,
          GradMaxResConstr, &ending);
  // The minimiser's last message has no line end of its own.
  if (solvopt_options[4] != -1.0) std::printf("\n");
  qelError* kept = solvoptReleaseProblem();
  solution.assign(x.begin(), x.end());
  if (kept != nullptr) return fail(kept, err);

  const long code = static_cast<long>(solvopt_options[8]);
  // -9: the minimiser's own code of its iteration limit.
  iterationLimitReached = (code == -9) ? qelTRUE : qelFALSE;
  // The text of the end that happened: the code alone does not tell the
  // two causes of -4 or of -6 apart.
  const qelString text = ending;
  if (code < 1 && !isCompletedCode(code)) {
    failureAtPoint = qelTRUE;
    std::stringstream str;
    str << "SolvOpt failed with code " << code << ": " << text;
    if (code == -6) {
      const qelString hint =
          residualGradientHint(text == zeroResidualGradientText);
      str << hint;
      // What it names, the constraint and its gradient, is what to change.
      if (!hint.empty()) failureAdviceText = hint.substr(1);
    }
    // The run driver measures the point and says the failure once.
    err = new qelErrMiscError(str.str());
    return err->describe();
  }
  // A point that misses a constraint has no multipliers: the run driver
  // refuses it, naming the constraint and by how much it is missed. One
  // that the penalty left outside its box has none either: the driver
  // takes it onto the box and reports it there. The box is judged in the
  // model's units, where the multipliers are found: a miss that the
  // rescaled variables make small can be large in those units.
  const qelString unmet = theProblem->unmetConstraint(solution, err);
  if (err == nullptr && !unmet.empty()) return text;
  if (err == nullptr && theProblem->isOutsideItsBox(solution, err)) {
    return text;
  }
  if (err == nullptr) theProblem->computeLagrangeMultipliers(solution, err);
  if (err != nullptr) {
    WARNING(err->describe());
    return err->describe();
  }
  return text;
}

unsigned long qelSolvOpt::nbrIter() { return 0; }

trVector qelSolvOpt::getSolution(qelError*&) { return solution; }

qelReal qelSolvOpt::getValueSolution(qelError*& err) {
  return qelValueAtSolution(theProblem, solution, err);
}

trVector qelSolvOpt::getLowerBoundsLambda() {
  WARNING("Dual variables unavailable");
  return trVector();
}

trVector qelSolvOpt::getUpperBoundsLambda() {
  WARNING("Dual variables unavailable");
  return trVector();
}

void qelSolvOpt::defineStartingPoint(const trVector& x0) {
  startingPoint = x0;
}

qelString qelSolvOpt::getName() { return "SolvOpt"; }

void qelSolvOpt::setProblem(qelNonLinearProblem* p) {
  theProblem = p;
  if (p != nullptr) solution.resize(p->nVariables(), 0.0);
}

qelNonLinearProblem* qelSolvOpt::getProblem() { return theProblem; }

trVector qelSolvOpt::getStartingPoint() { return startingPoint; }

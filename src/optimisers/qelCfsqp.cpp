// The CFSQP adaptor: lays the problem out for the solver entry `cfsqp`,
// calls it once per run, and reads back the final point, the result code
// and the multipliers. Also the four callbacks through which the solver
// evaluates the problem, handed over as client data, and the values that
// the solver routines share with the adaptor.

#include "qelCfsqp.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>
#include <vector>

#include "mycfsqp.h"
#include "qelCfsqpInterface.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelNonLinearProblem.h"
#include "qelParameters.h"
#include "trFunction.h"

int x_is_new = 1;
double objeps = -1.0;
double objrep = -1.0;
double gLgeps = -1.0;

namespace {

// Reports an error met by a callback and drops it: the solver has no
// channel for it.
void report(qelError*& err) {
  WARNING(err->describe());
  delete err;
  err = nullptr;
}

trVector pointOf(int nparam, const double* x) {
  const unsigned long n = (nparam > 0) ? static_cast<unsigned long>(nparam) : 0;
  return (x == nullptr) ? trVector(n, 0.0) : trVector(x, x + n);
}

// Where constraint j of the solver's single numbering lies in the problem.
enum ConstraintKind { NONLIN_INEQ, LIN_INEQ, NONLIN_EQ, LIN_EQ, NONE };

ConstraintKind locate(qelNonLinearProblem* p, int j, unsigned long* k) {
  // Unsigned on purpose: j = 0 or below wraps round and is refused like a
  // number beyond the total.
  *k = static_cast<unsigned long>(static_cast<long>(j) - 1);
  if (*k < p->nNonLinearIneq()) return NONLIN_INEQ;
  *k -= p->nNonLinearIneq();
  if (*k < p->nLinearIneq()) return LIN_INEQ;
  *k -= p->nLinearIneq();
  if (*k < p->nNonLinearEq()) return NONLIN_EQ;
  *k -= p->nNonLinearEq();
  if (*k < p->nLinearEq()) return LIN_EQ;
  WARNING("Wrong constraint number");
  return NONE;
}

}  // namespace

// ------------------------------------------------------------- callbacks

// The function a problem getter gave, or null with the reason reported
// when the getter failed or gave none.
trFunction* functionGiven(trFunction* f, qelError*& err) {
  if (err != nullptr) {
    report(err);
    return nullptr;
  }
  if (f == nullptr) WARNING("Null pointer");
  return f;
}

// The objective of the problem; null, with the reason reported, when the
// problem cannot give it.
trFunction* objectiveOf(qelNonLinearProblem* p) {
  qelError* err = nullptr;
  trFunction* f = p->getObjective(err);
  return functionGiven(f, err);
}

// The nonlinear constraint of that kind and index; null, with the reason
// reported, when the problem cannot give it.
trFunction* nonLinearConstraint(qelNonLinearProblem* p, ConstraintKind kind,
                                unsigned long k) {
  qelError* err = nullptr;
  trFunction* f = (kind == NONLIN_INEQ) ? p->getNonLinInequality(k, err)
                                        : p->getNonLinEquality(k, err);
  return functionGiven(f, err);
}

// f at x, or qelMaxReal when f is missing, fails or gives a value that is
// not finite: for the objective and the constraints alike such a point
// must never look better than it is. `sayFailure` adds the warning of a
// failed evaluation.
qelReal valueOrWorst(trFunction* f, int nparam, const double* x,
                     bool sayFailure) {
  if (f == nullptr) return qelMaxReal;
  trVector xv = pointOf(nparam, x);
  qelError* err = nullptr;
  qelBoolean success = qelTRUE;
  const qelReal value = f->getFunction(&xv, &success, err);
  if (err != nullptr) {
    report(err);
    return qelMaxReal;
  }
  if (!success && sayFailure) WARNING("Error in function computation");
  return (!success || !std::isfinite(value)) ? qelMaxReal : value;
}

// Writes the gradient of f at x into `gradient`; leaves it unchanged when
// f is missing or its gradient fails.
void copyGradient(trFunction* f, int nparam, const double* x,
                  double* gradient) {
  if (f == nullptr) return;
  trVector xv = pointOf(nparam, x);
  qelError* err = nullptr;
  qelBoolean success = qelTRUE;
  trVector g(xv.size(), 0.0);
  f->getGradient(&xv, &g, &success, err);
  if (err != nullptr) {
    report(err);
    return;
  }
  if (!success) {
    WARNING("Error in function computation");
    return;
  }
  for (unsigned long i = 0; i < g.size() && i < xv.size(); ++i) {
    gradient[i] = g[i];
  }
}

// The linear constraint of that kind and index; false, with the reason
// reported, when the problem cannot give it.
bool linearConstraint(qelNonLinearProblem* p, ConstraintKind kind,
                      unsigned long k, std::pair<trVector, qelReal>* c) {
  qelError* err = nullptr;
  *c = (kind == LIN_INEQ) ? p->getLinInequality(k, err)
                          : p->getLinEquality(k, err);
  if (err != nullptr) {
    report(err);
    return false;
  }
  return true;
}

void obj(int nparam, int, double* x, double* value, void* clientData) {
  if (value == nullptr) {
    WARNING("Null pointer.");
    return;
  }
  qelNonLinearProblem* p = static_cast<qelNonLinearProblem*>(clientData);
  if (p == nullptr) {
    WARNING("Null pointer");
    *value = qelMaxReal;
    return;
  }
  *value = valueOrWorst(objectiveOf(p), nparam, x, false);
}

void gradob(int nparam, int, double* x, double* gradient, qelCfsqpValueFn,
            void* clientData) {
  qelNonLinearProblem* p = static_cast<qelNonLinearProblem*>(clientData);
  if (p == nullptr || gradient == nullptr) {
    WARNING("Null pointer");
    return;
  }
  copyGradient(objectiveOf(p), nparam, x, gradient);
}

void constr(int nparam, int j, double* x, double* value, void* clientData) {
  if (value == nullptr) {
    WARNING("Null pointer.");
    return;
  }
  qelNonLinearProblem* p = static_cast<qelNonLinearProblem*>(clientData);
  if (p == nullptr) {
    WARNING("Null pointer");
    return;
  }
  unsigned long k = 0;
  const ConstraintKind kind = locate(p, j, &k);
  if (kind == NONE) return;
  if (kind == NONLIN_INEQ || kind == NONLIN_EQ) {
    // A constraint that cannot be evaluated counts as violated by the
    // most, so the solver never accepts the point.
    *value = valueOrWorst(nonLinearConstraint(p, kind, k), nparam, x, true);
    return;
  }
  std::pair<trVector, qelReal> c;
  if (!linearConstraint(p, kind, k, &c)) return;
  const trVector xv = pointOf(nparam, x);
  qelReal v = -c.second;
  for (unsigned long i = 0; i < c.first.size() && i < xv.size(); ++i) {
    v += c.first[i] * xv[i];
  }
  *value = v;
}

void gradcn(int nparam, int j, double* x, double* gradient, qelCfsqpValueFn,
            void* clientData) {
  qelNonLinearProblem* p = static_cast<qelNonLinearProblem*>(clientData);
  if (p == nullptr || gradient == nullptr) {
    WARNING("Null pointer");
    return;
  }
  unsigned long k = 0;
  const ConstraintKind kind = locate(p, j, &k);
  if (kind == NONE) return;
  if (kind == NONLIN_INEQ || kind == NONLIN_EQ) {
    copyGradient(nonLinearConstraint(p, kind, k), nparam, x, gradient);
    return;
  }
  std::pair<trVector, qelReal> c;
  if (!linearConstraint(p, kind, k, &c)) return;
  const unsigned long n = (nparam > 0) ? static_cast<unsigned long>(nparam) : 0;
  for (unsigned long i = 0; i < c.first.size() && i < n; ++i) {
    gradient[i] = c.first[i];
  }
}

// ------------------------------------------------------------- the adaptor

qelCfsqp::qelCfsqp(qelNonLinearProblem* p) : qelSqpAdaptor(p) {}

qelCfsqp::~qelCfsqp() {}

qelString qelCfsqp::terminationText(int inform) {
  std::stringstream str;
  switch (inform) {
    case 0:
      str << "Normal termination. Obj: "
          << static_cast<double>(qelParameters::the()->getcfsqpEps())
          << " Const: "
          << static_cast<double>(qelParameters::the()->getcfsqpEpsEqn());
      break;
    case 1:
    case 2: str << "Unable to find a feasible strating point"; break;
    case 3:
      str << "Maximum number of iterations "
          << qelParameters::the()->getcfsqpMaxIter() << " reached";
      break;
    case 4: str << "Line search fails. Step too small"; break;
    case 5:
    case 6: str << "Failure of the QP solver"; break;
    case 7: str << "Inconsistent input data"; break;
    case 8: str << "Iterations are stucked"; break;
    case 9:
      str << "Penalty > " << qelMaxReal
          << ". Unable to satisfy nonlinear constraints";
      break;
    default: str << "Unknown diagnostic"; break;
  }
  return str.str();
}

// The inputs that CFSQP's check refused (glob_refused), named as the run
// passed them: each setting of section [cfsqp] with its value, what CFSQP
// takes and its default, and linear equalities that leave no parameter
// free; empty where the check refused none of them.
qelString qelCfsqp::refusedInputWords(unsigned long nVariables,
                                      unsigned long nLinearEq) {
  namespace def = qelParameterDefault;
  qelParameters* settings = qelParameters::the();
  const qelString where =
      " in the section [cfsqp] of " + qelFileNames::the()->getParFile();
  std::vector<qelString> refused;
  if (glob_refused.eps != 0) {
    std::ostringstream str;
    str << "cfsqpEps = " << static_cast<double>(settings->getcfsqpEps())
        << where
        << ": it takes a stopping tolerance above its machine precision, "
        << small() << " (the default is "
        << static_cast<double>(def::cfsqpEps) << ")";
    refused.push_back(str.str());
  }
  if (glob_refused.mode != 0) {
    std::ostringstream str;
    str << "cfsqpMode = " << settings->getcfsqpMode() << where
        << ": it takes three digits, 1 or 2, then 0 or 1, then 0 or 1 (100, "
           "101, 110, 111, 200, 201, 210 or 211; the default is "
        << def::cfsqpMode << ")";
    refused.push_back(str.str());
  }
  if (glob_refused.iprint != 0) {
    std::ostringstream str;
    str << "cfsqpIprint = " << settings->getcfsqpIprint() << where
        << ": it takes 0, 1, 2 or 3 (the default is " << def::cfsqpIprint
        << ")";
    refused.push_back(str.str());
  }
  // Without a variable (refused as a size) no equality is the cause.
  if (glob_refused.linear_equalities != 0 && glob_refused.sizes == 0) {
    std::ostringstream str;
    str << nLinearEq << " linear equalities over " << nVariables
        << " estimated parameters: it takes fewer linear equalities than "
           "estimated parameters";
    refused.push_back(str.str());
  }
  if (refused.empty()) return qelString();
  std::ostringstream str;
  str << "CFSQP does not take ";
  for (size_t k = 0; k < refused.size(); ++k) {
    str << (k == 0 ? "" : "; nor ") << refused[k];
  }
  return str.str();
}

namespace {

qelString fail(qelError*& err) {
  WARNING(err->describe());
  return err->describe();
}

qelString failWith(const qelString& text, qelError*& err) {
  err = new qelErrMiscError(text);
  return fail(err);
}

// The solver counts in int: every size must fit.
bool fitsInt(unsigned long v) {
  return v <= static_cast<unsigned long>(INT_MAX / 4);
}

}  // namespace

qelString qelCfsqp::run(qelError*& err) {
  iterationLimitReached = qelFALSE;
  failureAtPoint = qelFALSE;
  if (theProblem == nullptr) {
    err = new qelErrNullPointer("qelNonLinearProblem");
    err->setComment("No problem has been defined");
    return fail(err);
  }
  qelNonLinearProblem* p = theProblem;
  const unsigned long n = p->nVariables();
  const unsigned long nineq = p->nNonLinearIneq() + p->nLinearIneq();
  const unsigned long neq = p->nNonLinearEq() + p->nLinearEq();
  if (!fitsInt(n) || !fitsInt(nineq) || !fitsInt(neq) ||
      !fitsInt(n + nineq + neq + 1)) {
    return failWith("Problem too large for CFSQP", err);
  }
  // The settings of section [cfsqp], read from the parameters file with
  // the others (the catalogue of qelParameters.h, qelParserParam.cpp), go
  // to the solver as they are: its own check refuses what it cannot take.
  qelParameters* settings = qelParameters::the();
  const long mode = settings->getcfsqpMode();
  const long iprint = settings->getcfsqpIprint();
  const long maxIter = settings->getcfsqpMaxIter();
  const double eps = settings->getcfsqpEps();
  const double epsEqn = settings->getcfsqpEpsEqn();
  const double udelta = settings->getcfsqpUdelta();

  std::vector<double> bl = p->getLowerBounds(err);
  if (err != nullptr) return fail(err);
  std::vector<double> bu = p->getUpperBounds(err);
  if (err != nullptr) return fail(err);
  if (bl.size() != n || bu.size() != n || startingPoint.size() != n) {
    std::stringstream str;
    str << "CFSQP needs " << n << " values for the bounds and the starting "
        << "point, not " << bl.size() << ", " << bu.size() << " and "
        << startingPoint.size();
    return failWith(str.str(), err);
  }
  // The multipliers are split by the sizes of the adaptor's fields: they
  // must be those of the layout declared to the solver.
  resizeFromProblem();
  if (solution.size() != n ||
      nonLinIneqLambda.size() + linIneqLambda.size() != nineq ||
      nonLinEqLambda.size() + linEqLambda.size() != neq) {
    return failWith("The sizes of the problem changed while the CFSQP run was prepared",
                    err);
  }
  std::vector<double> x(startingPoint.begin(), startingPoint.end());
  std::vector<double> f(1, 0.0);
  const unsigned long m = qelMax<unsigned long>(1, nineq + neq);
  std::vector<double> g(m, 0.0);
  std::vector<double> lambda(n + m + 1, 0.0);
  int inform = -1;
  cfsqp(static_cast<int>(n), 1, 0, static_cast<int>(nonLinIneqLambda.size()),
        static_cast<int>(nineq), static_cast<int>(nonLinEqLambda.size()),
        static_cast<int>(neq), 0, 0, nullptr, static_cast<int>(mode),
        static_cast<int>(iprint), static_cast<int>(maxIter), &inform,
        qelMaxReal, eps, epsEqn, udelta, bl.data(), bu.data(), x.data(),
        f.data(), g.data(), lambda.data(), obj, constr, gradob, gradcn, p);

  const qelString text = terminationText(inform);
  for (unsigned long i = 0; i < n; ++i) solution[i] = x[i];
  if (inform != 0 && inform != 3) {
    // No multipliers of a failed run survive, neither here nor in the
    // problem.
    clearMultipliers();
    failureAtPoint = qelTRUE;
    std::stringstream str;
    str << "CFSQP failed with code " << inform << ": " << text;
    // Inconsistent input: the inputs that CFSQP's check refused, named
    // once, in these words.
    const qelString refused =
        (inform == 7) ? refusedInputWords(n, p->nLinearEq()) : qelString();
    if (!refused.empty()) str << ". " << refused;
    // The run driver measures the point and says the failure once, as the
    // run's error or beside the reports that it writes there.
    err = new qelErrMiscError(str.str());
    return err->describe();
  }
  if (inform == 3 &&
      qelFileExists()(qelParameters::the()->getgevStopFileName())) {
    // Ended by the user at the last accepted point: the multipliers there
    // are not those of a solution.
    clearMultipliers();
    return "Iterations interrupted by the user";
  }
  iterationLimitReached = (inform == 3) ? qelTRUE : qelFALSE;
  const trVector l = p->getLowerBounds(err);
  if (err != nullptr) return fail(err);
  const trVector u = p->getUpperBounds(err);
  if (err != nullptr) return fail(err);
  if (l.size() != n || u.size() != n) {
    return failWith("Bounds changed size during the CFSQP run", err);
  }
  for (unsigned long i = 0; i < n; ++i) {
    const qelReal lam = lambda[i];
    lowerBoundsLambda[i] = 0.0;
    upperBoundsLambda[i] = 0.0;
    if (x[i] <= l[i] || std::fabs(x[i] - l[i]) <= qelEPSILON) {
      lowerBoundsLambda[i] = lam;
    } else if (x[i] >= u[i] || std::fabs(x[i] - u[i]) <= qelEPSILON) {
      upperBoundsLambda[i] = lam;
    } else if (lam >= qelEPSILON) {
      WARNING("Non zero Lagrange multiplier ("
              << lam << ") for unactive bounds constraint:\n"
              << l[i] << "<=" << x[i] << "<=" << u[i]);
    }
  }
  p->setLagrangeLowerBounds(lowerBoundsLambda, err);
  if (err != nullptr) return fail(err);
  p->setLagrangeUpperBounds(upperBoundsLambda, err);
  if (err != nullptr) return fail(err);
  unsigned long position = n;
  for (unsigned long j = 0; j < nonLinIneqLambda.size(); ++j) {
    nonLinIneqLambda[j] = lambda[position++];
  }
  p->setLagrangeNonLinIneq(nonLinIneqLambda, err);
  if (err != nullptr) return fail(err);
  for (unsigned long j = 0; j < linIneqLambda.size(); ++j) {
    linIneqLambda[j] = lambda[position++];
  }
  p->setLagrangeLinIneq(linIneqLambda, err);
  if (err != nullptr) return fail(err);
  for (unsigned long j = 0; j < nonLinEqLambda.size(); ++j) {
    nonLinEqLambda[j] = lambda[position++];
  }
  p->setLagrangeNonLinEq(nonLinEqLambda, err);
  if (err != nullptr) return fail(err);
  for (unsigned long j = 0; j < linEqLambda.size(); ++j) {
    linEqLambda[j] = lambda[position++];
  }
  p->setLagrangeLinEq(linEqLambda, err);
  if (err != nullptr) return fail(err);
  return text;
}

qelString qelCfsqp::getName() { return "CFSQP"; }


// The DONLP2 solver's view of a qelNonLinearProblem: values and gradients
// of the objective and of the constraints in the solver's numbering, with
// the evaluation counters and failure flags of the run's state. Called by
// the solver's evaluation wrappers (esf, esgradf, ...) during a run that
// the adaptor qelDonlp2 started.

#include "qelDonlp2Callbacks.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrNumerical.h"
#include "qelNonLinearProblem.h"
#include "trFunction.h"

// A null problem gives zero variables here, so point and grad are then empty. The linear rows and
// the bounds are not fetched yet: their flags start false and each set is read at its first use.
qelDonlp2Callbacks::qelDonlp2Callbacks(qelNonLinearProblem* p, qelDonlp2State* s)
    : problem(p),
      state(s),
      kept(nullptr),
      nvar((p == nullptr) ? 0 : p->nVariables()),
      point(nvar, 0.0),
      grad(nvar, 0.0),
      haveLinEq(false),
      haveLinIneq(false),
      haveBounds(false) {}

// Frees an error that was kept but not collected through takeError.
qelDonlp2Callbacks::~qelDonlp2Callbacks() { delete kept; }

// Hands the kept error over to the caller, who must then free it. Since kept is cleared, a second
// call returns null and aborted() becomes false again, so this belongs after the solver has
// returned.
qelError* qelDonlp2Callbacks::takeError() {
  qelError* e = kept;
  kept = nullptr;
  return e;
}

// Takes ownership of e, which must not be null, and asks the solver to stop through abortRun. The
// first error wins: later ones are usually consequences of it, so they are logged and freed.
void qelDonlp2Callbacks::keep(qelError* e) {
  WARNING(e->describe());
  state->abortRun = 1;
  if (kept == nullptr) {
    kept = e;
  } else {
    delete e;
  }
}

// Consumes err and leaves it null for the caller. A numerical error only makes this one evaluation
// fail, and the run may go on at other points; any other kind is kept and ends the run.
qelDonlp2Callbacks::Outcome qelDonlp2Callbacks::absorb(qelError*& err,
                                                       bool constraint) {
  Outcome outcome = FAILED;
  if (dynamic_cast<qelErrNumerical*>(err) != nullptr) {
    WARNING(err->describe());
    // The text has to be copied before the error is deleted. Each new numerical failure of a
    // constraint overwrites it, so it describes the latest one.
    if (constraint) constraintFailure = err->getComment();
    delete err;
    outcome = NUMERICAL;
  } else {
    keep(err);
  }
  err = nullptr;
  return outcome;
}

// Copies the solver's point into the shared buffer that the problem's functions receive, so they
// never hold a pointer into the solver's own array. The next call overwrites the buffer.
trVector& qelDonlp2Callbacks::pointOf(const double x[]) {
  // The solver's arrays start at 1.
  std::copy(x + 1, x + 1 + nvar, point.begin());
  return point;
}

// Filters the result of a getter of the problem: after an error, or for a null function, it
// returns null, which value() and gradient() turn into FAILED. The error itself has been dealt
// with here, so callers need not look at err again.
trFunction* qelDonlp2Callbacks::given(trFunction* f, qelError*& err) {
  if (err != nullptr) {
    absorb(err);
    return nullptr;
  }
  if (f == nullptr) {
    WARNING("Null pointer");
    keep(new qelErrNullPointer("trFunction"));
  }
  return f;
}

qelDonlp2Callbacks::Outcome qelDonlp2Callbacks::value(trFunction* f, const double x[],
                                                      qelReal* v, bool constraint) {
  if (f == nullptr) return FAILED;
  qelError* err = nullptr;
  qelBoolean success = qelTRUE;
  *v = f->getFunction(&pointOf(x), &success, err);
  if (err != nullptr) return absorb(err, constraint);
  // A function may report success and still yield NaN or infinity; that counts as a numerical
  // failure too, so no such value reaches the solver as valid.
  return (success && std::isfinite(*v)) ? OK : NUMERICAL;
}

// Writes to out[1..nvar] only when the outcome is OK. On every other path out keeps its former
// content, and the caller must rely on the error flag.
qelDonlp2Callbacks::Outcome qelDonlp2Callbacks::gradient(trFunction* f, const double x[],
                                                         double out[], bool constraint) {
  if (f == nullptr) return FAILED;
  std::fill(grad.begin(), grad.end(), 0.0);
  qelError* err = nullptr;
  qelBoolean success = qelTRUE;
  f->getGradient(&pointOf(x), &grad, &success, err);
  if (err != nullptr) return absorb(err, constraint);
  // The function gets a pointer to the vector and could have resized it. The size is restored
  // before returning, and the error ends the run, because a wrong length would make the copy below
  // overrun or underfill out.
  if (grad.size() != nvar) {
    std::stringstream str;
    str << "Gradient with " << grad.size() << " entries for " << nvar << " variables";
    keep(new qelErrMiscError(str.str()));
    grad.assign(nvar, 0.0);
    return FAILED;
  }
  if (!success) return NUMERICAL;
  for (qelReal g : grad) {
    if (!std::isfinite(g)) return NUMERICAL;
  }
  std::copy(grad.begin(), grad.end(), out + 1);
  return OK;
}

namespace {

// Fetches every linear constraint of one kind; false after an error or a
// coefficient vector that does not have one entry per variable.
template <class Getter>
bool fetchLinear(unsigned long count, unsigned long nvar, Getter get,
                 std::vector<std::pair<trVector, qelReal>>* into, qelError*& err) {
  // Starting from an empty list keeps rows left by an earlier incomplete fetch from shifting the
  // indices.
  into->clear();
  for (unsigned long j = 0; j < count; ++j) {
    into->push_back(get(j, err));
    if (err != nullptr) return false;
    if (into->back().first.size() != nvar) {
      std::stringstream str;
      str << "Linear constraint with " << into->back().first.size() << " coefficients for "
          << nvar << " variables";
      err = new qelErrMiscError(str.str());
      return false;
    }
  }
  return true;
}

}  // namespace

// Fetches the rows once and reuses them, which relies on the coefficients staying the same during
// the run. The flag is set only after a complete fetch; a failure is kept as an error, so later
// callbacks stop at aborted().
bool qelDonlp2Callbacks::linearEqualities() {
  if (haveLinEq) return true;
  qelError* err = nullptr;
  qelNonLinearProblem* p = problem;
  if (!fetchLinear(
          p->nLinearEq(), nvar, [p](unsigned long j, qelError*& e) { return p->getLinEquality(j, e); },
          &linEq, err)) {
    keep(err);
    return false;
  }
  haveLinEq = true;
  return true;
}

bool qelDonlp2Callbacks::linearInequalities() {
  if (haveLinIneq) return true;
  qelError* err = nullptr;
  qelNonLinearProblem* p = problem;
  if (!fetchLinear(
          p->nLinearIneq(), nvar,
          [p](unsigned long j, qelError*& e) { return p->getLinInequality(j, e); }, &linIneq,
          err)) {
    keep(err);
    return false;
  }
  haveLinIneq = true;
  return true;
}

bool qelDonlp2Callbacks::bounds() {
  if (haveBounds) return true;
  qelError* err = nullptr;
  lower = problem->getLowerBounds(err);
  if (err != nullptr) {
    keep(err);
    return false;
  }
  upper = problem->getUpperBounds(err);
  if (err != nullptr) {
    keep(err);
    return false;
  }
  // eg() indexes both vectors by variable without further checks, so their lengths must be right
  // before haveBounds is set.
  if (lower.size() != nvar || upper.size() != nvar) {
    std::stringstream str;
    str << "Bounds of sizes " << lower.size() << " and " << upper.size() << " for " << nvar
        << " variables";
    keep(new qelErrMiscError(str.str()));
    return false;
  }
  haveBounds = true;
  return true;
}

// Gives a.x - b for a row (a, b). With a = (1, 1), b = 5 and x = (1, 2) this is -5 + 1 + 2 = -2.
// The coefficients count from 0 and the solver's x from 1.
qelReal qelDonlp2Callbacks::linearValue(const Linear& c, const double x[]) {
  qelReal v = -c.second;
  for (unsigned long k = 0; k < c.first.size(); ++k) v += c.first[k] * x[k + 1];
  return v;
}

// After an error that ends the run, the solver may still try a few points
// before it looks at abortRun: they all fail without any evaluation.
bool qelDonlp2Callbacks::aborted() const { return kept != nullptr; }

// ------------------------------------------------------------- objective

void qelDonlp2Callbacks::ef(double x[], double* fx) {
  // Counted before the abort test, so calls refused after an error are included.
  state->icf++;
  if (aborted()) {
    state->ffuerr = 1;
    *fx = qelMaxReal;
    return;
  }
  qelError* err = nullptr;
  trFunction* f = given(problem->getObjective(err), err);
  qelReal v = 0.0;
  const Outcome outcome = value(f, x, &v);
  state->ffuerr = (outcome == OK) ? 0 : 1;
  *fx = (outcome == OK) ? v : qelMaxReal;
}

void qelDonlp2Callbacks::egradf(double x[], double gradf[]) {
  state->icgf++;
  if (aborted()) {
    state->ffuerr = 1;
    return;
  }
  qelError* err = nullptr;
  trFunction* f = given(problem->getObjective(err), err);
  // When this fails gradf is not written, so ffuerr is the only sign that its content does not
  // belong to x.
  const Outcome outcome = gradient(f, x, gradf);
  if (outcome == NUMERICAL) WARNING("Error in function computation");
  state->ffuerr = (outcome == OK) ? 0 : 1;
}

// ------------------------------------------------------------- constraint rows

qelDonlp2Callbacks::Outcome qelDonlp2Callbacks::rowValue(bool equality,
                                                         unsigned long k,
                                                         const double x[],
                                                         qelReal* v) {
  // k counts from 0, nonlinear rows first and linear ones after them. With 2 nonlinear and 3
  // linear rows, k = 2 is the first linear row, k = 4 the last, and k = 5 fails.
  const unsigned long nonlinear =
      equality ? problem->nNonLinearEq() : problem->nNonLinearIneq();
  // The problem's inequalities hold when their value is at most 0, the solver's when it is at
  // least 0, hence the change of sign. A linear row worth -2 is passed on as +2, which is
  // satisfied with a margin of 2.
  const qelReal sign = equality ? 1.0 : -1.0;
  if (k < nonlinear) {
    qelError* err = nullptr;
    trFunction* f = equality ? problem->getNonLinEquality(k, err)
                             : problem->getNonLinInequality(k, err);
    const Outcome outcome = value(given(f, err), x, v, true);
    *v *= sign;
    return outcome;
  }
  const bool linear = equality ? linearEqualities() : linearInequalities();
  const std::vector<Linear>& rows = equality ? linEq : linIneq;
  if (!linear || k - nonlinear >= rows.size()) return FAILED;
  *v = sign * linearValue(rows[k - nonlinear], x);
  return std::isfinite(*v) ? OK : NUMERICAL;
}

qelDonlp2Callbacks::Outcome qelDonlp2Callbacks::rowGradient(bool equality,
                                                            unsigned long k,
                                                            const double x[],
                                                            double out[]) {
  const unsigned long nonlinear =
      equality ? problem->nNonLinearEq() : problem->nNonLinearIneq();
  Outcome outcome = FAILED;
  if (k < nonlinear) {
    qelError* err = nullptr;
    trFunction* f = equality ? problem->getNonLinEquality(k, err)
                             : problem->getNonLinInequality(k, err);
    outcome = gradient(given(f, err), x, out, true);
  } else {
    const bool linear = equality ? linearEqualities() : linearInequalities();
    const std::vector<Linear>& rows = equality ? linEq : linIneq;
    if (!linear || k - nonlinear >= rows.size()) return FAILED;
    const trVector& a = rows[k - nonlinear].first;
    std::copy(a.begin(), a.end(), out + 1);
    outcome = OK;
  }
  // The gradient needs the same change of sign as the value in rowValue, or the solver would step
  // the wrong way. It is applied only to a gradient that was really written.
  if (outcome == OK && !equality) {
    for (unsigned long j = 1; j <= nvar; ++j) out[j] = -out[j];
  }
  return outcome;
}

// ------------------------------------------------------------- equalities

void qelDonlp2Callbacks::eh(int i, double x[], double* hxi) {
  // The counters and flags of equalities are indexed by i itself, from 1, while the rows of the
  // problem start at 0.
  state->cres[i]++;
  if (aborted()) {
    state->cfuerr[i] = 1;
    *hxi = qelMaxReal;
    return;
  }
  qelReal v = 0.0;
  const Outcome outcome =
      rowValue(true, static_cast<unsigned long>(i - 1), x, &v);
  state->cfuerr[i] = (outcome == OK) ? 0 : 1;
  *hxi = (outcome == OK) ? v : qelMaxReal;
}

void qelDonlp2Callbacks::egradh(int i, double x[], double gradhi[]) {
  state->cgres[i]++;
  if (aborted()) {
    state->cfuerr[i] = 1;
    return;
  }
  const Outcome outcome =
      rowGradient(true, static_cast<unsigned long>(i - 1), x, gradhi);
  state->cfuerr[i] = (outcome == OK) ? 0 : 1;
}

// ------------------------------------------------------------- inequalities

void qelDonlp2Callbacks::eg(int i, double x[], double* gxi) {
  // Inequalities share the counters and flags with the equalities and come after them: with nh =
  // 2, inequality 3 has number 5.
  const int number = state->nh + i;
  if (state->gunit[1][number] == -1) state->cres[number]++;
  if (aborted()) {
    state->cfuerr[number] = 1;
    *gxi = -qelMaxReal;
    return;
  }
  const unsigned long k = static_cast<unsigned long>(i - 1);
  // Past these rows come 2 * nvar bound rows. With 3 rows and 2 variables, i = 4 gives b = 0, the
  // lower bound of x[1], and i = 7 gives b = 3, the upper bound of x[2]. A larger index stays
  // FAILED.
  const unsigned long rows = problem->nNonLinearIneq() + problem->nLinearIneq();
  Outcome outcome = FAILED;
  qelReal v = 0.0;
  if (k < rows) {
    outcome = rowValue(false, k, x, &v);
  } else if (bounds()) {
    // The bounds follow the inequalities: x - lower, then upper - x.
    const unsigned long b = k - rows;
    if (b < nvar) {
      v = x[b + 1] - lower[b];
      outcome = OK;
    } else if (b < 2 * nvar) {
      v = upper[b - nvar] - x[b - nvar + 1];
      outcome = OK;
    }
  }
  // The value passed on after a failure is hugely negative, the violated side for an inequality,
  // whereas eh() uses a hugely positive one.
  state->cfuerr[number] = (outcome == OK) ? 0 : 1;
  *gxi = (outcome == OK) ? v : -qelMaxReal;
}

void qelDonlp2Callbacks::egradg(int i, double x[], double gradgi[]) {
  const int number = state->nh + i;
  // The solver forms the gradients of the bound rows itself.
  if (state->gunit[1][number] == 1) return;
  state->cgres[number]++;
  if (aborted()) {
    state->cfuerr[number] = 1;
    return;
  }
  // Only nonlinear and linear rows can be served here; an index beyond them finds no row in
  // rowGradient and sets the failure flag.
  const Outcome outcome =
      rowGradient(false, static_cast<unsigned long>(i - 1), x, gradgi);
  state->cfuerr[number] = (outcome == OK) ? 0 : 1;
}

// Nothing to do: the callbacks above evaluate each function at the moment the solver asks for it.
void qelDonlp2Callbacks::eval_extern(int) {}

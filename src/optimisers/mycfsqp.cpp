// Run state and shared services of the feasible SQP routines: work vectors
// and matrices, vector and matrix primitives, the multiplier estimate of the
// nonlinear equality constraints, their sign reset and the slope of the
// penalised maximum, finite-difference gradients, the input error report
// and the report lines. The SQP routines call them directly; every message
// goes through the message channel under the source name "mycfsqp".

#include "mycfsqp.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <string>

#include "myqld.h"
#include "qelDisplay.h"
#include "qelImportance.h"
#include "qelProcessExit.h"

// ---------------------------------------------------------------- run state

cfsqpInfo glob_info = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
cfsqpPrint glob_prnt = {0, 0, 0, 0, 0, 0, nullptr};
cfsqpGrad glob_grd = {0.0, 0.0, 0.0, 0.0};
cfsqpLog glob_log = {0, 0, 0, 0, 0, 0, 0};
cfsqpRefused glob_refused = {0, 0, 0, 0, 0};
double bgbnd = 0.0;
double tolfea = 0.0;
int nstop = 0;
int maxit = 0;
int* iw = nullptr;
int leniw = 0;
double* w = nullptr;
int lenw = 0;

void resetCfsqpRunState() {
  glob_info = cfsqpInfo{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  glob_prnt = cfsqpPrint{0, 0, 0, 0, 0, 0, nullptr};
  glob_grd = cfsqpGrad{0.0, 0.0, 0.0, 0.0};
  glob_log = cfsqpLog{0, 0, 0, 0, 0, 0, 0};
  glob_refused = cfsqpRefused{0, 0, 0, 0, 0};
  bgbnd = 0.0;
  tolfea = 0.0;
  nstop = 0;
  maxit = 0;
  if (iw != nullptr) {
    free_iv(iw);
  }
  iw = nullptr;
  leniw = 0;
  if (w != nullptr) {
    free_dv(w);
  }
  w = nullptr;
  lenw = 0;
  x_is_new = 1;
  objeps = -1.0;
  objrep = -1.0;
  gLgeps = -1.0;
}

// ----------------------------------------------------------------- messages

namespace {

const char* const kSource = "mycfsqp";

void send(qelImportance::type level, const std::string& text, int line) {
  cfsqpMessage(level, text, line);
}

// The out-of-memory report: level 0, the line text without a blank, then
// the end of the process.
[[noreturn]] void outOfMemory(const char* text, int line) {
  qelDisplay::the()->addMessage(qelImportance(qelImportance::qelFATAL), text,
                                kSource, std::to_string(line));
  qelExitProcess(-1);
}

std::string reportNumber(double value) { return cfsqpNumber(value); }

}  // namespace

// One message of the channel: the text, the source name and the line of
// the sending statement followed by one blank.
void cfsqpMessage(int level, const std::string& text, int line) {
  qelDisplay::the()->addMessage(
      qelImportance(static_cast<qelImportance::type>(level)), text, kSource,
      std::to_string(line) + " ");
}

// Explicit sign, one digit before the point, 14 after it, right-aligned in
// 22 characters.
std::string cfsqpNumber(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%+22.14e", value);
  return buffer;
}

// ------------------------------------------------------ work vectors/matrices

// Every vector and matrix holds one element more than asked for: position
// 0 is unused, so that positions 1 to n are the block's own and the handle
// is the block's address.
namespace {

template <class T>
T* zeroBlock(int n) {
  if (n < 0) {
    return nullptr;
  }
  return static_cast<T*>(std::calloc(static_cast<size_t>(n) + 1, sizeof(T)));
}

}  // namespace

double* make_dv(int n) {
  if (n == 0) n = 1;
  double* block = zeroBlock<double>(n);
  if (block == nullptr) {
    outOfMemory("Run-time error in make_dv", __LINE__);
  }
  return block;
}

int* make_iv(int n) {
  if (n == 0) n = 1;
  int* block = zeroBlock<int>(n);
  if (block == nullptr) {
    outOfMemory("Run-time error in make_iv", __LINE__);
  }
  return block;
}

double** make_dm(int rows, int cols) {
  if (rows == 0) rows = 1;
  if (cols == 0) cols = 1;
  double** pointers = zeroBlock<double*>(rows);
  if (pointers == nullptr) {
    outOfMemory("Run-time error in make_dm", __LINE__);
  }
  for (int i = 1; i <= rows; ++i) {
    double* row = zeroBlock<double>(cols);
    if (row == nullptr) {
      outOfMemory("Run-time error in make_dm", __LINE__);
    }
    pointers[i] = row;
  }
  return pointers;
}

void free_dv(double* v) { std::free(v); }

void free_iv(int* v) { std::free(v); }

void free_dm(double** m, int rows) {
  if (rows == 0) rows = 1;
  for (int i = 1; i <= rows; ++i) {
    std::free(m[i]);
  }
  std::free(m);
}

double* convert(double** m, int rows, int cols) {
  double* v = make_dv(rows * cols);
  for (int j = 1; j <= cols; ++j) {
    for (int i = 1; i <= rows; ++i) {
      v[(j - 1) * rows + i] = m[i][j];
    }
  }
  return v;
}

// ------------------------------------------------------------- primitives

void diagnl(int n, double value, double** a) {
  for (int i = 1; i <= n; ++i) {
    for (int j = i; j <= n; ++j) {
      a[i][j] = 0.0;
      a[j][i] = 0.0;
    }
    a[i][i] = value;
  }
}

double* colvec(double** a, int k, int n) {
  double* v = make_dv(n);
  for (int i = 1; i <= n; ++i) {
    v[i] = a[i][k];
  }
  return v;
}

double scaprd(int n, double* x, double* y) {
  double sum = 0.0;
  for (int i = 1; i <= n; ++i) {
    sum += x[i] * y[i];
  }
  return sum;
}

void fool(double x, double y, double* z) { *z = x * y + y; }

double small() {
  // The sum passes through a double in memory, so the comparison sees it
  // rounded to double precision.
  volatile double z = 0.0;
  double t = 1.0;
  do {
    t = t / 2.0;
    double sum;
    fool(t, 1.0, &sum);
    z = sum;
  } while (z > 1.0);
  return t * 2.0 * 2.0;
}

int fuscmp(double value, double threshold) {
  return (std::fabs(value) <= threshold) ? 0 : 1;
}

int indexs(int i, int n) {
  while (i > n) {
    i -= n;
  }
  return i;
}

void matrcp(int n, double** a, int m, double** b) {
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      b[i][j] = a[i][j];
    }
  }
  if (m <= n) {
    return;
  }
  for (int i = 1; i <= m; ++i) {
    b[m][i] = 0.0;
    b[i][m] = 0.0;
  }
}

void matrvc(int l, int n, double** a, double* x, double* y) {
  for (int i = 1; i <= l; ++i) {
    double sum = 0.0;
    for (int j = 1; j <= n; ++j) {
      sum += a[i][j] * x[j];
    }
    y[i] = sum;
  }
}

void nullvc(int n, double* x) {
  for (int i = 1; i <= n; ++i) {
    x[i] = 0.0;
  }
}

void shift(int n, int e, int* list) {
  if (n == 0 || list[1] == e) {
    return;
  }
  for (int j = 2; j <= n; ++j) {
    if (list[j] == e) {
      for (int k = j; k >= 2; --k) {
        list[k] = list[k - 1];
      }
      break;
    }
  }
  list[1] = e;
}

int element(int* list, int n, int e) {
  for (int i = 1; i <= n; ++i) {
    if (list[i] == 0) return 0;
    if (list[i] == e) return 1;
  }
  return 0;
}

// --------------------------------------- multipliers, sign reset and slope

bool cfsqpAllFinite(int n, const double* x) {
  for (int i = 1; i <= n; ++i) {
    if (!std::isfinite(x[i])) {
      return false;
    }
  }
  return true;
}

void estlam(int nparam, int neqn, int* qlcode, double bnd, double** gram,
            double* lin, double* amat, double* bvec, _constraint* cons,
            double* lgrad, double* lo, double* hi, double* est) {
  assert(neqn >= 1);
  assert(w != nullptr && iw != nullptr);
  assert(lenw >= 3 && leniw >= 1);
  const int k = glob_info.nineq_total;
  for (int i = 1; i <= neqn; ++i) {
    lo[i] = -bnd;
    hi[i] = bnd;
    lin[i] = scaprd(nparam, cons[k + i].gradient, lgrad);
    est[i] = 0.0;
    for (int j = i; j <= neqn; ++j) {
      gram[i][j] = scaprd(nparam, cons[k + i].gradient, cons[k + j].gradient);
      gram[j][i] = gram[i][j];
    }
  }
  iw[1] = 1;
  double* c = convert(gram, neqn, neqn);
  // The multipliers of the bounds are not used, but they get storage of
  // their own rather than the start of the work array the solver uses.
  double* u = make_dv(2 * neqn);
  int m = 0;
  int me = 0;
  int mmax = 1;
  int n = neqn;
  int nmax = neqn;
  int mnn = 2 * neqn;
  int iout = 6;
  int iprint = 0;
  int lwar = lenw - 2;
  int liwar = leniw;
  double eps = glob_grd.epsmac;
  ql0001_(&m, &me, &mmax, &n, &nmax, &mnn, c + 1, lin + 1, amat + 1,
          bvec + 1, lo + 1, hi + 1, est + 1, u + 1, &iout, qlcode, &iprint,
          w + 3, &lwar, iw + 1, &liwar, &eps);
  free_dv(u);
  free_dv(c);
  if (*qlcode == 0 && !cfsqpAllFinite(neqn, est)) {
    // An answer that is not finite is no estimate.
    *qlcode = 2;
  }
}

void resign(int nparam, int neqn, double* pensum, double* grdpsf,
            double* penpar, _constraint* cons, double* sgn, int consmode,
            int penmode) {
  const bool signValues = consmode == 10 || consmode == 12;
  const bool signGradients = consmode != 10 && consmode != 20;
  const bool sumValues = penmode == 10 || penmode == 12;
  const bool sumGradients = penmode != 10 && penmode != 20;
  const int k = glob_info.nineq_total;
  if (sumValues) {
    *pensum = 0.0;
  }
  for (int i = 1; i <= neqn; ++i) {
    _constraint& r = cons[k + i];
    if (signValues) {
      r.value = sgn[i] * r.value;
    }
    if (sumValues) {
      *pensum = *pensum + r.value * penpar[i];
    }
    if (signGradients) {
      for (int j = 1; j <= nparam; ++j) {
        r.gradient[j] = r.gradient[j] * sgn[i];
      }
    }
  }
  if (!sumGradients) {
    return;
  }
  nullvc(nparam, grdpsf);
  for (int j = 1; j <= nparam; ++j) {
    for (int i = 1; i <= neqn; ++i) {
      grdpsf[j] = grdpsf[j] + cons[k + i].gradient[j] * penpar[i];
    }
  }
}

double slope(int nobj, int nterm, int neqn, int nparam, int feasible,
             _objective* obj, double* grdpsf, double* da, double* db,
             double fref, double frac, int boundmode, double* falt,
             int usealt) {
  double s = -bgbnd;
  if (feasible != 0 && nobj == 0) {
    s = 0.0;
  }
  double pa = 0.0;
  double pb = 0.0;
  if (neqn != 0 && feasible != 0) {
    pa = scaprd(nparam, grdpsf, da);
    pb = scaprd(nparam, grdpsf, db);
  }
  for (int i = 1; i <= nobj; ++i) {
    const double f = (usealt != 0) ? falt[i] : obj[i].value;
    const double t = f + scaprd(nparam, obj[i].gradient, da);
    if (!(s > t)) s = t;
    if (nterm != nobj && !(s > -t)) s = -t;
  }
  s = s - fref - pa;
  if (boundmode == 0) {
    return s;
  }
  const double rhs = frac * s + fref;
  double alpha = 1.0;
  for (int i = 1; i <= nobj; ++i) {
    const double gx = scaprd(nparam, obj[i].gradient, da) - pa;
    const double delta = (scaprd(nparam, obj[i].gradient, db) - pb) - gx;
    if (delta <= 0.0) {
      continue;
    }
    double q = ((rhs - obj[i].value) - gx) / delta;
    if (!(q > alpha)) alpha = q;
    if (nterm != nobj) {
      q = -((rhs + obj[i].value) + gx) / delta;
      if (!(q > alpha)) alpha = q;
    }
  }
  return alpha;
}

// --------------------------------------------------------------- reports

void error(const char* text, int* inform) {
  if (glob_prnt.iprint > 0) {
    send(qelImportance::qelWARNING, text, __LINE__);
  }
  *inform = 7;
}

void sbout1(FILE* /*stream*/, int count, const char* label, double value,
            double* values, int form, int depth) {
  if (form != 2) {
    if (depth == 1) {
      send(qelImportance::qelDETAILED,
           std::string(" ") + label + "    " + reportNumber(value), __LINE__);
    } else if (depth == 2) {
      send(qelImportance::qelDETAILED,
           std::string("\t\t\t") + label + reportNumber(value), __LINE__);
    }
    return;
  }
  if (count == 0) {
    return;
  }
  if (depth == 1) {
    send(qelImportance::qelDETAILED,
         std::string(" ") + label + "\t " + reportNumber(values[1]),
         __LINE__);
  } else if (depth == 2) {
    send(qelImportance::qelDETAILED,
         std::string("\t\t\t ") + label + reportNumber(values[1]), __LINE__);
  }
  for (int i = 2; i <= count; ++i) {
    if (depth == 1) {
      send(qelImportance::qelDETAILED,
           std::string(" \t\t\t ") + reportNumber(values[i]), __LINE__);
    } else if (depth == 2) {
      send(qelImportance::qelDETAILED,
           std::string("\t\t\t\t\t\t ") + reportNumber(values[i]), __LINE__);
    }
  }
}

void sbout2(FILE* /*stream*/, int count, int index, const char* label,
            const char* suffix, double* values) {
  send(qelImportance::qelDEBUG, "sbout2", __LINE__);
  char head[512];
  std::snprintf(head, sizeof(head), "\t\t\t%8s %5d %1s ", label, index,
                suffix);
  send(qelImportance::qelDETAILED, std::string(head) + reportNumber(values[1]),
       __LINE__);
  for (int k = 2; k <= count; ++k) {
    send(qelImportance::qelDETAILED,
         std::string("\t\t\t\t\t\t") + reportNumber(values[k]), __LINE__);
  }
}

// ------------------------------------------------- finite-difference gradients

namespace {

// The step of one variable: at least fd_minstep, else rel_eps times the
// larger of 1 and |xi|, moved away from zero.
double differenceStep(double xi) {
  const double size = (std::fabs(xi) < 1.0) ? 1.0 : std::fabs(xi);
  const double relative = glob_grd.rel_eps * size;
  double delta =
      (glob_grd.fd_minstep > relative) ? glob_grd.fd_minstep : relative;
  if (xi < 0.0) {
    delta = -delta;
  }
  return delta;
}

// Traces the step of one variable: the first with its label, the others
// under it.
void traceStep(int i, double delta) {
  if (i == 0) {
    send(qelImportance::qelDETAILED,
         std::string("\tdelta(i)\t ") + reportNumber(delta), __LINE__);
  } else {
    send(qelImportance::qelDETAILED,
         std::string("\t\t\t ") + reportNumber(delta), __LINE__);
  }
}

// Forward differences of function j; the value at x is glob_grd.fd_base.
// Each variable is moved alone and put back from its copy, bit for bit.
void forwardDifferences(int nparam, int j, double* x, double* grad,
                        cfsqpValueFn fn, void* clientdata,
                        bool isConstraint) {
  for (int i = 0; i < nparam; ++i) {
    const double xi = x[i];
    const double delta = differenceStep(xi);
    const bool trace =
        j == 1 && glob_prnt.iprint > 2 &&
        (isConstraint || glob_prnt.fd_shown != 1);
    if (trace) {
      traceStep(i, delta);
      if (isConstraint) {
        glob_prnt.fd_shown = 1;
      }
    }
    x[i] = xi + delta;
    x_is_new = 1;
    fn(nparam, j, x, &grad[i], clientdata);
    grad[i] = (grad[i] - glob_grd.fd_base) / delta;
    x[i] = xi;
    x_is_new = 1;
  }
}

}  // namespace

void grobfd(int nparam, int j, double* x, double* gradf, cfsqpValueFn fn,
            void* clientdata) {
  forwardDifferences(nparam, j, x, gradf, fn, clientdata, false);
}

void grcnfd(int nparam, int j, double* x, double* gradg, cfsqpValueFn fn,
            void* clientdata) {
  forwardDifferences(nparam, j, x, gradg, fn, clientdata, true);
}

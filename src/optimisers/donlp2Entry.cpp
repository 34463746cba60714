// Entry of the DONLP2 solver and the initialisation of one run: the
// defaults, the description of the problem (setup0), the machine constants,
// tolerances and bounds (o8st), the settings of section [donlp2] (setup),
// then the iteration and the final report. Called by the adaptor qelDonlp2
// once per run, on a state object made for that run.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "qelDisplay.h"
#include "qelDonlp2State.h"
#include "qelNonLinearProblem.h"
#include "qelParameters.h"
#include "qelProcessExit.h"

void qelDonlp2State::checkSizes(unsigned long nvar, unsigned long nconstr) {
  if (nvar > static_cast<unsigned long>(donlp2MaxVariables)) {
    std::fprintf(stderr, "donlp2: n too large/recompile\n");
    qelExitProcess(1);
  }
  if (nconstr > static_cast<unsigned long>(donlp2MaxConstraints)) {
    std::fprintf(stderr, "donlp2:nh or ng too large/recompile\n");
    qelExitProcess(1);
  }
}

std::string qelDonlp2State::donlp2() {
  analyt = 1;
  taubnd = 1.0;
  for (int i = 1; i <= donlp2MaxVariables; i++) {
    xsc[i] = 1.0;
    xtr[i] = 0.0;
  }
  epsdif = 1e-8;
  for (int i = 0; i <= donlp2MaxConstraints; i++) {
    gconst[i] = 0;
    val[i] = 0;
    if (i > 0) gresn[i] = 1.0;
  }
  silent = intakt = te0 = te1 = te2 = te3 = 0;

  setup0();
  // setup0 stores the true sizes; the arrays hold at most 110 variables,
  // and o8st ends the run before anything reads beyond them.
  const int nstored = (n < donlp2MaxVariables) ? n : donlp2MaxVariables;
  for (int i = 1; i <= nstored; i++) {
    xst[i] = x[i];
    x[i] = x[i] / xsc[i];
  }
  nreset = n;
  o8st();
  for (int i = 1; i <= n; i++) {
    if (llow[i]) ug[i] = ug[i] / xsc[i];
    if (lup[i]) og[i] = og[i] / xsc[i];
  }
  setup();

  // Processor time of the iteration in seconds, in the clock's own ticks
  // per second (not a fixed 1000: glibc counts microseconds).
  const std::clock_t start = std::clock();
  const std::string text = o8opti();
  runtim = static_cast<float>(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  o8fin();
  return text;
}

namespace {

// The three banner lines of a protocol file: the solver, the time (the text
// of ctime ends with a line break) and the problem's name.
void banner(FILE* f, const char* when, const char* problemName) {
  if (f == nullptr) return;
  std::fprintf(f, "DONLP2 sequential quadratic programming solver of KESTRUM\n");
  std::fprintf(f, "%s", when);
  std::fprintf(f, "%s\n", problemName);
}

// Machine precision: twice the largest power of two whose sum with 1 still
// rounds to 1. Volatile keeps every intermediate result a double.
double machinePrecision() {
  volatile double e = 1.0 / 1048576.0;
  volatile double sum = 1.0 + e;
  while (sum != 1.0) {
    e = e / 2.0;
    sum = 1.0 + e;
  }
  return 2.0 * e;
}

// Smallest positive power-of-sixteen fraction of epsmac that is not zero.
double smallestNumber(double epsmac) {
  volatile double t = epsmac;
  volatile double tol1 = t;
  while (t != 0.0) {
    tol1 = t;
    t = t / 16.0;
  }
  return tol1;
}

}  // namespace

void qelDonlp2State::o8st() {
  epsmac = machinePrecision();
  tolmac = smallestNumber(epsmac);
  checkSizes(static_cast<unsigned long>(n), static_cast<unsigned long>(nh) + ng);

  if (nreset > n) nreset = n;
  if (nreset <= 4) nreset = 4;
  lastch = lastdw = lastup = 0;
  level = 1.0;
  tau = 0.1;
  iterma = donlp2MaxIterations;
  epsx = 1e-5;
  sigsm = std::sqrt(epsmac);
  smalld = 0.1;
  smallw = std::exp(2.0 * std::log(epsmac) / 3.0);
  rho = 1e-6;
  rho1 = 1e-10;
  del01 = del0 / 10.0;
  delmin = std::fmin(del01, std::fmax(1e-6 * del0, smallw));
  c1d = 0.01;
  scfmax = 10000.0;
  taufac = 10.0;
  taumax = scfmax * scfmax;

  const double infiny = epsmac / tolmac;
  fx = 0.0;
  b2n = 0.0;
  b2n0 = 0.0;
  nres = nh + ng;

  for (int i = 1; i <= donlp2MaxVariables; i++) {
    for (int j = 1; j <= donlp2MaxVariables; j++) a[j][i] = 0.0;
    a[i][i] = 1.0;
    diag0[i] = 1.0;
  }
  for (int i = 1; i <= donlp2MaxConstraints; i++) {
    diag[i] = 0.0;
    for (int j = 1; j <= donlp2MaxVariables; j++) {
      qr[j][i] = 0.0;
      gres[j][i] = 0.0;
    }
  }
  double xnull[donlp2NX];
  for (int i = 1; i <= donlp2MaxVariables; i++) {
    xnull[i] = 0.0;
    ug[i] = -infiny;
    og[i] = infiny;
    llow[i] = 0;
    lup[i] = 0;
  }
  for (int i = 1; i <= nh; i++) delfac[i] = 1.0;

  // Bounds of the variables, read back from the bound rows at x = 0.
  for (int i = nh + 1; i <= nres; i++) {
    delfac[i] = 1.0;
    if (gunit[1][i] != 1) continue;
    const int j = gunit[2][i];
    const double c = gunit[3][i];
    double gxi;
    esg(i - nh, xnull, &gxi);
    if (c > 0.0) {
      llow[j] = 1;
      ug[j] = -gxi / c;
    } else {
      og[j] = -gxi / c;
      lup[j] = 1;
    }
  }
  // Working-set tolerance: at most a tenth of the narrowest two-sided box.
  for (int i = nh + 1; i <= nres; i++) {
    if (gunit[1][i] != 1) continue;
    const int j = gunit[2][i];
    if (og[j] < infiny && ug[j] > -infiny) {
      del0 = std::fmin(del0, (og[j] - ug[j]) * 0.1 * std::fabs(static_cast<double>(gunit[3][i])));
    }
  }
  for (int i = nh + 1; i <= nres; i++) {
    if (gunit[1][i] != 1) continue;
    const int j = gunit[2][i];
    if (gunit[3][i] > 0) {
      delfac[i] = std::fmax(delfac[i], 0.1 * std::fabs(ug[j]));
      if (og[j] < infiny) delfac[i] = std::fmin(delfac[i], (og[j] - ug[j]) / (10.0 * del0));
    } else {
      delfac[i] = std::fmax(delfac[i], 0.1 * std::fabs(og[j]));
      if (ug[j] > -infiny) delfac[i] = std::fmin(delfac[i], (og[j] - ug[j]) / (10.0 * del0));
    }
  }

  // The starting point moved 2 delmin inside every bound it violates or
  // touches; the bound rows get their constant gradients.
  corr = 0;
  val[0] = 0;
  for (int i = 1; i <= n; i++) gradf[i] = 0.0;
  for (int i = nh + 1; i <= nres; i++) {
    if (gunit[1][i] != 1) continue;
    const int j = gunit[2][i];
    const double c = gunit[3][i];
    double gxi;
    esg(i - nh, x, &gxi);
    gxi = 2.0 * delmin - gxi;
    if (gxi > 0.0) {
      corr = 1;
      x[j] = x[j] + gxi / c;
    }
    gres[j][i] = c * xsc[j];
    gresn[i] = std::fabs(c) * xsc[j];
    val[i] = 1;
    gconst[i] = 1;
  }
  if (corr && !silent && meu != nullptr) o8msg(13);

  for (int i = 1; i <= nres; i++) {
    bind[i] = 0;
    bind0[i] = 0;
    u[i] = 0.0;
    u0[i] = 0.0;
    cres[i] = 0;
    cgres[i] = 0;
    o8w[i] = 1.0;
    DONLP2sort[i] = i;
  }
  clow = 1;
  ny = 2.0;
  scf = 1.0;
  scf0 = 1.0;
  sigla = 2048.0;
  beta = 4.0;
  delta1 = 0.9;
  delta = 0.001;
  theta = 0.9;
  icf = 0;
  icgf = 0;

  if (!silent) {
    const std::time_t tim = std::time(nullptr);
    const char* when = std::ctime(&tim);
    const char* shown = (when != nullptr) ? when : "\n";
    banner(prou, shown, name);
    banner(meu, shown, name);
  }
}

void qelDonlp2State::setup0() {
  const std::string title = problem->getProblemName();
  std::memset(name, 0, sizeof name);
  std::strncpy(name, title.c_str(), 40);

  const unsigned long nvar = problem->nVariables();
  const unsigned long neq = problem->nNonLinearEq() + problem->nLinearEq();
  const unsigned long nineq = problem->nNonLinearIneq() + problem->nLinearIneq();
  n = static_cast<int>(nvar);
  nh = static_cast<int>(neq);
  ng = static_cast<int>(nineq + 2 * nvar);

  const int nstored = (n < donlp2MaxVariables) ? n : donlp2MaxVariables;
  for (int i = 1; i <= nstored; i++) {
    x[i] = (startingPoint != nullptr) ? startingPoint[i - 1] : 0.0;
  }
  del0 = 1.0;
  tau0 = 1.0;
  tau = 0.1;
  silent = 0;
  analyt = 1;
  epsdif = 0.0;

  // Gradient kinds: -1 general; 1 a bound of variable k (row 2) with
  // coefficient +1 (lower) or -1 (upper) in row 3. Columns beyond the
  // storage are left out: the size check ends such a run.
  int column = 0;
  auto mark = [this, &column](int kind, int variable, int sign) {
    if (column <= donlp2MaxConstraints) {
      gunit[1][column] = kind;
      gunit[2][column] = variable;
      gunit[3][column] = sign;
    }
    column++;
  };
  for (int i = 0; i <= nh; i++) mark(-1, 0, 0);
  for (unsigned long i = 0; i < nineq; i++) mark(-1, 0, 0);
  for (int k = 1; k <= n; k++) mark(1, k, 1);
  for (int k = 1; k <= n; k++) mark(1, k, -1);
}

void qelDonlp2State::setup() {
  qelParameters* settings = qelParameters::the();
  epsx = settings->getdonlp2Epsx();
  delmin = settings->getdonlp2Delmin();
  smallw = settings->getdonlp2Smallw();
  epsdif = settings->getdonlp2Epsdif();
  nreset = static_cast<int>(settings->getdonlp2NReset());
  DEBUG_MESSAGE("epsx = " << epsx);
  DEBUG_MESSAGE("delmin = " << delmin);
  DEBUG_MESSAGE("smallw = " << smallw);
  DEBUG_MESSAGE("epsdif = " << epsdif);
  DEBUG_MESSAGE("nreset = " << nreset);
  te2 = 1;
}

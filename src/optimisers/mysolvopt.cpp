// The SolvOpt minimiser. One call runs the whole method: option checks,
// start, then iterations made of a space-dilation direction, a line search
// with growing and shrinking trial steps, the gradient at the new point and
// the stopping tests, with re-settings of the transformation matrix and a
// few recoveries. Constraints enter as an exact penalty P * r on the
// maximal residual r, whose coefficient P the method adapts.
//
// A value that is not a number counts as infinite in every test against
// 1e100, so that a NaN from a callback ends a step or the run instead of
// passing every comparison.

#include "mysolvopt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "myapprgrdn.h"
#include "qelTypes.h"

// Starting values for the options array. In entries 0 to 3 and 5 to 7 a zero passed by the caller
// means "use this value"; entry 4 controls the messages and entries 8 to 12 are written by the
// run.
const double solvoptInitialOptions[solvoptOptionCount] = {
    -1.0, 1.0e-4, 1.0e-6, 15000.0, 0.0, 1.0e-8, 2.5, 1.0e-11,
    0.0,  0.0,    0.0,    0.0,     0.0};

namespace {

const char* errorHeader = "\nSolvOpt error:";
const char* warningHeader = "\nSolvOpt warning:";
const char* terminationHeader = "\nSolvOpt: Termination warning:";

// The end texts all begin with one line break, which solvopt strips before it hands a text to the
// caller. A new text should keep that form.
const char* argumentText = "\nArgument X has to be a vector of dimension > 1.";
const char* allocationText = "\nAllocation Error = ";
const char* infiniteFunctionText = "\nFunction equals infinity at the point.";
const char* anotherStartText = "\nChoose another starting point.";
const char* infiniteResidualText =
    "\n<func> returns infinite value at the point.";
const char* infiniteGradientText =
    "\nGradient equals infinity at the starting point.";
const char* zeroStartGradientText = "\nGradient equals zero at the starting point.";
const char* infiniteResidualGradientText =
    "\n<gradc> returns infinite vector at the point.";
const char* zeroResidualGradientText =
    "\n<gradc> returns zero vector at an infeasible point.";
const char* unboundedText = "\nFunction is unbounded.";
const char* zeroGradientText =
    "\nGradient is zero at the point, but stopping criteria are not "
    "fulfilled.";
const char* iterationLimitText = "\nIterations limit exceeded.";
const char* prematureText =
    "\nPremature stop is possible. Try to re-run the routine from the "
    "obtained point.";
const char* manyExtremaText =
    "\nResult may not provide the optimum. The function apparently has many "
    "extremum points.";
const char* flatOptimumText =
    "\nResult may be inaccurate in the coordinates. The function is flat at "
    "the optimum.";
const char* steepText =
    "\nResult may be inaccurate in a function value. The function is "
    "extremely steep at the optimum.";
const char* approximationText =
    "\nThe above warning may be reasoned by inaccurate gradient approximation";
const char* normalText = "\nSolvOpt: Normal termination.";

// True for a value that is neither infinite (beyond 1e100) nor NaN.
bool finite100(double v) { return std::fabs(v) < 1.0e100; }

// Relies on low not exceeding high: the lower bound is applied first, so the upper one would win.
double clamp(double v, double low, double high) {
  return qelMin<double>(qelMax<double>(v, low), high);
}

// The working state of one call of the minimiser.
class SolvOptRun {
 public:
  // Keeps the caller's x and options by pointer and changes both in place, so they must outlive
  // the run. Only func decides whether the problem is constrained; a gradc without func is not
  // called.
  SolvOptRun(unsigned short n, double* x, solvoptFunction fun,
             solvoptGradient grad, double* options, solvoptFunction func,
             solvoptGradient gradc)
      : n(n), x(x), fun(fun), grad(grad), opt(options), func(func),
        gradc(gradc), constrained(func != nullptr) {}

  // False when the working storage cannot be had.
  bool allocate();
  // Needs a successful allocate() first, since every working vector is empty until then. Returns f
  // at the point where the run stopped, and leaves that point in x.
  double minimise();
  // The first text shown at the end, with its leading line break; empty
  // before the end.
  const char* ending() const { return endText; }

 private:
  // CONTINUE goes on to the next step of the same iteration. NEXT_ITERATION goes back to the top
  // of the loop, mostly after a reset(). END is returned only after endWith() has stored the code
  // and the text.
  enum Outcome { CONTINUE, NEXT_ITERATION, END };

  void normaliseOptions();
  bool start();
  void reset();
  void direction();
  bool normalResetting();
  bool lineSearch();
  void stepSize();
  Outcome newGradient();
  void recordAndDisplay();
  Outcome stoppingTest();
  Outcome zeroGradient();
  Outcome flatDirections();

  void show(const char* text) const {
    if (showMessages) std::printf("%s", text);
  }
  // The run's end code and the text that says why it ended: codes -4 and
  // -6 have two causes each, which only the place of the end tells apart.
  void endWith(int code, const char* text) {
    // The caller reads the code from options entry 8. The text is kept as a bare pointer, so it
    // has to be a string literal or something else that outlives the run.
    opt[8] = code;
    endText = text;
  }
  // The error header, the reason, and for a bad starting point the advice
  // to start elsewhere; then the run's end code.
  void stopWithError(int code, const char* text, bool anotherStart) {
    show(errorHeader);
    show(text);
    if (anotherStart) show(anotherStartText);
    endWith(code, text);
  }
  double norm(const double* v) const {
    double s = 0.0;
    for (unsigned short i = 0; i < n; ++i) s += v[i] * v[i];
    return std::sqrt(s);
  }
  double distance(const double* a, const double* b) const {
    double s = 0.0;
    for (unsigned short i = 0; i < n; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
  }
  // Row-major access to the n by n matrix; the index is widened to size_t because n * n can exceed
  // the range of an int for large n.
  double& B(unsigned short i, unsigned short j) {
    return matrix[static_cast<std::size_t>(i) * n + j];
  }
  // Objective gradient at p with value fv into out; steps signed by d when
  // byDirection, else s * delta everywhere.
  void objectiveGradient(double* p, double fv, double* out, bool byDirection);
  void residualGradient(double* out);
  void restoreStart();

  const unsigned short n;
  double* const x;
  const solvoptFunction fun;
  const solvoptGradient grad;
  double* const opt;
  const solvoptFunction func;
  const solvoptGradient gradc;
  const bool constrained;

  std::vector<double> matrix;
  // g is the gradient at x, while g0 and g1 live in the space transformed by B. xStart is the last
  // accepted point inside a line search, x0 the point where the whole search began, and xRec with
  // gRec and fRec the recorded point a re-run goes back to.
  std::vector<double> g, d, g1, g0, gc, z, xStart, x0, xRec, gRec, xRavine,
      steps;
  std::vector<unsigned short> index;

  bool showMessages = true;
  // Direction of the optimisation: -1 minimises and 1 maximises. Comparisons are made on s * f, so
  // a larger s * f is better in both cases, and h carries the same sign.
  double s = -1.0;
  unsigned short iterationLimit = 0;
  unsigned short displayInterval = 0;
  unsigned short nextDisplay = 0;
  double w0 = 0.0, b = 0.0, D = 0.0, delta = 0.0, zeta = 0.0, eps0 = 0.0;
  double largeBound = 0.0;
  int q = 20;

  // With constraints f is the penalised value fp + P * r and fp the plain objective. Numerical
  // gradients of the objective must be given fp, not f, as the base value.
  double f = 0.0, fp = 0.0, r = 0.0, P = 1.0;
  bool feasible = true;
  double h = 0.0, f0 = 0.0, fRec = 0.0, fReset = 0.0;
  double dx = 0.0, dxPrev = 0.0;
  // a is the factor by which one trial of the line search may worsen the function and still be
  // accepted; it is worked out anew in each iteration.
  double ng = 0.0, ng1 = 0.0, nz = 0.0, meanNorm = 0.0, a = 1.0;
  double w = 0.0;

  unsigned short k = 0;
  unsigned long sinceReset = 0;
  int ratioCount = 0;
  double ratios[3] = {0.0, 0.0, 0.0};
  int normCount = 0;
  double norms[10] = {0.0};
  int ravineCounter = 0, ravineLimit = 4;
  int smallGradientCount = 0;
  int argumentTests = 0, zeroGradients = 0, reruns = 0, flatShifts = 0,
      steepCount = 0;
  // Set when the stopping tests first hold and not cleared again, not even by reset().
  bool stopFlag = false;
  int warningNumber = 0;
  const char* closingText = "";
  const char* endText = "";

  // Line search state kept for the tests that follow it.
  int successesAfterCut = 0;
  bool infinityMet = false;
  bool enlarged = false;
  bool newPenalty = false;
  double fStart = 0.0, fpStart = 0.0;
  bool feasibleStart = true;
};

// Any exception while the vectors are sized, such as a failed n * n allocation, turns into false,
// so none leaves solvopt from here.
bool SolvOptRun::allocate() {
  try {
    matrix.assign(static_cast<std::size_t>(n) * n, 0.0);
    for (std::vector<double>* v :
         {&g, &d, &g1, &g0, &gc, &z, &xStart, &x0, &xRec, &gRec, &xRavine,
          &steps}) {
      v->assign(n, 0.0);
    }
    index.assign(n, 0);
  } catch (...) {
    return false;
  }
  return true;
}

void SolvOptRun::normaliseOptions() {
  const double previousResult = opt[8];
  if (opt[0] == 0.0) opt[0] = solvoptInitialOptions[0];
  if (opt[1] == 0.0) {
    opt[1] = solvoptInitialOptions[1];
  } else {
    opt[1] = qelMax<double>(clamp(opt[1], 1e-12, 1.0), 100.0 * previousResult);
  }
  if (opt[2] == 0.0) {
    opt[2] = solvoptInitialOptions[2];
  } else {
    opt[2] = clamp(opt[2], 1e-12, 1.0);
  }
  if (opt[3] == 0.0) opt[3] = solvoptInitialOptions[3];
  // A 16-bit count: truncated toward zero, modulo 65536.
  double limit = std::trunc(opt[3]);
  if (!(std::fabs(limit) < 9.0e15)) limit = 0.0;
  // The mask also gives negative limits a meaning: -1 becomes 65535. The value actually used is
  // written back to the options.
  iterationLimit =
      static_cast<unsigned short>(static_cast<long long>(limit) & 0xFFFF);
  opt[3] = iterationLimit;
  if (opt[5] == 0.0) {
    opt[5] = solvoptInitialOptions[5];
  } else {
    opt[5] = clamp(opt[5], 1e-12, 1.0);
  }
  if (opt[6] == 0.0) {
    opt[6] = solvoptInitialOptions[6];
  } else {
    opt[6] = qelMax<double>(opt[6], 1.5);
  }
  if (opt[7] == 0.0) opt[7] = solvoptInitialOptions[7];
  // From here on these entries are results: entry 8 takes the end code, 9 counts calls of fun, 10
  // of grad, 11 of func and 12 of gradc. A numerical objective gradient adds n to entry 9.
  for (int i = 8; i < solvoptOptionCount; ++i) opt[i] = 0.0;

  // Entry 4 at -1 silences the messages, 0 shows them without the iteration table, and a positive
  // value also prints a table row at that interval. The added 0.1 keeps a value just under a whole
  // number, such as 4.95, from being rounded down.
  showMessages = (opt[4] != -1.0);
  if (opt[4] > 0.0) {
    const double interval = std::floor(opt[4] + 0.1);
    displayInterval =
        (interval < 65536.0)
            ? static_cast<unsigned short>(interval)
            : static_cast<unsigned short>(
                  static_cast<long long>(interval) & 0xFFFF);
  }
  nextDisplay = displayInterval;
  // A penalty P * r added to f only makes sense when minimising, so constraints override the sign
  // of entry 0.
  s = constrained ? -1.0 : ((opt[0] < 0.0) ? -1.0 : 1.0);
  // The dilation multiplies the component along z by 1 + w. With the default 2.5, w0 is 1 / 2.5 -
  // 1 = -0.6, so that component shrinks to 0.4 of its size.
  w0 = 1.0 / opt[6] - 1.0;
  b = 1.0 + 0.1 / (static_cast<double>(n) * n);
  q = 20;
  D = (grad != nullptr) ? 3.3 : 6.3;
  delta = qelMax<double>(opt[7], 1e-11);
  zeta = n * 1e-16;
  // Keeps the requested function tolerance, because flatDirections() later divides opt[2] by 5
  // while some stopping tests still need the first value.
  eps0 = opt[2];
  largeBound = qelMax<double>(opt[1], 1e-3);
}

void SolvOptRun::objectiveGradient(double* p, double fv, double* out,
                                   bool byDirection) {
  if (grad != nullptr) {
    grad(p, out);
    opt[10] += 1.0;
    return;
  }
  for (unsigned short i = 0; i < n; ++i) {
    // Without byDirection every coordinate uses the same signed step. With it the sign also
    // follows d, so the difference is taken on the side towards which the line search moves that
    // coordinate.
    steps[i] = (byDirection && d[i] < 0.0) ? -s * delta : s * delta;
  }
  apprgrdn(n, out, p, fv, fun, steps.data(), 1);
  opt[9] += n;
}

void SolvOptRun::residualGradient(double* out) {
  if (gradc != nullptr) {
    gradc(x, out);
    return;
  }
  for (unsigned short i = 0; i < n; ++i) {
    // Steps point away from zero, so a coordinate does not change its sign while it is probed.
    steps[i] = (x[i] >= 0.0) ? delta : -delta;
  }
  apprgrdn(n, out, x, r, func, steps.data(), 0);
}

// Evaluates the starting point and its gradient, adds the penalty part if the point is infeasible,
// and picks the first step h. Every failure here ends the run with its code before any iteration.
bool SolvOptRun::start() {
  f = fun(x);
  opt[9] += 1.0;
  if (!finite100(f)) {
    stopWithError(-3, infiniteFunctionText, true);
    return false;
  }
  for (unsigned short i = 0; i < n; ++i) xRec[i] = x[i];
  fRec = f;
  if (constrained) {
    smallGradientCount = 0;
    fp = f;
    r = func(x);
    opt[11] += 1.0;
    if (!finite100(r)) {
      stopWithError(-5, infiniteResidualText, true);
      return false;
    }
    P = 1.0;
    feasible = (r <= opt[5]);
    // Residuals within the tolerance opt[5] count as zero, so a feasible point carries no penalty
    // at all and f equals fp.
    if (feasible) r = 0.0;
    f = fp + P * r;
  }
  objectiveGradient(x, constrained ? fp : f, g.data(), false);
  ng = norm(g.data());
  if (!finite100(ng)) {
    stopWithError(-4, infiniteGradientText, true);
    return false;
  }
  // Tested before the penalty gradient is added: a start with a vanishing objective gradient is
  // refused even if the residual has a slope there.
  if (ng < zeta) {
    stopWithError(-4, zeroStartGradientText, true);
    return false;
  }
  if (constrained && !feasible) {
    residualGradient(gc.data());
    const double ngc = norm(gc.data());
    if (!finite100(ngc)) {
      stopWithError(-6, infiniteResidualGradientText, true);
      return false;
    }
    if (ngc < zeta) {
      stopWithError(-6, zeroResidualGradientText, false);
      return false;
    }
    for (unsigned short i = 0; i < n; ++i) g[i] += P * gc[i];
    ng = norm(g.data());
  }
  gRec = g;
  meanNorm = ng;
  double largest = 0.0;
  for (unsigned short i = 0; i < n; ++i) {
    largest = qelMax<double>(largest, std::fabs(x[i]));
  }
  // The first step is at least sqrt(opt[1]) times the largest coordinate: with 1e-4 and a
  // coordinate of 50 that is 0.5. An entry 0 of exactly 1 or -1 gives only the direction, and the
  // size then comes from the gradient: a norm of 10 gives 1 / ln(11.1), about 0.42, so 0.5 is
  // used.
  h = s * std::sqrt(opt[1]) * largest;
  if (std::fabs(opt[0]) != 1.0) {
    h = s * qelMax<double>(std::fabs(opt[0]), std::fabs(h));
  } else {
    h = s * qelMax<double>(1.0 / std::log(ng + 1.1), std::fabs(h));
  }
  return true;
}

// Starts the space transformation afresh from the current x, f and g, which must already belong
// together. It clears dx, so callers that derive a new h from dx have to do so before the call.
void SolvOptRun::reset() {
  sinceReset = 0;
  ratioCount = 0;
  ravineCounter = 0;
  for (unsigned short i = 0; i < n; ++i) {
    for (unsigned short j = 0; j < n; ++j) B(i, j) = (i == j) ? 1.0 : 0.0;
  }
  // With B the identity the transformed gradient is the gradient itself.
  g1 = g;
  ng1 = norm(g1.data());
  fReset = f;
  dx = 0.0;
}

// Transforms g with B, compares it with the transformed gradient of the previous iteration,
// shrinks the space along their difference z, and maps the result back with the transpose of B. On
// return g1 holds the gradient under the updated B, ready for the next comparison.
void SolvOptRun::direction() {
  for (unsigned short i = 0; i < n; ++i) {
    double sum = 0.0;
    for (unsigned short j = 0; j < n; ++j) sum += B(i, j) * g[j];
    g0[i] = sum;
  }
  const double ng0 = norm(g0.data());
  double dot = 0.0;
  for (unsigned short i = 0; i < n; ++i) dot += g0[i] * g1[i];
  const double denominator = ng0 * ng1;
  const double cosine = (denominator > 0.0) ? dot / denominator : 0.0;
  w = w0;
  // A cosine below -0.9999 means the search jumps from one wall to the other. Then w = -0.9
  // shrinks the component along z to a tenth instead of the usual factor, and h is doubled to get
  // along the bottom faster.
  if (cosine < -0.9999) {
    // Successive transformed gradients nearly opposite: a ravine.
    if (ravineCounter == 2) xRavine.assign(x, x + n);
    if (ravineCounter == 0) ravineLimit = 4;
    ++ravineCounter;
    w = -0.9;
    h *= 2.0;
    // With ravineLimit at 4 the warning comes at the ninth such turn in a row. The limit then
    // grows to 5, so the next one comes at the eleventh, not at every turn.
    if (ravineCounter > 2 * ravineLimit) {
      ++ravineLimit;
      warningNumber = 1;
      closingText = prematureText;
      for (unsigned short i = 0; i < n; ++i) {
        if (std::fabs(x[i] - xRavine[i]) < 1e-15 * std::fabs(x[i])) {
          show(warningHeader);
          show("\nRavine with a flat bottom is detected.");
        }
      }
    }
  } else {
    ravineCounter = 0;
  }
  for (unsigned short i = 0; i < n; ++i) z[i] = g0[i] - g1[i];
  nz = norm(z.data());
  // Below this size the difference is rounding noise and dividing by nz would give a meaningless
  // direction. nz = 0 then tells normalResetting() that the dilation has nothing left to work on.
  if (nz > 1e-15 * ng0) {
    double zg = 0.0;
    for (unsigned short i = 0; i < n; ++i) {
      z[i] /= nz;
      zg += z[i] * g0[i];
    }
    for (unsigned short i = 0; i < n; ++i) g1[i] = g0[i] + w * zg * z[i];
    // B becomes (I + w z z') B, column by column.
    for (unsigned short i = 0; i < n; ++i) {
      double column = 0.0;
      for (unsigned short l = 0; l < n; ++l) column += B(l, i) * z[l];
      for (unsigned short j = 0; j < n; ++j) B(j, i) += w * column * z[j];
    }
    ng1 = norm(g1.data());
  } else {
    for (unsigned short i = 0; i < n; ++i) z[i] = 0.0;
    nz = 0.0;
  }
  for (unsigned short i = 0; i < n; ++i) g0[i] = g1[i] / ng1;
  for (unsigned short i = 0; i < n; ++i) {
    double sum = 0.0;
    for (unsigned short j = 0; j < n; ++j) sum += B(j, i) * g0[j];
    d[i] = sum;
  }
}

// Goes back to the identity when B has degenerated: either the gradient difference vanished, or
// every component of the transformed gradient has become negligible beside that of g. Returns true
// if it did, and the iteration is then started over.
bool SolvOptRun::normalResetting() {
  // In the first iteration after a reset() g0 equals g1, so nz is zero without any degeneration;
  // testing then would reset again and again.
  if (sinceReset < 2) return false;
  unsigned long listed = 0;
  unsigned long small = 0;
  for (unsigned short i = 0; i < n; ++i) {
    if (std::fabs(g[i]) > zeta) ++listed;
  }
  if (listed > 0) {
    // The threshold grows with the square of the number of non-negligible components: for 10 of
    // them tau is 1e-13, so g1[i] has to be at most 1e-13 of g[i].
    const double tau = static_cast<double>(listed) * listed * 1e-15;
    for (unsigned short i = 0; i < n; ++i) {
      if (std::fabs(g[i]) > zeta && std::fabs(g[i]) * tau >= std::fabs(g1[i])) {
        ++small;
      }
    }
  }
  if (small != n && nz != 0.0) return false;
  show(warningHeader);
  show("\nNormal re-setting of a transformation matrix.");
  // Less than one percent of change since the last reset lowers q, which makes the tolerance
  // factor a in minimise() shrink sooner: with n = 2, q falls from 20 to 0. Better progress
  // restores 20.
  if (std::fabs(fReset - f) < 0.01 * std::fabs(f)) {
    q -= 10 * n;
  } else {
    q = 20;
  }
  h = s * dx / 3.0;
  // The abandoned iteration is not counted, as the loop adds one to k again.
  --k;
  reset();
  return true;
}

// Undoes one trial step. The penalised f and the plain fp have to go back together, or the next
// penalty estimate would compare values from different points.
void SolvOptRun::restoreStart() {
  for (unsigned short i = 0; i < n; ++i) x[i] = xStart[i];
  f = fStart;
  if (constrained) {
    feasible = feasibleStart;
    fp = fpStart;
  }
}

// False when the run ends inside the search.
bool SolvOptRun::lineSearch() {
  x0.assign(x, x + n);
  f0 = f;
  double t = h;
  int successes = 0;
  int cuts = 0;
  successesAfterCut = 0;
  enlarged = false;
  infinityMet = false;
  newPenalty = false;
  for (;;) {
    xStart.assign(x, x + n);
    fStart = f;
    if (constrained) {
      feasibleStart = feasible;
      fpStart = fp;
    }
    // For minimising, sigma makes a loosen the limit for both signs of fStart. With a = 1.15, a
    // start at 10 allows values up to 11.5, and a start at -10 values up to -10 / 1.15, about
    // -8.7.
    const double sigma = (fStart >= 0.0) ? 1.0 : -1.0;
    unsigned long unchanged = 0;
    for (unsigned short i = 0; i < n; ++i) {
      x[i] += t * d[i];
      // Counts coordinates that the step was too small to change in double precision.
      if (std::fabs(x[i] - xStart[i]) < 1e-15 * std::fabs(x[i])) ++unchanged;
    }
    f = fun(x);
    opt[9] += 1.0;
    // Only infinity on the improving side means an unbounded function. Infinity on the other side,
    // and NaN, fall through to the test that shortens the step.
    if (s * f >= 1e100) {
      stopWithError(-7, unboundedText, false);
      return false;
    }
    if (constrained) {
      fp = f;
      r = func(x);
      opt[11] += 1.0;
      if (!finite100(r)) {
        stopWithError(-5, infiniteResidualText, true);
        return false;
      }
      if (r <= opt[5]) {
        feasible = true;
        r = 0.0;
      } else {
        feasible = false;
        // Between two infeasible points the objective fell, so the penalty may be too weak to pull
        // the search back. If it fell by 2 over a distance of 0.5, the estimate is 15 * 2 / 0.5 =
        // 60, and P rises from 1 to 60.
        if (!feasibleStart && fp - fpStart < -1e-15) {
          const double estimate =
              -15.0 * (fp - fpStart) / distance(x, xStart.data());
          if (estimate > 1.2 * P) {
            P = estimate;
            // Values taken under the old P cannot be compared with new ones, so the search ends at
            // once and newGradient() does a reset.
            newPenalty = true;
            smallGradientCount = 0;
            f = fp + P * r;
            return true;
          }
        }
        f = fp + P * r;
      }
    }
    if (!finite100(f)) {
      show(warningHeader);
      show(infiniteFunctionText);
      // A step cut down to nothing that still meets an infinite value
      // cannot be cut any further: without this end the search would go on
      // for ever when the function has no finite value left (a callback
      // that answers qelMaxReal once it has met an error).
      const bool stepVanished =
          (t == 0.0) || std::equal(x, x + n, xStart.begin());
      if (enlarged || successesAfterCut >= 3 || stepVanished) {
        endWith(-3, infiniteFunctionText);
        return false;
      }
      ++cuts;
      successes = 0;
      t /= 5.1;
      restoreStart();
      infinityMet = true;
      continue;
    }
    // No coordinate moved, so the step is enlarged tenfold instead of being judged. steepCount
    // adds up over the whole run, and the fifth case ends it.
    if (unchanged == n) {
      ++steepCount;
      if (steepCount > 4) {
        show(terminationHeader);
        show(steepText);
        endWith(-14, steepText);
        return false;
      }
      restoreStart();
      t *= 10.0;
      enlarged = true;
      continue;
    }
    if (s * f < std::pow(a, sigma) * s * fStart) {
      // After an enlargement a worse point is accepted: cutting the step again could lead back to
      // one that moves nothing, and the two would alternate.
      if (enlarged) return true;
      ++cuts;
      successes = 0;
      t /= 5.1;
      restoreStart();
      // The step has already been cut and has succeeded again three times; the search settles for
      // the last accepted point, which restoreStart() has just put back.
      if (successesAfterCut >= 3) return true;
      continue;
    }
    // No better than before, but within the tolerance: the point is kept and the search is over.
    if (s * f <= s * fStart) return true;
    ++successes;
    if (cuts > 0) ++successesAfterCut;
    cuts = 0;
    // The step grows gently after 3 successes in a row, by 1.5 after 10 and by 2 after 20.
    if (successes >= 20) {
      t *= 2.0;
    } else if (successes >= 10) {
      t *= 1.5;
    } else if (successes >= 3) {
      t *= 1.05;
    }
  }
}

// Adapts h so that a search covers about D times its first trial step. The last three ratios are
// averaged with weights 3, 2, 1, newest first: 6, 3, 3 give 27 / 6 = 4.5, and with D = 3.3 h grows
// by sqrt(2.2), about 1.48.
void SolvOptRun::stepSize() {
  dx = distance(x, x0.data());
  if (ratioCount < 3) ++ratioCount;
  ratios[2] = ratios[1];
  ratios[1] = ratios[0];
  const double scale = std::fabs(h) * norm(d.data());
  ratios[0] = (scale > 0.0) ? dx / scale : D;
  double weighted = 0.0;
  double weights = 0.0;
  for (int i = 0; i < ratioCount; ++i) {
    weighted += (ratioCount - i) * ratios[i];
    weights += ratioCount - i;
  }
  const double mean = weighted / weights;
  if (mean > D) {
    // The square root damps the growth once there is more than one ratio to go by.
    h *= (ratioCount == 1) ? (mean - D + 1.0) : std::sqrt(mean - D + 1.0);
  } else if (mean < D) {
    h *= std::sqrt(mean / D);
  }
  // A search that needed an enlarged step counts once more towards the limit on steepCount in
  // lineSearch().
  if (enlarged) ++steepCount;
}

// Computes the gradient at the point the search ended on, adds the penalty part if it is
// infeasible, and carries out the reset when P has changed. That reset has to wait until here
// because it copies g, which must already contain the new P.
SolvOptRun::Outcome SolvOptRun::newGradient() {
  objectiveGradient(x, constrained ? fp : f, g.data(), true);
  ng = norm(g.data());
  if (!finite100(ng)) {
    stopWithError(-4, infiniteGradientText, false);
    return END;
  }
  if (ng < zeta) {
    show(warningHeader);
    show(zeroGradientText);
    // Raised to exactly zeta, so that the test ng <= zeta in minimise() still recognises a zero
    // gradient.
    ng = zeta;
  }
  if (constrained && !feasible) {
    // The objective's slope is tiny beside P, so the penalty dominates. After 20 such infeasible
    // points without a larger slope at an infeasible point in between, P is divided by 10: with P
    // = 60 the bound is 0.6, and P becomes 6.
    if (ng < 0.01 * P) {
      ++smallGradientCount;
      if (smallGradientCount == 20) {
        P /= 10.0;
        newPenalty = true;
        smallGradientCount = 0;
      }
    } else {
      smallGradientCount = 0;
    }
    if (gradc != nullptr) {
      gradc(x, gc.data());
      opt[12] += 1.0;
    } else {
      residualGradient(gc.data());
      opt[11] += n;
    }
    const double ngc = norm(gc.data());
    if (!finite100(ngc)) {
      stopWithError(-6, infiniteResidualGradientText, false);
      return END;
    }
    // A zero residual gradient ends the run only when gradc supplied it; a numerical one may be
    // zero and is then simply added.
    if (ngc < zeta && gradc != nullptr) {
      stopWithError(-6, zeroResidualGradientText, false);
      return END;
    }
    for (unsigned short i = 0; i < n; ++i) g[i] += P * gc[i];
    ng = norm(g.data());
  }
  if (newPenalty) {
    show(warningHeader);
    show("\nRe-setting due to the use of a new penalty coefficient.\n");
    h = s * dx / 3.0;
    --k;
    meanNorm = ng;
    reset();
    return NEXT_ITERATION;
  }
  return CONTINUE;
}

void SolvOptRun::recordAndDisplay() {
  if (s * f > s * fRec) {
    xRec.assign(x, x + n);
    fRec = f;
    gRec = g;
  }
  // Keeps the geometric mean of up to ten recent gradient norms, which limits a in minimise().
  // Norms at or below zeta are left out because their logarithms would drag the mean towards zero.
  if (ng > zeta) {
    if (normCount == 10) {
      for (int i = 0; i < 9; ++i) norms[i] = norms[i + 1];
      norms[9] = ng;
    } else {
      norms[normCount++] = ng;
    }
    double logs = 0.0;
    for (int i = 0; i < normCount; ++i) logs += std::log(norms[i]);
    meanNorm = std::exp(logs / normCount);
  }
  if (displayInterval > 0 && k == nextDisplay) {
    if (k <= displayInterval) {
      std::printf(
          "\nIteration # ..... Function Value ..... Step Value ..... Gradient "
          "Norm\n");
    }
    std::printf("     %5i     %13.5g      %13.5g       %13.5g\n",
                static_cast<int>(k), f, dx, ng);
    nextDisplay = static_cast<unsigned short>(nextDisplay + displayInterval);
  }
}

// The function tests come after the argument test, and both must have held in two iterations
// before the run ends normally. Too few iterations since a reset, an infeasible point or a
// troubled line search postpone everything.
SolvOptRun::Outcome SolvOptRun::stoppingTest() {
  if (constrained && !feasible) return CONTINUE;
  if (sinceReset <= 5) return CONTINUE;
  if (sinceReset <= 12 && ng > 1.0) return CONTINUE;
  if (successesAfterCut >= 3 || infinityMet) return CONTINUE;
  const double eps = opt[2];
  unsigned short listed = 0;
  for (unsigned short i = 0; i < n; ++i) {
    // Only coordinates of at least largeBound take part in the relative test; for smaller ones a
    // relative change says little.
    if (std::fabs(x[i]) >= largeBound) index[listed++] = i;
  }
  for (unsigned short l = 0; l < listed; ++l) {
    const unsigned short i = index[l];
    if (std::fabs(x0[i] - x[i]) > opt[1] * std::fabs(x[i])) return CONTINUE;
  }
  ++argumentTests;
  const double dr = distance(x, xRec.data());
  // The arguments have settled, but the function is clearly off its recorded value. If a large
  // coordinate lies far from the recorded point, the run starts again from there, at most four
  // times; otherwise h is just made ten times larger to get away.
  if (!constrained && std::fabs(f - fRec) > 100.0 * eps0 * std::fabs(f) &&
      std::fabs(f - f0) >= eps * std::fabs(f) && reruns <= 3) {
    bool far = false;
    for (unsigned short l = 0; l < listed && !far; ++l) {
      const unsigned short j = index[l];
      far = std::fabs(xRec[j] - x[j]) > 10.0 * opt[1] * std::fabs(x[j]);
    }
    if (!far) {
      h *= 10.0;
      return CONTINUE;
    }
    show(warningHeader);
    show("\nRe-run from recorded point.");
    const double normBefore = norm(x);
    for (unsigned short i = 0; i < n; ++i) x[i] = xRec[i];
    g = gRec;
    f = fRec;
    ng = norm(g.data());
    ++reruns;
    // Each re-run begins with a smaller step, as the base length is divided by 1, 2, 3 and 4.
    h = s * qelMax<double>(dx, 10.0 * opt[1] * normBefore) / reruns;
    warningNumber = 2;
    closingText = manyExtremaText;
    reset();
    return NEXT_ITERATION;
  }
  if (constrained && std::fabs(f - fRec) > eps * std::fabs(f) &&
      opt[1] * norm(x) > dr) {
    return CONTINUE;
  }
  // With the default 1e-6 and f = 10, a change of up to 1e-5 passes the relative test. The
  // absolute test for values near zero is admitted only after 50 passed argument tests.
  const bool functionCriterion =
      std::fabs(f - f0) <= eps * std::fabs(f) ||
      std::fabs(f) <= eps0 * eps0 ||
      (std::fabs(f - f0) <= eps && argumentTests >= 50);
  if (!functionCriterion) {
    // Steps this small with a function that still changes mean it is too steep to resolve, so the
    // recorded point is returned instead of the current one.
    if (dx < 1e-12 * qelMax<double>(norm(x), 1.0) && argumentTests >= 50) {
      endWith(-14, steepText);
      show(terminationHeader);
      show(steepText);
      if (grad == nullptr) show(approximationText);
      for (unsigned short i = 0; i < n; ++i) x[i] = xRec[i];
      f = fRec;
      return END;
    }
    return CONTINUE;
  }
  // The first success only arms the flag, so one lucky small step cannot end the run.
  if (!stopFlag) {
    stopFlag = true;
    return CONTINUE;
  }
  // A step longer than the one before shows that the search is still gaining pace.
  if (dx > dxPrev) return CONTINUE;
  if (warningNumber == 1 && ng < std::sqrt(eps)) warningNumber = 0;
  if (grad != nullptr) {
    for (unsigned short i = 0; i < n; ++i) {
      if (std::fabs(g[i]) <= 1e-30) {
        warningNumber = 3;
        closingText = flatOptimumText;
        break;
      }
    }
  }
  if (warningNumber != 0) {
    // Warnings 1, 2 and 3 become the codes -11, -12 and -13, while a normal end returns the number
    // of iterations.
    endWith(-10 - warningNumber, closingText);
    show(terminationHeader);
    show(closingText);
    if (grad == nullptr) show(approximationText);
  } else {
    endWith(k, normalText);
    show(normalText);
  }
  return END;
}

// Tries to leave a point with a vanishing gradient by moving back along the last direction in
// shifts of h / 2, up to ten of them, until the gradient is usable. With constraints, or at the
// third such point, the run ends instead.
SolvOptRun::Outcome SolvOptRun::zeroGradient() {
  if (constrained) {
    show(terminationHeader);
    show(zeroGradientText);
    endWith(-8, zeroGradientText);
    return END;
  }
  ++zeroGradients;
  show(warningHeader);
  show(zeroGradientText);
  if (zeroGradients > 2) {
    endWith(-8, zeroGradientText);
    return END;
  }
  for (unsigned short i = 0; i < n; ++i) d[i] *= -h / 2.0;
  for (int shift = 0; shift < 10; ++shift) {
    for (unsigned short i = 0; i < n; ++i) x[i] += d[i];
    f = fun(x);
    opt[9] += 1.0;
    if (!finite100(f)) {
      stopWithError(-3, infiniteFunctionText, false);
      return END;
    }
    objectiveGradient(x, f, g.data(), true);
    ng = norm(g.data());
    if (!finite100(ng)) {
      stopWithError(-4, infiniteGradientText, false);
      return END;
    }
    if (ng > zeta) break;
  }
  if (ng <= zeta) {
    show(terminationHeader);
    show(zeroGradientText);
    endWith(-8, zeroGradientText);
    return END;
  }
  h = s * dx;
  reset();
  return NEXT_ITERATION;
}

// When the function hardly changes and up to half of the coordinates have no slope, tries other
// values for those coordinates. If that gives a better point with a usable gradient, the run goes
// on from there; otherwise x, f and g stay as they are.
SolvOptRun::Outcome SolvOptRun::flatDirections() {
  const double eps = opt[2];
  if (constrained) return NEXT_ITERATION;
  if (!(std::fabs(f - f0) < eps * std::fabs(f0) && sinceReset > 5 &&
        ng < 1.0)) {
    return NEXT_ITERATION;
  }
  unsigned short listed = 0;
  for (unsigned short i = 0; i < n; ++i) {
    if (std::fabs(g[i]) <= 1e-30) index[listed++] = i;
  }
  if (listed == 0 || listed > n / 2 || flatShifts > 3) return NEXT_ITERATION;
  ++flatShifts;
  show(warningHeader);
  show("\nThe function is flat in certain directions.");
  warningNumber = 1;
  closingText = prematureText;
  // The trial point y lives in xStart, its gradient in gc.
  std::vector<double>& y = xStart;
  y.assign(x, x + n);
  double fm = f;
  for (unsigned short l = 0; l < listed; ++l) {
    const unsigned short j = index[l];
    double f1 = fm;
    double best = x[j];
    // Trials run from the starting value towards zero. From 1 they are 0.87, 0.76 and so on, down
    // to about 0.06 after 20 divisions by 1.15.
    if (x[j] == 0.0) {
      y[j] = 1.0;
    } else if (std::fabs(x[j]) < 1.0) {
      y[j] = (x[j] > 0.0) ? 1.0 : -1.0;
    } else {
      y[j] = x[j];
    }
    for (int trial = 0; trial < 20; ++trial) {
      y[j] /= 1.15;
      const double ft = fun(y.data());
      opt[9] += 1.0;
      if (finite100(ft)) {
        if (s * ft > s * fm) {
          best = y[j];
          fm = ft;
        } else if (s * f1 > s * ft) {
          // The function got worse than at the trial before, so smaller values of this coordinate
          // are not tried.
          break;
        } else if (ft == f1) {
          // On a plateau the value is divided by a further 1.5 to cross it in fewer evaluations.
          y[j] /= 1.5;
        }
        f1 = ft;
      }
    }
    // Keeps the best value, or the old one, so that the following coordinates are tried on top of
    // this gain.
    y[j] = best;
  }
  if (s * fm <= s * f) return NEXT_ITERATION;
  if (grad != nullptr) {
    grad(y.data(), gc.data());
    opt[10] += 1.0;
  } else {
    for (unsigned short i = 0; i < n; ++i) steps[i] = s * delta;
    apprgrdn(n, gc.data(), y.data(), fm, fun, steps.data(), 1);
    opt[9] += n;
  }
  // The shifted point is taken only with a usable gradient there.
  const double shiftedNorm = norm(gc.data());
  if (!(shiftedNorm > zeta && finite100(shiftedNorm))) return NEXT_ITERATION;
  show("\nTrying to recover by shifting insensitive variables.");
  for (unsigned short i = 0; i < n; ++i) {
    x[i] = y[i];
    g[i] = gc[i];
  }
  ng = shiftedNorm;
  f = fm;
  h = s * dx / 3.0;
  // Tightens the function tolerance so that the same flatness does not satisfy the stopping test
  // so soon again. The caller finds the reduced value in its options afterwards.
  opt[2] /= 5.0;
  reset();
  return NEXT_ITERATION;
}

double SolvOptRun::minimise() {
  normaliseOptions();
  if (!start()) return f;
  reset();
  for (;;) {
    ++k;
    ++sinceReset;
    // Saved before anything in this iteration can change dx; stoppingTest() compares the two.
    dxPrev = dx;
    const double exponent = (static_cast<double>(q) -
                             static_cast<double>(sinceReset)) * n;
    // The tolerance is wide after a reset and narrows with time. For n = 2, b is 1.025: in the
    // first iteration its power is about 2.56, so the cap of 1.15 applies for a mean norm up to 9;
    // after 120 iterations 1.025 to the power -200 leaves a at about 1.007, and 1 + 2 * opt[2] is
    // the floor.
    a = qelMin<double>(
        1.0 + qelMax<double>(std::pow(b, exponent), 2.0 * opt[2]),
        std::pow(1.15, qelMax<double>(1.0, std::log10(meanNorm + 1.0))));
    direction();
    if (normalResetting()) continue;
    if (!lineSearch()) return f;
    stepSize();
    Outcome outcome = newGradient();
    if (outcome == END) return f;
    if (outcome == NEXT_ITERATION) continue;
    recordAndDisplay();
    outcome = stoppingTest();
    if (outcome == END) return f;
    if (outcome == NEXT_ITERATION) continue;
    // Tested after the stopping test, so a run that converges in its last permitted iteration
    // still ends normally.
    if (k == iterationLimit) {
      endWith(-9, iterationLimitText);
      show(warningHeader);
      show(iterationLimitText);
      return f;
    }
    outcome = (ng <= zeta) ? zeroGradient() : flatDirections();
    if (outcome == END) return f;
  }
}

}  // namespace

// Returns 0 with end code -1 when n is below 2 or storage is lacking; both messages are printed
// whatever options entry 4 says. Otherwise x and options hold the result. endText may be null.
double solvopt(unsigned short n, double* x, solvoptFunction fun,
               solvoptGradient grad, double* options, solvoptFunction func,
               solvoptGradient gradc, const char** endText) {
  const char* ending = "";
  double result = 0.0;
  if (n < 2) {
    std::printf("%s%s", errorHeader, argumentText);
    options[8] = -1.0;
    ending = argumentText;
  } else {
    SolvOptRun run(n, x, fun, grad, options, func, gradc);
    if (!run.allocate()) {
      std::printf("%s", allocationText);
      options[8] = -1.0;
      ending = allocationText;
    } else {
      result = run.minimise();
      ending = run.ending();
    }
  }
  std::fflush(stdout);
  // Without the leading line break, as the caller quotes it.
  if (endText != nullptr) *endText = (*ending == '\n') ? ending + 1 : ending;
  return result;
}

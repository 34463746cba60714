#ifndef qelDonlp2State_h
#define qelDonlp2State_h

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

// Working state of one run of the DONLP2 sequential quadratic programming
// solver. Every variable the solver routines share lives here, so that a
// run starts from a value-initialised object and leaves nothing behind for
// the next one. Arrays are indexed from 1 (element 0 unused unless said) so
// that the formulas of the method read as written; matrices m[i][j] are
// row i, column j. The sizes follow from the limits of 110 variables and
// 1500 constraints (bound rows included); a dual QP has at most
// 110 + 1500 variables and 2 * 1500 constraints.
//
// The object is large: create it once per run with new and delete it at
// the end of the run. The dual QP factors, about 40 MB, live in a block of
// their own that comes zeroed from calloc: a run touches only as much of
// them as its dual QP's order, and value-initialising them in place would
// write every byte first.

const int donlp2MaxVariables = 110;
const int donlp2MaxConstraints = 1500;
const int donlp2NX = donlp2MaxVariables + 1;          // 111
const int donlp2NRESM = donlp2MaxConstraints + 1;     // 1501
const int donlp2NDUALM = donlp2MaxVariables + donlp2MaxConstraints + 1;  // 1611
const int donlp2MDUALM = 2 * donlp2MaxConstraints + 1;                   // 3001
const int donlp2MaxIterations = 4000;

// Closes a protocol file, unless it is null, and clears its handle so that
// nothing closes it twice. True when the file could not be written whole:
// an earlier write error or a failed close.
inline bool donlp2CloseProtocol(FILE*& f) {
  if (f == nullptr) return false;
  const bool failed = std::ferror(f) != 0;
  const bool closeFailed = std::fclose(f) != 0;
  f = nullptr;
  return closeFailed || failed;
}

// Kernels that work on their arguments only.

// Sum of a[k]*b[k] for k = i..j, in index order; 0 when j < i.
double o8sc1(int i, int j, const double* a, const double* b);
// Sum of a[j][i]*b[i] for i = n..m (row j of a matrix of variables).
double o8sc2(int n, int m, int j, const double a[][donlp2NX], const double* b);
// Sum of a[i][j]*b[i] for i = n..m (column j of a matrix of constraint columns).
double o8sc3(int n, int m, int j, const double a[][donlp2NRESM], const double* b);
// Sum of a[i][j]*b[i] for i = n..m (column j of a matrix of variables).
double o8sc3_(int n, int m, int j, const double a[][donlp2NX], const double* b);
// Euclidean norm of x[nl..nm], scaled by the largest modulus against overflow.
double o8vecn(int nl, int nm, const double* x);
// sqrt(a^2 + b^2) without overflow.
double o8dsq1(double a, double b);
// c = the Householder reflections is1..is2 (columns of a, factors beta)
// applied to b[1..m], in increasing order when id >= 0, decreasing otherwise.
void o8ht(int id, int incr, int is1, int is2, int m, const double a[][donlp2NRESM],
          const double* beta, const double* b, double* c);
// Solves R y = b with the upper triangle of a; *yl = sum of y[i]^2.
// b and y may be the same vector.
void o8rght(const double a[][donlp2NX], const double* b, double* y, double* yl, int n);
// Solves R^T y = b with the upper triangle of a; *yl = sum of y[i]^2.
// b and y may be the same vector.
void o8left(const double a[][donlp2NX], const double* b, double* y, double* yl, int n);
// Replaces the upper triangular factor r of R^T R by that of
// R^T R + z z^T - y y^T. *fail = 1 when the downdate would destroy positive
// definiteness; r then holds the update with z only.
void o8upd(double r[][donlp2NX], const double* z, const double* y, int n, int* fail);
// Prints rows 1..ma, columns 1..na of a in blocks of four columns.
void o8mdru(const double a[][donlp2NRESM], int ma, int na, const char* header,
            FILE* lognum, int fix);
void o8mdru_(const double a[][donlp2NX], int ma, int na, const char* header,
             FILE* lognum, int fix);
// Writes the inverse of the upper triangular a[1..n][1..n] into
// x[incr+1..ndual][incr+1..ndual], incr = ndual - n (upper triangle only).
void o8rinv(int n, const double a[][donlp2NX], int ndual, double x[][donlp2NDUALM]);

// The functions of the problem as the solver sees them, in the problem's own
// variables x[1..n]: objective, equality constraints h_i(x) = 0 and
// inequality constraints g_i(x) >= 0 (i 1-based), their gradients, and the
// block evaluator (code 0, 1 values, 2 values and gradients into fu and
// fugrad of the state).
class qelDonlp2UserFunctions {
 public:
  virtual ~qelDonlp2UserFunctions() {}
  virtual void ef(double x[], double* fx) = 0;
  virtual void egradf(double x[], double gradf[]) = 0;
  virtual void eh(int i, double x[], double* hxi) = 0;
  virtual void egradh(int i, double x[], double gradhi[]) = 0;
  virtual void eg(int i, double x[], double* gxi) = 0;
  virtual void egradg(int i, double x[], double gradgi[]) = 0;
  virtual void eval_extern(int mode) = 0;
};

struct qelDonlp2State {
  // The problem's functions; not owned.
  qelDonlp2UserFunctions* user;

  // Sizes.
  int n, nh, ng, nres;

  // Points and directions.
  double x[donlp2NX], x0[donlp2NX], x1[donlp2NX], xmin[donlp2NX], difx[donlp2NX];
  double xnorm, x0norm;
  double d[donlp2NX], d0[donlp2NX], dd[donlp2NX];
  double dnorm, d0norm, dscal, cosphi, dirder;
  int llow[donlp2NX], lup[donlp2NX];
  double ug[donlp2NX], og[donlp2NX];

  // Function values and infeasibilities.
  double fx, fx0, fx1, fxst, DONLPfmin;
  double psi, psi0, psi1, psist, psimin;
  double upsi, upsi0, upsi1, upsist, upsim;
  double phi, phi1, phimin;
  double res[donlp2NRESM], res0[donlp2NRESM], res1[donlp2NRESM],
      resst[donlp2NRESM], resmin[donlp2NRESM];

  // Gradients.
  double gradf[donlp2NX];
  double gfn;
  double gres[donlp2NX][donlp2NRESM];
  double gresn[donlp2NRESM];
  double gphi0[donlp2NX], gphi1[donlp2NX];
  int val[donlp2NRESM], gconst[donlp2NRESM];

  // Multipliers and weights.
  double u[donlp2NRESM], u0[donlp2NRESM];
  double o8w[donlp2NRESM], w1[donlp2NRESM];
  double scf, scf0, eta, level;
  int clow, lastch, lastup, lastdw;

  // Binding list.
  int bind[donlp2NRESM], bind0[donlp2NRESM];
  int DONLP2alist[donlp2NRESM];
  int nr;
  int DONLP2sort[donlp2NRESM];

  // Decomposition of the binding gradients.
  int rank;
  double qr[donlp2NX][donlp2NRESM];
  double diag[donlp2NRESM], betaq[donlp2NRESM], cscal[donlp2NRESM], colle[donlp2NRESM];
  int colno[donlp2MDUALM];
  int perm1[donlp2NX], perm[donlp2NX];

  // Quasi-Newton factor R (matrix R^T R) and the last restart's unit matrix.
  double a[donlp2NX][donlp2NX];
  double diag0[donlp2NX];
  double matsc;

  // Step size.
  double sig, sig0, sigmin, stmaxl, stptrm;
  int itstep, iterma;
  int phase;
  int singul, ident;
  float optite;
  double accinf[donlp2MaxIterations + 1][33];

  // Quadratic programme outcome.
  double tauqp;
  int qpterm;
  double infeas;
  double b2n, b2n0;

  // Inactive constraints hit during the step size selection (0: count).
  int violis[40 * donlp2MaxConstraints + 1];

  // Evaluation counters.
  int icf, icgf, cfincr;
  int cres[donlp2NRESM], cgres[donlp2NRESM];

  // Evaluation settings and scaling of the variables.
  int bloc, valid, analyt, difftype;
  double epsfcn, taubnd;
  double xsc[donlp2NX], xtr[donlp2NX];
  int gunit[4][donlp2NRESM];

  // Block evaluation: values fu[k] and derivatives fugrad[j][k] of every
  // function k = 0..nres in the problem's variables, the values at the
  // perturbed points of one coordinate and at the unperturbed point.
  double fu[donlp2NRESM];
  double fugrad[donlp2NX][donlp2NRESM];
  double fud[donlp2NRESM][7];
  double fusave[donlp2NRESM];
  // Relative step of the last difference gradient.
  double deldif;

  // Failure flags of the evaluations.
  int ffuerr;
  int cfuerr[donlp2NRESM];
  // Set by the problem's functions when an evaluation failed with an error
  // that is not a numerical failure: the iteration ends at its next check.
  int abortRun;

  // Protocol switches and files.
  int silent, te0, te1, te2, te3, intakt;
  FILE* meu;
  FILE* prou;
  // Set by the final report when a protocol file it closed could not be
  // written whole (a full disk).
  int protocolWriteFailed;

  // Parameters.
  double epsmac, tolmac;
  double epsx, delmin, smallw, epsdif;
  int nreset;
  double tau0, del0, del, tau, ny, rho, rho1, smalld, scfmax, taufac, taumax;
  double sigsm, sigla, beta, delta, delta1, theta;

  // Dual QP working set (Goldfarb-Idnani factors): J with J^T G J = I and
  // the upper triangular R of the working-set normals.
  int ndual, iq;
  struct DualFactors {
    double xj[donlp2NDUALM][donlp2NDUALM];
    double r[donlp2NDUALM][donlp2NDUALM];
  };
  static DualFactors* zeroedDualFactors() {
    void* block = std::calloc(1, sizeof(DualFactors));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<DualFactors*>(block);
  }
  struct FreeDualFactors {
    void operator()(DualFactors* f) const { std::free(f); }
  };
  std::unique_ptr<DualFactors, FreeDualFactors> dualFactors{
      zeroedDualFactors()};
  double (&xj)[donlp2NDUALM][donlp2NDUALM] = dualFactors->xj;
  double (&r)[donlp2NDUALM][donlp2NDUALM] = dualFactors->r;
  double np[donlp2NDUALM];
  double ddual[donlp2NDUALM];
  double ud1[donlp2MDUALM];
  double rnorm, rlow;
  // Record of the last singular addition of the dual QP (message 19).
  int iptr, iqtr;
  int aitr[donlp2MDUALM];
  double sstr, riitr;

  // Protocol: block icase of the iteration protocol to prou (nothing while
  // te2 is clear), numbered message num to meu.
  void o8info(int icase);
  void o8msg(int num);

  // Gradient of the Lagrangian at x: scf * gradf minus the multipliers of
  // the equalities and of the binding inequalities with positive
  // multiplier times their gradients.
  void o8egph(double* gphi) const;
  // Decomposes the binding gradients at list positions nlow..nrl,
  // transformed by the quasi-Newton factor and scaled, appending to the
  // decomposition of positions 1..nlow-1 when nlow > 1.
  void o8dec(int nlow, int nrl);
  // Solves R y = b on nlow..nup with the decomposition and scales into x.
  void o8sol(int nlow, int nup, const double* b, double* x) const;
  // Scales b and solves R^T x = scaled b on nlow..nup.
  void o8solt(int nlow, int nup, const double* b, double* x) const;

  // Evaluation of values and gradients in the solver's scaled variables:
  // direct calls of the user functions or reads of the last block
  // evaluation; bound rows take their gradients from gunit; gradients by
  // difference quotients when analyt is clear.
  void esf(double xx[], double* fx);
  void esgradf(double xx[], double gradf[]);
  void esh(int i, double xx[], double* hxi);
  void esgradh(int i, double xx[], double gradhi[]);
  void esg(int i, double xx[], double* gxi);
  void esgradg(int i, double xx[], double gradgi[]);
  void user_eval(double xvar[], int mode);

  // Step size selection along x + sig d + sig^2 dd.
  // Limits the length of d, drops components running into an active bound,
  // sets xnorm, dnorm, d0norm, dscal and cosphi.
  void o8cutd();
  // Directional derivative dirder of the penalty function along d.
  void o8dird();
  // Largest step worth trying under the variable bounds, stmaxl.
  void o8smax();
  // Penalty function at the trial point of step sigact, projected onto the
  // bounds; *sigres the step where a constraint crosses zero, *reject set
  // for a too infeasible point, *error for a failed evaluation.
  void o8eval(double sigact, double* sigres, int* reject, int* error);
  // Keep the trial point as the best one; bring it back.
  void o8save();
  void o8rest();
  // One-dimensional search from the first trial step sig1: stptrm = 1 with
  // x moved to the accepted point, or -1 with sig = 0.
  void o8unim(double sig1);
  // Resets the quasi-Newton factor to matsc times the unit matrix.
  void o8inim();

  // New penalty weights from the multipliers: raised at once, lowered only
  // after enough progress and iterations.
  void o8sce();
  // Weighted infeasibility of the constraint values v under the weights w:
  // |v| of the equalities, the negative part of the inequalities.
  double weightedViolation(const double* w, const double* v) const;
  // Largest penalty weight o8w (0 without constraints).
  double largestWeight() const;
  // Quasi-Newton update of the factor a after an accepted step (damped
  // BFGS without constraints, Pantoja-Mayne with them), or a restart.
  void o8bfgs();

  // Working-set factor updates of the dual QP.
  // ddual = J^T np; z = the columns iq+1..ndual of J times ddual.
  void o8zup(double* z);
  // Solves R rv = ddual[1..iq].
  void o8rup(double* rv) const;
  // Appends the constraint whose transformed normal is in ddual.
  void o8adcd();
  // Removes constraint l from the working-set list ai.
  void o8dlcd(int* ai, int l);
  // Dual quadratic programme of the full regularized SQP step.
  // (members of the dual QP)
  void o8qpdu();
  // Working data of the run that no routine above declares: the problem's
  // name (at most 40 characters), the starting point in problem units, the
  // objective gradient transformed by the working-set decomposition, the
  // working-set multipliers in decomposition order, the slacks of the last
  // dual QP (read again by the next call on its infeasible path), the
  // per-constraint factors of the activity tolerance, the flags "binding set
  // unchanged" and "starting point moved into its bounds", and two
  // tolerances of the initialisation.
  char name[41];
  double xst[donlp2NX];
  double qgf[donlp2NX];
  double yu[donlp2NRESM];
  double slack[donlp2NRESM];
  double delfac[donlp2NRESM];
  int eqres, corr;
  double del01, c1d;
  // Dual QP: me equalities and mi inequalities; accepted working-set
  // multipliers ud; working-set list ai (position iq+1: the constraint being
  // added); iai[p] = p while inequality p is outside the working set;
  // iaexcl[p] = 0 after a singular addition of p; the snapshot taken before
  // each choice; the QP point xd = (slacks, direction), its linear term g0,
  // work vectors y and cei, the primal step z, the constraint values s with
  // offsets ci0, the inequality normal cii, the dual step vr, the weights of
  // the slacks in the incompatibility measure, and the delete list
  // (element 0: count).
  int me, mi;
  double ud[donlp2MDUALM];
  int ai[donlp2MDUALM], iai[donlp2MDUALM], iaexcl[donlp2MDUALM];
  int aiold[donlp2MDUALM];
  double udold[donlp2MDUALM];
  double xdold[donlp2NDUALM];
  double xd[donlp2NDUALM], g0[donlp2NDUALM], y[donlp2NDUALM], z[donlp2NDUALM],
      cei[donlp2NDUALM];
  double s[donlp2MDUALM], ci0[donlp2MDUALM], cii[donlp2MDUALM], vr[donlp2MDUALM];
  double mult[donlp2NRESM];
  int qpdel[donlp2MDUALM];

  // Main SQP iteration and the variables it keeps across its stages.
  // (members of the main iteration)
  // The iteration; returns the termination text and leaves optite.
  std::string o8opti();

  // Variables the iteration keeps from one stage and one iteration to the
  // next. Counters of successive small steps, irregular updates, tiny
  // changes of x, negligible changes of the penalty function and of f.
  int csssig, csirup, cschgx, csmdph, csdifx;
  // Size of the working set before the second widening; rank and size
  // before a widening; size at the head of the iteration and its flags.
  int l0, rank0, nr0, nrbas;
  int bindba[donlp2NRESM];
  // Drop list: inequalities whose scaled multiplier is clearly negative
  // (delist[0] the count).
  int delist[donlp2NRESM];
  // Candidates of the activity tolerance, the tolerance of the previous
  // iteration and the scaled constraint violation.
  double delsig, delx, del1, delold, sum;
  // Proposed objective weight.
  double scfh;
  // Least inequality multiplier, least one scaled by gresn (and its
  // constraint), largest absolute multiplier, complementarity measure.
  double umin, uminsc, unorm, slackn;
  int iumin;
  // Work vectors.
  double qtx[donlp2NX], yy[donlp2NX], yx[donlp2NX], trvec[donlp2NX];
  // Relative tolerance for changes of f.
  double eps;
  // clow before the weight update, the multiplier factor of the regular
  // correction, tauqp before the dual QP, the dual QP was retried in this
  // iteration, the full step violates a bound by more than taubnd.
  int clwold;
  double fac, tauqp0;
  int qpnew, viobnd;
  // The variable permutation changed; eta has been set in this run.
  int nperm, etaini;
  // Termination text of the run.
  std::string optiText;

  // Stages of o8opti; each returns the stage that follows.
  enum o8stage {
    o8stagePhase,       // entry of a phase (objective switched on or off)
    o8stageHead,        // head of an iteration
    o8stageWorkingSet,  // decomposition, multipliers, Kuhn-Tucker test
    o8stageRegular,     // correction of the regular case
    o8stageSingular,    // full regularized SQP step
    o8stageStepSize,    // directional-derivative test and step size search
    o8stageAfterStep,   // stop tests after the step, restarts
    o8stageNewPoint,    // gradients and quasi-Newton update at a new point
    o8stageStop         // optite and optiText are set
  };
  void o8startRun();
  o8stage o8evaluateStart();
  o8stage o8phaseEntry();
  o8stage o8head();
  o8stage o8workingSet();
  o8stage o8regular();
  o8stage o8singular();
  o8stage o8stepSize();
  o8stage o8afterStep();
  o8stage o8newPoint();
  // Pieces of the working-set stage.
  void o8rescaleObjective();
  void o8projectedGradient();
  void o8activityTolerance();
  void o8multipliers(bool withUmin);
  void o8lagrangianResidual();
  double o8slackness() const;
  // Adds inequality i to the working set and evaluates its gradient when
  // not yet valid at x; false when that evaluation failed.
  bool o8join(int i);
  // Gradient of constraint c at x into column c of gres; false on failure.
  bool o8constraintGradient(int c);
  // Condition estimate of the quasi-Newton factor.
  double o8conditionOfA() const;
  // Restores the working set of the head of the iteration.
  void o8restoreWorkingSet();
  // Ends the run with a code and a text.
  o8stage o8stop(float code, const char* text);
  // True (with the run ended) when an evaluation asked to abort.
  bool o8aborted();
  // One-line summary of the iteration; writes only while te0 is set.
  void o8shms();

  // Entry, set-up, final report and termination texts.
  // (members of the entry and the final report)
  // The problem that setup0 describes to the solver and the starting point
  // in its variable order (n values; null: the zero vector). Not owned.
  class qelNonLinearProblem* problem;
  const double* startingPoint;
  // The solver entry: defaults, setup0, o8st, setup, the iteration o8opti
  // and the final report o8fin; returns the iteration's termination text.
  // The protocol files meu and prou are opened by the caller beforehand.
  std::string donlp2();
  // Initialisation of one run: machine constants, size check, tolerances,
  // bounds of the variables from the bound rows, the starting point moved
  // inside its bounds, the banner of both protocol files.
  void o8st();
  // Sizes, name, starting point, flags and gradient kinds of the problem.
  void setup0();
  // Tolerances of the settings of section [donlp2]; turns the per-iteration
  // protocol on.
  void setup();
  // Ends the process with the text of the limit on standard error and exit
  // status 1 when n variables or nres constraints exceed the storage.
  static void checkSizes(unsigned long n, unsigned long nres);
  // Final report of the run to prou.
  void o8fin();
  // Check of the solution by the problem, called by o8fin: nothing to do.
  void solchk();
  // Processor time of the iteration in seconds.
  float runtim;
};

#endif

#ifndef mycfsqp_h
#define mycfsqp_h

// Records, run state and shared services of the feasible SQP routines:
// work vectors and matrices, vector and matrix primitives, the multiplier
// estimate of the nonlinear equality constraints, their sign reset, the
// slope of the penalised maximum of the objectives, finite-difference
// gradients, the input error report and the report lines.
//
// Vectors and matrices count their positions from 1: a work vector of n
// values holds n + 1 of them, position 0 unused; a work matrix is an array
// of row pointers, element (i, j) being position j of row i. The functions of the
// caller (values and gradients) receive the address of position 1 and see
// the same values from 0.
//
// Every message goes through the message channel with the source name
// "mycfsqp"; the FILE* handles are accepted and never used.

#include <cstdio>
#include <string>

#include "qelCfsqpInterface.h"

// A value function: number of variables, 1-based number of the objective or
// constraint, the point (0-based), the address of the value, user data.
typedef void (*cfsqpValueFn)(int nparam, int j, double* x, double* value,
                             void* userData);
// A gradient function: number of variables, j, the point, the 0-based
// gradient to fill, the matching value function, user data.
typedef void (*cfsqpGradientFn)(int nparam, int j, double* x,
                                double* gradient, cfsqpValueFn fn,
                                void* userData);

// ------------------------------------------------------------------ records

// One problem: point, bounds, bound multipliers and the caller's data.
struct _parameter {
  double* x;
  double* lower;
  double* upper;
  double* bound_mult;
  void* user_data;
};

// One constraint: satisfied when value <= 0. The array of constraints
// holds the inequalities first (nineq_total records), then the nonlinear
// equalities, then the linear equalities; position 0 is not used.
struct _constraint {
  double value;
  double* gradient;
  double multiplier;
  int in_work;
  int d1_active;
};

// One objective of the maximum.
struct _objective {
  double value;
  double* gradient;
  double multiplier;
  double multiplier_neg;
  int in_work;
};

// What made the last trial point of the line search fail.
struct _violation {
  int kind;
  int index;
};

// Counts and variants of a run.
struct cfsqpInfo {
  int nineq_total;
  int nonmono_span;
  int ncallg;
  int ncallf;
  int search_mode;
  int trial_order;
  int omega_size;
  int xi_size;
  int nfsets;
  int nlinsets;
  int nnlsets;
};

// Printing and progress.
struct cfsqpPrint {
  int iprint;
  int inform;
  int fd_shown;
  int iteration;
  int first_report;
  int print_every;
  FILE* outfile;
};

// Precision and finite differences.
struct cfsqpGrad {
  double epsmac;
  double rel_eps;
  double fd_minstep;
  double fd_base;
};

// Flags of the current iteration.
struct cfsqpLog {
  int trial_feasible;
  int inner_search;
  int inner_step_taken;
  int first_iter;
  int rhog_full;
  int skip_step;
  int stop_at_first;
};

// The inputs that the last check refused, one flag for each of its tests
// that a caller can trace back to what it passed: the sizes of the
// problem, the linear equalities that leave no variable free, the print
// level, the stopping tolerance and the mode. The caller names them beside
// the result code 7.
struct cfsqpRefused {
  int sizes;
  int linear_equalities;
  int iprint;
  int eps;
  int mode;
};

// ---------------------------------------------------------------- run state

extern cfsqpInfo glob_info;
extern cfsqpPrint glob_prnt;
extern cfsqpGrad glob_grd;
extern cfsqpLog glob_log;
extern cfsqpRefused glob_refused;
// The magnitude that stands for an infinite bound.
extern double bgbnd;
extern double tolfea;
// 1 while the iteration goes on.
extern int nstop;
extern int maxit;
// Integer and real work vectors of every QL call, with their lengths.
extern int* iw;
extern int leniw;
extern double* w;
extern int lenw;

// The values shared with the optimiser adaptor (x_is_new, objeps, objrep,
// gLgeps) are declared with the adaptor's interface and defined in its
// source: set to 1 whenever the point handed to the user functions
// changes; tolerances of the stop test on the change of the largest
// objective; a tolerance of the direction step.

// Puts every value of the run state back to its initial value, so that a
// run never sees what an earlier run left. The work vectors are released
// when they are still held.
void resetCfsqpRunState();

// Releases what a run made for its problem: the point, bounds and bound
// multipliers of param, the vector, the two integer vectors, the gradients
// of constraints 1 to nineq + neq and the constraint array itself (a block
// of the standard allocator).
void dealloc(int nineq, int neq, double* vector, int* ivector1,
             int* ivector2, _constraint* cons, _parameter* param);

// ------------------------------------------------------------ messages

// Sends one message of the given level under the source name "mycfsqp",
// with the line of the sending statement.
void cfsqpMessage(int level, const std::string& text, int line);
// A real in the layout of the reports: "%+22.14e".
std::string cfsqpNumber(double value);

// ------------------------------------------------------ work vectors/matrices

// A new vector of n values (1 when n is 0), all 0, addressed 1 to n. When
// memory cannot be had the process ends with a fatal message.
double* make_dv(int n);
// The same for n integers.
int* make_iv(int n);
// A new rows x cols matrix (each 0 taken as 1), all 0, addressed from 1.
double** make_dm(int rows, int cols);
void free_dv(double* v);
void free_iv(int* v);
// Releases a matrix made with make_dm; rows is the count given to it.
void free_dm(double** m, int rows);
// A new vector of rows * cols values holding the matrix column by column:
// element (i, j) at position (j - 1) * rows + i. Released with free_dv.
double* convert(double** m, int rows, int cols);

// ------------------------------------------------------------- primitives

// a = value times the n x n identity.
void diagnl(int n, double value, double** a);
// A new vector (release with free_dv) holding column k of the n x n a.
double* colvec(double** a, int k, int n);
// x[1]y[1] + ... + x[n]y[n].
double scaprd(int n, double* x, double* y);
// *z = x * y + y, rounded to a double.
void fool(double x, double y, double* z);
// The precision of the double arithmetic: 2^-51.
double small();
// 0 when |value| <= threshold, else 1 (also for NaN).
int fuscmp(double value, double threshold);
// i reduced into 1..n by steps of n (unchanged when i <= n).
int indexs(int i, int n);
// b(1..n, 1..n) = a(1..n, 1..n); when m > n, row m and column m of b are
// cleared.
void matrcp(int n, double** a, int m, double** b);
// y[i] = a(i, 1..n) . x for i = 1..l (x and y distinct).
void matrvc(int l, int n, double** a, double* x, double* y);
// x[1..n] = 0.
void nullvc(int n, double* x);
// Moves the first e in list[1..n] to position 1; an absent e replaces
// list[1].
void shift(int n, int e, int* list);
// 1 when e stands in list[1..n] before the first 0, else 0.
int element(int* list, int n, int e);

// --------------------------------------- multipliers, sign reset and slope

// Least-squares multipliers of the nonlinear equality constraints: the
// estimates est[1..neqn] within [-bnd, bnd] that make lgrad plus the
// weighted gradients of those constraints as short as possible. qlcode is
// the QL result code (0 when est holds the estimates).
void estlam(int nparam, int neqn, int* qlcode, double bnd, double** gram,
            double* lin, double* amat, double* bvec, _constraint* cons,
            double* lgrad, double* lo, double* hi, double* est);

// Multiplies the values and/or gradients of the nonlinear equality
// constraints by their sign factors and recomputes the penalty term and/or
// its gradient; 10 or 12 selects the values, anything but 10 and 20 the
// gradients.
void resign(int nparam, int neqn, double* pensum, double* grdpsf,
            double* penpar, _constraint* cons, double* sgn, int consmode,
            int penmode);

// Slope of the penalised maximum of the objectives along da, measured from
// fref (boundmode 0), or the bound, at most 1, on the weight of a second
// direction db.
double slope(int nobj, int nterm, int neqn, int nparam, int feasible,
             _objective* obj, double* grdpsf, double* da, double* db,
             double fref, double frac, int boundmode, double* falt,
             int usealt);

// True when the first n values of the 1-based vector x are finite: a QL
// answer that is not is a failure, whatever its result code says.
bool cfsqpAllFinite(int n, const double* x);

// --------------------------------------------------------------- reports

// Reports an input inconsistency (when the print level is positive) and
// sets *inform to 7.
void error(const char* text, int* inform);
// One labelled value (form other than 2) or vector (form 2) as report lines;
// depth 1 is the summary layout, 2 the trace layout.
void sbout1(FILE* stream, int count, const char* label, double value,
            double* values, int form, int depth);
// One vector as a labelled, indexed block.
void sbout2(FILE* stream, int count, int index, const char* label,
            const char* suffix, double* values);

// ------------------------------------------------------------- run set-up

// Checks the sizes and settings of a run, reporting every inconsistency,
// clips the bounds of param to bigbound and splits mode into its digits;
// glob_prnt.inform is 7 when the input is refused.
void check(int nparam, int nf, int nfsip, int* mode_units, int nineq,
           int nnl, int neq, int neqn, int ncsrl, int ncsrn, int mode,
           int* mode_tens, double eps, double bigbound, _parameter* param);

// Moves the point of param by the shortest step onto the bounds and the
// nlincons linear constraints (cons[1] is the first linear inequality);
// glob_prnt.inform is 0 on success, 1 when no such point is found.
void initpt(int nparam, int nnl, int neq, int neqn, int nlincons,
            int nqptot, int nqprows, _parameter* param, _constraint* cons,
            cfsqpValueFn confn, cfsqpGradientFn congrad);

// Once per iteration: marks (in_work) and counts the elements of the
// sequentially related sets that take part in the iteration's quadratic
// programmes, and evaluates the gradients of those chosen nonlinear ones
// whose multiplier is 0. set_sizes holds the point counts, objective sets
// first, then nonlinear, then linear constraint sets.
void update_omega(int nparam, int ncsrl, int ncsrn, int* set_sizes, int nnl,
                  int nobj, int nobj_terms, int nobj_sr, double steps,
                  double fmax, _constraint* cons, _objective* objs, double* x,
                  _violation* viol, cfsqpValueFn confn, cfsqpValueFn objfn,
                  cfsqpGradientFn objgrad, cfsqpGradientFn congrad,
                  void* user_data, int feasible);

// ------------------------------------------------------- subproblems

// Solves the SQP direction subproblem (shifted 0: d0 into sol, multipliers
// back into the records and param->bound_mult) or, shifted by base_dir,
// its correction (shifted 1: nothing read back). The constraint list stands
// in iw[1..ncon], the objective list in iw[ncon+1..ncon+nobj]; nobj_rows 1
// takes objective 1 into the linear term, more adds an extra variable
// bounding every objective row. qp_fail is the QL result code.
void dqp(int nparam, int nqp, int nobj, int nobj_rows, int nsr_obj,
         int nnl_head, int neq, int neq_nl, int nsr_lin, int nsr_nl, int ncon,
         int ntotal, int row_cap, int nineq_nl, int* qp_fail,
         _parameter* param, double* base_dir, int feasible, _objective* objs,
         double fref, double* pen_grad, _constraint* cons, double** qp_rows,
         double* qp_lin, double* qp_lower, double* qp_upper, double* qp_mult,
         double** hess, double** hess_ext, double* sol, double nl_offset,
         int shifted);

// Solves the subproblem of the feasible direction: z = (d, theta) in
// d1[1..nqp], nqp = nparam + 1, minimising 1/2 eta |d|^2 (- eta d0'd in the
// monotone mode) + theta with every nonlinear constraint's linearisation at
// most theta, every linear one at most 0 and, in the monotone mode, the
// objectives' linearisations less fref at most theta. qp_fail is the QL
// result code (0 success). Rows with a positive multiplier mark their
// constraint d1_active when sequentially related constraints exist.
void di1(int nparam, int nqp, int nobj, int nobj_rows, int nsr_obj,
         int nineq_nl, int neq, int neq_nl, int ncon, int nsr_lin, int nsr_nl,
         int row_cap, int* qp_fail, int nonmonotone, _parameter* param,
         double* d0, _objective* objs, double fref, double* pen_grad,
         _constraint* cons, double* qp_lin, double* qp_lower,
         double* qp_upper, double* qp_mult, double** hess_ext, double* d1);


// ------------------------------------------------------- iteration steps

// The search direction of one iteration: d0, the stopping test, d1, their
// blend d in d and the correction dtilde in dtilde (or, in the nonmonotone
// mode, an accepted unit step along d). ncon_nl counts the nonlinear
// constraints of the phase (0 in an infeasible one).
void dir(int nparam, int nobj, int nobj_rows, int nsr_obj, int nineq_nl,
         int neq, int neq_nl, int ncon_nl, int nsr_lin, int nsr_nl, int ncon,
         int feasible, double* step, double eps_stop, double eps_eq,
         double* ktnorm, double* eq_violation, double Ck, double* d0norm,
         double* dir_deriv, int* obj_index, int* con_index, int* act_order,
         int* nskip, int* skip_list, int* stored, _parameter* param,
         double* d, double* dtilde, _constraint* cons, _objective* objs,
         double* objmax4, double* objmax4_pen, double* objmax,
         double* pen_term, double* pen_grad, double* pen_par,
         double** qp_rows, double* qp_lower, double* qp_upper,
         double* qp_mult, double* qp_lin, double** hess, double** hess_ext,
         double* backup, double* eq_sign, _violation* viol,
         cfsqpValueFn obj_fn, cfsqpValueFn con_fn);

// The line search along x + t d + t^2 dtilde (x + t d while
// glob_log.inner_search is set), t = 1, 1/2, ...; the trial point is built
// in xtrial. On acceptance the values at the new point stand in the records
// and in backup; a step below the machine precision sets inform 4 and ends
// the run.
void step1(int nparam, int nobj, int nobj_rows, int nsr_obj, int nineq_nl,
           int neq, int neq_nl, int ncon_nl, int nsr_lin, int nsr_nl,
           int ncon, int* lastcon, int* lastobj, int* obj_index,
           int* con_index, int* act_order, int* nskip, int* skip_list,
           int* stored, int feasible, double dir_deriv, _objective* objs,
           double* objmax4, double* objmax4_pen, double* objmax,
           double* pen_term, double* pen_par, double* step,
           double* eq_violation, double* xtrial, double* x, double* d,
           double* dtilde, _constraint* cons, double* backup, double* eq_sign,
           _violation* viol, cfsqpValueFn obj_fn, cfsqpValueFn con_fn,
           void* client_data);

// The end of an iteration: the stop test on the change of the largest
// objective, the gradients at xnew, the damped BFGS update of hess, xnew
// made current, the multipliers and penalties of the nonlinear equalities
// and the history of objective maxima (nhist long, hcount filled).
void hessian(int nparam, int nobj, int nfsip, int nfterms, int nnl, int neq,
             int neqn, int nnonlin, int ncsrn, int ncons, int nhist,
             int* hcount, int feasible, double* xnew, _parameter* param,
             _objective* objs, double fmax, double* fref, double* frefpen,
             double* penterm, double* grdpsf, double* penalty,
             _constraint* cons, double* eqhist, int* objidx, int* conidx,
             double* wstep, double* wdamp, double* wdiff, double** hess,
             double* whs, double steplen, int* nupdates, double* eqsign,
             double* fhist, cfsqpValueFn objfn, cfsqpValueFn confn,
             cfsqpGradientFn objgrad, cfsqpGradientFn congrad, double** gram,
             double* lagrad, double* psmu, _violation* viol);

// The iteration report: ends the run at the iteration limit or when the
// stop file exists (inform 3), counts the iteration and writes the lines
// of the print level, with the final summary on the call that ends the run.
void out(int maxiter, int nparam, int nf, int nfterms, int nfsip, int nnlcopy,
         int nnonlin, int nnl, int nctot, int ncsrl, int ncsrn, int* setsize,
         double* x, _constraint* cons, _objective* objs, double objmax4,
         double objmax, double steps, double ktnorm, double d0norm,
         int optphase);

// One phase (feasible 0: the search for a point meeting the nonlinear
// inequalities obj_index names; otherwise the optimisation itself). The
// values at the start point must stand in the records; inform holds the
// outcome when it returns.
void cfsqp1(int iter_limit, int nparam, int nobj, int nobj_terms, int nobj_sr,
            int nnl, int neq, int neqn, int ncsrl, int ncsrn, int* set_sizes,
            int ncons, int nqptot, int nqprows, int feasible, double eps,
            double eqn_eps, int* obj_index, int* con_index, _parameter* param,
            _constraint* cons, _objective* objs, double* eq_sign,
            cfsqpValueFn objfn, cfsqpValueFn confn, cfsqpGradientFn objgrad,
            cfsqpGradientFn congrad);

// Releases the work storage of a phase; ext_rows is the row count of
// hess_ext.
void dealloc1(int nparam, int nqprows, double** qp_matrix, double** hess,
              double** hess_ext, double* d0, double* d1, double* eq_work,
              double* grdpsf, double* penalty, double* qp_lower,
              double* qp_upper, double* qp_mult, double* qp_cvec,
              double* eq_mult, double* fmax_hist, double* saved_vals,
              int* active_order, int* skip_list, int* stored_flags,
              int ext_rows);

// ------------------------------------------------- finite-difference gradients

// Forward-difference gradient of objective j at x (0-based), one
// evaluation of fn per variable; the value at x is read from
// glob_grd.fd_base.
void grobfd(int nparam, int j, double* x, double* gradf, cfsqpValueFn fn,
            void* clientdata);
// The same for constraint j.
void grcnfd(int nparam, int j, double* x, double* gradg, cfsqpValueFn fn,
            void* clientdata);

// ------------------------------------------------------------ whole runs

// The run of the entry `cfsqp` (same arguments and layouts), which also
// tells, when phases is not null, how many phases ran: 2 when a search for
// a point meeting the nonlinear inequalities came first. The run state is
// reset at the start of every call.
void cfsqpSolve(int nparam, int nf, int nfsr, int nineqn, int nineq,
                int neqn, int neq, int ncsrl, int ncsrn, int* mesh_pts,
                int mode, int iprint, int miter, int* inform, double bigbnd,
                double eps, double epseqn, double udelta, double* bl,
                double* bu, double* x, double* f, double* g, double* lambda,
                cfsqpValueFn objfn, cfsqpValueFn confn,
                cfsqpGradientFn gradobfn, cfsqpGradientFn gradcnfn, void* cd,
                int* phases);

#endif

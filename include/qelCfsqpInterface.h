#ifndef qelCfsqpInterface_h
#define qelCfsqpInterface_h

// The calling interface between the CFSQP adaptor and the CFSQP solver:
// the shapes of the four problem callbacks, the solver entry `cfsqp`, the
// callbacks through which the adaptor serves the solver, and the four
// values that the adaptor's source defines for the solver routines.

// Value of objective or constraint j (from 1) at x, into *value.
typedef void (*qelCfsqpValueFn)(int nparam, int j, double* x, double* value,
                                void* clientData);
// Gradient of objective or constraint j at x, into gradient (nparam
// values); fn is the matching value routine, for difference gradients.
typedef void (*qelCfsqpGradientFn)(int nparam, int j, double* x,
                                   double* gradient, qelCfsqpValueFn fn,
                                   void* clientData);

// Shared with the solver routines: the new-point flag and three stopping
// tolerances, not positive while unused.
extern int x_is_new;
extern double objeps;
extern double objrep;
extern double gLgeps;

// The solver entry: sizes, settings, bounds and start, result arrays, the
// four callbacks and the client data that they receive. Constraints are
// numbered nonlinear inequalities, linear inequalities, nonlinear
// equalities, linear equalities. On return inform holds the result code,
// x the final point, f and g the objective and constraint values there,
// and lambda the multipliers: nparam of the bounds, then one per
// constraint in the same order, then one per objective. Sequentially
// related sets are not supported (inform 7).
void cfsqp(int nparam, int nf, int nfsr, int nineqn, int nineq, int neqn,
           int neq, int ncsrl, int ncsrn, int* mesh_pts, int mode,
           int iprint, int miter, int* inform, double bigbnd, double eps,
           double epseqn, double udelta, double* bl, double* bu, double* x,
           double* f, double* g, double* lambda, qelCfsqpValueFn obj,
           qelCfsqpValueFn constr, qelCfsqpGradientFn gradob,
           qelCfsqpGradientFn gradcn, void* cd);

// Tells the user, in 48 warnings, that the CFSQP routines are not part of
// the build, then ends the process with status -1: the entry of a build
// without the routines. No run of this build calls it.
[[noreturn]] void cfsqpNotice();

// The adaptor's callbacks; the client data is the qelNonLinearProblem.
// A failure is reported as a warning: obj then gives qelMaxReal, the
// others leave their output as it was.
void obj(int nparam, int j, double* x, double* value, void* clientData);
void gradob(int nparam, int j, double* x, double* gradient,
            qelCfsqpValueFn fn, void* clientData);
// Constraint j counts the nonlinear inequalities, the linear inequalities,
// the nonlinear equalities and the linear equalities in that order; a
// linear constraint's value is a.x - b.
void constr(int nparam, int j, double* x, double* value, void* clientData);
void gradcn(int nparam, int j, double* x, double* gradient,
            qelCfsqpValueFn fn, void* clientData);

#endif

#ifndef myqld_h
#define myqld_h

// QL solver of convex quadratic programs with linear equality and
// inequality constraints and simple bounds. The feasible SQP routines call
// it for their starting point, their search directions and their multiplier
// estimates.
//
// Every argument is passed by address; every array is given by the address
// of its first element, and matrices are column-major with an explicit
// leading dimension. Neither routine prints or allocates anything.

// Entry: minimises 1/2 x'Cx + d'x subject to a_j'x + b_j = 0 (j <= me),
// a_j'x + b_j >= 0 (me < j <= m) and xl <= x <= xu.
//
// Result code in ifail: 0 solved (u holds the multipliers in the numbering
// 1..m general, m + i lower bound of x_i, m + n + i upper bound of x_i);
// 1 iteration limit; 2 accuracy cannot be reached; 5 a work length is too
// small (nothing solved, x and u untouched); 10 + k constraint k is
// inconsistent. The function result is always 0.
//
// iwar[0] = 1 asks for the factorisation of C (both triangles stored);
// any other value means that C's upper triangle already holds R, C = R'R.
// When C(nmax, nmax) is zero on entry it is replaced by eps.
int ql0001_(int* m, int* me, int* mmax, int* n, int* nmax, int* mnn,
            double* c, double* d, double* a, double* b, double* xl,
            double* xu, double* x, double* u, int* iout, int* ifail,
            int* iprint, double* war, int* lwar, int* iwar, int* liwar,
            double* eps);

// Core of the solver: minimises 1/2 x'Gx + grad'x subject to a_k'x >= b(k)
// (equality for k <= meq) and xl <= x <= xu, by a dual active-set method.
// With lql nonzero g holds the symmetric G; when G is not safely positive
// definite a multiple diag of the unit matrix is added to its diagonal for
// the solve, and the diagonal is put back before the return. With lql zero
// g's upper triangle holds the factor R. info: 0 solved, 1 iteration limit,
// 2 no clear progress, -k constraint k inconsistent. On return w(1..nact)
// hold the multipliers of the active constraints iact(1..nact).
int ql0002_(int* n, int* m, int* meq, int* mmax, int* mn, int* mnn,
            int* nmax, long* lql, double* a, double* b, double* grad,
            double* g, double* xl, double* xu, double* x, int* nact,
            int* iact, int* maxit, double* vsmall, int* info, double* diag,
            double* w, int* lw);

#endif

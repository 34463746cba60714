#ifndef mysolvopt_h
#define mysolvopt_h

// The SolvOpt minimiser: a space-dilation method (Shor's r-algorithm with
// an adaptive step) for possibly non-smooth functions of n >= 2 variables,
// with an exact penalty for constraints given as one maximal-residual
// function. It is called with plain function pointers and reports through
// its options vector and standard output only.

// Value of a function at a point of n reals.
typedef double (*solvoptFunction)(double* x);
// Gradient of a function at a point, written into g (n reals).
typedef void (*solvoptGradient)(double* x, double* g);

// Number of entries of the options vector.
const int solvoptOptionCount = 13;

// Options vector as a caller starts it: entries 0 to 7 are the inputs
// (sense and initial step, argument tolerance, function tolerance,
// iteration limit, display control, constraint tolerance, dilation
// coefficient, lower bound of the difference step), 8 to 12 the results
// (code or iterations, objective evaluations, objective-gradient
// evaluations, residual evaluations, residual-gradient evaluations).
extern const double solvoptInitialOptions[solvoptOptionCount];

// Minimises (or maximises, when options[0] > 0 and no constraint is given)
// fun from x, which holds the point reached on return. grad, func and
// gradc may be null: a missing gradient is replaced by differences, a
// missing func means no constraint. Entries of options that are 0 take
// their defaults and are written back normalised. Entry 8 receives the
// number of iterations after a normal termination, otherwise a negative
// code. Returns the last function value, or 0 when the arguments or the
// working storage are refused.
//
// When endText is not null it receives the first text that the call
// printed at its end, without the leading line break ("SolvOpt: Normal
// termination.", "<gradc> returns zero vector at an infeasible point.",
// ...): the code alone does not say which, since -1, -4 and -6 each have
// two causes with their own texts. The text lives as long as the program;
// it is given also when the messages are not shown.
double solvopt(unsigned short n, double* x, solvoptFunction fun,
               solvoptGradient grad, double* options, solvoptFunction func,
               solvoptGradient gradc, const char** endText = nullptr);

#endif

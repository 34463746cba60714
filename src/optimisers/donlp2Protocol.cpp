// Iteration protocol ("<stem>.pro") and messages ("<stem>.mes") of the
// DONLP2 solver. The routines only read the solver state.

#include <cstdio>

#include "qelDonlp2State.h"

namespace {

// v[1..m] with format f, a line break after every k-th entry and the last.
void writeList(FILE* out, const double* v, int m, const char* f, int k) {
  // Entry 0 is skipped because the solver's arrays are 1-based. With m=13 and k=6 the breaks fall
  // after entries 6, 12 and 13; with m=0 nothing is written, not even a line break. k must not be
  // zero.
  for (int j = 1; j <= m; j++) {
    std::fprintf(out, f, v[j]);
    if (j % k == 0 || j == m) std::fprintf(out, "\n");
  }
}

// Integer overload: the pointer type picks the function, so f has to hold an integer conversion
// here and a floating-point one in the overload above.
void writeList(FILE* out, const int* v, int m, const char* f, int k) {
  for (int j = 1; j <= m; j++) {
    std::fprintf(out, f, v[j]);
    if (j % k == 0 || j == m) std::fprintf(out, "\n");
  }
}

}  // namespace

// Each icase selects one block of text about the current state, so the caller must have set the
// printed fields before the call. Codes without a case, such as 6, 13 or 19, write nothing.
void qelDonlp2State::o8info(int icase) {
  // te2 gates the whole protocol here. The calls in the step size and update code test silent as
  // well, so both flags have to agree before a block appears.
  if (!te2) return;
  FILE* p = prou;
  switch (icase) {
    case 1:
      std::fprintf(p, "\n\n\n");
      for (int i = 0; i < 80; i++) std::fprintf(p, "=");
      std::fprintf(p, "\n          %4i-th iteration step\n", itstep);
      std::fprintf(p, "   scf= %11.4e psist= %11.4e   psi= %11.4e  upsi= %11.4e\n", scf, psist,
                   psi, upsi);
      std::fprintf(p, "  fxst= %11.4e    fx= %11.4e\n", fxst, fx);
      std::fprintf(p, "  x=\n");
      writeList(p, x, n, "  %11.4e", 6);
      std::fprintf(p, " valid permutation of x\n\n");
      writeList(p, perm, n, "%3i ", 20);
      break;
    case 2: {
      std::fprintf(p, "\n\n  del= %12.5e  b2n0= %12.5e   b2n= %12.5e   gfn= %12.5e\n", del, b2n0,
                   b2n, gfn);
      // Element 0 of DONLP2alist is the length of the list; elements 1 to m are constraint
      // numbers. A zero length skips both the restrictions and the diagonal.
      const int m = DONLP2alist[0];
      if (m != 0) {
        std::fprintf(p, "\n\n values of restrictions\n ");
        for (int i = 1; i <= m; i++) {
          const int j = DONLP2alist[i];
          // res and gresn are indexed by constraint number j, not by list position i. Printing
          // both lets a reader form the scaled residual res/gresn that o8dird compares with its
          // tolerance.
          std::fprintf(p, "(%4i   %11.4e   %11.4e)  ", j, res[j], gresn[j]);
          if (i % 2 == 0 || i == m) std::fprintf(p, "\n ");
        }
        // The diagonal has one entry per list position, hence the length m, and it is written only
        // while singul is 0.
        if (singul == 0) {
          std::fprintf(p, "\n\n   diag[r]=\n");
          writeList(p, diag, m, "  %11.4e", 6);
        }
      }
      break;
    }
    case 3:
    case 4:
      // Both estimates share this block and differ only in the heading. The first nr entries of
      // the active list supply the constraint numbers, so u is printed sparsely with its number in
      // front; case 16 walks through all constraints instead.
      if (nr != 0 && phase != -1) {
        std::fprintf(p, icase == 3 ? "\n  multipliers: first estimate\n  u =\n"
                                   : "\n  multipliers: second estimate\n  u =\n");
        for (int k = 1; k <= nr; k++) {
          const int j = DONLP2alist[k];
          std::fprintf(p, " %4i  %11.4e", j, u[j]);
          if (k % 4 == 0 || k == nr) std::fprintf(p, "\n");
        }
      }
      break;
    case 5:
      // accinf has one row per iteration step, so these columns must have been filled for itstep
      // beforehand. o8inim stores 1.0 in column 14, the condition number of a multiple of the unit
      // matrix.
      std::fprintf(p, "  condition number of r     %.15e\n", accinf[itstep][13]);
      if (phase != -1) std::fprintf(p, "  condition number of a     %.15e\n", accinf[itstep][14]);
      break;
    case 7:
      std::fprintf(p, "\n\n  phase=%3i  scf0= %11.4e\n", phase, scf0);
      std::fprintf(p, "  d =\n");
      writeList(p, d, n, "  %11.4e", 6);
      // dd is the second-order part of the trial curve x + sig*d + sig*sig*dd that o8eval follows;
      // it is listed in phase 2 only.
      if (phase == 2) {
        std::fprintf(p, "\n\n  dd=\n");
        writeList(p, dd, n, "  %11.4e", 6);
      }
      break;
    case 8: {
      // Half of tau0 is the limit in o8unim that separates nearly feasible points from infeasible
      // ones, so it is printed for comparison with upsi.
      const double y = 0.5 * tau0;
      // The penalty function is formed anew with the formula o8unim uses for phi. For example,
      // fx=2, scf=0.5 and psi=0.25 give 1.25.
      const double phih = fx * scf + psi;
      std::fprintf(p, "\n\n start unimin\n\n");
      std::fprintf(p, "    phi= %11.4e   dphi= %11.4e    psi= %11.4e tau0/2= %11.4e\n", phih,
                   dirder, psi, y);
      std::fprintf(p, "     fx= %11.4e  dscal= %11.4e    scf= %11.4e   upsi= %11.4e\n", fx,
                   dscal, scf, upsi);
      break;
    }
    // These are the values of the trial point, not yet accepted. o8unim asks for this line only
    // after o8eval returned without error or rejection, since otherwise the sums would be
    // incomplete.
    case 9:
      std::fprintf(p, "    sig= %11.4e     fx= %11.4e    psi= %11.4e   upsi= %11.4e\n", sig,
                   fx1, psi1, upsi1);
      break;
    case 10:
      std::fprintf(p, "\n\n end unimin\n");
      std::fprintf(p, "\n sig= %11.4e  num. f-evaluations%2i\n", sig, cfincr);
      std::fprintf(p, " list of inactive hit constraints\n");
      // violis[0] is the number of entries. o8unim clears it once per search and o8eval appends at
      // each trial, so a constraint hit in several trials is listed several times.
      if (violis[0] == 0)
        std::fprintf(p, "none\n");
      else
        writeList(p, violis, violis[0], "%4i  ", 13);
      break;
    case 11:
      std::fprintf(p, "additional increase of eta due to large clow\n");
      break;
    // o8sce requests this after it has settled the weights, so o8w already holds the new values.
    // clow counts how often the weights have been lowered there.
    case 12:
      std::fprintf(p, "\n\n  current scaling,  scf =  %11.4e clow = %12i eta =  %11.4e\n", scf,
                   clow, eta);
      if (nres != 0) {
        std::fprintf(p, "\n\n  scalres=\n");
        writeList(p, o8w, nres, "  %11.4e", 6);
      }
      break;
    case 14: {
      // Column 27 tells which way o8bfgs went: 0 for no update, 1 for the variant with added
      // terms, 2 or 3 for Powell's form, -1 for a restart by o8inim. The codes are small whole
      // numbers, stored exactly in a double, so testing for equality works. Columns 28 and 29
      // change their meaning with the code.
      const double kind = accinf[itstep][27];
      if (kind == 0.0) {
        std::fprintf(p, "update suppressed\n");
      } else if (kind == 1.0) {
        std::fprintf(p, "BFGS-update as in Pantoja and Mayne\n");
        std::fprintf(p, "  tk  = %14.6e\n", accinf[itstep][28]);
        std::fprintf(p, " xsik = %14.6e\n", accinf[itstep][29]);
      } else if (kind == 2.0 || kind == 3.0) {
        // Powell's damped BFGS update: the quotient of its denominators
        // and the damping factor.
        std::fprintf(p, "BFGS-update\n");
        // Type 2 means the damping factor stayed exactly 1, type 3 that dg was mixed with A difx.
        std::fprintf(p, " type = %14.6e\n", kind);
        std::fprintf(p, "  den2/den1 = %14.6e\n", accinf[itstep][28]);
        std::fprintf(p, " theta = %14.6e\n", accinf[itstep][29]);
      } else {
        // The -1 stored by o8inim ends up here. o8inim also requests case 20, which writes the
        // same sentence at the moment of the reset.
        std::fprintf(p, "restart with scaled unit matrix\n");
      }
      break;
    }
    case 15:
      std::fprintf(p, "\n\n\n singular case : full regularized SQP\n");
      std::fprintf(p, "  del = %.15e\n", del);
      std::fprintf(p, "\n\n  scalres=\n");
      // With nres=0 the heading stands alone, because writeList then writes nothing.
      writeList(p, o8w, nres, "  %11.4e", 6);
      break;
    case 16:
      std::fprintf(p, "exit from full SQP\n");
      // The reason is kept as a double in accinf and printed without decimals, so 1 appears as
      // 1e+00.
      std::fprintf(p, "            termination reason  %7.0e\n", accinf[itstep][30]);
      std::fprintf(p, "          final value of tauqp  %10.3e\n", accinf[itstep][31]);
      std::fprintf(p, "      sum norm of slack vector  %10.3e\n", accinf[itstep][32]);
      std::fprintf(p, "\n\n  phase=%3i  scf0= %11.4e\n", phase, scf0);
      writeList(p, d, n, "  %11.4e", 6);
      if (nres != 0) {
        std::fprintf(p, "\n  multipliers: first estimate\n  u =\n");
        // Here k is the constraint number itself: multipliers of all nres constraints are listed,
        // without going through DONLP2alist.
        for (int k = 1; k <= nres; k++) {
          std::fprintf(p, " %4i  %11.4e", k, u[k]);
          if (k % 4 == 0 || k == nres) std::fprintf(p, "\n");
        }
      }
      break;
    case 17:
      std::fprintf(p, "small directional derivative %.15e: finish\n", dirder);
      break;
    case 18:
      std::fprintf(p, "small correction from full regularized SQP,finish\n");
      break;
    case 20:
      std::fprintf(p, "restart with scaled unit matrix\n");
      break;
    default:
      break;
  }
}

// Unlike o8info this has no switch of its own; the callers in the step size and update code test
// silent first. Unknown numbers are ignored.
void qelDonlp2State::o8msg(int num) {
  FILE* m = meu;
  switch (num) {
    case 1:
      std::fprintf(m, "step=%i\n", itstep);
      std::fprintf(m, "rankdeficiency of grad's of active constr.!\n");
      std::fprintf(m, "on the basis of delmin!\n");
      break;
    case 2:
      std::fprintf(m, "step=%i\n", itstep);
      std::fprintf(m, "rescaling of objective function scf= %.15e\n", scf);
      break;
    // Both numbers give the same text, so the message file does not show which of the two was
    // raised.
    case 3:
    case 4:
      std::fprintf(m, "step=%i\n", itstep);
      std::fprintf(m, "rankdeficiency of grad's of active constr.!\n");
      std::fprintf(m, " del= %.15e\n", del);
      break;
    case 5:
      std::fprintf(m, "qpterm<0: no dir. of. desc., tauqp max\n");
      break;
    case 6:
      std::fprintf(m, "step=%i\n", itstep);
      std::fprintf(m, "second order correction suppressed! \n");
      break;
    case 7:
      std::fprintf(m, "step=%i\n", itstep);
      std::fprintf(m, "retry next step with a=id \n");
      break;
    case 8:
      std::fprintf(m, "step=%i\n", itstep);
      std::fprintf(m, "some constraint has gradient equal to zero \n");
      std::fprintf(m, "resulting d may be no direction of descent\n");
      break;
    case 10:
      std::fprintf(m, "step=%i\n", itstep);
      std::fprintf(m, "QPsolver did not complete, try d anyway, may fail\n");
      break;
    case 11:
      std::fprintf(m, "step=%i\n", itstep);
      std::fprintf(m, "direct. deriv. positive! may be due to inaccurate\n");
      std::fprintf(m, "gradients or extreme illconditioning\n");
      std::fprintf(m, "dirder=  %.15e\n", dirder);
      break;
    case 13:
      std::fprintf(m, "step=%i\n", itstep);
      std::fprintf(m, "startvalue corrected in order to fit bounds\n");
      break;
    case 17:
      std::fprintf(m, "step=%i\n", itstep);
      std::fprintf(m, "try regularized SQP with increased weights\n");
      std::fprintf(m, "no decrease of weights possible\n");
      std::fprintf(m, "and incompatibility large\n");
      break;
    case 18:
      std::fprintf(m, "step=%i\n", itstep);
      std::fprintf(m, "try regularized SQP with increased weights\n");
      std::fprintf(m, "since no direction of descent has been obtained\n");
      break;
    // The working set is aitr[1..iqtr]; iptr names the constraint about to join it. All values are
    // read as they stand, so they must be stored before the call.
    case 19:
      std::fprintf(m, "step=%i\n", itstep);
      std::fprintf(m, "degeneracy in dual QP\n");
      std::fprintf(m, "restr. %i to be added\n", iptr);
      std::fprintf(m, "new rii= %.15e\n", riitr);
      std::fprintf(m, "length of current working set=%i\n", iqtr);
      std::fprintf(m, "working set\n");
      writeList(m, aitr, iqtr, "%4i ", 15);
      std::fprintf(m, "primal feasibility violation is= %.15e\n", sstr);
      break;
    case 20:
      std::fprintf(m, "step=%i\n", itstep);
      std::fprintf(m, "dual QP seemingly infeasible \n");
      std::fprintf(m, "theoretically impossible\n");
      break;
    // Sent by o8bfgs when the gradient difference vanishes and the factor is left as it was.
    case 21:
      std::fprintf(m, "step=%i\n", itstep);
      std::fprintf(m, "no update since dg=0\n");
      break;
    // Sent by o8unim when its 40 trials are used up and the last one ended in an evaluation error.
    case 24:
      std::fprintf(m, "step%i\n", itstep);
      std::fprintf(m, "current point cannot be changed in current\n");
      std::fprintf(m, "direction due to error-message from function\n");
      std::fprintf(m, "evaluation\n");
      break;
    // Sent once for each failed evaluation at a step of at most 1, just before o8unim shortens the
    // step.
    case 25:
      std::fprintf(m, "step%i\n", itstep);
      std::fprintf(m, "reduce stepsize due to error-indicator set\n");
      std::fprintf(m, "by users function evaluation\n");
      break;
    default:
      break;
  }
}

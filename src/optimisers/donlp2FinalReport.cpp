// Final report of a DONLP2 run (o8fin), called once by the solver entry
// after the iteration: multipliers back to the unscaled objective, the
// summary of the run with its termination reason to the protocol file
// "<stem>.pro", the iteration history after a failure, and the closing of
// both protocol files.

#include <cstdio>

#include "qelDonlp2State.h"

namespace {

// Termination reasons of the report; entry c + 11 is that of code c,
// c = -10..7. Some texts end in a blank.
const char* const messag[19] = {
    "",
    "constraint evaluation returns error with current point",
    "objective evaluation returns error with current point",
    "QPsolver: working set singular in dual extended QP ",
    "QPsolver: extended QP-problem seemingly infeasible ",
    "QPsolver: no descent direction from QP for tau=tau_max",
    "QPsolver: on exit correction small, infeasible point",
    "stepsizeselection: computed d not a direction of descent",
    "more than MAXIT iteration steps",
    "stepsizeselection: no acceptable stepsize in [sigsm,sigla]",
    "stepsizeselection: directional deriv. very small, infeasible",
    "KT-conditions satisfied, no further correction computed",
    "KT-conditions satisfied, computed correction small",
    "stepsizeselection: x (almost) feasible, dir. deriv. very small",
    "KT-conditions (relaxed) satisfied, singular point",
    "very slow primal progress, singular or illconditoned problem",
    "very slow progress in x, singular problem",
    "correction very small, almost feasible but singular point",
    "max(n,10) small differences in penalty function,terminate",
};

// Text of termination code optite truncated toward zero. The range is
// tested on the float, so that a NaN or a huge value cannot reach the
// integer conversion.
const char* terminationText(float optite) {
  if (optite > -11.0f && optite < 8.0f) return messag[static_cast<int>(optite) + 11];
  return "variable optite undefined on exit";
}

// v[1..m] with format f and a line break after every k-th value and the last.
void writeValues(FILE* out, const double* v, int m, const char* f, int k) {
  for (int i = 1; i <= m; i++) {
    std::fprintf(out, f, v[i]);
    if (i % k == 0 || i == m) std::fprintf(out, "\n");
  }
}

}  // namespace

void qelDonlp2State::solchk() {}

void qelDonlp2State::o8fin() {
  if (scf != 0.0) {
    for (int i = 1; i <= nres; i++) u[i] /= scf;
  }
  solchk();
  if (silent) return;
  FILE* p = prou;
  if (p != nullptr) {
    std::fprintf(p, "\n     n= %9i    nh= %9i    ng= %9i\n", n, nh, ng);
    std::fprintf(p, "\n  epsx= %9.3e sigsm= %9.3e\n", epsx, sigsm);
    std::fprintf(p, "\nstartvalue\n");
    writeValues(p, xst, n, " %14.7e ", 5);
    std::fprintf(p, "\n  eps= %9.2e  tol= %9.2e del0= %9.2e delm= %9.2e tau0= %9.2e\n", epsmac,
                 tolmac, del0, delmin, tau0);
    std::fprintf(p, "  tau= %9.2e   sd= %9.2e   sw= %9.2e  rho= %9.2e rho1= %9.2e\n", tau, smalld,
                 smallw, rho, rho1);
    std::fprintf(p, " scfm= %9.2e  c1d= %9.2e epdi= %9.2e\n  nre= %9i anal= %9i\n", scfmax, c1d,
                 epsdif, nreset, analyt);
  }

  int crtot = 0, cgrtot = 0;
  for (int i = 1; i <= nres; i++) {
    crtot += cres[i];
    cgrtot += cgres[i];
  }
  double umin = 0.0;
  for (int i = nh + 1; i <= nres; i++) {
    if (u[i] < umin) umin = u[i];
  }
  int nsing = 0, nresta = 0, nupreg = 0, nbfgs1 = 0;
  for (int k = 1; k <= itstep; k++) {
    if (accinf[k][10] == 1.0) nsing++;
    if (accinf[k][27] == 1.0) {
      nbfgs1++;
      if (accinf[k][29] == 0.0) nupreg++;
    }
    if (accinf[k][27] == -1.0) nresta++;
  }

  if (p != nullptr) {
    std::fprintf(p, "\n termination reason:\n %s\n", terminationText(optite));
    std::fprintf(p, " evaluations of f                    %9i\n", icf);
    std::fprintf(p, " evaluations of grad f               %9i\n", icgf);
    std::fprintf(p, " evaluations of constraints          %9i\n", crtot);
    std::fprintf(p, " evaluations of grads of constraints %9i\n", cgrtot);
    std::fprintf(p, " final scaling of objective          %13.6e\n", scf);
    std::fprintf(p, " norm of grad(f)                     %13.6e\n", gfn);
    std::fprintf(p, " lagrangian violation                %13.6e\n", b2n);
    std::fprintf(p, " feasibility violation               %13.6e\n", upsi);
    std::fprintf(p, " dual feasibility violation          %13.6e\n", umin);
    std::fprintf(p, " optimizer runtime sec's             %13.6e\n", static_cast<double>(runtim));
    std::fprintf(p, "\n\n optimal value of f =  %21.14e\n", fx);
    std::fprintf(p, "\n optimal solution  x =\n");
    writeValues(p, x, n, " %21.14e", 3);
    if (nres != 0) {
      std::fprintf(p, "\n  multipliers are relativ to scf=1\n");
      std::fprintf(p, "  nr.    constraint      normgrad (or 1)   multiplier\n");
      for (int i = 1; i <= nres; i++)
        std::fprintf(p, " %4i  %14.7e   %14.7e   %14.7e\n", i, res[i], gresn[i], u[i]);
      std::fprintf(p, "\n evaluations of restrictions and their gradients\n");
      for (int i = 1; i <= nres; i++) {
        std::fprintf(p, " (%6i,%6i)", cres[i], cgres[i]);
        if (i % 5 == 0 || i == nres) std::fprintf(p, "\n");
      }
    }
  }

  // The last iteration of a converged run only confirmed the point.
  if (itstep > 1 && optite == 0.0f) itstep--;

  if (p != nullptr) {
    std::fprintf(p, "last estimate of condition of active gradients %10.3e\n",
                 accinf[itstep][13]);
    int row = itstep;
    double term = accinf[row][14];
    while (row > 1 && term == 0.0) {
      row--;
      term = accinf[row][14];
    }
    std::fprintf(p, "last estimate of condition of approx. hessian  %10.3e\n", term);
    std::fprintf(p, "iterative steps total           %5i\n", itstep);
    std::fprintf(p, "# of restarts                   %5i\n", nresta);
    std::fprintf(p, "# of full regular updates       %5i\n", nupreg);
    std::fprintf(p, "# of updates                    %5i\n", nbfgs1);
    std::fprintf(p, "# of full regularized SQP-steps %5i\n", nsing);
  }

  if (optite < 0.0f) te1 = 1;
  if (te1 && p != nullptr) {
    for (int i = 1; i <= itstep; i++) {
      const double* h = accinf[i];
      std::fprintf(p, "%4i  fx= %13.6e scf= %13.6e psi= %13.6e ups= %13.6e\n",
                   static_cast<int>(h[1]), h[2], h[3], h[4], h[5]);
      std::fprintf(p, "     del= %13.6e b20= %13.6e b2n= %13.6e  nr=%5i\n", h[6], h[7], h[8],
                   static_cast<int>(h[9]));
      std::fprintf(p, "      si=%4i            u-= %13.6e c-r= %13.6e c-d= %13.6e\n",
                   static_cast<int>(h[10]), h[11], h[13], h[14]);
      std::fprintf(p, "      xn= %13.6e  dn= %13.6e pha=%4i            cl=%14i\n", h[16], h[17],
                   static_cast<int>(h[18]), static_cast<int>(h[19]));
      std::fprintf(p, "     skm= %13.6e sig= %13.6e cf+=%5i          dir= %13.6e\n", h[20], h[21],
                   static_cast<int>(h[22]), h[23]);
      std::fprintf(p, "     dsc= %13.6e cos= %13.6e vio=%5i\n", h[24], h[25],
                   static_cast<int>(h[26]));
      std::fprintf(p, "     upd=%5i           tk= %13.6e xsi= %13.6e\n", static_cast<int>(h[27]),
                   h[28], h[29]);
      if (h[10] == 1.0)
        std::fprintf(p, "     qpt= %13.0e tqp= %13.6e sla= %13.6e\n", h[30], h[31], h[32]);
    }
  }

  // Closed here; the handles are cleared so that nothing closes them twice.
  for (FILE** f : {&prou, &meu}) {
    if (donlp2CloseProtocol(*f)) protocolWriteFailed = 1;
  }
}

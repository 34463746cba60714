// The iteration report of the feasible SQP routines: called once per pass
// of the main loop, it ends the run at the iteration limit or when the stop
// file exists, counts the iteration and writes the lines that the print
// level, the display period and the first-report flag call for, with the
// final summary and the termination message on the call that ends the run.

#include <cassert>
#include <cmath>
#include <cstdio>
#include <string>

#include "mycfsqp.h"
#include "qelImportance.h"
#include "qelFileExists.h"
#include "qelParameters.h"

namespace {

// A value line of the listings: a blank, three tabs, a blank, the number.
std::string valueLine(double v) { return " \t\t\t " + cfsqpNumber(v); }

// A label followed by an int right-aligned in 26 characters.
std::string counterLine(const char* label, int value) {
  // The width 26 holds any 32-bit int: 7 becomes 25 blanks and the digit.
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%26d", value);
  return std::string(label) + buffer;
}

// The caller passes its own __LINE__, so the message names the place that wrote it and not this
// helper.
void detail(const std::string& text, int line) {
  cfsqpMessage(qelImportance::qelDETAILED, text, line);
}

// The largest value of a set of consecutive records from position p + 1,
// count members (at least one is read); p moves past the set. A member
// that is not a number never replaces the maximum.
template <class Rec>
double setMaximum(const Rec* recs, int* p, int count, bool absolute) {
  // p points to the last record already used: with *p = 2 and count = 3, records 3, 4 and 5 are
  // read and *p ends at 5, ready for the next set.
  auto at = [&](int k) {
    return absolute ? std::fabs(recs[k].value) : recs[k].value;
  };
  *p += 1;
  double m = at(*p);
  for (int c = 2; c <= count; ++c) {
    *p += 1;
    if (at(*p) > m) m = at(*p);
  }
  return m;
}

// The arguments of out in one bundle for the helpers. It owns nothing: setsize, x and the records
// belong to the caller, and scratch is freed by out.
struct Listing {
  int nparam, nf, nfterms, nfsip, nnonlin, nnl, nctot, ncsrl, ncsrn;
  int* setsize;
  double* x;
  _constraint* cons;
  _objective* objs;
  double objmax4, objmax;
  int optphase;
  // One zero value, handed to sbout1 where a single number is printed and no vector.
  double* scratch;
};

// Single objectives are written one by one, each set only by its maximum. initial marks the
// listing of the start point at print level 1, which leaves the values out in an infeasible phase.
void objectiveListing(const Listing& a, bool initial) {
  const bool absolute = a.nf != a.nfterms;
  const bool lines = initial ? (a.optphase != 0 && a.nf > 0) : a.nf > 0;
  if (lines) {
    detail(" objectives", __LINE__);
    for (int i = 1; i <= a.nf - a.nfsip; ++i) {
      const double v = absolute ? std::fabs(a.objs[i].value) : a.objs[i].value;
      cfsqpMessage(qelImportance::qelGENERAL, valueLine(v), __LINE__);
    }
    if (a.nfsip != 0) {
      // In an infeasible phase the objectives come from the nonlinear constraints, so the number
      // of sets is that of the nonlinear constraint sets.
      const int nsets =
          (initial || a.optphase != 0) ? glob_info.nfsets : glob_info.nnlsets;
      int p = a.nf - a.nfsip;
      // setMaximum reads at least one record, so the test on p stops the loop once the objectives
      // are used up. With nf = 7, nfsip = 5 and set sizes 3 and 2, the sets cover records 3 to 5
      // and 6 to 7.
      for (int i = 1; i <= nsets && p < a.nf; ++i) {
        detail(valueLine(setMaximum(a.objs, &p, a.setsize[i], absolute)),
               __LINE__);
      }
    }
  }
  if (glob_info.search_mode == 1 && glob_prnt.iteration > 1 &&
      (!initial || a.optphase != 0)) {
    sbout1(glob_prnt.outfile, 0, "objective max4      ", a.objmax4, a.scratch,
           1, 1);
  }
  // With one objective this maximum would only repeat the value listed above.
  if (a.nf > 1) {
    sbout1(glob_prnt.outfile, 0, "objmax              ", a.objmax, a.scratch,
           1, 1);
  }
}

// Walks the records in their storage order: single nonlinear inequalities, nonlinear sets up to
// nnl, single linear inequalities, linear sets up to nineq_total, then the equalities. Each set
// gives one line with its maximum.
void constraintListing(const Listing& a, bool initial) {
  if (a.nctot == 0) {
    if (initial) detail("", __LINE__);
    return;
  }
  const int nineq = glob_info.nineq_total;
  detail(" constraints", __LINE__);
  for (int i = 1; i <= a.nnl - a.ncsrn; ++i) {
    detail(valueLine(a.cons[i].value), __LINE__);
  }
  if (a.ncsrn != 0) {
    int p = a.nnl - a.ncsrn;
    for (int i = 1; i <= glob_info.nnlsets && p < a.nnl; ++i) {
      // In setsize the sizes of the objective sets come first, so the nonlinear sets start after
      // nfsets entries.
      detail(valueLine(setMaximum(a.cons, &p,
                                  a.setsize[glob_info.nfsets + i], false)),
             __LINE__);
    }
  }
  for (int i = a.nnl + 1; i <= nineq - a.ncsrl; ++i) {
    detail(valueLine(a.cons[i].value), __LINE__);
  }
  if (a.ncsrl != 0) {
    int p = nineq - a.ncsrl;
    for (int i = 1; i <= glob_info.nlinsets && p < nineq; ++i) {
      // In an infeasible phase setsize has no objective sets in front. With nfsets = 2 and nnlsets
      // = 3 the first linear set is entry 6 in a feasible phase and entry 4 in an infeasible one.
      const int k = (a.optphase != 0)
                        ? glob_info.nfsets + glob_info.nnlsets + i
                        : glob_info.nnlsets + i;
      detail(valueLine(setMaximum(a.cons, &p, a.setsize[k], false)), __LINE__);
    }
  }
  for (int i = nineq + 1; i <= a.nctot; ++i) {
    detail(valueLine(a.cons[i].value), __LINE__);
  }
  if (initial) {
    detail("", __LINE__);
    return;
  }
  // cfsqp1 passes nnonlin = 0 in an infeasible phase, so the difference from nnl counts the
  // nonlinear equalities only in a feasible one.
  if (a.optphase != 0) {
    double sum = 0.0;
    for (int i = nineq + 1; i <= nineq + a.nnonlin - a.nnl; ++i) {
      sum += std::fabs(a.cons[i].value);
    }
    if (glob_prnt.first_report == 0 && a.nnonlin != a.nnl) {
      sbout1(glob_prnt.outfile, 0, "SNECV               ", sum, a.scratch, 1,
             1);
    }
  }
}

// The message that tells how the run ended.
void terminationMessage(double ktnorm) {
  // Codes without a branch below, such as 1, 2 and 7, write no text.
  const int code = glob_prnt.inform;
  const auto warn = [](const char* text, int line) {
    cfsqpMessage(qelImportance::qelWARNING, text, line);
  };
  if (code == 0) {
    cfsqpMessage(qelImportance::qelGENERAL,
                 "\nNormal termination: You have obtained a solution !!",
                 __LINE__);
    // A normal end can still leave a large Kuhn-Tucker norm, so the warning is added to the
    // success message.
    if (ktnorm > 0.1) {
      warn("Warning: Norm of Kuhn-Tucker vector is large !!", __LINE__);
    }
  }
  // out sets code 3 for the stop file as well, so this text also follows the message about the
  // user's interruption.
  if (code == 3) {
    warn("\nWarning: Maximum iterations have been reached before\n"
         "obtaining a solution !!\n\n",
         __LINE__);
  }
  if (code == 4) {
    warn("\nError : Step size has been smaller than the computed\n"
         "machine precision !!\n",
         __LINE__);
  }
  if (code == 5) warn("\nError: Failure in constructing d0 !!\n", __LINE__);
  if (code == 6) warn("\nError: Failure in constructing d1 !!\n", __LINE__);
  if (code == 8) {
    warn("\nError: The new iterate is numerically equivalent to the\n"
         "previous iterate, though the stopping criterion is not \n"
         "satisfied",
         __LINE__);
  }
  if (code == 9) {
    warn("\nError: Could not satisfy nonlinear equality constraints -\n"
         "       Penalty parameter too large\n",
         __LINE__);
  }
}

// The final summary: an empty line, the inform line above print level 2,
// the termination message.
void finalSummary(double ktnorm) {
  if (glob_prnt.iprint == 0) return;
  detail("", __LINE__);
  // Up to level 2 report has already written the inform line, so the test keeps it from appearing
  // twice.
  if (glob_prnt.iprint > 2) {
    detail(counterLine(" inform              ", glob_prnt.inform), __LINE__);
  }
  terminationMessage(ktnorm);
}

// Everything after the stop and limit tests; returns when the call ends.
void report(const Listing& a, int maxiter, double steps, double ktnorm,
            double d0norm) {
  (void)maxiter;
  const int level = glob_prnt.iprint;
  const int every = glob_prnt.print_every;
  const int code = glob_prnt.inform;
  // These codes bypass the listings and the iteration count; only an ending call writes something.
  if (code == 1 || code == 2 || code == 7) {
    if (nstop == 0) finalSummary(ktnorm);
    return;
  }
  if (level == 1) {
    if (nstop != 0) {
      // Level 1 stays quiet while the run goes on: it counts the iteration and lists the start
      // point once, on the first report.
      glob_prnt.iteration += 1;
      if (glob_prnt.first_report == 0) return;
      objectiveListing(a, true);
      constraintListing(a, true);
      return;
    }
    detail(counterLine(" iteration           ", glob_prnt.iteration),
           __LINE__);
  }
  if (level <= 2 && nstop == 0) {
    detail(counterLine(" inform              ", glob_prnt.inform), __LINE__);
  }
  if (level == 1 && nstop == 0 && a.ncsrl + a.ncsrn != 0) {
    detail(counterLine(" |Xi_k|              ", glob_info.xi_size), __LINE__);
  }
  if (level == 1 && nstop == 0 && a.nfsip != 0) {
    detail(counterLine(" |Omega_k|           ", glob_info.omega_size),
           __LINE__);
  }

  // Counted before the period test, so the header below subtracts one to name the iteration that
  // the values belong to. With a period of 5, the call that moves the counter from 9 to 10 prints
  // 9.
  glob_prnt.iteration += 1;
  // The last call is shown whatever the period. The remainder needs a period of at least 1, which
  // out asserts.
  const bool shown = glob_prnt.iteration % every == 0 || nstop == 0;
  const bool first = glob_prnt.first_report != 0;
  if (shown && every != 1) {
    detail(counterLine("\n iteration           ", glob_prnt.iteration - 1),
           __LINE__);
  }
  if (shown && !first) {
    sbout1(glob_prnt.outfile, a.nparam, "x                   ", 0.0, a.x, 2, 1);
  }
  if (shown) {
    objectiveListing(a, false);
    constraintListing(a, false);
  }
  // At the start point no step or direction exists yet, so the report closes before those lines.
  if (shown && glob_prnt.iteration <= 1) {
    detail(" ", __LINE__);
    detail(counterLine(" iteration           ", glob_prnt.iteration),
           __LINE__);
    return;
  }
  if (shown && !first) {
    if (level >= 2) {
      sbout1(glob_prnt.outfile, 0, "step                ", steps, a.scratch,
             1, 1);
    }
    // Above level 2 a running iteration leaves these norms out, unless inform is already nonzero.
    if (nstop == 0 || glob_prnt.inform != 0 || level == 2) {
      sbout1(glob_prnt.outfile, 0, "d0norm              ", d0norm, a.scratch,
             1, 1);
      sbout1(glob_prnt.outfile, 0, "ktnorm              ", ktnorm, a.scratch,
             1, 1);
    }
    // An infeasible phase works with constraint functions only, so it reports ncallg and not
    // ncallf.
    if (a.optphase != 0) {
      detail(counterLine(" ncallf              ", glob_info.ncallf),
             __LINE__);
    }
    if (a.nnonlin != 0 || a.optphase == 0) {
      detail(counterLine(" ncallg              ", glob_info.ncallg),
             __LINE__);
    }
  }
  // Announces the debug output of the pass that follows this report; with a period of 1 the plain
  // iteration line below does this instead.
  if (level > 2 && every != 1 && nstop != 0 &&
      glob_prnt.iteration % every == 0) {
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer),
                  "\n The following was calculated during iteration %5d:",
                  glob_prnt.iteration);
    detail(buffer, __LINE__);
  }
  if (nstop != 0) {
    if (every == 1) {
      detail(counterLine("\n iteration           ", glob_prnt.iteration),
             __LINE__);
    }
    return;
  }
  finalSummary(ktnorm);
}

}  // namespace

void out(int maxiter, int nparam, int nf, int nfterms, int nfsip, int nnlcopy,
         int nnonlin, int nnl, int nctot, int ncsrl, int ncsrn, int* setsize,
         double* x, _constraint* cons, _objective* objs, double objmax4,
         double objmax, double steps, double ktnorm, double d0norm,
         int optphase) {
  (void)nnlcopy;
  // report divides by the period.
  assert(glob_prnt.print_every >= 1);
  double* scratch = make_dv(1);
  scratch[1] = 0.0;
  const Listing listing{nparam, nf,   nfterms, nfsip,   nnonlin, nnl,
                        nctot,  ncsrl, ncsrn,  setsize, x,       cons,
                        objs,   objmax4, objmax, optphase, scratch};
  // Every return after this point must go through finish, or scratch leaks and the next call is
  // taken for the first report.
  const auto finish = [&]() {
    free_dv(scratch);
    glob_prnt.first_report = 0;
  };

  const qelString stopName = qelParameters::the()->getgevStopFileName();
  // Looked for on every call, at every print level and ahead of the iteration limit, so the user
  // can stop a silent run too.
  if (qelFileExists()(stopName)) {
    cfsqpMessage(qelImportance::qelWARNING,
                 "Iterations interrupted by the user with the file " + stopName,
                 __LINE__);
    // A step that has already ended the run keeps its own code.
    if (nstop != 0) glob_prnt.inform = 3;
    // The loop in cfsqp1 tests nstop right after this call and leaves.
    nstop = 0;
    if (glob_prnt.iprint == 0) {
      finish();
      return;
    }
  } else if (glob_prnt.iteration >= maxiter && nstop != 0) {
    // The counter is compared before it is raised: from 0 with maxiter = 3, three calls pass and
    // the fourth ends the run. A run that has already stopped does not come here and keeps its
    // code.
    glob_prnt.inform = 3;
    nstop = 0;
    if (glob_prnt.iprint == 0) {
      finish();
      return;
    }
  } else if (glob_prnt.iprint == 0 && glob_prnt.iteration < maxiter) {
    // At print level 0 counting is all that is left to do, but the limit test depends on it.
    glob_prnt.iteration += 1;
    finish();
    return;
  }
  report(listing, maxiter, steps, ktnorm, d0norm);
  finish();
}

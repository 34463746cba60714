// The line search of the feasible SQP routines: trial points along the arc
// x + t d + t^2 dtilde (or, while the direction step runs its own search,
// along x + t d), t = 1, 1/2, 1/4, ..., the first point at which the tested
// constraints hold and every objective less the penalty term passes the
// sufficient-decrease test being accepted. The function that rejected a
// trial point is tested first at the next one.
//
// A value that is not finite, or of the magnitude that stands for a failed
// evaluation, never passes a test: such a trial point is rejected.

#include <cassert>
#include <cmath>
#include <cstdio>
#include <string>

#include "mycfsqp.h"
#include "qelImportance.h"
#include "qelTypes.h"

namespace {

// True when a constraint value holds (at most 0, and finite).
bool holds(double value) { return value <= 0.0 && std::isfinite(value); }

// True when a merit value passes the decrease test against the bound.
bool decreases(double merit, double bound) {
  return std::isfinite(merit) && std::fabs(merit) < qelMaxReal &&
         merit <= bound;
}

// A scalar trace line through the report-line writer.
void trace(const char* label, double value) {
  double dummy[2] = {0.0, 0.0};
  sbout1(glob_prnt.outfile, 0, label, value, dummy, 1, 2);
}

// One value of a listed function: the first of a list under its label,
// the others indented.
void traceItem(const char* label, bool first, int index, double value) {
  const std::string head = first ? std::string("\t\t\t ") + label
                                 : std::string("\t\t\t\t\t ");
  cfsqpMessage(qelImportance::qelDETAILED,
               head + std::to_string(index) + " \t " + cfsqpNumber(value),
               __LINE__);
}

struct Search {
  // Arguments.
  int nparam, nobj, nobj_rows, nsr_obj, nineq_nl, neq, neq_nl, ncon_nl;
  int nsr_lin, nsr_nl, ncon;
  int* lastcon;
  int* lastobj;
  int* obj_index;
  int* con_index;
  int* act_order;
  int* nskip;
  int* skip_list;
  int* stored;
  int feasible;
  _objective* objs;
  double* objmax4;
  double* objmax4_pen;
  double* objmax;
  double* pen_term;
  double* pen_par;
  double* step;
  double* eq_violation;
  double* xtrial;
  double* x;
  double* d;
  double* dtilde;
  _constraint* cons;
  double* backup;
  double* eq_sign;
  _violation* viol;
  cfsqpValueFn obj_fn;
  cfsqpValueFn con_fn;
  void* client_data;
  // Working state.
  int nineq = 0, nlin = 0, nskip0 = 0;
  bool trialMode = false, shown = false;
  bool eqdone = false, condone = false, objdone = false, objfirst = false;
  bool srldone = false, allsat = true;
  int skippos = 1, srlpos = 1;
  double skipstep = 1.0;
  double decr = 0.0, trialmax = 0.0;
  double** scratch = nullptr;

  void evalCon(int j) {
    con_fn(nparam, j, xtrial + 1, &cons[j].value, client_data);
  }
  void clearStored() {
    if (*step >= 1.0) {
      for (int i = 1; i <= nobj + nineq_nl; ++i) stored[i] = 0;
    }
  }
};

enum class Outcome { Accept, Reject, Return };

// The skipped linear constraints and the sampled linear constraints of the
// sequentially related sets outside the working set.
Outcome linearChecks(Search& s) {
  if (*s.nskip != 0) {
    s.skipstep = *s.step;
    for (int i = s.skippos; i <= *s.nskip; ++i) {
      const int j = s.skip_list[i];
      s.evalCon(j);
      if (s.shown) {
        traceItem("trial constraints  ", i == 1, j, s.cons[j].value);
      }
      if (!holds(s.cons[j].value)) {
        s.skippos = i;
        const bool related = s.nsr_lin > 0 && j > s.nineq - s.nsr_lin;
        *s.viol = related ? _violation{2, j} : _violation{0, 0};
        return Outcome::Reject;
      }
    }
    *s.nskip = 0;
  }
  if (!s.srldone) {
    for (int i = s.srlpos; i <= s.nsr_lin; ++i) {
      const int j = s.nineq - s.nsr_lin + i;
      if (s.cons[j].in_work != 0 || element(s.skip_list, s.nskip0, j)) {
        continue;
      }
      s.evalCon(j);
      if (s.shown) {
        traceItem("trial constraints  ", i == 1, j, s.cons[j].value);
      }
      if (!holds(s.cons[j].value)) {
        s.srlpos = i;
        *s.viol = _violation{2, j};
        return Outcome::Reject;
      }
    }
    s.srldone = true;
  }
  return Outcome::Accept;
}

// The nonlinear constraints in their testing order.
Outcome constraintPass(Search& s) {
  for (int i = 1; i <= s.ncon_nl; ++i) {
    *s.lastcon = i;
    const int k = s.act_order[i];
    const bool equality = k > s.nineq && k <= s.nineq + s.neq_nl;
    const bool known =
        (k <= s.nineq_nl && s.stored[k] == 1) || (equality && s.eqdone);
    if (!known) {
      s.evalCon(k);
      if (equality) s.cons[k].value *= s.eq_sign[k - s.nineq];
      glob_info.ncallg += 1;
    }
    if (s.shown) {
      traceItem("trial constraints  ", i == 1 && s.nskip0 == 0, k,
                s.cons[k].value);
    }
    if (!holds(s.cons[k].value)) {
      // Only an inequality of a sequentially related set names itself.
      const bool related =
          s.nsr_nl > 0 && k <= s.nineq_nl && k > s.nineq_nl - s.nsr_nl;
      *s.viol = related ? _violation{2, k} : _violation{0, 0};
      if (s.trialMode) return Outcome::Return;
      shift(s.ncon_nl, k, s.act_order);
      s.eqdone = s.objdone = s.condone = false;
      return Outcome::Reject;
    }
  }
  s.eqdone = s.condone = true;
  if (s.trialMode) glob_log.trial_feasible = 1;
  return Outcome::Accept;
}

// The objectives in their testing order, with the decrease test.
Outcome objectivePass(Search& s) {
  s.trialmax = (s.nobj > 0) ? -bgbnd : 0.0;
  const bool paired = s.nobj_rows != s.nobj;
  const int first = (s.nobj == 0) ? 0 : 1;
  for (int i = first; i <= s.nobj; ++i) {
    *s.lastobj = i;
    const int k = (i >= 1) ? s.act_order[s.ncon_nl + i] : 0;
    double value = 0.0;
    if (s.feasible != 0) {
      if (!s.eqdone && s.neq_nl > 0) {
        for (int m = s.nineq + 1; m <= s.nineq + s.neq_nl; ++m) s.evalCon(m);
        glob_info.ncallg += s.neq_nl;
      }
      if (s.neq_nl > 0) {
        resign(s.nparam, s.neq_nl, s.pen_term, s.scratch[1], s.pen_par, s.cons,
               s.eq_sign, s.eqdone ? 20 : 10, 10);
      }
      if (i != 0 && s.stored[s.nineq_nl + k] != 1) {
        s.obj_fn(s.nparam, k, s.xtrial + 1, &s.objs[k].value, s.client_data);
        glob_info.ncallf += 1;
      }
      value = (i != 0) ? s.objs[k].value : 0.0;
      if (s.shown && i == 0) {
        cfsqpMessage(qelImportance::qelDETAILED,
                     "\t\t\t trial penalty term \t " + cfsqpNumber(-*s.pen_term),
                     __LINE__);
      } else if (s.shown) {
        traceItem("trial objectives   ", i == 1, k, value - *s.pen_term);
      }
    } else {
      if (s.stored[k] != 1) {
        s.con_fn(s.nparam, s.obj_index[k], s.xtrial + 1, &s.objs[k].value,
                 s.client_data);
        glob_info.ncallg += 1;
      }
      value = s.objs[k].value;
      if (!holds(value)) s.allsat = false;
      if (s.shown) traceItem("trial objectives   ", i == 1, k, value);
    }
    if (value > s.trialmax || !std::isfinite(value)) s.trialmax = value;
    if (paired && -value > s.trialmax) s.trialmax = -value;
    if (s.feasible == 0 && s.allsat) continue;
    const double bound = s.decr + *s.objmax4_pen;
    const bool pass = decreases(value - *s.pen_term, bound) &&
                      (!paired || decreases(-value - *s.pen_term, bound));
    if (!pass) {
      if (s.trialMode) return Outcome::Return;
      s.objfirst = true;
      if (k != 0) shift(s.nobj, k, s.act_order + s.ncon_nl);
      const bool related = s.nsr_obj > 0 && k > s.nobj - s.nsr_obj;
      *s.viol = related ? _violation{1, k} : _violation{0, 0};
      s.eqdone = s.objdone = s.condone = false;
      return Outcome::Reject;
    }
  }
  s.objfirst = false;
  s.eqdone = s.objdone = true;
  return Outcome::Accept;
}

// The tests of one trial point, in their order.
Outcome trialPoint(Search& s) {
  Outcome o = linearChecks(s);
  if (o != Outcome::Accept) return o;
  if (s.ncon_nl == 0) {
    s.eqdone = s.condone = true;
    if (s.trialMode) glob_log.trial_feasible = 1;
  }
  const bool objectivesFirst = !s.trialMode && s.objfirst && s.ncon_nl != 0;
  if (!objectivesFirst && !s.condone) {
    o = constraintPass(s);
    if (o != Outcome::Accept) return o;
  }
  if (!s.objdone) {
    o = objectivePass(s);
    if (o != Outcome::Accept) return o;
  }
  if (!s.condone) {
    o = constraintPass(s);
    if (o != Outcome::Accept) return o;
  }
  return Outcome::Accept;
}

// Evaluates the linear constraints not yet known at the accepted point and
// writes the results back.
void accept(Search& s) {
  const int nlinEq = s.neq - s.neq_nl;
  if (*s.step == s.skipstep && s.nskip0 != 0) {
    for (int i = 1; i <= s.nlin - s.nskip0; ++i) {
      s.evalCon(s.skip_list[s.nlin - i + 2]);
    }
    for (int i = 1; i <= nlinEq; ++i) {
      s.evalCon(s.con_index[s.ncon_nl + s.nskip0 + (s.nlin - s.nskip0) + i]);
    }
  } else {
    const int count = (*s.step == s.skipstep)
                          ? (s.nlin - s.nskip0) + nlinEq
                          : s.ncon - s.ncon_nl;
    for (int i = 1; i <= count; ++i) s.evalCon(s.con_index[s.ncon_nl + i]);
  }
  // The values are kept in the order of the constraint list, as the main
  // loop keeps them at the start; the equality violation is that of the
  // nonlinear equalities of a feasible phase.
  *s.eq_violation = 0.0;
  if (s.feasible != 0) {
    for (int k = s.nineq + 1; k <= s.nineq + s.neq_nl; ++k) {
      *s.eq_violation -= s.cons[k].value;
    }
  }
  for (int i = 1; i <= s.ncon; ++i) s.backup[i] = s.cons[s.con_index[i]].value;
  for (int i = 1; i <= s.nobj; ++i) s.backup[s.ncon + i] = s.objs[i].value;
}

}  // namespace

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
           void* client_data) {
  assert(w != nullptr && lenw >= 1);
  Search s{nparam,   nobj,      nobj_rows, nsr_obj,  nineq_nl,  neq,
           neq_nl,   ncon_nl,   nsr_lin,   nsr_nl,   ncon,      lastcon,
           lastobj,  obj_index, con_index, act_order, nskip,    skip_list,
           stored,   feasible,  objs,      objmax4,  objmax4_pen, objmax,
           pen_term, pen_par,   step,      eq_violation, xtrial, x,
           d,        dtilde,    cons,      backup,   eq_sign,   viol,
           obj_fn,   con_fn,    client_data};
  s.nineq = glob_info.nineq_total;
  s.nlin = s.nineq - nineq_nl;
  s.nskip0 = *nskip;
  s.trialMode = glob_log.inner_search != 0;
  s.srldone = nsr_lin == 0;
  *step = 1.0;
  if (s.trialMode) glob_log.trial_feasible = 0;
  const double decr0 = dir_deriv * 0.1;
  double** scratch = make_dm(1, 1);
  scratch[1][1] = 0.0;
  s.scratch = scratch;
  s.shown = glob_prnt.iprint > 2 && glob_prnt.print_every > 0 &&
            glob_prnt.iteration % glob_prnt.print_every == 0;
  if (s.shown) trace("directional deriv   ", dir_deriv);
  w[1] = *objmax4;

  int trial = 1;
  for (;;) {
    s.allsat = true;
    if (s.shown) {
      char field[32];
      std::snprintf(field, sizeof(field), "%22d", trial);
      cfsqpMessage(qelImportance::qelDETAILED,
                   std::string("\t\t\t trial number            ") + field,
                   __LINE__);
    }
    s.decr = decr0 * *step;
    const double t = *step;
    for (int i = 1; i <= nparam; ++i) {
      xtrial[i] = s.trialMode ? x[i] + t * d[i]
                              : x[i] + t * d[i] + t * t * dtilde[i];
    }
    x_is_new = 1;
    if (s.shown) {
      trace("trial step          ", t);
      sbout1(glob_prnt.outfile, nparam, "trial point         ", 0.0, xtrial, 2,
             2);
    }
    const Outcome o = trialPoint(s);
    if (o == Outcome::Return) break;
    if (o == Outcome::Accept) {
      accept(s);
      if (feasible == 0 && s.allsat) {
        for (int i = 1; i <= nparam; ++i) x[i] = xtrial[i];
        nstop = 0;
        break;
      }
      if (s.trialMode) {
        *lastcon = ncon;
        glob_log.inner_step_taken = 1;
      }
      *objmax4 = s.trialmax;
      *objmax4_pen = s.trialmax - *pen_term;
      *objmax = s.trialmax;
      for (int i = 1; i <= ncon_nl; ++i) act_order[i] = con_index[i];
      for (int i = 1; i <= nobj; ++i) act_order[ncon_nl + i] = i;
      break;
    }
    // Rejection: half the step.
    ++trial;
    if (glob_info.trial_order == 2) s.objfirst = false;
    s.clearStored();
    *step *= 0.5;
    if (*step < glob_grd.epsmac) {
      glob_prnt.inform = 4;
      nstop = 0;
      break;
    }
  }
  free_dm(scratch, 1);
  s.clearStored();
}

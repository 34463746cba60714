// Working sets of the sequentially related objectives and constraints: once
// per iteration, the elements of every such set that take part in the
// quadratic programmes of the iteration are marked (in_work) and counted.

#include <cmath>
#include <cstdio>
#include <string>

#include "mycfsqp.h"
#include "qelImportance.h"

namespace {

// Margin of the local-maximum test.
const double kMargin = 1.0;

// Local maximum of a set, compared with its neighbours: of a run of equal
// values only the first passes.
bool localMaximum(double v, int k, int n, double prev, double next,
                  double threshold) {
  // The margin admits points somewhat below the threshold: with threshold 0, -0.8 goes on to the
  // neighbour tests and -1.2 is rejected. Written as a negation, the test also rejects a value
  // that is not a number.
  if (!(v >= threshold - kMargin)) return false;
  if (n == 1) return true;
  // The end points have one neighbour only; the caller passes 0.0 for the other, and it must not
  // be compared.
  if (k == 1) return v >= next;
  if (k == n) return v > prev;
  // For the values 1, 3, 3, 2 the second point passes (3 > 1 and 3 >= 3) and the third fails (3 >
  // 3 is false).
  return v > prev && v >= next;
}

// The element choices of one family of sets, with accessors for the
// compared value of a record and for marking it.
struct Family {
  // The sets lie one after another from this record on, so the sizes alone give the start of each
  // later set.
  int first;        // record of the first element of the first set
  int nsets;
  const int* sizes;  // 1-based: point count of set i at sizes[i]
};

// Marks the chosen records and counts them in glob_info. The counts are right only if the marks of
// the family were cleared and the counters set to zero beforehand, as update_omega does.
class Selection {
 public:
  Selection(int nparam, double* x, _constraint* cons, _objective* objs,
            bool absolute, cfsqpValueFn confn, cfsqpValueFn objfn,
            cfsqpGradientFn objgrad, cfsqpGradientFn congrad,
            void* userData, bool feasible)
      : nparam(nparam), x(x), cons(cons), objs(objs), absolute(absolute),
        confn(confn), objfn(objfn), objgrad(objgrad), congrad(congrad),
        userData(userData), feasible(feasible) {}

  // Chooses the elements of constraint sets; nonlinear ones get their
  // gradient when their multiplier is 0.
  void constraints(const Family& f, bool nonlinear) {
    forEachSet(f, [&](int base, int n) {
      for (int k = 1; k <= n; ++k) {
        _constraint& c = cons[base + k - 1];
        const double v = c.value;
        const double prev = (k > 1) ? cons[base + k - 2].value : 0.0;
        const double next = (k < n) ? cons[base + k].value : 0.0;
        // Besides local maxima, a point is taken when it is active or violated within epsmac, when
        // its multiplier is positive, or when d1_active is set.
        const bool chosen = localMaximum(v, k, n, prev, next, 0.0) ||
                            v >= -glob_grd.epsmac || c.multiplier > 0.0 ||
                            c.d1_active != 0;
        if (!chosen) continue;
        c.in_work = 1;
        ++glob_info.xi_size;
        // Linear constraints have constant gradients, so those from the start of the phase remain
        // valid. In the first iteration the nonlinear gradients are fresh as well.
        if (nonlinear && c.multiplier == 0.0 && glob_log.first_iter == 0) {
          glob_grd.fd_base = c.value;
          congrad(nparam, base + k - 1, x + 1, c.gradient + 1, confn,
                  userData);
        }
      }
    });
  }

  void objectives(const Family& f, double fmax) {
    forEachSet(f, [&](int base, int n) {
      for (int k = 1; k <= n; ++k) {
        const int j = base + k - 1;
        _objective& o = objs[j];
        const double v = compared(j);
        const double prev = (k > 1) ? compared(j - 1) : 0.0;
        const double next = (k < n) ? compared(j + 1) : 0.0;
        const double m = measure(o);
        // The same test as for constraints, but measured against the current maximum fmax instead
        // of 0; a nonzero multiplier keeps a point in the set.
        const bool chosen = localMaximum(v, k, n, prev, next, fmax) ||
                            v >= fmax - glob_grd.epsmac || m != 0.0;
        if (!chosen) continue;
        o.in_work = 1;
        ++glob_info.omega_size;
        if (m == 0.0 && glob_log.first_iter == 0) {
          glob_grd.fd_base = o.value;
          // In an infeasible phase the objectives are constraints, so their gradients come from
          // the constraint functions.
          if (feasible) {
            objgrad(nparam, j, x + 1, o.gradient + 1, objfn, userData);
          } else {
            congrad(nparam, j, x + 1, o.gradient + 1, confn, userData);
          }
        }
      }
    });
  }

  // First iteration: every set takes its first, largest and last points.
  void completeConstraints(const Family& f) {
    forEachSet(f, [&](int base, int n) {
      int largest = base;
      for (int j = base + 1; j < base + n; ++j) {
        if (cons[j].value > cons[largest].value) largest = j;
      }
      // The three points may coincide, as in a set of one point, or be chosen already;
      // addConstraint counts each only once.
      addConstraint(base);
      addConstraint(largest);
      addConstraint(base + n - 1);
    });
  }

  void completeObjectives(const Family& f) {
    forEachSet(f, [&](int base, int n) {
      int largest = base;
      for (int j = base + 1; j < base + n; ++j) {
        // Compares the same quantity as the choice above, so with absolute values -5 ranks above
        // 4.
        if (compared(j) > compared(largest)) largest = j;
      }
      addObjective(base);
      addObjective(largest);
      addObjective(base + n - 1);
    });
  }

  // Tests the mark before counting, so xi_size stays equal to the number of marked points however
  // often a point is added.
  void addConstraint(int j) {
    if (cons[j].in_work != 1) {
      cons[j].in_work = 1;
      ++glob_info.xi_size;
    }
  }

  void addObjective(int j) {
    if (objs[j].in_work != 1) {
      objs[j].in_work = 1;
      ++glob_info.omega_size;
    }
  }

  template <class Fn>
  static void forEachSet(const Family& f, Fn fn) {
    // An empty set is skipped without moving base: first = 4 with sizes 3, 0, 2 calls fn(4, 3) and
    // fn(7, 2).
    int base = f.first;
    for (int i = 1; i <= f.nsets; ++i) {
      const int n = f.sizes[i];
      if (n < 1) continue;
      fn(base, n);
      base += n;
    }
  }

 private:
  double compared(int j) const {
    return absolute ? std::fabs(objs[j].value) : objs[j].value;
  }
  double measure(const _objective& o) const {
    if (!absolute) return o.multiplier;
    // With absolute values an objective has a multiplier for each sign, and either one being
    // nonzero keeps it.
    return std::fmax(std::fabs(o.multiplier), std::fabs(o.multiplier_neg));
  }

  int nparam;
  double* x;
  _constraint* cons;
  _objective* objs;
  bool absolute;
  cfsqpValueFn confn;
  cfsqpValueFn objfn;
  cfsqpGradientFn objgrad;
  cfsqpGradientFn congrad;
  void* userData;
  bool feasible;
};

// fn is a plain function pointer, so the lambdas passed in may capture nothing, and callers must
// name Record because it cannot be deduced from a lambda.
template <class Record>
void forEachRecord(const Family& f, Record* records, void (*fn)(Record&)) {
  Selection::forEachSet(f, [&](int base, int n) {
    for (int j = base; j < base + n; ++j) fn(records[j]);
  });
}

}  // namespace

// The order matters: clear the marks, choose the points from the multipliers and d1_active of the
// last iteration, add the recorded violation, and only then reset d1_active and the violation.
void update_omega(int nparam, int ncsrl, int ncsrn, int* set_sizes, int nnl,
                  int nobj, int nobj_terms, int nobj_sr, double steps,
                  double fmax, _constraint* cons, _objective* objs, double* x,
                  _violation* viol, cfsqpValueFn confn, cfsqpValueFn objfn,
                  cfsqpGradientFn objgrad, cfsqpGradientFn congrad,
                  void* user_data, int feasible) {
  const bool isFeasible = feasible != 0;
  glob_info.xi_size = 0;
  glob_info.omega_size = 0;
  // The first test keeps a period of 0 out of the remainder.
  const bool reported =
      glob_prnt.print_every > 0 &&
      glob_prnt.iteration % glob_prnt.print_every == 0;

  // The nonlinear sets end at record nnl: nnl = 10 and ncsrn = 6 start them at record 5. Moving
  // set_sizes by nfsets makes sizes[1] the first nonlinear set.
  const Family nonlinear{nnl - ncsrn + 1, glob_info.nnlsets,
                         set_sizes + glob_info.nfsets};
  const Family linear{glob_info.nineq_total - ncsrl + 1, glob_info.nlinsets,
                      set_sizes + (isFeasible ? glob_info.nfsets : 0) +
                          glob_info.nnlsets};
  // In an infeasible phase the objective sets are the nonlinear constraint sets, whose sizes then
  // stand at the front of set_sizes.
  const Family objectives{nobj - nobj_sr + 1,
                          isFeasible ? glob_info.nfsets : glob_info.nnlsets,
                          set_sizes};

  forEachRecord<_constraint>(linear, cons, [](_constraint& c) { c.in_work = 0; });
  forEachRecord<_constraint>(nonlinear, cons,
                             [](_constraint& c) { c.in_work = 0; });
  forEachRecord<_objective>(objectives, objs,
                            [](_objective& o) { o.in_work = 0; });

  Selection select(nparam, x, cons, objs, nobj_terms != nobj, confn, objfn,
                   objgrad, congrad, user_data, isFeasible);
  if (ncsrn != 0) select.constraints(nonlinear, true);
  if (ncsrl != 0) select.constraints(linear, false);
  if (glob_log.first_iter != 0) {
    // In an infeasible phase the nonlinear sets are the objectives and are completed further down.
    if (isFeasible) select.completeConstraints(nonlinear);
    select.completeConstraints(linear);
  }
  // A constraint that was recorded while the step was cut below 1 joins the working set even if no
  // other test picks it, so that the next direction takes it into account.
  if (steps < 1.0 && viol->kind == 2) {
    select.addConstraint(viol->index);
  }
  if (glob_prnt.iprint > 1 && reported) {
    char count[32];
    std::snprintf(count, sizeof(count), "%+22d", glob_info.xi_size);
    cfsqpMessage(qelImportance::qelDETAILED,
                 std::string(" |Xi_k| for g       ") + count, __LINE__);
  }
  // Cleared after the choice, since select.constraints has just read these marks; earlier clearing
  // would lose that reason for keeping a point.
  forEachRecord<_constraint>(linear, cons,
                             [](_constraint& c) { c.d1_active = 0; });
  forEachRecord<_constraint>(nonlinear, cons,
                             [](_constraint& c) { c.d1_active = 0; });

  if (nobj_sr != 0) {
    select.objectives(objectives, fmax);
    if (glob_log.first_iter != 0) select.completeObjectives(objectives);
    if (steps < 1.0 && viol->kind == 1) {
      select.addObjective(viol->index);
    }
    if (glob_prnt.iprint > 1 && reported) {
      char count[32];
      std::snprintf(count, sizeof(count), "%26d", glob_info.omega_size);
      cfsqpMessage(qelImportance::qelDETAILED,
                   std::string(" |Omega_k| for f    ") + count, __LINE__);
    }
  }
  // Used up here, so the same violation is not added again in the next iteration.
  viol->kind = 0;
  viol->index = 0;
}

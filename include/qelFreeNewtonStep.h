#ifndef qelFreeNewtonStep_h
#define qelFreeNewtonStep_h

#include <memory>
#include <vector>

#include "qelActiveSet.h"
#include "qelError.h"
#include "qelInverse.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

class qelHessianInversion;

/**
 * The Newton step of the model without bounds at the solution of the
 * variance step, and each variable's standard error there: where the
 * maximum of the others lies once bounds are held, which the active set at
 * the solution (qelActiveSetFinder) reads to decide which bounds hold. The
 * inverse of that model is kept across the rounds of the step: the held
 * point's search (qelHeldPointSearch) takes its step and conditional
 * maxima from it, and the main inversion takes it where it inverts the
 * same model at the same point (inverseAt).
 *
 * The inversion is borrowed.
 */
class qelFreeNewtonStep {
 public:
  explicit qelFreeNewtonStep(qelHessianInversion& inversion);

  /// The Newton step of the minimised function (its gradient `gradient`)
  /// in the model without bounds, `unbounded` (the equalities, the
  /// point, its box and the value there), and each variable's standard
  /// error there; 0 where not known. Along a combination whose curvature
  /// the data do not determine, the step is that of the slope read along
  /// it, without end (qelUnboundedStep), and the variables it carries have
  /// no end to their standard error (an infinity). False with err set on
  /// an error.
  bool step(const qelActiveSet& unbounded, const trVector& gradient,
            const std::vector<unsigned long>& flat, trVector* step,
            qelVariables* errors, qelError*& err);
  /// The same in the model without bounds with the variables `held` (in
  /// increasing order) held at their values, whose inverse is not kept:
  /// where a bound is held, the model without bounds no longer tells where
  /// the maximum of the others lies (a nearly collinear pair of which one
  /// ends on its bound beside another bound held). False with err set on
  /// an error.
  bool stepBeside(const std::vector<unsigned long>& held,
                  const qelActiveSet& unbounded, const trVector& gradient,
                  const std::vector<unsigned long>& flat, trVector* step,
                  qelVariables* errors, qelError*& err);
  /// The Newton step of the model without bounds at a point, gradient g,
  /// from the inverse of that model that step() kept; empty when there
  /// is none.
  trVector modelStep(const trVector& gradient) const;
  /// Where the maximum of the model without bounds, before + step, puts
  /// variable i once the variables `held` are held at `bounds` (its mean
  /// conditional on them in that inverse).
  qelReal maximumGiven(unsigned long i, const trVector& before,
                       const trVector& step,
                       const std::vector<unsigned long>& held,
                       const std::vector<qelReal>& bounds) const;
  /// The kept inverse of the model without bounds when it is the one over
  /// `free` under the constraints of `active` at its point; null
  /// otherwise.
  const qelInverse* inverseAt(const std::vector<unsigned long>& free,
                              const qelActiveSet& active) const;
  /// The free Newton step entered the choice of the active set (the
  /// active set finder says so); without it, the step only measured the
  /// free standard errors.
  void setTaken(bool entered) { taken = entered; }
  bool isTaken() const { return taken; }

 private:
  /// The variables whose bounds in `unbounded` do not meet and that have a
  /// curvature (not among `flat`, a finite non-zero diagonal of the
  /// Hessian of the Lagrangian): those that the model without bounds is
  /// inverted over.
  static std::vector<unsigned long> curvedVariables(
      const qelActiveSet& unbounded, const std::vector<unsigned long>& flat);
  /// The Newton step -K g and each variable's standard error in the
  /// inverse K that `found` formed over `over` (the model without bounds,
  /// or with some held), into step and errors (of n entries, zeros where
  /// not known); along a combination that it leaves undetermined, the
  /// step of the slope read without end and an infinite error.
  static void stepOfInverse(const qelInverse& found,
                            const std::vector<unsigned long>& over,
                            const trVector& gradient, trVector* step,
                            qelVariables* errors);

  qelHessianInversion& inversion;
  /// The inversion of the model without bounds that step() took: the main
  /// inversion over the same variables under the same constraints, at a
  /// point judged a maximum, is that one, and so is the free Newton step at
  /// a point that a held variable's move took a little from it, with the
  /// gradient there.
  qelKeptInverse unboundedInverse;
  /// The free Newton step entered the choice of the active set: a bound
  /// lay within reach of its estimate or within a tenth of its free
  /// standard error. Without one, the step only measured those errors.
  bool taken = false;
};

#endif

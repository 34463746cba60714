#ifndef qelSaddleCheck_h
#define qelSaddleCheck_h

#include <vector>

#include "qelActiveSet.h"
#include "qelError.h"
#include "qelInverse.h"
#include "qelMyMatrix.h"
#include "qelPointRead.h"
#include "qelTypes.h"
#include "qelUpwardCurvature.h"

class qelLagrangian;
class qelSvd;

/**
 * The saddle check of the variance step: the directions along which the
 * decomposed, projected Hessian curves upward beyond its rounding
 * (qelUpwardCurvature), those of them that make the point a saddle by
 * themselves and those that a reading along itself found curving upward,
 * the variable of the most negative variance of an inverse, and the rise of
 * the log-likelihood along the most upward direction. The inversion of the
 * Hessian (qelHessianInversion) calls the first two on each inverse it
 * forms; the variance step, which takes the variables along which the
 * point is not a maximum out one at a time, the others.
 */
class qelSaddleCheck {
 public:
  /// What the check found along the combination of the first variable
  /// taken out: whether no variance of the inverse was negative (the
  /// matrix alone curved upward, a saddle), the most upward direction
  /// beyond the floor of the readings or read upward (when there is one),
  /// and how much higher the log-likelihood is at a point read along it,
  /// beyond the rounding of its values, and how far along it (in the
  /// variables' units); 0 when it is not.
  struct Finding {
    bool withoutNegativeVariance = false;
    /// A class probability's variance was negative, and the coefficient
    /// beside it that carries most of the saddle's direction went in its
    /// place: the curvature is the saddle's, beside a negative variance.
    bool besideProbability = false;
    /// Members of the upward pairs (qelActiveSet::upwardPairs) that carry
    /// the combination went out with the first taken out: variables each
    /// flat alone (a product or an exponential of coefficients started at
    /// 0), along whose combination alone the point is no maximum.
    bool flatAlone = false;
    bool hasDirection = false;
    qelUpwardCurvature::Direction direction;
    qelReal rise = 0.0;
    qelReal riseAt = 0.0;
    /// Where the combination leaves the box on either side at once, the
    /// rise was read along the most upward combination of the variables
    /// that the box leaves free (over the n variables, in their units),
    /// those of `heldAtBounds` (in increasing order) held on their bounds;
    /// both empty where it was read along the combination itself.
    trVector riseAlong;
    std::vector<unsigned long> heldAtBounds;
    /// Where the log-likelihood is higher: the point read, named by the
    /// variables that it moves, the others at the point's; empty where it
    /// is nowhere higher.
    qelPointRead point;
  };

  /// Into found's upward the directions along which `projected` (its
  /// decomposition svd, its rounding along each right singular vector)
  /// curves upward beyond its rounding, and into its saddles those of
  /// them beyond the floor below which a direction is read along itself.
  static void findUpward(const qelMyMatrix& projected, const qelSvd& svd,
                         const std::vector<qelReal>& rounding,
                         const std::vector<bool>& withinFloor,
                         const qelUpwardCurvature::Over& over,
                         qelInverse* found);
  /// Adds to found's saddles the directions that their readings found
  /// curving upward, over the variables of `over`.
  static void addUpwardReadings(const qelUpwardCurvature::Over& over,
                                qelInverse* found);
  /// The free variable (its position in free) of the most negative
  /// variance of the inverse over them, in its standard error with the
  /// others held (the diagonal of `hessian`), beyond rounding, but those
  /// of `avoided` (in increasing order); the number of free variables when
  /// none is.
  static unsigned long mostNegativeVariance(
      const qelMyMatrix& inverse, const std::vector<unsigned long>& free,
      const qelMyMatrix& hessian,
      const std::vector<unsigned long>& avoided = {});
  /// What `found` shows as the first variable along which the point is not
  /// a maximum is taken out: whether only the matrix (`saddle`) and no
  /// variance showed it, and the rise of the log-likelihood along its most
  /// upward direction, read from the Lagrangian's values at the point of
  /// `active`, into finding. False with err set on an error of an
  /// evaluation.
  /// Where the point lies on a face of the box (the free variables of
  /// `free`, in increasing order, on their bounds), and the combination
  /// `d` (the variables' units) takes some of them out of the box before
  /// its first step `first` on either side: the most upward combination
  /// of the free variables with those it takes out held (mostUpward),
  /// those of each new combination that it takes out on the side where it
  /// takes out fewer held in turn, until one takes none out on a side:
  /// into `within` with that sign, the held ones into `held`, its
  /// curvature into `alongUnits`. False where d leaves the box on a side,
  /// or where no combination curves upward with them held.
  static bool upwardWithinBox(const qelActiveSet& active,
                              const std::vector<unsigned long>& free,
                              const trVector& d, qelReal first,
                              trVector* within,
                              std::vector<unsigned long>* held,
                              qelReal* alongUnits);
  /// The combination of the variables of `over` along which active's
  /// Hessian, each variable in the unit of its own curvature and on the
  /// directions that the active constraints leave, curves most upward,
  /// over the n variables in their units, of length 1, and the curvature
  /// along it in those units; false where none curves upward.
  static bool mostUpward(const qelActiveSet& active,
                         const std::vector<unsigned long>& over,
                         trVector* direction, qelReal* alongUnits);
  /// The direction d (over the n variables, in their units) that the rise
  /// is read along, so that the point read moves only what its words
  /// name: d without its components below `negligibleMove` of the largest,
  /// each in the unit of its own curvature (active's Hessian), or in its
  /// reach where it has no unit of its own within it, as the inversion
  /// equilibrates it (qelVanishingCurvature::measuredInReach), the others
  /// moved to keep the active constraints (active.gradients) where the
  /// components dropped did not; d itself where none is dropped or
  /// where the others cannot keep them.
  static trVector namedMoves(const qelActiveSet& active, const trVector& d);
  /// A component of a direction this small beside its largest, each in
  /// the unit of its own curvature, moves the log-likelihood by less than
  /// a millionth of what the largest does: no move of the point read.
  static constexpr qelReal negligibleMove = 1e-3;
  static bool findingAlong(const qelInverse& found, bool saddle,
                           const qelActiveSet& active,
                           const std::vector<unsigned long>& free,
                           qelLagrangian& lagrangian, Finding* finding,
                           qelError*& err);
};

#endif

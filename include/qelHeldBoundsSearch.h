#ifndef qelHeldBoundsSearch_h
#define qelHeldBoundsSearch_h

#include <memory>
#include <vector>

#include "qelActiveSet.h"
#include "qelActiveSetAtSolution.h"
#include "qelError.h"
#include "qelInverse.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

class qelHessianInversion;

/**
 * The bounds held at the solution of the variance step: the active set of
 * the maximum over the box that the optimiser's end leads to, found on the
 * log-likelihood itself, in the model's units.
 *
 * At the point of a round, the quadratic model of the minimised function f
 * (its gradient g and the Hessian of its Lagrangian H, with the curvature
 * that the inversion reads along each nearly flat combination) is
 * maximised over the box by the steps of an active-set method (decide):
 * - the bounds within reach of the point start held, each where a point on
 *   the equalities within the box has it held beside those held before it
 *   (Model::reaches);
 * - the held model's Newton step, -V r over the free variables (V the
 *   inverse of the held model, r the model's gradient), is taken as far as
 *   the box lets it; along a combination whose curvature the data do not
 *   determine, down its slope until a bound stops it;
 * - a free variable whose bound the step meets joins the held ones there
 *   (where the equalities let it be held beside them): the log-likelihood
 *   rises beyond it, since the step went on past it;
 * - at the held model's maximum, a held bound whose multiplier pulls the
 *   point into the box (the log-likelihood rises inward beyond rounding)
 *   leaves, the one that pulls most per standard error first, and the
 *   steps go on.
 * It ends where every held bound pushes outward and the held model's step
 * promises no more than the rounding of f. Two bounds that block a nearly
 * flat combination on both sides are thus judged together, as the
 * maximum holds them, and a rise along such a combination to a bound
 * inside the box is read.
 *
 * The search decides the bounds of the variables that its Newton steps
 * move, at an end that measures a maximum with its held bounds held: there
 * its Decision is the held set of those variables, which the point's moves
 * between the variance step's rounds (qelHeldPointMoves) follow. The
 * selection at the point (qelActiveSetAtSolution) decides the others: the
 * bounds of the variables without a curvature, of those along which the
 * log-likelihood rose to the point, of a latent class left empty, and the
 * inequalities. At an end that is no maximum, the finder
 * (qelActiveSetFinder::holdBounds) sets the Decision aside, and the
 * selection holds every bound on which the point lies with the gradient
 * pushing against it.
 *
 * The inversion is borrowed.
 */
class qelHeldBoundsSearch {
 public:
  /// The model at a round's point that the search maximises over the box:
  /// `model` holds the point, its value, box, Hessian (and asymmetry) and
  /// the gradients of the active constraints; `gradient` that of f there;
  /// `units` each variable's standard error with the others held;
  /// `free` the variables that the inversion would take with nothing held
  /// by the search (in increasing order), and `candidates`, among them,
  /// those whose bounds the search may hold (the others keep whatever the
  /// selection decided for them); `held`, with `sides`, the variables that
  /// the selection holds at a bound, which the maximum keeps there.
  struct Model {
    const qelActiveSet* model = nullptr;
    const trVector* gradient = nullptr;
    const qelVariables* units = nullptr;
    std::vector<unsigned long> free;
    std::vector<unsigned long> candidates;
    std::vector<unsigned long> held;
    std::vector<int> sides;
    /// Among `free`, the variables without a curvature, which the steps do
    /// not move (in increasing order).
    std::vector<unsigned long> still;
    /// Whether a point on the equalities within the box has the bounds
    /// listed held (the finder's test, which the selection takes too): a
    /// bound that it does not reach with the held ones held neither
    /// starts held nor joins them. None given: every bound is reached.
    qelActiveSetAtSolution::Reach reaches;
  };

  /// What the search decided at a round's point: the variables held (in
  /// increasing order) with the side of each (1 upper, -1 lower), the
  /// maximum of the quadratic model over the box with them held, the rise
  /// of the log-likelihood that the model promises there, and whether a
  /// bound joined or left during the steps.
  struct Decision {
    std::vector<unsigned long> held;
    std::vector<int> sides;
    /// Each held variable's multiplier per standard error at the held
    /// model's maximum (positive where the log-likelihood rises beyond
    /// its bound; not a number where no maximum judged it).
    std::vector<qelReal> pushes;
    trVector target;
    qelReal promised = 0.0;
    /// The part of that rise that the held model's Newton steps promise,
    /// the rest being what the values read along combinations without a
    /// curvature (which the readings report).
    qelReal modelled = 0.0;
    bool changed = false;
    /// The items' scores do not move along some combination at the point
    /// (qelInverse::invariances): the model's steps are those of the model
    /// with one member of each fixed, which the optimiser's end, slowed by
    /// the singular direction, may leave short of its maximum.
    bool invariances = false;
    /// The search decided at the round's point: the end measured a
    /// maximum with the held bounds that it found (at the first round).
    bool taken = false;
    /// The largest rounding of the values near the point that the
    /// readings of its nearly flat directions tell
    /// (qelFlatReading::roundingNearPoint): where the utilities sum terms
    /// that grow with the coefficients, a step that promises no more than
    /// it tells gains nothing the values can show.
    qelReal valuesRounding = 0.0;
  };

  explicit qelHeldBoundsSearch(qelHessianInversion& inversion);

  /// The active set of the maximum over the box from the model's point
  /// (see the class). False with err set on an error.
  bool decide(const Model& model, Decision* decision, qelError*& err);

  /// The rounding of f's values at the point of the model given, within a
  /// few times which two points are alike.
  static qelReal valueRounding(qelReal f, const trVector& x,
                               const qelMyMatrix& h);

  /// Where the `free` variables go from `at` as the model with the held
  /// ones fixed has them follow a move h of the held ones
  /// (qelHeldModelStep), each kept within its box; the others stay at
  /// `at`. The search's steps and the point's moves both follow so.
  static trVector followedPoint(const qelActiveSet& model,
                                const std::vector<unsigned long>& free,
                                const trVector& h, const trVector& at);

  /// The inverse that a decision formed over `free` at the point of
  /// `active`, where the point is judged a maximum; null otherwise: the
  /// main inversion there is that one, and reads no direction again.
  const qelInverse* keptInverse(const std::vector<unsigned long>& free,
                                const qelActiveSet& active, bool judged) const;

  /// The last decision moves the point off to a bound that it holds, from
  /// inverses that left the valleys beyond the Hessian's rounding
  /// unchecked (qelHessianInversion::deferValleys): where the point stays
  /// after all, the decision is to be taken again with them checked
  /// (checkValleysAlways).
  bool decidedWithValleysDeferred() const { return deferredDecision; }
  /// While set, no decision defers the valleys.
  void checkValleysAlways(bool always) { valleysAlways = always; }

 private:
  class Program;
  /// The inverse of the model over `free` at the model's point, kept for
  /// the round (and for the main inversion); null with err set on an
  /// error.
  const qelInverse* inverseOver(const std::vector<unsigned long>& free,
                                const qelActiveSet& model, qelError*& err);
  /// The decision holds a variable away from the bound it holds it at.
  static bool movesOffToABound(const Decision& decision, const Model& model);

  qelHessianInversion& inversion;
  /// The inverses formed at the point of the current round, over the free
  /// variables of each.
  std::vector<qelKeptInverse> inverses;
  /// An inverse given to the decision being taken left valleys unchecked.
  bool deferredUsed = false;
  bool deferredDecision = false;
  bool valleysAlways = false;
};

#endif

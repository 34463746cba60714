#ifndef qelInvarianceValues_h
#define qelInvarianceValues_h

#include <functional>

#include "qelCurvatureAlongDirection.h"
#include "qelError.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

/**
 * The log-likelihood's own values along a direction that the items'
 * scores call an invariance (qelScoreIdentification::find), read over its
 * reach with the other free directions re-estimated, for the inversion of
 * the variance step (qelHessianInversion), which keeps the direction as an
 * invariance only where they do not move beyond their rounding.
 *
 * The scores' null test holds a direction null where their length along
 * it lies within the rounding of their terms, and that rounding may hide a
 * direction that the data determine: a column that differs from its copy
 * by the rounding of a mean of 1e6 (Y = X (1 + 5 eps z)) has scores along
 * the pair's difference of about half their terms' rounding, and a
 * standard error of some 4e7, which the values show. The scores' rounding
 * leaves open a length along the direction of at most `open` per unit of
 * it (qelScoreIdentification::openAlong), a curvature of open^2: over a
 * step of 1 / open, the standard error that such a direction would have,
 * its values would drop by 1/2 at a maximum, or rise where the point is
 * short of one. So the values are read at that step on each side (the
 * reach), or as far as the box allows, and a direction along which the
 * data change no probability keeps them within their rounding there
 * however far the step goes.
 *
 * The straight line is read first: a value within roundingTimes times the
 * last place of the function at the point on both sides, as along every
 * straight invariance (a copy, a constant in every utility, a column
 * common to every alternative), settles it at one value a side. Otherwise
 * the others are taken to their best by a Newton step on them from the
 * gradient at the end (the inverse of the model's Hessian with the
 * invariances' pivots fixed), as qelValleyProfile does, and at the point
 * too; where the valley's value moves beyond that last place, the
 * rounding is measured at the point and at the end
 * (qelCurvatureAlongDirection::roundingAt), and the verdict is taken
 * against it. Then:
 * - a log-likelihood higher than at the point beyond the rounding and what
 *   the point's own step leaves uncertain is a rise along the direction,
 *   which no curved valley fakes (a step that misses the valley's floor
 *   leaves the log-likelihood lower, never higher): the direction is no
 *   invariance;
 * - a log-likelihood lower beyond the rounding is a curvature of the
 *   direction where the valley is straight over the reach: the Newton
 *   step gains what the quadratic model of the others predicts there, to
 *   a tenth of the drop (valleyAgreement). Along a curved normalisation
 *   (a scale, a product, an alpha beside its constant) the step read so
 *   far out misses its prediction by more than the drop, and the reading
 *   tells nothing against the scores.
 *
 * Each side is read in turn, the one toward which the log-likelihood falls
 * at the point first; the other, toward the maximum of a point short of
 * it, is read unless the first rose: a drop there makes the direction no
 * invariance, and the other side tells whether the point is short of the
 * maximum along it. Values cost one pass each. A reading takes two values
 * along a straight invariance (one a side), and at most eighteen
 * otherwise.
 */
class qelInvarianceValues {
 public:
  using Value = qelCurvatureAlongDirection::Value;
  /// The value at x into f and the gradient into g, from one pass.
  using ValueAndGradient =
      std::function<bool(trVector& x, qelReal* f, trVector* g, qelError*& err)>;
  /// The Newton step on the other free directions from the gradient g
  /// (over the variables, in their units), and the gain that the
  /// quadratic model of the others predicts for it, g' K g / 2, into gain.
  using NewtonStep = std::function<trVector(const trVector& g, qelReal* gain)>;

  /// The reading at x, where the minimised function is fx, in [lower,
  /// upper]. The functions are borrowed for the reader's life.
  /// `atX`, where given, is the gradient of the minimised function at x
  /// (along the directions that the active constraints leave free).
  qelInvarianceValues(const Value& value, const ValueAndGradient& gradient,
                      const NewtonStep& newton, const trVector& x, qelReal fx,
                      const trVector& lower, const trVector& upper,
                      const trVector* atX = nullptr);

  /// What the values say along one direction.
  struct Reading {
    /// The steps read toward +d and -d (0 where the box leaves no room).
    qelReal reach[2] = {0.0, 0.0};
    /// The log-likelihood there less that at the point, the others
    /// re-estimated where the straight line moved beyond rounding (the
    /// straight line's otherwise).
    qelReal change[2] = {0.0, 0.0};
    /// What the Newton steps leave uncertain of each change.
    qelReal unsettled[2] = {0.0, 0.0};
    /// The values' rounding where they were read (the last place of the
    /// function at the point, where the straight line stayed within it).
    qelReal rounding = 0.0;
    /// The log-likelihood rises beyond rounding on a side, or drops beyond
    /// it where the valley is straight: the direction is no invariance.
    bool risen = false;
    bool dropped = false;
    /// The evaluations of the function taken (its gradients included).
    unsigned long values = 0;
    bool moves() const { return risen || dropped; }
    /// The largest rise read (0: none).
    qelReal rise() const;
  };
  /// Reads the values along d (over the variables, in their units, of
  /// length 1) over the reach that `open` gives it, within the box. False
  /// with err set on an error of an evaluation; an evaluation that fails
  /// numerically ends the reading of that side.
  bool read(const qelVariables& d, qelReal open, Reading* reading,
            qelError*& err);

  /// The evaluations taken at the point (its rounding and its own Newton
  /// step), which every reading there shares.
  unsigned long valuesAtPoint() const { return atPointValues; }

  /// The steps of the reach: 1 / open, as far as the box allows, and no
  /// farther than this in units of the direction.
  static constexpr qelReal farthest = 1e15;
  /// A drop counts where the Newton step on the others gains what its
  /// prediction says to this fraction of the drop.
  static constexpr qelReal valleyAgreement = 0.1;
  /// A drop counts as the direction's curvature where it is no more than
  /// this many times what the scores' rounding may hide over the step,
  /// open^2 t^2 / 2 (at most 1/2 at the reach's full step): the scores'
  /// length along the direction is known within their bound, and the
  /// Hessian's curvature along it is the BHHH matrix's at a maximum, to a
  /// factor that the sample gives. A larger drop is no such curvature: the
  /// valley of a curved normalisation that the box cuts, or that the step
  /// misses.
  static constexpr qelReal quadraticMargin = 10.0;

 private:
  /// The minimised function at p with the others taken to their best by a
  /// Newton step, the straight value fs known, into f, and what that
  /// leaves uncertain into unsettled; a predicted gain within
  /// `negligible` is not stepped. False where an evaluation failed.
  bool inValley(const trVector& p, qelReal fs, qelReal negligible, qelReal* f,
                qelReal* unsettled, unsigned long* values, qelError*& err);
  /// The point's own valley value and its rounding, each measured once
  /// for every reading at the point.
  bool valleyAtPoint(qelReal negligible, qelError*& err);
  bool roundingOfPoint(qelError*& err);
  /// The largest drop that a curvature of the direction which the scores'
  /// rounding hides makes over `step`, quadraticMargin open^2 step^2 / 2.
  static qelReal hiddenOver(qelReal open, qelReal step);
  /// Whether side k of `reading` rises, or drops by no more than
  /// `allowed` (what the slope and a curvature that the scores may hide
  /// give), beyond `beyond`.
  void judge(Reading* reading, int k, qelReal allowed, qelReal beyond,
             bool* risen, bool* dropped) const;
  /// Reads side k of d (0: toward +d, 1: toward -d) at `step`, where the
  /// minimised function's slope along d is `slope`, into `reading`.
  bool readSide(const qelVariables& d, qelReal open, qelReal step,
                qelReal slope, int k, Reading* reading, qelError*& err);
  /// The slope of the minimised function along d at the point, from its
  /// gradient there (given, or taken once).
  bool slopeAlong(const qelVariables& d, qelReal* slope, qelError*& err);

  Value value;
  ValueAndGradient gradient;
  NewtonStep newton;
  trVector x;
  qelReal fx;
  trVector lower;
  trVector upper;
  bool pointValley = false;
  qelReal pointValue = 0.0;
  qelReal pointUnsettled = 0.0;
  qelReal pointRounding = -1.0;
  trVector pointGradient;
  unsigned long atPointValues = 0;
};

#endif

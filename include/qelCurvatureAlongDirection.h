#ifndef qelCurvatureAlongDirection_h
#define qelCurvatureAlongDirection_h

#include <functional>
#include <vector>

#include "qelError.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * The curvature of a function along one direction, read from the
 * function's own values along it, for the variance-covariance step of the
 * maximum-likelihood problem: it reads the directions of the Hessian that
 * it decomposed whose figures the rounding of that Hessian could move
 * (qelHessianInversion::invertOver).
 *
 * Along a direction whose standard error is 1e5 times the coefficients'
 * own, differences of the gradient over a step of one of their standard
 * errors carry rounding close to what they compare. The log-likelihood's
 * values do not: in units of the direction's own standard error it drops
 * by 1/2 at one standard error, against a rounding many orders below. So
 * the function is read at the direction's standard error. With the drops
 *   D(t) = (f(x + t d) + f(x - t d)) / 2 - f(x)
 * of the minimised function f, c(t) = 2 D(t) / t^2 is the curvature
 * d' H d to the order t^2; the step T is rescaled until c(T) T^2 lies
 * within a factor of 4 of 1 (T within a factor 2 of the standard error),
 * then c is read at T, T/2, ... and extrapolated (Richardson), the last
 * correction being the estimate of its error. Where a bound lies within
 * the step on one side and not on the other, the second differences
 *   c(h) = (f(x + 2 h d) - 2 f(x + h d) + f(x)) / h^2
 * on the free side are taken instead, of the first order in h.
 *
 * The function's rounding is measured where it is read: the spread of its
 * values under three jitters of 3 to 10 units of the last place of every
 * coordinate (of either sign and of sizes that differ between
 * coordinates), at the point and at the farthest points read. Beyond
 * roundingTimes times that rounding:
 * - drops at the two longest steps that stay within it, at the largest
 *   step that the box allows, make the direction flat (the data do not
 *   determine it);
 * - a drop negative beyond it, and a curvature negative beyond its error,
 *   make the log-likelihood curve upward along it;
 * - a value of the minimised function below f(x) is a rise of the
 *   log-likelihood: the point is not a maximum along the direction.
 *
 * The same steps give the slope at the point, and differences of the
 * gradient along d (action) give the whole product H d, which the caller
 * reads to find the direction that the others leave. Values
 * cost one pass over the sample each, without derivatives; a reading takes
 * about ten of them.
 */
class qelCurvatureAlongDirection {
 public:
  /// The value of the minimised function at x into f; false on a
  /// numerical failure, or with err set on an error.
  using Value = std::function<bool(trVector& x, qelReal* f, qelError*& err)>;
  /// The gradient at x into g (of the size of x); false on a numerical
  /// failure, or with err set on an error.
  using Gradient = std::function<bool(trVector& x, trVector* g,
                                      qelError*& err)>;

  /// A reading along one direction.
  struct Reading {
    /// The values were read at every step and none failed.
    bool measured = false;
    /// Read on one side of the point (toward `side`), a bound lying within
    /// the step on the other.
    bool oneSided = false;
    qelReal side = 1.0;
    /// The longest step, in units of the direction, and whether the box
    /// (or a failed evaluation) kept it shorter than the direction's
    /// standard error.
    qelReal step = 0.0;
    bool boxed = false;
    /// The curvature d' H d, extrapolated, and the estimate of its error
    /// (the last correction of the extrapolation and the rounding).
    qelReal curvature = 0.0;
    qelReal error = 0.0;
    /// The drops (central) or second differences (one side) at the two
    /// longest steps.
    qelReal dropAtStep = 0.0;
    qelReal dropAtHalf = 0.0;
    /// The slope of the minimised function along d at the point, and
    /// whether the longest step and half of it read it alike (to a tenth):
    /// a slope, whose change in the values halves with the step, and not
    /// a difference of rounding between the point and points far from it.
    qelReal slope = 0.0;
    bool slopeSettled = false;
    /// The largest f(x) - f(x + t d) over the points read (how much higher
    /// the log-likelihood is there), and that t.
    qelReal rise = 0.0;
    qelReal riseAt = 0.0;
    /// The point of that rise, at which the value was read (x + riseAt d);
    /// empty where the log-likelihood is nowhere higher.
    trVector risePoint;
    /// The rise was read at the end of the room on its side: at the bound
    /// that the direction meets there (readReach).
    bool riseAtReach = false;
    /// The rise is one that the values show, whatever the slope at the
    /// point: read at a bound where the direction meets it, lifting the
    /// values on both sides on average, or read by an earlier pass along
    /// a nearby direction.
    bool riseShown = false;
    /// The rounding of the function's values where they were read.
    qelReal rounding = 0.0;
    /// The evaluations of the function taken.
    unsigned long values = 0;

    /// What is beyond rounding: roundingTimes times it.
    qelReal beyond() const { return roundingTimes * rounding; }
    /// The drops at the two longest steps stay within rounding.
    bool flat() const;
    /// The log-likelihood is higher, beyond rounding, at a point read.
    bool risen() const;
    /// Risen, by a rise that the values tell whatever the slope read at
    /// the point: a slope that both steps read alike, values higher on
    /// both sides on average (a drop below minus what is beyond rounding),
    /// or riseShown.
    bool riseTold() const;
    /// The largest curvature that a flat reading leaves open: that of
    /// drops of the size of what is beyond rounding at its longest step.
    qelReal openTo() const;
  };

  /// What a reading says of its direction, the curvature that it leaves
  /// (that of the reading, less what the other directions take of it) and
  /// its error given:
  enum class Verdict {
    /// The data determine its curvature: a figure along it can be read.
    Determined,
    /// The values change beyond their rounding and the curvature is
    /// negative beyond its error, whatever the drops at the longest steps:
    /// the log-likelihood curves upward along it, and the point is not a
    /// maximum.
    Upward,
    /// The values stay within their rounding as far as the box lets the
    /// reading go, or they change but tell no curvature at the point
    /// (within its error; a function flat to the second order, as two
    /// latent classes merged): the data do not determine it.
    Flat,
    /// Flat, but a value read is higher than at the point beyond rounding,
    /// by a slope that both steps read alike (a slope without a
    /// curvature): the point is not a maximum. So is a direction whose
    /// curvature lies beyond double precision, where such a rise shows.
    Risen,
    /// Determined, but below qelEPSILON times the largest curvature of the
    /// matrix beside it, which no matrix in double precision holds (and
    /// no rise beyond rounding along it).
    BeyondPrecision,
    /// Not read: a bound on both sides, or an evaluation that failed.
    Unread
  };
  /// The verdict of `reading`, with the curvature and its error that the
  /// caller takes for it, beside the largest curvature of the matrix.
  static Verdict verdictOf(const Reading& reading, qelReal curvature,
                           qelReal error, qelReal largest);
  /// Whether the values tell a curvature downward at the point: the drop
  /// at the longest step beyond rounding, and the curvature (that the
  /// caller takes for the reading) beyond its error.
  static bool tellsCurvature(const Reading& reading, qelReal curvature,
                             qelReal error);
  /// A word for a verdict, for the debug log.
  static const char* nameOf(Verdict verdict);

  /// Reads f along d (the variables' units, of the size of x) at x, where
  /// f(x) = fx and its rounding is roundingAtX, within [lower, upper],
  /// starting from a step of 1 / sqrt(guess) (guess: the curvature
  /// expected, or 0 when none is). An error of an evaluation is left in
  /// err (the reading is then not measured).
  /// The rounding where the values are read is measured once a step is
  /// accepted, at the farthest point on the side where the coefficients
  /// are largest; `known`, a reading of the same direction (nearly: a
  /// pass along the direction that the others leave), gives it instead
  /// when its step lies within a factor 2 of the new one.
  static Reading measure(const Value& value, const trVector& x, qelReal fx,
                         qelReal roundingAtX, const trVector& d,
                         const trVector& lower, const trVector& upper,
                         qelReal guess, qelError*& err,
                         const Reading* known = nullptr);

  /// The values at the ends of the room on each side of x along d that
  /// the reading did not reach, and at the steps `within` of that room
  /// beyond the reading's (the points where a coefficient of the
  /// direction is 0, where a coefficient that saturates its class has
  /// its effect): a direction that tells no curvature over its step is
  /// read both ways as far as the box allows, and a value there higher
  /// than f(x) beyond the rounding measured at that point is the
  /// reading's rise (riseShown; riseAtReach where it lies at an end).
  /// False where an evaluation set err.
  static bool readReach(const Value& value, const trVector& x, qelReal fx,
                        const trVector& d, const trVector& lower,
                        const trVector& upper,
                        const std::vector<qelReal>& within, Reading* reading,
                        qelError*& err);

  /// Whether the values show the rise that a reading's curvature upward
  /// implies, where its drops at the longest steps are positive (a quartic
  /// term that turns the function back up): with the drops read as
  /// c t^2 / 2 + a t^4, the log-likelihood is highest at t* = sqrt(-c / 4a),
  /// by c^2 / 16a. A rise that is within what is beyond rounding is not
  /// one that the values can show: false without an evaluation. Otherwise
  /// f is read at t* on each side that the reading read (the rise, its
  /// place and the evaluations join `reading`): true when it shows the
  /// rise beyond rounding. A reading that rose already, with its slope
  /// read alike at its two longest steps, is true. False, with
  /// err set, on an error of an evaluation.
  static bool showsUpwardRise(const Value& value, const trVector& x,
                              qelReal fx, const trVector& d,
                              const trVector& lower, const trVector& upper,
                              Reading* reading, qelError*& err);

  /// The product H d by differences of the gradient over the reading's
  /// longest step and half of it, extrapolated (on the reading's side when
  /// it was read on one side; g0, the gradient at x, is then used), into
  /// action: over so long a step the gradient's rounding is small beside
  /// even the couplings between two flat directions, and the
  /// extrapolation takes away what the function's fourth order adds.
  /// False when an evaluation failed, with err set on an error.
  /// `change`, when not null, receives how much the extrapolation moved
  /// the product, relative to it (|H d at T - H d at T/2| over |H d|): a
  /// function quadratic over the step leaves it near 0. `ends`, when not
  /// null, receives the gradients at the points of the longest step: at
  /// x + T d and x - T d, or on one side at x + T/2 d and x + T d (times
  /// the reading's side).
  static bool action(const Gradient& gradient, const trVector& x,
                     const trVector& g0, const trVector& d,
                     const Reading& reading, trVector* action,
                     qelError*& err, qelReal* change = nullptr,
                     trVector* ends = nullptr);

  /// The spread of f under a jitter of a few units of the last place of
  /// every coordinate of x (within [lower, upper]), with f(x) = fx, and at
  /// least one unit of the last place of fx: the rounding of its values
  /// there. Negative when the evaluation failed.
  static qelReal roundingAt(const Value& value, const trVector& x, qelReal fx,
                            const trVector& lower, const trVector& upper,
                            qelError*& err);

  /// The largest t in [0, longest] with x + t d within [lower, upper]
  /// (towards -d with `sign` -1).
  static qelReal roomAlong(const trVector& x, const trVector& d,
                           const trVector& lower, const trVector& upper,
                           qelReal sign, qelReal longest);

  /// Beyond this many times its rounding, a value is told from another.
  static constexpr qelReal roundingTimes = 100.0;
  /// The extrapolation stops once its error is within this fraction of the
  /// curvature (the standard error to half of it).
  static constexpr qelReal precision = 1e-5;
  /// At most this many steps, each half the one before.
  static constexpr int levels = 4;
};

#endif

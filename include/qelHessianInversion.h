#ifndef qelHessianInversion_h
#define qelHessianInversion_h

#include <utility>
#include <vector>

#include "qelActiveSet.h"
#include "qelError.h"
#include "qelInverse.h"
#include "qelMyMatrix.h"
#include "qelScoreIdentification.h"
#include "qelSvd.h"
#include "qelTypes.h"
#include "qelUpwardCurvature.h"
#include "qelVariables.h"

class qelFlatDirectionReader;
class qelSvd;

/**
 * The inversion of the Hessian of the Lagrangian over a set of free
 * variables, at the point of a model (qelActiveSet): equilibrated
 * (D H D, D_ii = 1 / sqrt(|H_ii|)), projected on the directions that the
 * active constraints leave free (Z' D H D Z), decomposed, its nearly flat
 * directions read along themselves (qelFlatDirectionReader) and those
 * along which it curves upward found (qelSaddleCheck); the inverse is
 * D Z (Z' D H D Z)^-1 Z' D. The variance step calls it for the main
 * inversion, the figures with others held and the BHHH matrix's figures,
 * and the held bounds' search for the held model.
 *
 * Where the Hessian meets a nearly flat direction (a singular value at
 * or below gevSingularValueThreshold, one within the rounding, or one
 * along which it curves upward), the items' scores decide first
 * (qelScoreIdentification): the directions along which none moves are
 * not identified, and the inverse is that of the model with one member
 * of each fixed, whose Hessian no longer holds them; no reading, saddle
 * or upward verdict is taken along them.
 *
 * The reader and the identification are borrowed; without the latter
 * (null) the Hessian alone decides.
 */
class qelHessianInversion {
 public:
  qelHessianInversion(qelFlatDirectionReader& reader,
                      qelScoreIdentification* identification);

  /// The inverse over the free variables; `judged`: the point is a
  /// maximum so far, where a direction that the data do not determine
  /// takes only its own variables' figures (undetermined). Its findings
  /// are all in what it returns: its callers may call it in any order.
  qelInverse invertOver(const std::vector<unsigned long>& free,
                        const qelActiveSet& active, bool judged,
                        qelError*& err);

  /// While set, the directions beyond the Hessian's rounding that may
  /// follow a curved valley are not checked for one: each stays as the
  /// Hessian has it, and the inverse says so (qelInverse::valleysDeferred).
  /// The held bounds' search sets it for a decision that moves the point
  /// elsewhere, where no figure of this one is given.
  void deferValleys(bool defer) { valleysDeferred = defer; }
  bool areValleysDeferred() const { return valleysDeferred; }
  /// The variables that are latent classes' probabilities (in increasing
  /// order): a mixture is concave along them, so that a curvature of the
  /// other sign that the Hessian gives them is its rounding.
  void setClassProbabilities(std::vector<unsigned long> probabilities) {
    classProbabilities = std::move(probabilities);
  }

  /// The inverse over `free` of another matrix than the one whose
  /// verdicts the inversion read (the BHHH matrix, under
  /// gevVarCovarFromBHHH), equilibrated and projected on the directions
  /// that the active constraints leave free as the Hessian is, with the
  /// pivots of the invariances fixed (zeros in their rows and columns):
  /// into `inverse`, free.size() square. A direction along which it has
  /// no curvature beyond its rounding takes no part of it, and the
  /// variables that carry it go to `withoutVariance`, in increasing
  /// order. False with err set on an error, or after a message.
  bool figuresOf(const qelMyMatrix& matrix,
                 const std::vector<unsigned long>& free,
                 const std::vector<unsigned long>& pivots,
                 const qelActiveSet& active, qelMyMatrix* inverse,
                 std::vector<unsigned long>* withoutVariance, qelError*& err);

  /// The rounding of the projected, equilibrated Hessian over the free
  /// variables along each right singular vector of its decomposition
  /// (the columns of v): that of its sums over the sample, and that of
  /// its finite differences, read off their asymmetry (scales: D; zt the
  /// rows of Z', or null). The upward pairs (qelUpwardPairs) judge a
  /// block of two variables by it, as the inversion would.
  static std::vector<qelReal> roundingAlong(
      const qelMyMatrix& projected, const qelMyMatrix& v,
      const std::vector<unsigned long>& free, const qelVariables& scales,
      const qelMyMatrix* zt, const qelActiveSet& active);
  /// The scales D of the equilibration over the free variables (restricted:
  /// the Hessian over them).
  static qelVariables equilibrationOf(const qelMyMatrix& restricted,
                                      const std::vector<unsigned long>& free,
                                      const qelActiveSet& active);
  /// For each of the variables `free`, the length of its row of Z, the
  /// directions that the active constraints of `active` leave free in the
  /// inversion's equilibrated variables: 1 without an active constraint,
  /// about k times the ratio of the two standard errors with the others
  /// held where an equality ties it to another variable by a factor k
  /// (B_X - 1e-7 * B_TIME = 0.42), 0 to rounding where the constraints pin
  /// it. The share of the inverse's variance that the directions left
  /// give it is the square of it.
  static std::vector<qelReal> freeShares(const std::vector<unsigned long>& free,
                                         const qelActiveSet& active);

 private:
  /// invertOver, the scores read first where `scores`.
  qelInverse invert(const std::vector<unsigned long>& free,
                    const qelActiveSet& active, bool judged, bool scores,
                    qelError*& err);
  /// The Hessian over the free variables, equilibrated by `scales` (D)
  /// and projected on the rows of zt (Z'), where a constraint is active.
  struct Projection {
    qelVariables scales;
    bool constrained = false;
    qelMyMatrix zt;
    qelMyMatrix projected;
    /// The rows of Z', or null without an active constraint.
    const qelMyMatrix* rows() const { return constrained ? &zt : nullptr; }
  };
  bool project(const std::vector<unsigned long>& free,
               const qelActiveSet& active, Projection* p, qelError*& err);
  /// The scales of the equilibration over `free` (from `restricted`, the
  /// Hessian over them) and, where a constraint is active, the rows of Z'
  /// into `p`; false where a constraint's gradient is not finite.
  static bool freeDirections(const qelMyMatrix& restricted,
                             const std::vector<unsigned long>& free,
                             const qelActiveSet& active, Projection* p);
  /// How the readings of the nearly flat directions ended: none to read,
  /// the inverse with them in found->matrix, a singular outcome, or an
  /// error.
  enum class Read { Nothing, Done, Singular, Failed };
  Read readNearlyFlat(const qelSvd& svd, const std::vector<qelReal>& rounding,
                      const std::vector<bool>& withinFloor,
                      const std::vector<unsigned long>& free,
                      const qelActiveSet& active, bool judged,
                      const Projection& p,
                      const qelUpwardCurvature::Over& over, qelInverse* found,
                      qelError*& err);
  /// The singular directions of `svd` that the readings may read, over
  /// the n variables, in their units, of length 1, as a reading keeps the
  /// direction it reads first.
  static std::vector<trVector> directionsToRead(
      const qelSvd& svd, const std::vector<bool>& withinFloor,
      const std::vector<unsigned long>& free, const Projection& p,
      unsigned long n);
  /// D Z m Z' D: the inverse on the projected directions in the
  /// variables' units.
  static bool toVariables(const Projection& p, qelMyMatrix* m,
                          qelError*& err);
  /// The invariances of `identified` along which the log-likelihood's
  /// values stay within their rounding over their reach, the others
  /// re-estimated (qelInvarianceValues): a direction along which they
  /// move is taken out of the finding (Finding::dropMoving) and read as
  /// any other. A direction along which they rise beyond their rounding
  /// is also a rise of the point, a reading added to `rises`
  /// (risenOverReach). False with err set on an error.
  bool keepStandingInvariances(const std::vector<unsigned long>& free,
                               const qelActiveSet& active,
                               qelScoreIdentification::Finding* identified,
                               std::vector<qelFlatReading>* rises,
                               qelError*& err);
  /// The reading that says the rise along the members of an invariance
  /// the scores called, read over its reach with its pivot moved to
  /// `pivotAt` and the others re-estimated.
  static qelFlatReading risenOverReach(const std::vector<unsigned long>& members,
                                       const qelVariables& d,
                                       unsigned long pivot, qelReal pivotAt,
                                       qelReal rise, unsigned long n);
  /// The rises over the invariances' reach added to the inversion's
  /// readings: the point is not a maximum along them, and their members
  /// have no figure.
  static void addRises(const std::vector<qelFlatReading>& rises,
                       qelInverse* found);
  /// The inverse over `free` of the model with the pivots of the
  /// invariances that `identified` holds fixed, the invariances and what
  /// they withhold added to it; `whole`, the inversion over `free`
  /// itself, gives the smallest singular value and the directions
  /// listed.
  qelInverse withPivotsFixed(const std::vector<unsigned long>& free,
                             const qelActiveSet& active, bool judged,
                             qelScoreIdentification::Finding identified,
                             const qelInverse& whole,
                             const qelMyMatrix& projected,
                             const qelVariables& singular,
                             const qelVariables& scales, const qelMyMatrix* zt,
                             qelError*& err);
  /// The rounding that the sums over the sample leave in the projected
  /// matrix, eps sqrt(max(1, |f|)) |projected| (Frobenius norm), at the
  /// value f of the function.
  static qelReal roundingOfSums(const qelMyMatrix& projected, qelReal value);
  /// Raises `rounding` along each right singular vector (the columns of
  /// v) to the curvature that the Hessian gives its part on the class
  /// probabilities where that curvature has the sign a mixture cannot
  /// have (at merged classes, where moving probability between them
  /// changes nothing, the finite differences leave it there): that is
  /// the matrix's rounding along the direction, read as flat.
  void addProbabilityRounding(const qelMyMatrix& v,
                              const std::vector<unsigned long>& free,
                              const Projection& p, const qelActiveSet& active,
                              std::vector<qelReal>* rounding) const;
  /// The rounding that the terms of an analytic Hessian give along
  /// direction m of the decomposition, from the sizes that the active set
  /// carries (qelActiveSet::hessianTermSizes); 0 where it carries none.
  static qelReal roundingOfTerms(const qelMyMatrix& v, unsigned long m,
                                 const std::vector<unsigned long>& free,
                                 const qelVariables& scales,
                                 const qelMyMatrix* zt,
                                 const qelActiveSet& active);
  /// The margin over eps W (sum_a |y_a| D_a s_a)^2: the sums over the
  /// alternatives and the items of the logit's second derivatives, whose
  /// running sums take each term at the size of the terms.
  static constexpr qelReal hessianTermMargin = 4.0;
  /// Which singular directions of svd lie within the floor of the
  /// readings, given the rounding along each.
  static std::vector<bool> withinFloorOf(const qelSvd& svd,
                                         const std::vector<qelReal>& rounding,
                                         qelInverse* found);

  qelFlatDirectionReader& reader;
  qelScoreIdentification* identification;
  bool valleysDeferred = false;
  std::vector<unsigned long> classProbabilities;
  /// The invariances whose values were read, at their points: the
  /// inversions of one point (the held bounds' search, the BHHH matrix's
  /// figures) take the verdict that the first read.
  struct ReadInvariance {
    trVector point;
    qelVariables direction;
    bool moves = false;
    /// The rise read over the reach (no rise: `risen` false).
    bool risen = false;
    qelFlatReading rise;
  };
  std::vector<ReadInvariance> readInvariances;
  /// The readings kept: those of the last few points.
  static constexpr unsigned long keptReadings = 8;
  /// A reading that found an invariance at a point stands at another
  /// whose every variable lies within this share of its standard error
  /// with the others held (1 / sqrt(H_ii)) of the first: over a reach of
  /// the direction's own standard error, a move a hundred times shorter
  /// than a standard error changes nothing that the values compare (a
  /// step of the variance step that kept its promise).
  static constexpr qelReal invariancePointShare = 1e-2;
  /// Whether a reading kept at `kept` stands at the point of `active`.
  static bool readAtPoint(const ReadInvariance& kept,
                          const qelActiveSet& active);
  /// Two invariances at one point are one where the cosine of their
  /// directions (of length 1) is at least this: the scores' finding over
  /// another set of free variables (a bound held, a variable left out)
  /// turns the direction by the rounding of its decomposition.
  static constexpr qelReal sameDirection = 0.999;
  /// How near a reading's direction lies to a direction that the scores
  /// left null, whose values then moved, to be read as that one: the
  /// reading, refined over the others, turns a little from it.
  static constexpr qelReal alongNullByScores = 0.99;
  /// Notes on each reading of `inverse` that lies along one of `nulls`
  /// (qelFlatReading::nullByScores).
  static void markNullsByScores(const std::vector<qelVariables>& nulls,
                                qelInverse* inverse);
};

#endif

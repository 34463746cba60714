#ifndef qelScoreIdentification_h
#define qelScoreIdentification_h

#include <vector>

#include "qelActiveSet.h"
#include "qelError.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

class trFunction;

/**
 * Identification read from the items' scores. Along a normalisation that
 * the model leaves open (a scale beside every coefficient it multiplies,
 * the alphas of an alternative beside its constant, a product, a ratio or
 * an exponential factor of coefficients that the data see only together)
 * every item's probability stays the same, at every point: the matrix of
 * the items' scores (items by free variables) has an exact null direction
 * there, whatever the optimiser's end, straight or curved. The scores are
 * first-order and keep their digits where a Hessian's do not (its
 * curvature along a curved normalisation, at a point short of the
 * maximum, is the gradient's): the QR factor of the scores
 * (trFunction::getScoresFactor, K x K memory) is decomposed as it is,
 * never summed into the BHHH matrix, which squares its range.
 *
 * The scores are taken over the free variables, each column in units of
 * its own length (so that no unit of a column matters), projected on the
 * directions that the active constraints leave free. A singular value
 * within the scores' rounding (roundingBound: sqrt(K) times a rounding of
 * gamma eps per score, K the directions decomposed) of the largest is a
 * null direction. It is an invariance, and not identified, only where it
 * stays null at a second point along it (an invariance's null persists,
 * turning with the curve; two classes merged at a point have scores of 0
 * along their split there alone). The step reads each such direction
 * nowhere else: the model with one member of each fixed (the pivots) gives
 * the others' figures.
 *
 * The variance step owns it; the inversion (qelHessianInversion) asks it
 * where the Hessian meets a nearly flat direction. The objective is
 * borrowed. Each point's factor is kept, so that the inversions of one
 * point take one pass.
 */
class qelScoreIdentification {
 public:
  explicit qelScoreIdentification(trFunction* objective);

  /// The directions along which no item's score moves.
  struct Finding {
    /// The scores were decomposed at the point (the objective has items
    /// and its pass succeeded).
    bool decomposed = false;
    /// Each invariance over the n variables, in their units, of length 1;
    /// its singular value as a fraction of the scores' largest; and the
    /// bound within which a fraction is the scores' rounding.
    std::vector<qelVariables> directions;
    std::vector<qelReal> singularValues;
    qelReal bound = 0.0;
    /// The fraction of the largest of the smallest singular value beyond
    /// the null ones (1 when every direction is null).
    qelReal nextSingularValue = 1.0;
    /// One variable of each direction, fixed in the model whose figures
    /// the others get (the largest component, each direction freed of the
    /// pivots before it), in the order of the directions.
    std::vector<unsigned long> pivots;
    /// The variables that the directions carry materially (a component
    /// beyond what the scores' rounding leaves in a null direction), in
    /// increasing order, pivots included.
    std::vector<unsigned long> members;
    /// Those of each direction, in increasing order.
    std::vector<std::vector<unsigned long> > membersOf;
    /// The directions, each with 1 at its own pivot and 0 at the others'
    /// (n x k, in the variables' units, with the components that the
    /// scores' rounding leaves): moving along column l with the other
    /// pivots held is the normalisation of direction l.
    qelMyMatrix echelon;
    /// Directions null at the point that did not stay null at the second
    /// point: no invariance, read as any other direction.
    unsigned long passing = 0;
  };

  /// The invariances over `free` under the active constraints at the point
  /// of `active`; false with err set on an error (a numerical failure of
  /// the objective leaves the finding without a decomposition).
  bool find(const std::vector<unsigned long>& free, const qelActiveSet& active,
            Finding* finding, qelError*& err);

  /// The variables, not among the finding's members, whose figures the
  /// normalisation moves by more than `precision` of their standard
  /// errors: moving a member q along its direction by one of its
  /// standard errors moves i by more than that (the echelon's
  /// |E_il / E_ql| SE_q / SE_i), or fixing q in place of the pivot moves
  /// i's variance by more than that (Var_i - 2 (E_il/E_ql) Cov_iq +
  /// (E_il/E_ql)^2 Var_q). `inverse` is over `reduced` (the free
  /// variables without the pivots), in the variables' units.
  static std::vector<unsigned long> movedByNormalisation(
      const Finding& finding, const std::vector<unsigned long>& reduced,
      const qelMyMatrix& inverse, qelReal precision);

  /// The bound within which a singular value of the equilibrated scores,
  /// as a fraction of their largest, is their rounding, K the directions
  /// decomposed: sqrt(K) gamma eps.
  static qelReal roundingBound(unsigned long directions);
  /// The rounding of one score in units of eps: the evaluation of an
  /// item's derivatives, and the factor's rotations, which the tree
  /// keeps to the logarithm of the rows.
  static constexpr qelReal gamma = 64.0;
  /// The second point lies this many units of the equilibrated scores
  /// (about the standard errors with the others held) along the null
  /// directions, as far as the box allows.
  static constexpr qelReal secondPointStep = 0.5;
  /// And this many along a direction orthogonal to them, so that a
  /// direction null on a slice through the point alone is not taken for
  /// an invariance.
  static constexpr qelReal offSlice = 0.1;
  /// A direction null at the point stays null at the second point where
  /// its projection on the null directions there is at least this.
  static constexpr qelReal persistence = 0.5;

 private:
  /// The scores' factor at x, from the objective or kept; null after a
  /// numerical failure, with err set on an error.
  const qelMyMatrix* factorAt(const trVector& x, qelError*& err);
  /// The decomposition of the equilibrated, projected scores at x.
  struct Decomposed;
  bool decompose(const trVector& x, const std::vector<unsigned long>& over,
                 const std::vector<trVector>& gradients, Decomposed* out,
                 qelError*& err);
  /// Of the directions null at the point (over `over`, in the variables'
  /// units), those whose null persists at a point along them.
  bool persisting(const Decomposed& at, const std::vector<unsigned long>& over,
                  const qelActiveSet& active,
                  const std::vector<qelVariables>& nulls,
                  std::vector<bool>* persists, qelError*& err);

  trFunction* objective;
  struct Kept {
    trVector at;
    qelMyMatrix r;
    bool ok = false;
  };
  /// The factors of the last points read (the point and its second ones).
  std::vector<Kept> kept;
};

#endif

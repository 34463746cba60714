#ifndef qelScoreIdentification_h
#define qelScoreIdentification_h

#include <memory>
#include <vector>

#include "qelActiveSet.h"
#include "qelError.h"
#include "qelMyMatrix.h"
#include "qelScoresFactor.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trHessian.h"
#include "trVector.h"

class trFunction;

/**
 * Identification read from the scores of each observation (of each
 * person, in a panel; of each aggregate observation). Along a
 * normalisation that the model leaves open (a scale beside every
 * coefficient it multiplies, the alphas of an alternative beside its
 * constant, a product, a ratio or an exponential factor of coefficients
 * that the data see only together) every observation's probability stays
 * the same, at every point: the matrix of the scores (rows by free
 * variables) has an exact null direction there, whatever the optimiser's
 * end, straight or curved. The scores are first-order and keep their
 * digits where a Hessian's do not (its curvature along a curved
 * normalisation, at a point short of the maximum, is the gradient's): the
 * QR factor of the scores (trFunction::getScoresFactor, K x K memory) is
 * decomposed as it is, never summed into the BHHH matrix, which squares
 * its range.
 *
 * The scores are taken over the free variables, each column in units of
 * its own length (so that no unit of a column matters), projected on the
 * directions that the active constraints leave free. A singular value
 * within the factor's rounding (roundingBound) of the largest, or within
 * the rounding that the sizes of the scores' terms give along its
 * direction, is a null direction. A column no longer than the rounding
 * of its own terms (scores that are what is left of terms that cancel: a
 * column common to every alternative under one coefficient) is null by
 * itself and decomposed as 0, so that its rounding joins no other
 * direction. The scores tell an invariance only where they have more rows
 * than the directions decomposed: six people's scores over ten
 * coefficients leave four directions null at every point, invariance or
 * not, and the finding then says that they cannot tell (cannotTell()), so
 * that the Hessian and the values judge those directions. A null direction
 * is an invariance only where it stays null at a second point, along it
 * and off the point in every free variable of the model (an invariance's
 * null persists, turning with the curve; two classes merged at a point
 * have scores of 0 along their split on the merged set alone, which a
 * second point that moves their coefficients apart leaves). The step reads
 * each invariance nowhere else: the model with one member of each fixed
 * (the pivots) gives the others' figures.
 *
 * The pivots are chosen by the model, not by the point: mu first where it
 * is a member, then the members from the last variable of the estimation
 * vector back, each taken where it is independent of those chosen before
 * it over the invariances, so that fixing exactly the pivots leaves an
 * identified model, whatever the optimiser and wherever the combinations
 * overlap.
 *
 * The variance step owns it; the inversion (qelHessianInversion) asks it
 * where the Hessian meets a nearly flat direction. The objective is
 * borrowed. Each point's factor is kept, so that the inversions of one
 * point take one pass.
 */
class qelScoreIdentification {
 public:
  explicit qelScoreIdentification(trFunction* objective);

  /// The directions along which no observation's score moves.
  struct Finding {
    /// The scores were decomposed at the point (the objective has rows of
    /// scores and its pass succeeded).
    bool decomposed = false;
    /// The rows of scores (observations, people in a panel, aggregate
    /// observations) and the directions decomposed over them.
    unsigned long rows = 0;
    unsigned long decomposedDirections = 0;
    /// The rows are no more than the directions: the scores have
    /// decomposedDirections - rows null directions at every point, and
    /// cannot tell an invariance from a direction that the data leave
    /// nearly flat. No direction is found then.
    bool cannotTell() const {
      return decomposed && rows <= decomposedDirections;
    }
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
    /// the others get (mu first, then from the last variable back, each
    /// independent of those before it), in increasing order: the
    /// directions follow their pivots.
    std::vector<unsigned long> pivots;
    /// The variables that the directions carry materially (a component
    /// beyond what the scores' rounding leaves in a null direction), in
    /// increasing order, pivots included.
    std::vector<unsigned long> members;
    /// Those of each direction, in increasing order.
    std::vector<std::vector<unsigned long> > membersOf;
    /// The directions, each with 0 at the other pivots
    /// (n x k, in the variables' units, with the components that the
    /// scores' rounding leaves): moving along column l with the other
    /// pivots held is the normalisation of direction l.
    qelMyMatrix echelon;
    /// Directions null at the point that did not stay null at the second
    /// point: no invariance, read as any other direction.
    unsigned long passing = 0;
    /// The largest length of the scores along each direction, per unit of
    /// it, that their rounding leaves open at the point: its square is the
    /// largest curvature of the BHHH matrix along it that the null may
    /// hide, 1 / open the smallest standard error.
    std::vector<qelReal> open;
    /// Direction l, along which the log-likelihood's values move beyond
    /// their rounding over the reach (qelInvarianceValues), taken out of
    /// the finding with its pivot, members and echelon column: no
    /// invariance, it is read as any other direction.
    void dropMoving(unsigned long l);
    /// The directions that the scores left null within their rounding at
    /// the point and at the second point, whose values then dropped over
    /// their reach, rising nowhere (a null that moves the values as a
    /// maximum along it, not as an invariance): the data determine them
    /// only through their rounding (qelFlatReading::onlyThroughRounding).
    std::vector<qelVariables> nullsThatMove;
  };

  /// The invariances over `free` under the active constraints at the point
  /// of `active`; false with err set on an error (a numerical failure of
  /// the objective leaves the finding without a decomposition). `toRead`:
  /// the directions (over the variables, in their units) that the
  /// readings may read there; the factor's pass, where it takes one, takes
  /// the items' scores along them too (trFunction::foreseeScoresAlong),
  /// for the slopes and the robust products along them.
  bool find(const std::vector<unsigned long>& free, const qelActiveSet& active,
            Finding* finding, qelError*& err,
            const std::vector<trVector>& toRead = {});
  /// The directions null at the point of `active` alone, named as find
  /// names its invariances (pivots, members, echelon basis), without the
  /// second point that tells an invariance from a null of the point's own
  /// set: what a step needs to hold where the scores do not move, which
  /// find at the point that the step reaches then confirms or not.
  bool nullsAtPoint(const std::vector<unsigned long>& free,
                    const qelActiveSet& active, Finding* finding,
                    qelError*& err);

  /// Whether the scores of some variable of `free` may be no more than
  /// the rounding of their terms (a column common to every alternative
  /// under one coefficient), which the matrices at the point cannot tell
  /// from a column that the data see and only the factor's sizes can (where
  /// the BHHH matrix stands for the Hessian, qelActiveSet::
  /// curvatureFromBhhh, its entries are read as the curvature): a
  /// variable's curvature or BHHH entry is 0
  /// (its scores exactly 0, or their rounding lost in the sums) or moves
  /// the function by no more than its rounding over the variable's reach
  /// (qelVanishingCurvature); an analytic
  /// Hessian's curvature along it lies within the rounding of its terms
  /// (qelActiveSet::hessianTermSizes); or the Hessian curves along it
  /// beyond its BHHH entry by more than 1 / sqrt(eps), where no model's
  /// curvature is that far beyond its scores (the rounding of terms of
  /// size t, eps t^2, beside scores of eps t; a gradient of rounding,
  /// differenced over a short step).
  /// The tests that read the BHHH matrix need it known at the point.
  bool mayHoldRoundingColumns(const std::vector<unsigned long>& free,
                              const qelActiveSet& active) const;
  /// The variables of `free` whose scores at the point of `active` lie
  /// within the rounding of their terms, from the factor there (one pass,
  /// kept for the finding at that point), where mayHoldRoundingColumns;
  /// empty otherwise. The step leaves them to the finding: they are
  /// invariances of their own, neither rising nor without a curvature.
  std::vector<unsigned long> roundingColumns(
      const std::vector<unsigned long>& free, const qelActiveSet& active,
      qelError*& err);

  /// A reading that knows that the scores' factor will be needed at x,
  /// where the objective's next value-and-gradient pass goes (a step's end,
  /// a round's point), has that pass fill it (foreseeFactor, then
  /// keepForeseenFactor once the pass is made): the factor is then kept
  /// for x as find takes it there, its sizes told, and no pass of its own
  /// is taken for it. Where the pass did not fill it (the objective kept
  /// that point's derivatives, or cannot fill it), find takes its pass.
  void foreseeFactor(const trVector& x);
  void keepForeseenFactor();
  /// Whether find over `free` at the point of `active` would take a pass
  /// for the factor: none is kept there, and neither the BHHH matrix
  /// known there nor the count of the items spares it.
  bool takesFactorPass(const std::vector<unsigned long>& free,
                       const qelActiveSet& active) const;
  /// Whether the scores at x are known without a pass of their own: their
  /// factor is kept there, or the BHHH matrix there is known, which either
  /// excludes a null direction or flags one worth the factor's pass.
  bool knowsScoresAt(const trVector& x) const {
    return keptAt(x) != nullptr || productsKnownAt(x);
  }
  /// Whether the BHHH matrix handed in is that of x.
  bool productsKnownAt(const trVector& x) const {
    return knownProducts != nullptr && productsAt == x &&
           knownProducts->getDimension() == x.size();
  }

  /// The BHHH matrix at x (the sum over the items of their scores' outer
  /// products, w g g' or w^2 g g', n x n, in the objective's units), where
  /// the step has it: where it shows, beyond the rounding of its sums,
  /// that no free direction's scores all vanish, a find at x has no
  /// invariance to look for and takes no factor.
  /// Borrowed until forgetProducts.
  void knowProducts(const trVector& x, const trHessian& products) {
    productsAt = x;
    knownProducts = &products;
  }
  void forgetProducts() {
    productsAt.clear();
    knownProducts = nullptr;
  }

  /// What the scores say along `direction` (over the n variables, in
  /// their units) at x, on the directions that the active constraints'
  /// `gradients` leave free, from the factor that a find there kept or
  /// from the BHHH matrix that spared it: Identified where the scores'
  /// length along it, as a fraction of their largest singular value, lies
  /// beyond the rounding that their terms give along it (`fraction` and
  /// `bound` receive both where the factor is kept), Null within it,
  /// Unknown where no find at x decomposed the scores. The test is find's
  /// along its singular directions (Decomposed::measure).
  /// `curvature`, where given, receives the BHHH matrix's curvature
  /// along the direction as given (the sum over the items of their
  /// squared scores along it, |R direction|^2), which the Hessian's equals
  /// at a maximum where the model is right.
  enum class Along { Unknown, Identified, Null };
  Along along(const trVector& x, const qelVariables& direction,
              const std::vector<trVector>& gradients, qelReal* fraction,
              qelReal* bound, qelReal* curvature = nullptr) const;

  /// The inverse of the BHHH matrix over `over` (the variables' units),
  /// on the directions that the active constraints' `gradients` leave
  /// free, from the items' scores' factor at x, decomposed as they are:
  /// the summed matrix squares their range, and loses the digits of a
  /// nearly flat direction that the factor keeps. The factor is taken
  /// where no find at x kept one. False where the scores cannot give it
  /// (no factor, a direction within their rounding, no more rows than
  /// directions), with err set on an error. Each group of `tied` (in
  /// increasing order) moves as one: the columns of its scores summed
  /// into that of its last member, which `over` lists in the group's
  /// place (qelTiedColumns), the gradients given for that model. Into
  /// `beyondSums` (where given), over `over` in the variables' units, the
  /// directions of the factor along which the summed matrix's rounding
  /// would move its curvature by more than the digits printed: a
  /// product with the summed matrix along them cancels to rounding, and
  /// is taken from the scores along them (the robust matrix).
  bool productsInverse(const trVector& x,
                       const std::vector<unsigned long>& over,
                       const std::vector<trVector>& gradients,
                       qelMyMatrix* inverse, qelError*& err,
                       const std::vector<std::vector<unsigned long> >& tied =
                           {},
                       std::vector<qelVariables>* beyondSums = nullptr);

  /// The pivots that find names for the null directions `nulls` (each
  /// over `over`, in units of the lengths of the columns of scores, of
  /// length 1), in increasing order: mu first, then from the last variable
  /// back, each where it is independent of those before it (a component
  /// within `noise` being rounding); empty where they cannot be chosen.
  /// The steps before the Hessian hold them where the scores are not yet
  /// decomposed (qelInvarianceSteps), which then names its own.
  std::vector<unsigned long> pivotsOf(const std::vector<unsigned long>& over,
                                      const std::vector<qelVariables>& nulls,
                                      qelReal noise) const;

  /// The variable taken first as a pivot where it is a member (the
  /// model's mu: the usual normalisation); none by default.
  void preferFirst(unsigned long variable) { preferred = variable; }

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
  /// as a fraction of their largest, is their rounding: margin times
  /// measuredRounding times eps, whatever the directions decomposed (the
  /// rounding measured does not grow with them).
  static qelReal roundingBound();
  /// The largest rounding measured of the smallest singular value of the
  /// equilibrated factor, over its largest, along an exact copy of a
  /// column, in units of eps: 1 to 5.1 from 2 to 1,000 columns and 1,000
  /// to 1,000,000 rows (a rotation rounds each entry by about eps, and the
  /// tree keeps the rows' sum of them to the logarithm of the rows).
  static constexpr qelReal measuredRounding = 5.1;
  /// The bound's margin over that rounding: a direction twenty times the
  /// rounding or more is read as identified, however flat.
  static constexpr qelReal margin = 4.0;
  /// The rounding that the terms of the scores give along a direction, in
  /// units of eps times the sizes of the terms that each score sums (over
  /// the scores' own size): a score x - sum_j P_j x_j with x far from 0
  /// beside its spread rounds as its terms do. Each term rounds where it
  /// is formed and where it is added, by errors spread evenly within half
  /// an eps of it, sqrt(2 / 12) eps of it in quadrature; over the terms
  /// their quadrature lies within that of their sum of sizes. Measured
  /// along exact invariances beside means of 1e6 (a time shifted by 4000,
  /// a column under B_B * (1e6 - TT / 100)): 0.2 to 0.3 eps of the sizes.
  static constexpr qelReal termRounding = 0.408248290463863;
  /// The bound's margin over that rounding.
  static constexpr qelReal termMargin = 4.0;
  /// The ratio of the terms' length to a column's within which the terms'
  /// bound along that column alone stays the factor's own rounding
  /// (roundingBound): beyond it, bounds of the sizes seldom decide as
  /// the sizes would, and the factor's pass tells the sizes at once.
  static constexpr qelReal boundsRatio =
      margin * measuredRounding / (termMargin * termRounding);
  /// The bound within which the scores' length along a direction, over
  /// their largest singular value `largest`, is their rounding, where the
  /// sizes of their terms along it sum to `terms` (in the scores' units):
  /// the factor's own rounding, or that of the terms times its margin,
  /// whichever is larger. Every null test along a direction takes it.
  static qelReal boundOfTerms(qelReal terms, qelReal largest);
  /// The second point lies this many units of the equilibrated scores
  /// (about the standard errors with the others held) along the null
  /// directions, as far as the box allows.
  static constexpr qelReal secondPointStep = 0.5;
  /// And this many along a direction orthogonal to them, so that a
  /// direction null on a slice through the point alone is not taken for
  /// an invariance.
  static constexpr qelReal offSlice = 0.1;
  /// A variable nearer to a bound than this fraction of its move to the
  /// second point moves into the box as one on its bound does.
  static constexpr qelReal nearBound = 0.1;
  /// Where some nulls persist and others do not, the persisting ones are
  /// tested again at a point this many times farther: the scores along a
  /// null of a higher order (four classes merged, whose split moves the
  /// probabilities by the square of its distance from their set) grow 25
  /// times there, out of the rounding that hid them one unit away, while
  /// an invariance's stay null at any distance.
  static constexpr qelReal fartherPoint = 5.0;
  /// A combination of the null directions at the point stays null at the
  /// second point where the cosine of its principal angle with the null
  /// subspace there is at least this (an angle of 60 degrees at most): an
  /// invariance keeps its angle near 0 wherever the point, while the
  /// direction that breaks a symmetry of the model (nests alike), null on
  /// the symmetry's set alone, turns near 90 degrees away from the second
  /// point's nulls, with the decomposition's mixing of the two in between.
  static constexpr qelReal persistence = 0.5;

 private:
  struct Kept;
  /// The scores' factor at x, from the objective or kept; null after a
  /// numerical failure, with err set on an error. Its pass may bound the
  /// lengths of the terms' sizes rather than tell them (Kept::bounded),
  /// unless `exact`: a decision that the bounds leave open (a column
  /// within their rounding, a direction within it whose bound is not the
  /// factor's own rounding) takes the factor again with the sizes told
  /// (settled, settledColumns), and so does a figure that the bounds give
  /// otherwise than the sizes (the rounding along a direction, or an
  /// invariance's reach, beyond the factor's own rounding).
  const Kept* factorAt(const trVector& x, qelError*& err,
                       const std::vector<trVector>& toRead = {},
                       bool exact = false) const;
  /// The columns' lengths that the BHHH matrix known at x tells, which
  /// the pass filling `factor` reads to see whether bounds of the terms'
  /// sizes are worth it; none where the sizes are to be told (`exact`).
  void expectColumnsAt(const trVector& x, bool exact,
                       qelScoresFactor* factor) const;
  /// The factor of a pass at x, as kept: its triangle, rows and terms'
  /// lengths, where the pass succeeded (`ok`).
  static Kept keptOf(const trVector& x, const qelScoresFactor& factor,
                     bool ok);
  /// `k` among the kept factors, in the place of one at its point where
  /// `slot` is one, else in place of the oldest; the kept one, or null
  /// where its pass failed.
  const Kept* keep(Kept k, Kept* slot) const;
  /// The factor foreseen (foreseeFactor) and its point.
  std::unique_ptr<qelScoresFactor> foreseen;
  trVector foreseenAt;
  /// The factor kept at x, taking none (null where none is kept). A
  /// pointer into the kept factors: the next factorAt may move them.
  const Kept* keptAt(const trVector& x) const;
  /// `factor`, or the factor at its point with the sizes told where it
  /// holds bounds under which one of the columns `columns` could lie
  /// within its terms' rounding.
  const Kept* settledColumns(const Kept* factor,
                             const std::vector<unsigned long>& columns,
                             qelError*& err) const;
  /// The decomposition of the equilibrated, projected scores at x.
  struct Decomposed;
  /// The largest length of the scores along `direction` (over the n
  /// variables, in their units), per unit of it, that their rounding
  /// leaves open in `at` (over the variables of `over`): the bound of
  /// Decomposed::measure times their largest singular value times the
  /// direction's length on the free directions in the scores' units.
  /// `floor` cleared where that bound is not the factor's own rounding.
  static qelReal openAlong(const Decomposed& at,
                           const std::vector<unsigned long>& over,
                           const qelVariables& direction, bool* floor);
  /// `along` from the factor kept; `floor` cleared where a column lies
  /// within its terms' rounding or the bound along the direction is not
  /// the factor's own rounding (figures that bounds of the sizes do not
  /// give as the sizes would).
  static Along alongKept(const Kept& factor, const qelVariables& direction,
                         const std::vector<trVector>& gradients,
                         qelReal* fraction, qelReal* bound,
                         qelReal* curvature, bool* floor);
  bool decompose(const trVector& x, const std::vector<unsigned long>& over,
                 const std::vector<trVector>& gradients, Decomposed* out,
                 qelError*& err);
  /// No column within its terms' rounding in `at`, and each direction
  /// beyond its bound or measured against the factor's own rounding (the
  /// bound's floor): the decisions and bounds that bounds of the sizes
  /// give are those of the sizes, which are no larger.
  static bool settled(const Decomposed& at);
  /// The decomposition of the factor kept with the groups of `tied`
  /// summed, where it holds no column within its terms' rounding and no
  /// null direction, over more rows than directions (productsInverse);
  /// `decided` where the factor's bounds of the sizes decide that as the
  /// sizes would.
  static bool invertible(const Kept& kept,
                         const std::vector<unsigned long>& over,
                         const std::vector<trVector>& gradients,
                         const std::vector<std::vector<unsigned long> >& tied,
                         Decomposed* at, qelError*& err, bool* decided);
  /// The same from a factor kept.
  static bool decomposeKept(const Kept& kept,
                            const std::vector<unsigned long>& over,
                            const std::vector<trVector>& gradients,
                            Decomposed* out, qelError*& err);
  /// Of the free variables, those whose scores or their terms move
  /// (columns that are not 0), which the factor decomposes.
  static std::vector<unsigned long> movingColumns(
      const Kept& factor, const std::vector<unsigned long>& free);
  /// Of the directions null at the point (over `over`, in the variables'
  /// units), the combinations whose null persists at a point along them
  /// and off the point's slice, each as its coefficients over `nulls`,
  /// into `there` the nearest direction of the null subspace at that
  /// point to each (over `over`, in the variables' units), and into
  /// `turned` the sine of the largest angle between such a combination
  /// and the null directions there.
  /// The point moves along `nulls` and off them, `farness` times the
  /// steps below; the directions tested are `tested` (each over `over`),
  /// and the combinations persist over them.
  bool persisting(const std::vector<unsigned long>& over,
                  const qelActiveSet& active,
                  const std::vector<qelVariables>& nulls,
                  const std::vector<qelVariables>& tested, qelReal farness,
                  std::vector<qelVariables>* persist,
                  std::vector<qelVariables>* there, qelReal* turned,
                  qelError*& err);
  /// The combinations of `nulls` that persist at the second point (and at
  /// one farther off where some did and others did not), as `persisting`
  /// gives them.
  /// Before find's pass: where the BHHH matrix known at the point shows
  /// no null direction over `free` (Spared::ByProducts), or the items are
  /// no more than the free directions (Spared::ByItems, `directions` the
  /// free directions), the factor is not taken. `mayHoldRounding`
  /// receives mayHoldRoundingColumns, which the BHHH matrix cannot exclude.
  enum class Spared { No, ByProducts, ByItems };
  Spared spared(const std::vector<unsigned long>& free,
                const qelActiveSet& active, unsigned long* directions,
                bool* mayHoldRounding, qelError*& err) const;
  /// find, or nullsAtPoint where `atPointOnly`.
  bool findAt(const std::vector<unsigned long>& free,
              const qelActiveSet& active, Finding* finding, qelError*& err,
              const std::vector<trVector>& toRead, bool atPointOnly);
  /// What find records where the factor was spared (`spare` not No): the
  /// point whose BHHH matrix excluded a null, or the items and the
  /// `directions` over which the scores cannot tell an invariance.
  void noteSpared(Spared spare, unsigned long directions,
                  const qelActiveSet& active, Finding* finding);
  /// The singular directions of `at` whose singular value lies within its
  /// bound (their indices), with the finding's bound and next singular
  /// value beyond it.
  static std::vector<unsigned long> nullSingularDirections(
      const Decomposed& at, Finding* finding);
  /// The singular directions `nullAt` of `at` over the variables
  /// decomposed, in their units (`nulls`) and in the scores' units
  /// (`nullsY`).
  static bool nullDirections(const Decomposed& at,
                             const std::vector<unsigned long>& nullAt,
                             std::vector<qelVariables>* nulls,
                             std::vector<qelVariables>* nullsY,
                             qelError*& err);
  /// The combinations `persist` of the null directions (`nullsY`, of the
  /// singular directions `nullAt`), each normalised in the scores' units,
  /// into `kept`, with their nearest directions at the second point
  /// (`there`) into `keptThere` and their singular values into the
  /// finding.
  static void combine(const Decomposed& at,
                      const std::vector<unsigned long>& nullAt,
                      const std::vector<qelVariables>& nullsY,
                      const std::vector<qelVariables>& persist,
                      const std::vector<qelVariables>& there,
                      std::vector<qelVariables>* kept,
                      std::vector<qelVariables>* keptThere, Finding* finding);
  bool persistingCombinations(const std::vector<unsigned long>& over,
                              const qelActiveSet& active,
                              const std::vector<qelVariables>& nulls,
                              std::vector<qelVariables>* persist,
                              std::vector<qelVariables>* there,
                              qelReal* turned, qelError*& err);
  /// The positions among `over` of the pivots of `nulls` (each over
  /// `over`, in the scores' units), in the order taken, and the echelon
  /// basis (pivotsOf); false where they cannot be chosen.
  bool pivotsAmong(const std::vector<unsigned long>& over,
                   const std::vector<qelVariables>& nulls, qelReal noise,
                   std::vector<unsigned long>* pivotsAt,
                   qelMyMatrix* echelon) const;
  /// The pivots, members, echelon basis and directions of the combinations
  /// that persisted, into finding.
  void name(const std::vector<unsigned long>& over, const Decomposed& at,
            const std::vector<qelVariables>& kept,
            const std::vector<qelVariables>& keptThere, qelReal turned,
            unsigned long n, Finding* finding) const;
  /// The second point of `persisting` (empty where the box leaves no
  /// room); false with err set on an error.
  bool secondPoint(const std::vector<unsigned long>& over,
                   const qelActiveSet& active,
                   const std::vector<qelVariables>& nulls, qelReal farness,
                   trVector* second, qelError*& err);
  /// The second points read, from which points, over which variables
  /// and along which nulls.
  struct SecondPoint {
    trVector from;
    std::vector<unsigned long> over;
    std::vector<qelVariables> nulls;
    qelReal farness = 0.0;
    trVector second;
    /// Every null, and no other, was null at the second point too.
    bool invariances = false;
  };
  std::vector<SecondPoint> secondPoints;
  static constexpr unsigned long keptSecondPoints = 4;
  /// A second point read from another point within nearPoint of every
  /// standard error with the others held (1 / sqrt(H_ii)) of the point of
  /// `active`, over `over`, along the same nulls (cosines of sameNulls at
  /// least) and as far, at which they were invariances, whose factor is
  /// kept; null where none was.
  const trVector* keptSecondPoint(const std::vector<unsigned long>& over,
                                  const qelActiveSet& active,
                                  const std::vector<qelVariables>& nulls,
                                  qelReal farness) const;
  static constexpr qelReal nearPoint = 1e-2;
  static constexpr qelReal sameNulls = 0.999;

  /// The length of column i of the upper triangle r: the length of
  /// variable i's column of scores.
  static qelReal columnLength(const qelMyMatrix& r, unsigned long i);
  /// The unit of variable i's column of scores: its length, or, where that
  /// length lies within the rounding that the sizes of its terms give it
  /// (termMargin termRounding eps times their length, `terms`), the
  /// terms' length, and `rounding` set (see the class's comment); 0 where
  /// the column and its terms are 0.
  static qelReal unitOf(const qelMyMatrix& r, unsigned long i,
                        const std::vector<qelReal>& terms, bool* rounding);

  trFunction* objective;
  trVector productsAt;
  const trHessian* knownProducts = nullptr;
  /// `along` at a point whose BHHH matrix spared the factor: its figures
  /// read from that matrix.
  Along alongProducts(const trVector& x, const qelVariables& direction,
                      qelReal* fraction, qelReal* bound,
                      qelReal* curvature) const;
  /// The BHHH matrix known at the point of `active` shows no direction
  /// over `free`, under its active constraints, along which every item's
  /// score could vanish. Into `directions`, where it is known, the number
  /// of free directions over the variables whose scores move, which the
  /// factor would decompose (0 where no matrix is known).
  bool nullExcluded(const std::vector<unsigned long>& free,
                    const qelActiveSet& active, unsigned long* directions,
                    qelError*& err) const;
  unsigned long preferred = static_cast<unsigned long>(-1);
  struct Kept {
    trVector at;
    qelMyMatrix r;
    /// The lengths of the columns of the scores' terms' sizes, or, where
    /// `bounded`, bounds of them (at least the lengths).
    std::vector<qelReal> termLengths;
    unsigned long rows = 0;
    bool ok = false;
    bool bounded = false;
  };
  /// The factors of the last points read (the point and its second ones),
  /// a cache that `along` fills too.
  mutable std::vector<Kept> kept;
  /// A decision needed the sizes told: the factors are taken with them.
  mutable bool sizesNeeded = false;
  /// The point at which the BHHH matrix spared the factor, where the last
  /// find did (empty otherwise).
  trVector excludedAt;
};

#endif

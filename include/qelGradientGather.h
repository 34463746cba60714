#ifndef qelGradientGather_h
#define qelGradientGather_h

#include <utility>
#include <vector>

#include "qelTypes.h"
#include "qelVariables.h"

class qelError;
class qelScoresFactor;
struct qelItemTermSizes;
class qelModelSpec;

/**
 * Adds the derivatives of every item of one likelihood pass into the
 * gradient over the estimation vector and, when asked, their outer
 * products into the BHHH matrix.
 *
 * An item of weight w gives the derivatives w g of its term w l. The BHHH
 * matrix approximates the Hessian of the weighted log-likelihood, which
 * grows as the weight: it sums w g g', that is (w g)(w g)' / w. The
 * robust BHHH matrix, the middle of the sandwich of the robust
 * variance-covariance, sums (w g)(w g)' = w^2 g g'; it is summed only in a
 * pass that asks for it.
 *
 * `begin` checks once per pass what stays the same from item to item (the
 * outputs' sizes, the free parameters' slots against the derivative
 * vectors) and loads the upper triangle of the BHHH matrix into one flat
 * block; `add` then costs no check beyond the item's scale slot and no
 * look-up; `end` writes the triangle back. Each element receives the same
 * additions in the same order as when the items are added into the matrix
 * one by one, so the sums do not depend on the flat block.
 *
 * Scores along directions. Along a direction in which the robust BHHH
 * matrix is nearly singular (two attributes that differ by 1e-7 of their
 * spread), d'Bd is the difference of large sums and keeps none of its
 * digits. An item's score along d, s = c'd (c its derivatives as the robust
 * sums take them), carries the rounding of c alone: a pass asked for it
 * (`scoresAlong`, before `begin`) sums, for the directions d_1, ..., d_m,
 * products[k] = sum c s_k and alongBoth[k][l] = sum s_k s_l. A pass not
 * asked for them costs one test per item.
 *
 * The scores' factor. A pass asked for it (`scoresFactor`, before
 * `begin`) adds each item's scores, c / sqrt(w) = sqrt(w) g, as a row of
 * the matrix whose QR factor it keeps (qelScoresFactor): its R'R is the
 * BHHH matrix, its singular values those of the scores themselves.
 */
class qelGradientGather {
 public:
  /// (estimation index, id) of a free parameter.
  typedef std::vector<std::pair<unsigned long, unsigned long> > Slots;

  /// Checks the outputs and the derivative vectors that the items of the
  /// pass will fill; false with `err` set when one is missing or of the
  /// wrong size. `muDerivative` may be null when mu is fixed.
  /// `robustBhhh`, null when it is not wanted, is filled like `bhhh`.
  bool begin(qelModelSpec* spec, qelVariables* grad, qelBoolean computeBHHH,
             std::vector<qelVariables>* bhhh,
             std::vector<qelVariables>* robustBhhh,
             const qelVariables* betaDerivatives,
             const qelVariables* paramDerivatives,
             const qelReal* muDerivative, qelError*& err);
  /// Minus the item's derivatives into the gradient, with the item's group
  /// scale (`scaleIndex` qelBadId when it is fixed), and their outer
  /// product, divided by the item's weight, into the BHHH triangle (not
  /// divided into the robust one). An item of weight 0 adds no product.
  bool add(const qelReal* scaleDerivative, unsigned long scaleIndex,
           qelReal weight, qelError*& err);
  /// Writes the BHHH triangles back into the matrices given to `begin`,
  /// and the scores' sums into the outputs of the request that it took;
  /// does nothing when no pass is open.
  void end();
  /// Asks the next pass with derivatives for the items' scores along
  /// `directions` (m vectors of the estimation vector's size; the item's
  /// score along d_k is s_k = c'd_k): `end` writes products[k] =
  /// sum c s_k (m vectors of that size) and alongBoth[k][l] = sum s_k s_l
  /// (m by m). The three are borrowed until that pass ends; `begin` takes
  /// the request (and refuses a direction of another size), `end` drops
  /// it. Null directions withdraw a request that no pass took.
  /// `slopes`, where given, receives sum s_k with the sign of the
  /// minimised function's gradient (its slope along d_k, summed item by
  /// item, which keeps the digits that the summed gradient's product with
  /// d_k loses where its terms cancel).
  void scoresAlong(const std::vector<qelVariables>* directions,
                   std::vector<qelVariables>* products,
                   std::vector<qelVariables>* alongBoth,
                   std::vector<qelReal>* slopes = NULL);
  /// Asks the next pass with derivatives for the factor of its items'
  /// scores (reset by `begin` to the estimation vector's size, filled by
  /// `add`); borrowed until that pass ends. Null withdraws a request that
  /// no pass took.
  void scoresFactor(qelScoresFactor* factor) { askedFactor = factor; }
  /// The sizes of the terms of each item's derivatives, which the factor
  /// keeps beside its rows (read by `add` in a pass that fills a factor,
  /// and cleared there for the next item; null: each derivative is its
  /// only term). Borrowed.
  void termSizes(qelItemTermSizes* sizes) { itemSizes = sizes; }
  /// The next pass, or the open one, fills a factor of the scores.
  bool fillsScoresFactor() const {
    return askedFactor != NULL || factor != NULL;
  }
  /// The open pass's factor lets the pass bound the lengths of the
  /// terms' sizes rather than tell each item's.
  bool factorAllowsTermBounds() const;
  /// The open pass bounds them: along coefficient id b, each item's
  /// derivatives' terms total at most byBetaId[b] times `common` times
  /// its weight; false, with the factor left without sizes, where the
  /// factor has columns other than the coefficients' (mu, a scale, a
  /// model's parameters), which the bounds do not cover.
  bool boundFactorTerms(const std::vector<qelReal>& byBetaId, qelReal common);
  /// Whether those bounds are worth the pass: for each column that the
  /// factor expects a length of, the bound over `weights` (the sum of the
  /// rows' weights) within the factor's ratio of it (true where the
  /// factor expects none).
  bool factorBoundsLikely(const std::vector<qelReal>& byBetaId,
                          qelReal common, qelReal weights) const;
  /// The open pass neither tells the sizes nor bounds them.
  void factorTermsUnknown();
  /// The number of directions of the request that the next pass takes, or
  /// that the open pass took; 0 when none.
  unsigned long scoreDirections() const {
    return scoreCount != 0 ? scoreCount
                           : (askedDirections != NULL ? askedDirections->size()
                                                      : 0);
  }
  /// The first estimation index whose diagonal sum, in either BHHH
  /// matrix, stopped being finite at the last `add` (large derivatives
  /// whose squares overflow),
  /// qelBadId when it stayed finite. The diagonal bounds every other
  /// element of the sums, so the whole matrix is finite when it is.
  unsigned long nonFiniteProduct() const { return nonFinite; }

 private:
  /// The item's scores along the open pass's directions, from its
  /// contribution c (of the estimation vector's size), into their sums;
  /// `sign` that of the minimised function's gradient in c.
  void addScores(const qelReal* c, qelReal sign);
  /// The scores along directions and the factor's row of contribution c
  /// (`negated`: c is minus the minimised function's gradient), where the
  /// pass asks for them; false where the factor's row is not finite
  /// (nonFinite then names an entry). Out of line, so that the passes that
  /// ask for neither keep their loop as it is.
  __attribute__((noinline)) bool addExtras(const qelReal* c, bool negated,
                                           qelReal weight,
                                           unsigned long scaleIndex);
  /// The item's sizes of the terms, by estimation index, into sizeRow.
  const qelReal* sizesByIndex(unsigned long scaleIndex);

  unsigned long size = 0;
  qelVariables* grad = NULL;
  std::vector<qelVariables>* bhhh = NULL;
  std::vector<qelVariables>* robustBhhh = NULL;
  const qelReal* betaDerivatives = NULL;
  const qelReal* paramDerivatives = NULL;
  const qelReal* muDerivative = NULL;
  unsigned long muIndex = qelBadId;
  const Slots* betaSlots = NULL;
  const Slots* modelSlots = NULL;
  /// Whether the betas, the model parameters and mu fill the estimation
  /// vector (no group scale is free).
  bool slotsCoverAll = false;
  /// Whether estimation index k is beta id k for every free parameter.
  bool inPlace = false;
  /// The item's contribution to minus the gradient, by estimation index.
  std::vector<qelReal> terms;
  /// Row-major n by n blocks whose upper triangles hold the BHHH sums and
  /// the robust BHHH sums.
  std::vector<qelReal> triangle;
  std::vector<qelReal> robustTriangle;
  unsigned long nonFinite = qelBadId;

  /// The request of `scoresFactor` that no pass has taken yet, and the
  /// open pass's.
  qelScoresFactor* askedFactor = NULL;
  qelScoresFactor* factor = NULL;
  qelItemTermSizes* itemSizes = NULL;
  std::vector<qelReal> sizeRow;
  /// The open pass asks for scores along directions or for the factor:
  /// one flag, so that the item of a pass that asks for neither takes one
  /// test.
  bool extras = false;
  /// The request of `scoresAlong` that no pass has taken yet.
  const std::vector<qelVariables>* askedDirections = NULL;
  std::vector<qelVariables>* askedProducts = NULL;
  std::vector<qelVariables>* askedAlongBoth = NULL;
  std::vector<qelReal>* askedSlopes = NULL;
  /// The open pass's request: its number of directions (0 for none), its
  /// outputs, and its sums in row-major blocks, sized by `begin`: the
  /// directions (m by n), the products (m by n), the item's scores (m) and
  /// the sums of their products (m by m).
  unsigned long scoreCount = 0;
  std::vector<qelVariables>* scoreProducts = NULL;
  std::vector<qelVariables>* scoreAlongBoth = NULL;
  std::vector<qelReal>* scoreSlopes = NULL;
  std::vector<qelReal> slopeBlock;
  std::vector<qelReal> directionBlock;
  std::vector<qelReal> productBlock;
  std::vector<qelReal> scores;
  std::vector<qelReal> alongBlock;
};

#endif

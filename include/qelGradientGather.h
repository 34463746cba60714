#ifndef qelGradientGather_h
#define qelGradientGather_h

#include <utility>
#include <vector>

#include "qelTypes.h"
#include "qelVariables.h"

class qelError;
class qelModelSpec;

/**
 * Adds the derivatives of every item of one likelihood pass into the
 * gradient over the estimation vector and, when asked, their outer
 * products into the BHHH matrix.
 *
 * `begin` checks once per pass what stays the same from item to item (the
 * outputs' sizes, the free parameters' slots against the derivative
 * vectors) and loads the upper triangle of the BHHH matrix into one flat
 * block; `add` then costs no check beyond the item's scale slot and no
 * look-up; `end` writes the triangle back. Each element receives the same
 * additions in the same order as when the items are added into the matrix
 * one by one, so the sums do not depend on the flat block.
 */
class qelGradientGather {
 public:
  /// (estimation index, id) of a free parameter.
  typedef std::vector<std::pair<unsigned long, unsigned long> > Slots;

  /// Checks the outputs and the derivative vectors that the items of the
  /// pass will fill; false with `err` set when one is missing or of the
  /// wrong size. `muDerivative` may be null when mu is fixed.
  bool begin(qelModelSpec* spec, qelVariables* grad, qelBoolean computeBHHH,
             std::vector<qelVariables>* bhhh,
             const qelVariables* betaDerivatives,
             const qelVariables* paramDerivatives,
             const qelReal* muDerivative, qelError*& err);
  /// Minus the item's derivatives into the gradient, with the item's group
  /// scale (`scaleIndex` qelBadId when it is fixed), and their outer
  /// product into the BHHH triangle.
  bool add(const qelReal* scaleDerivative, unsigned long scaleIndex,
           qelError*& err);
  /// Writes the BHHH triangle back into the matrix given to `begin`; does
  /// nothing when no pass is open.
  void end();
  /// The first estimation index whose BHHH diagonal sum stopped being
  /// finite at the last `add` (large derivatives whose squares overflow),
  /// qelBadId when it stayed finite. The diagonal bounds every other
  /// element of the sums, so the whole matrix is finite when it is.
  unsigned long nonFiniteProduct() const { return nonFinite; }

 private:
  unsigned long size = 0;
  qelVariables* grad = NULL;
  std::vector<qelVariables>* bhhh = NULL;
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
  /// Row-major n by n block whose upper triangle holds the BHHH sums.
  std::vector<qelReal> triangle;
  unsigned long nonFinite = qelBadId;
};

#endif

#ifndef qelReachAlongInvariance_h
#define qelReachAlongInvariance_h

#include <vector>

#include "qelError.h"
#include "qelMyMatrix.h"
#include "qelProbeAlongVariable.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

class trFunction;

/**
 * The bounds that the held bounds' search holds, read along the reach of
 * an invariance of the held model (qelHeldBoundsSearch::Decision::
 * heldInvariances), for the active set's finder (qelActiveSetFinder).
 *
 * A bound may make the invariance: a nest coefficient held at 1 leaves
 * its nest a logit, in which each alpha of an alternative is a shift of
 * its constant along a curved line (ASC + log(alpha + a) the same), over
 * which the held model's log-likelihood does not move. Every point of that
 * line is the held model's maximum, but the bound's multiplier changes
 * along it: the slope into the box of a nest coefficient at 1 is a figure
 * of its alphas. The bound holds at the maximum over the box only where
 * the log-likelihood falls into the box from it at every point of the
 * line that the box allows; where it rises into the box at one of them,
 * the point is not a maximum, however hard the bound pushes at the point
 * itself.
 *
 * The line is followed from the point toward each end of the pivot's box,
 * at `points` evenly spaced values of the pivot: the pivot moved, the
 * others of the held model following as the model with the pivot held
 * has them follow, then taken to their best by its Newton steps (at most
 * `steps`, each kept where it gains), qelHeldModelStep on the Hessian at
 * the point (along an invariance the probabilities, and so the others'
 * curvature, stay as they are), until a variable would leave its box. At
 * each point read, a held bound whose slope into the box per standard
 * error with the others held (units) exceeds the push tolerance is read
 * one Newton step of that slope into the box (at most half of it), the
 * others re-estimated; a value there higher than at the reported point
 * by more than roundingTimes times the rounding of the values, measured
 * where the rise is read, is a rise into the box. The largest rise is the
 * reading's. A point read costs one value-and-gradient pass, and one for
 * each Newton step and each bound read there.
 */
class qelReachAlongInvariance {
 public:
  /// What the finder hands in, all borrowed: the minimised function, the
  /// point, its value, gradient and Hessian, the box, each variable's
  /// standard error with the others held, the held model's free variables
  /// (in increasing order) and the bounds read with their sides (1 upper,
  /// -1 lower).
  struct Model {
    trFunction* objective = nullptr;
    const trVector* x = nullptr;
    qelReal value = 0.0;
    const trVector* gradient = nullptr;
    const qelMyMatrix* hessian = nullptr;
    const trVector* lower = nullptr;
    const trVector* upper = nullptr;
    const qelVariables* units = nullptr;
    const std::vector<unsigned long>* free = nullptr;
    const std::vector<unsigned long>* held = nullptr;
    const std::vector<int>* sides = nullptr;
  };

  /// The invariance read: its direction over the n variables at the point
  /// (in their units), its pivot and its members (in increasing order).
  struct Invariance {
    const qelVariables* direction = nullptr;
    unsigned long pivot = 0;
    const std::vector<unsigned long>* members = nullptr;
  };

  /// What a reading found: a rise into the box (`risen`), as the finder
  /// keeps it (the variable moved from its bound, the rise, the value
  /// read, and the members of the invariance where they stood, `along`),
  /// and the passes that it took.
  struct Found {
    bool risen = false;
    qelProbeAlongVariable::Rise rise;
    unsigned long passes = 0;
  };

  /// Reads the bounds of `m` along `invariance`, into `found`. False with
  /// err set on an error of the objective; a value that fails numerically
  /// ends that side's reading.
  static bool read(const Model& m, const Invariance& invariance, Found* found,
                   qelError*& err);

  /// The values of the pivot read on each side of the point.
  static constexpr int points = 4;
  /// The most Newton steps of the others at each point read.
  static constexpr int steps = 4;
};

#endif

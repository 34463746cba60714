#ifndef qelUpwardCurvature_h
#define qelUpwardCurvature_h

#include <vector>

#include "qelCurvatureAlongDirection.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "qelVariables.h"

/**
 * The directions along which the projected, equilibrated Hessian of the
 * minimised function that the variance-covariance step decomposes
 * (Z' D H D Z, qelHessianInversion::invertOver) curves downward, that is
 * along which the log-likelihood curves upward: at a point where it does
 * beyond the matrix's rounding the point is a saddle, not a maximum,
 * whatever the singular value of that direction and whatever the
 * variances of the inverse say (an indefinite matrix can have a positive
 * diagonal in its inverse, and correlations beyond 1).
 *
 * A singular value decomposition hides the sign of an eigenvalue of a
 * symmetric matrix P: the pair (u_k, v_k) of a negative one has
 * u_k = -v_k, and its singular value is positive. The curvature along a
 * right singular vector, v' P v, is read as w (u . v), since P v = w u:
 * linear in the order of P where the product would be its square. Two
 * singular values equal to the rounding of the decomposition (eigenvalues
 * c and -c) leave their singular vectors any rotation of the plane that
 * they span, along which v' P v tells neither sign: such a cluster is
 * resolved by the
 * eigen-decomposition of P on it (Jacobi rotations on a matrix of the
 * cluster's order).
 */
class qelUpwardCurvature {
 public:
  /// One direction along which the matrix curves upward.
  struct Direction {
    /// Over the n variables, in the equilibrated units (in which each
    /// variable's own curvature is 1 in size), of length 1: zeros at the
    /// variables that are not free.
    qelVariables equilibrated;
    /// The same over the variables in their own units, of length 1.
    qelVariables units;
    /// The matrix's curvature along `equilibrated` (negative), and
    /// the rounding that it lies beyond (that of the matrix along the
    /// direction, or the error of a reading along it).
    qelReal curvature = 0.0;
    qelReal rounding = 0.0;
    /// The curvature along `units`: that of the minimised function along
    /// that direction of the variables, in their units.
    qelReal alongUnits = 0.0;
    /// Its singular value lies within the floor below which a direction
    /// is read along itself: the reading, not the matrix, judges it.
    bool withinFloor = false;
    /// Read along itself from the log-likelihood's values (the reading
    /// judged it upward), not taken from the matrix; its rise then is
    /// that of the reading.
    bool read = false;
    /// The error of that reading's curvature along `units`.
    qelReal readError = 0.0;
    /// How much higher the log-likelihood is at a point read along it,
    /// beyond the rounding of its values; 0 when none was read or none is.
    qelReal rise = 0.0;
  };

  /// Where the rows of the decomposed matrix come from: the free
  /// variables (among n), the rows of Z' (null when every free variable is
  /// a direction), and D over the free variables.
  struct Over {
    const std::vector<unsigned long>* free = nullptr;
    const qelMyMatrix* zt = nullptr;
    const qelVariables* scales = nullptr;
    unsigned long n = 0;
  };

  /// The curvature of `projected` along each column of v (its right
  /// singular vectors, u its left ones, w its singular values: w_k (u_k .
  /// v_k), in linear time for each column) and, where singular values
  /// are equal within the decomposition's rounding, along the
  /// eigenvectors of the matrix on their plane; each with its rounding:
  /// `rounding` along each column (the largest of a cluster).
  struct Curvature {
    /// Over the rows of `projected`, of length 1.
    std::vector<qelReal> vector;
    qelReal value = 0.0;
    qelReal rounding = 0.0;
    /// One of its columns is read along itself (within the read floor).
    bool withinFloor = false;
  };
  /// The curvature of the matrix along column col of v, w_col (u_col .
  /// v_col), over the first k rows.
  static qelReal alongColumn(const qelMyMatrix& u, const qelMyMatrix& v,
                             const qelVariables& w, unsigned long col,
                             unsigned long k);
  static std::vector<Curvature> curvatures(
      const qelMyMatrix& projected, const qelMyMatrix& u,
      const qelMyMatrix& v, const qelVariables& w,
      const std::vector<qelReal>& rounding,
      const std::vector<bool>& readAlongItself);

  /// The directions of the decomposed matrix along which it curves upward
  /// by more than `beyond` times its rounding, the most upward first
  /// (withinFloor where a column of theirs is read along itself).
  static std::vector<Direction> upward(const std::vector<Curvature>& all,
                                       qelReal beyond, const Over& over);

  /// A direction that a reading along the variables' direction `units`
  /// (over n, of length 1) found curving upward, its curvature along it
  /// `curvature` with the error `error`, and the rise it read.
  static Direction fromReading(const qelVariables& units, qelReal curvature,
                               qelReal error, qelReal rise, const Over& over);

  /// How much higher the log-likelihood is along a direction than at the
  /// point, beyond the rounding of its values, and where.
  struct Rise {
    /// f(x) - f(x + at d), the largest read (0 when none is beyond
    /// rounding), and the rounding it was judged by.
    qelReal rise = 0.0;
    qelReal at = 0.0;
    qelReal rounding = 0.0;
    /// The evaluations of the function taken.
    unsigned long values = 0;
  };
  /// The rise of the log-likelihood along d (the variables' units, of the
  /// size of x) at x, where the minimised function's value is fx and its
  /// curvature along d is `curvature` (negative): from the step at which
  /// that curvature makes a rise of a thousand times what is beyond the
  /// rounding of fx, doubled on each side, within [lower, upper], until
  /// the log-likelihood is back below the point's (at most 40 steps a
  /// side); the largest is judged by the rounding of the values
  /// where it was read (three jitters there,
  /// qelCurvatureAlongDirection::roundingAt). Values only: a saddle's
  /// rise, whatever the quartic terms that turn it back farther out. The
  /// steps whose rises the others tell are not read: those between two
  /// whose rises keep the curvature's square law, and, on the second
  /// side, those between its first and the ones around the first side's
  /// rise, where the values there are the first side's mirrored. An
  /// error of an evaluation is left in err.
  /// The first step of that search where the minimised function's value
  /// is fx and its curvature along the direction `curvature` (negative):
  /// the step at which that curvature makes a rise of a thousand times
  /// what is beyond the rounding of fx.
  static qelReal firstStep(qelReal fx, qelReal curvature);
  static Rise riseAlong(const qelCurvatureAlongDirection::Value& value,
                        const trVector& x, qelReal fx, const trVector& d,
                        const trVector& lower, const trVector& upper,
                        qelReal curvature, qelError*& err);

  /// The position among the free variables of the largest component of
  /// the direction in the equilibrated units: the variable that, held at
  /// its value, takes the direction out of the matrix, whatever the units
  /// of the data; the number of free variables when it has none. Of
  /// components within sameComponent of the largest, the first. The
  /// variables of `avoided` (in increasing order: the members of the
  /// invariances, whose verdict is theirs) are taken only where the
  /// direction has no other component.
  /// Components of a direction this close to each other, relatively, are
  /// equal but for the rounding of the matrix and its decomposition: at a
  /// point of a symmetry of the model (two classes merged) the components
  /// of the symmetric coefficients differ by about the matrix's rounding
  /// over the gap between its eigenvalues, far below it.
  static constexpr qelReal sameComponent = 1e-4;
  static unsigned long heldAlong(const Direction& direction,
                                 const std::vector<unsigned long>& free,
                                 const std::vector<unsigned long>& avoided = {});

  /// The variables (in increasing order) of the components of the
  /// directions (in the equilibrated units) of `share` of their largest
  /// or more: those that the combination is said to be of.
  static std::vector<unsigned long> variablesOf(
      const std::vector<qelVariables>& directions, qelReal share);

  /// The variables (in increasing order) of the combination along which
  /// the point is not a maximum: those of the directions (variablesOf) and
  /// each variable taken out for the matrix to be a variance, which a
  /// later inversion (the model with the first held) may have found along
  /// a direction of its own.
  static std::vector<unsigned long> combinationOf(
      const std::vector<qelVariables>& directions,
      const std::vector<unsigned long>& takenOut, qelReal share);
};

#endif

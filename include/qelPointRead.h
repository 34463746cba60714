#ifndef qelPointRead_h
#define qelPointRead_h

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "trVector.h"

struct qelActiveSet;
class qelEqualityMoves;

/**
 * A point at which a reading of the variance step found the log-likelihood
 * higher than at the reported point, as every message that gives that rise
 * names it: the variables that the reading moved, in increasing order, and
 * their values there, the others held at their values or re-estimated.
 * Decided once where the rise is measured (the saddle check, the reader of
 * the nearly flat directions, the probes across a variable's reach, the
 * held bounds' search), carried by the verdict of its direction, and said
 * in the one text of `words`, which the variance step's messages, the
 * Diagnostic line and the warning of a point that is not a maximum give.
 *
 * Each value is written with the digits that keep the log-likelihood of
 * the point named within a ten-thousandth of the rise from the value read
 * (its curvature and slope at the point give what a rounding of the value
 * costs), and at least with those that tell it from its value at the
 * point.
 */
struct qelPointRead {
  enum class Others { Held, Reestimated };
  /// The variables moved, in increasing order, their values at the point
  /// read, their values at the reported point, and the significant digits
  /// that each is written with.
  std::vector<unsigned long> moved;
  std::vector<qelReal> at;
  std::vector<qelReal> from;
  std::vector<int> digits;
  Others others = Others::Held;
  /// Two or more of them are class probabilities, whose sum the move
  /// keeps (their values, rounded as the words give them, may not).
  bool probabilitiesSumKept = false;
  /// How much higher the log-likelihood is there than at the reported
  /// point.
  qelReal rise = 0.0;

  bool empty() const { return moved.empty(); }

  /// The point `to` read from the point of `active`, `rise` higher: the
  /// variables whose move there is one that the log-likelihood tells
  /// (beyond what rounding its value to the digits written would cost,
  /// every move of a variable without a curvature of its own), from the
  /// diagonal of its Hessian and its gradient that the active constraints
  /// leave.
  static qelPointRead between(const qelActiveSet& active, const trVector& to,
                              qelReal rise, Others others = Others::Held);
  /// The point of the variables `moves` lists at their values (each once),
  /// the others as `others` says, read from the point of `active`, `rise`
  /// higher.
  static qelPointRead of(std::vector<std::pair<unsigned long, qelReal> > moves,
                         const qelActiveSet& active, qelReal rise,
                         Others others = Others::Held);
  /// The same from the point `from`, the diagonal of `hessian` and the
  /// gradient `gradient` there (either may be null).
  static qelPointRead between(const trVector& from, const trVector& to,
                              qelReal rise, const qelMyMatrix* hessian,
                              const trVector* gradient,
                              Others others = Others::Held);
  static qelPointRead of(std::vector<std::pair<unsigned long, qelReal> > moves,
                         const trVector& from, qelReal rise,
                         const qelMyMatrix* hessian, const trVector* gradient,
                         Others others = Others::Held);
  /// Notes that the move keeps the class probabilities' sum where two or
  /// more of the variables moved are probabilities, and writes each of
  /// them to the finest rounding among them, so that the values written
  /// keep that sum as closely as the smallest is written.
  void keepsSumOf(const std::function<bool(unsigned long)>& isProbability);

  /// The point as its words give it: `base` with each variable moved set
  /// to the value that its digits write.
  trVector asWritten(const trVector& base) const;
  /// Writes the values with the digits that meet the equalities: a digit
  /// more for each until `miss`, the largest miss of the equalities at the
  /// point as written (asWritten(base)), is within `tolerance`, or each has
  /// 17 digits. True where the point as written meets them so.
  bool keepsEqualities(const trVector& base,
                       const std::function<qelReal(const trVector&)>& miss,
                       qelReal tolerance);

  /// keepsEqualities with the equalities of `moves` (none: nothing to
  /// keep), where the point read, its values in full, meets them: the
  /// point that the words name, and that the advice starts from, is on
  /// them as written. A point read that misses them is left as it is.
  void keepsEqualitiesOf(const qelEqualityMoves* moves, const trVector& base);
  /// The largest miss of an equality, in its own terms, that a point as
  /// written may leave (keepsEqualities): far below the single precision
  /// of the model file's numbers, so that a run from it starts on them.
  static constexpr qelReal equalityTolerance = 1e-9;

  /// "A at 1.5 and B at -0.25, the other parameters held at their values"
  /// (" (the class probabilities' sum kept)" after the list where it is;
  /// "the other parameters re-estimated" where they were): the words of
  /// every message that names the point. Empty for no point.
  std::string words() const;

  /// The fewest significant digits a value is written with.
  static constexpr int leastDigits = 6;
  /// Rounding each value to its digits costs at most this fraction of the
  /// rise, over all of them.
  static constexpr qelReal roundingShare = 1e-4;
};

#endif

#ifndef qelKeptEvaluations_h
#define qelKeptEvaluations_h

#include <cstddef>
#include <deque>
#include <functional>

#include "qelCurvatureAlongDirection.h"
#include "qelError.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * The values and gradients of one function at the points that its readers
 * asked for, kept so that a point asked for again costs no pass over the
 * sample. The readings of the latent classes at a point ask for the same
 * points several times: the twins' test moves the whole probability of
 * one twin to the other, the choice of the twin that takes the others'
 * probability makes the same moves, the reading of the emptied class
 * starts from one of them, and the merged classes are tested again once
 * the point is decided; the others' Newton steps of each group of twins
 * start from the point's gradient.
 *
 * The function must be the same at every call (the Lagrangian of one
 * variance step: its multipliers are fixed when the step is made). A
 * point is the same only where every coordinate is equal; a value that
 * failed numerically is kept as a failure, an evaluation that ends with an
 * error is not kept. The last `capacity` points of each kind are kept.
 *
 * qelLatentClassRules holds one, over the minimised function that the
 * variance step hands it.
 */
class qelKeptEvaluations {
 public:
  using Value = qelCurvatureAlongDirection::Value;
  using Gradient = qelCurvatureAlongDirection::Gradient;

  explicit qelKeptEvaluations(std::size_t capacity = 64) : capacity(capacity) {}

  /// f at x into v, kept or evaluated by f (which may write into its copy
  /// of x); false on a numerical failure, or with err set on an error.
  bool value(const Value& f, const trVector& x, qelReal* v, qelError*& err);
  /// The gradient g at x into out, as value does.
  bool gradient(const Gradient& g, const trVector& x, trVector* out,
                qelError*& err);
  /// Both at x, kept, or from one evaluation of `both` (the value into v,
  /// the gradient into out) that keeps each.
  using ValueAndGradient =
      std::function<bool(trVector& x, qelReal* f, trVector* g, qelError*& err)>;
  bool valueAndGradient(const ValueAndGradient& both, const trVector& x,
                        qelReal* v, trVector* out, qelError*& err);
  /// Keeps v as the value at x (`ok` false: a numerical failure there),
  /// and g as the gradient at x, evaluated elsewhere by the same function.
  void keepValue(const trVector& x, qelReal v, bool ok);
  void keepGradient(const trVector& x, const trVector& g);
  /// A value at x is kept.
  bool hasValue(const trVector& x) const { return find(values, x) != nullptr; }
  /// Forgets every point.
  void clear();

 private:
  struct Kept {
    trVector point;
    bool ok = false;
    qelReal value = 0.0;
    trVector gradient;
  };
  /// The entry of `kept` at x, null where none.
  static const Kept* find(const std::deque<Kept>& kept, const trVector& x);
  void keep(std::deque<Kept>* kept, Kept entry) const;

  std::size_t capacity;
  std::deque<Kept> values;
  std::deque<Kept> gradients;
};

#endif

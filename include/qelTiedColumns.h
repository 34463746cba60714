#ifndef qelTiedColumns_h
#define qelTiedColumns_h

#include <vector>

#include "qelMyMatrix.h"
#include "trVector.h"

/**
 * Variables that move as one: the model in which each group of them is a
 * single coefficient, its column of a matrix the sum of the group's
 * columns (T' M T, T summing the tied columns), held in the place of the
 * group's last member. The variance step ties so the mass points of each
 * distribution's merged latent classes under gevVarCovarFromBHHH: their
 * scores are proportional there, so that the BHHH matrix is singular
 * along their division, and the others' figures are those of the model
 * with the merged classes as one class.
 */
class qelTiedColumns {
 public:
  /// `groups`: disjoint groups of variables, each in increasing order;
  /// those of a group that `free` (in increasing order) lists move as
  /// one where they are two or more.
  qelTiedColumns(const std::vector<std::vector<unsigned long> >& groups,
                 const std::vector<unsigned long>& free);

  bool empty() const { return tied.empty(); }
  /// The groups that move as one, each in increasing order.
  const std::vector<std::vector<unsigned long> >& groups() const {
    return tied;
  }
  /// The free variables of the tied model: those of `free` but the
  /// members of each group before its last, which stands for the group.
  const std::vector<unsigned long>& over() const { return kept; }
  /// T' M T of a square matrix over the variables: the row and column of
  /// each group's last the sums over the group, the other members' 0.
  qelMyMatrix tie(const qelMyMatrix& m) const;
  /// T' g of each vector over the variables.
  std::vector<trVector> tie(const std::vector<trVector>& vectors) const;
  /// T V T' over `free` of a matrix V over over(): each member of a group
  /// takes the row and column of the group's last.
  qelMyMatrix spread(const qelMyMatrix& v) const;

 private:
  std::vector<std::vector<unsigned long> > tied;
  std::vector<unsigned long> free;
  std::vector<unsigned long> kept;
  /// For each position of `free`, the position in `kept` of the variable
  /// that stands for it.
  std::vector<unsigned long> standsAt;
};

#endif

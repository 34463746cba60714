#ifndef qelLinearTerms_h
#define qelLinearTerms_h

#include <vector>

#include "qelTypes.h"

class qelArithNode;

/**
 * A utility formula read as the sum of its terms that are linear in the
 * coefficients, each a coefficient times a factor that depends on the row
 * only, and of the rest. The formula's top-level sums and differences
 * (binary or chains) and negations are followed down; a summand is a
 * linear term when it is a coefficient alone or the product of two
 * operands, one a coefficient (negated or not) and the other a sub-tree
 * that the analysis of the formulas marked as depending on the row only
 * (an attribute, a number, a part without parameter or draw). Every other
 * summand is part of the rest, which keeps its nodes and its sign.
 *
 * The value of the formula is then
 *   sum over terms of b[betaId] * sign * factor + sum over rest of sign * node,
 * and the derivative with respect to coefficient k is the sum of the
 * signed factors of its terms plus the derivatives of the rest, which can
 * move only with the coefficients of `restIds` (every coefficient when
 * `restAnyParameter`, as for a random coefficient or a "$DERIV").
 *
 * The nodes are the formula's own, borrowed. Built by the analysis of the
 * formulas (qelRowConstantSubtrees), which gives each factor the entry of
 * the observation's attributes that holds its signed value.
 */
class qelLinearTerms {

 public:
  struct Term {
    /// Position of the coefficient in the coefficient vector.
    unsigned long betaId;
    /// The factor, null for a coefficient written alone (a factor of 1).
    const qelArithNode* factor;
    /// +1 or -1, from the differences and negations above the term.
    qelReal sign;
    /// The attribute entry that holds sign * factor for every row that
    /// reads it (NaN where the reader could not compute it): the
    /// attribute itself for an attribute leaf with sign +1, the entry of a
    /// kept part, or an entry of its own; qelBadId when the rows keep none.
    unsigned long column;
  };

  struct Rest {
    const qelArithNode* node;
    qelReal sign;
    /// The coefficient ids its derivatives may move with, increasing,
    /// unless `anyParameter`.
    std::vector<unsigned long> ids;
    bool anyParameter;
  };

  /// Splits the analysed formula `root` (null: no terms, no rest); the
  /// columns of the terms are those that the formula already has, qelBadId
  /// for the others.
  void split(const qelArithNode* root);

  /// True when the formula has no rest.
  bool isLinear() const { return rest.empty(); }

  std::vector<Term> terms;
  std::vector<Rest> rest;
  /// The coefficient ids that the derivatives of the rest as a whole may
  /// move with, increasing, unless `restAnyParameter`.
  std::vector<unsigned long> restIds;
  bool restAnyParameter = false;

 private:
  void summand(const qelArithNode* node, qelReal sign);
  /// `node` below its negations, each of which turns `sign`.
  static const qelArithNode* withoutNegations(const qelArithNode* node,
                                              qelReal& sign);
  /// The coefficient id when `node` is a coefficient leaf, else qelBadId.
  static unsigned long coefficientOf(const qelArithNode* node);
  void addTerm(unsigned long betaId, const qelArithNode* factor,
               qelReal sign);
  void addRest(const qelArithNode* node, qelReal sign);
};

#endif

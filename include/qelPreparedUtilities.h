#ifndef qelPreparedUtilities_h
#define qelPreparedUtilities_h

#include <cmath>
#include <cstddef>
#include <vector>

#include "qelTypes.h"

/**
 * The linear utilities of a group of observations (the observations of one
 * panel individual) laid out for their evaluation draw after draw at one
 * point of the coefficients.
 *
 * The terms of the utilities fall into coefficient groups: the terms
 * without draw of one coefficient, and the terms of one coefficient that
 * share a draw and a mass-at-zero flag. A group's factor at a draw is its
 * draw (1 without draw), or 0 when the draw fell on the probability mass
 * at zero of its coefficient; its coefficient at the draw is the
 * coefficient times that factor. Groups whose draws the individual holds
 * (panel draws) or that have none get their factors once per draw; the
 * others once per observation and draw.
 *
 * When the group of observations is prepared
 * (qelLinearUtility::prepareObservations), every check that the
 * evaluation of an observation makes (tables, sizes, missing values, held
 * draws) is made once, the part of each available alternative's utility
 * without draws is computed once, and each available alternative gets the
 * list of its terms as (coefficient group, attribute) entries. A draw
 * then costs, per observation and available alternative, one product per
 * term with a draw for the utility, and one per term for the derivatives,
 * which are summed per group and added to the derivative of each
 * coefficient once per draw (once per observation for the groups of the
 * observation's own draws). Groups with the same terms share their sums:
 * the mean and the spread of a random coefficient are summed once.
 *
 * The utilities are the whole-draw evaluation's to the rounding: a term
 * with a draw adds (coefficient times draw) times attribute where that
 * evaluation adds (attribute times draw) times coefficient, and the
 * derivative of a spread is its draw times the sum over the terms where
 * that evaluation sums the terms' products with the draw.
 *
 * Steps of one draw: `beginDraw`, then for each observation `values` and,
 * with derivatives, `addDerivatives`, then with derivatives `endDraw`.
 * They check nothing but the finiteness of the utilities.
 */
class qelPreparedUtilities {
 public:
  std::size_t size() const { return nbrObservations; }
  const qelBoolean* available(std::size_t n) const {
    return observations[n].available;
  }
  unsigned long userId(std::size_t altIndex) const {
    return altUserIds[altIndex];
  }

  /// The factors of the groups of the individual's draws at draw
  /// `drawNumber` (from 1); the group sums of the derivatives cleared.
  void beginDraw(unsigned long drawNumber) {
    const Observation& first = observations[0];
    const qelReal* rows[3] = {NULL, first.panelDraws, &unitDraw};
    const qelBoolean* flags[3] = {NULL, first.panelAtZero, &noFlag};
    if (panelWidth > 0) {
      rows[1] += (drawNumber - 1) * panelWidth;
      if (flags[1] != NULL) flags[1] += (drawNumber - 1) * panelWidth;
    }
    setFactors(individualGroups, rows, flags);
    qelReal* s = sums.data();
    for (std::size_t g = 0; g < sums.size(); ++g) s[g] = 0.0;
  }

  /// The utilities of the available alternatives of observation n at the
  /// draw of `beginDraw` into V. False at the first utility that is not
  /// finite, whose index is then in `badAlt` and its value in V[badAlt].
  bool values(std::size_t n, unsigned long drawNumber, qelReal* V,
              std::size_t& badAlt) {
    const Observation& o = observations[n];
    if (!observationGroups.empty()) {
      const unsigned long own = (drawNumber - 1) * ownWidth;
      const unsigned long shared = (drawNumber - 1) * panelWidth;
      const qelReal* rows[3] = {o.ownDraws + own,
                                o.panelDraws ? o.panelDraws + shared : NULL,
                                &unitDraw};
      const qelBoolean* flags[3] = {
          o.ownAtZero ? o.ownAtZero + own : NULL,
          o.panelAtZero ? o.panelAtZero + shared : NULL, &noFlag};
      setFactors(observationGroups, rows, flags);
    }
    const std::size_t J = nbrAlternatives;
    const std::size_t base = n * J;
    const qelReal* fixed = fixedParts.data() + base;
    const std::size_t* first = valueFirst.data() + base;
    const unsigned int* group = valueGroup.data();
    const qelReal* x = valueAttribute.data();
    const qelReal* c = coefficients.data();
    for (std::size_t j = 0; j < J; ++j) {
      if (!o.available[j]) continue;
      qelReal value = fixed[j];
      const std::size_t end = first[j + 1];
      for (std::size_t k = first[j]; k < end; ++k) {
        value += c[group[k]] * x[k];
      }
      V[j] = value;
      if (!std::isfinite(value)) {
        badAlt = j;
        return false;
      }
    }
    return true;
  }

  /// Adds weights[j] times each term's attribute into the sum of its
  /// group, over the available alternatives of observation n; the groups
  /// of the observation's own draws are then added into the derivatives
  /// d by coefficient id. `check` collects the weights times 0, which stays
  /// 0 unless a weight is not finite.
  void addDerivatives(std::size_t n, const qelReal* weights, qelReal* d,
                      qelReal& check) {
    const Observation& o = observations[n];
    const std::size_t J = nbrAlternatives;
    const std::size_t base = n * J;
    const std::size_t* first = sumFirst.data() + base;
    const unsigned int* slot = sumSlot.data();
    const qelReal* x = sumAttribute.data();
    qelReal* s = sums.data();
    for (std::size_t j = 0; j < J; ++j) {
      if (!o.available[j]) continue;
      const qelReal w = weights[j];
      check += w * 0.0;
      const std::size_t end = first[j + 1];
      for (std::size_t k = first[j]; k < end; ++k) s[slot[k]] += w * x[k];
    }
    flush(observationGroups, observationSlots, d);
  }

  /// Adds the sums of the groups of the individual's draws, times their
  /// factors, into the derivatives d by coefficient id.
  void endDraw(qelReal* d) { flush(individualGroups, individualSlots, d); }

 private:
  friend class qelLinearUtility;

  /// A coefficient group: its coefficient, where its draw and its flag are
  /// read (block 0: the observation's own row of the draw, 1: the
  /// individual's, `noBlock`: none), and the slot of its derivative sum.
  /// Groups whose terms have the same attributes in the same alternatives
  /// (the mean and the spread of a random coefficient) have the same sums
  /// of weights times attributes: they share one slot, summed once.
  struct Group {
    unsigned long betaId;
    unsigned int drawBlock;
    unsigned int drawColumn;
    unsigned int zeroBlock;
    unsigned int zeroColumn;
    unsigned int slot;
  };
  static constexpr unsigned int noBlock = 2;
  /// One observation: its availabilities and the first rows of its draws
  /// and flags (null when it has none).
  struct Observation {
    const qelBoolean* available = NULL;
    const qelReal* ownDraws = NULL;
    const qelBoolean* ownAtZero = NULL;
    const qelReal* panelDraws = NULL;
    const qelBoolean* panelAtZero = NULL;
  };

  void setFactors(const std::vector<unsigned int>& ids, const qelReal* const* rows,
                  const qelBoolean* const* flags) {
    const Group* groups = groupTable.data();
    qelReal* e = factors.data();
    qelReal* c = coefficients.data();
    const qelReal* b = groupBeta.data();
    for (unsigned int g : ids) {
      const Group& group = groups[g];
      if (flags[group.zeroBlock][group.zeroColumn]) {
        e[g] = 0.0;
        c[g] = 0.0;
        continue;
      }
      e[g] = rows[group.drawBlock][group.drawColumn];
      c[g] = b[g] * e[g];
    }
  }

  void flush(const std::vector<unsigned int>& ids,
             const std::vector<unsigned int>& slots, qelReal* d) {
    const Group* groups = groupTable.data();
    const qelReal* e = factors.data();
    qelReal* s = sums.data();
    for (unsigned int g : ids) d[groups[g].betaId] += e[g] * s[groups[g].slot];
    for (unsigned int k : slots) s[k] = 0.0;
  }

  // Built once per set of term tables and draw layout.
  std::size_t nbrAlternatives = 0;
  /// Per alternative, the group of each of its terms without draw and of
  /// each of its terms with a draw, in the order of its term tables.
  std::vector<std::vector<unsigned int> > fixedTermGroups;
  std::vector<std::vector<unsigned int> > drawTermGroups;
  std::vector<unsigned long> altUserIds;
  std::vector<Group> groupTable;
  /// The groups whose factors are set once per draw (no draw, or the
  /// individual's draws) and those set once per observation and draw, and
  /// the slots of each.
  std::vector<unsigned int> individualGroups;
  std::vector<unsigned int> observationGroups;
  std::vector<unsigned int> individualSlots;
  std::vector<unsigned int> observationSlots;
  /// Per alternative, for each of its terms without draw and then with a
  /// draw, the slot it adds into, or `noSlot` when another group's term
  /// adds the same.
  std::vector<std::vector<unsigned int> > termSlots;
  static constexpr unsigned int noSlot = ~0u;
  unsigned long ownWidth = 0;
  unsigned long panelWidth = 0;

  // The prepared observations; the vectors keep the size of the largest
  // group so far.
  std::size_t nbrObservations = 0;
  std::vector<Observation> observations;
  /// Observation n, alternative j: element n * J + j of the fixed parts.
  /// The entries of the utility (the terms with a draw: group and
  /// attribute) and of the derivatives (slot and attribute) of that
  /// alternative are elements valueFirst[n * J + j] to
  /// valueFirst[n * J + j + 1] - 1, and likewise with sumFirst.
  std::vector<qelReal> fixedParts;
  std::vector<std::size_t> valueFirst;
  std::vector<unsigned int> valueGroup;
  std::vector<qelReal> valueAttribute;
  std::vector<std::size_t> sumFirst;
  std::vector<unsigned int> sumSlot;
  std::vector<qelReal> sumAttribute;
  /// Per group: the coefficient, and at the current draw the factor and
  /// the coefficient times the factor; per slot, the derivative sum.
  std::vector<qelReal> groupBeta;
  std::vector<qelReal> factors;
  std::vector<qelReal> coefficients;
  std::vector<qelReal> sums;
  qelReal unitDraw = 1.0;
  qelBoolean noFlag = qelFALSE;
};

#endif

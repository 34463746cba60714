#ifndef qelPreparedUtilities_h
#define qelPreparedUtilities_h

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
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
 * others once per observation and draw. The terms of a coefficient of
 * parameters and the individual's draws (a lognormal coefficient of a
 * generalized utility) form one group whose coefficient at the draw is
 * that coefficient's value, and the derivatives of their sums go to its
 * parameters through one group per parameter, whose factor at the draw is
 * that parameter's entry of its gradient; both are computed once per
 * preparation for every draw. The terms of a random coefficient whose
 * factor moves with parameters (a Box-Cox transform) are terms of the
 * random coefficient, whose attribute is the factor's value in the row's
 * block, computed when the observation is prepared; the derivative with
 * respect to each parameter of the factor comes from a cross term per
 * term of the coefficient's linear expression, an entry of the sums only:
 * the coefficient of that term times the factor's derivative, in a group
 * of the parameter and of the term's draw.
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
 * After each preparation, `prepareDraws`. Steps of one draw: `beginDraw`,
 * then for each observation `values` and, with derivatives,
 * `addDerivatives`, then with derivatives `endDraw`.
 * They check nothing but the finiteness of the utilities.
 */
class qelPreparedUtilities {
 public:
  std::size_t size() const { return nbrObservations; }
  unsigned long userId(std::size_t altIndex) const {
    return altUserIds[altIndex];
  }

  /// The tables of the draw steps for the observations just prepared,
  /// chosen[n] the index of observation n's chosen alternative: every
  /// preparation of the observations is followed by this call before the
  /// first draw. Those of the fused draw's derivatives are made only with
  /// `derivatives` (`commonSumWidth` is 0 otherwise). The coefficients of
  /// the groups without draw or flag are set here, once for all the draws.
  void prepareDraws(const unsigned long* chosen, bool derivatives) {
    if (derivatives) {
      findCommonSlots();
    } else {
      commonSlots.clear();
    }
    const std::size_t count = nbrObservations;
    const std::size_t J = nbrAlternatives;
    const std::size_t T = commonSlots.size();
    const std::size_t S = commonStride(T);
    const std::size_t positions = listedAlternatives.size();
    if (drawRows.size() < count) drawRows.resize(count);
    if (fixedByPosition.size() < positions) fixedByPosition.resize(positions);
    if (commonX.size() < positions * S) commonX.resize(positions * S);
    if (extraFirst.size() < positions + 1) extraFirst.resize(positions + 1);
    extraSlot.clear();
    extraX.clear();
    chosenSums.assign(T, 0.0);
    for (unsigned int k : chosenExtraSlots) chosenExtraSums[k] = 0.0;
    chosenExtraSlots.clear();
    if (chosenExtraSums.size() < sums.size()) {
      chosenExtraSums.resize(sums.size(), 0.0);
    }
    extraFirst[0] = 0;
    for (std::size_t n = 0; n < count; ++n) {
      const Observation& o = observations[n];
      const unsigned int* alt = listedAlternatives.data() + o.firstListed;
      DrawRow& row = drawRows[n];
      row.firstListed = o.firstListed;
      row.listed = 0;
      row.chosen = 0;
      row.valueAt = 0;
      std::size_t position = o.nbrListed;
      for (std::size_t i = 0; i < o.nbrListed; ++i) {
        const std::size_t at = o.firstListed + i;
        const std::size_t j = alt[i];
        fixedByPosition[at] = fixedParts[n * J + j];
        if (j == chosen[n]) position = i;
        if (T == 0) continue;
        // The alternative's derivative entries: those of the common
        // slots in their order, the others in a list of their own.
        const std::size_t begin = sumFirst[n * J + j];
        const std::size_t end = sumFirst[n * J + j + 1];
        const unsigned int* common = entryCommon.data() + entryCommonFirst[j];
        if (S > T) commonX[at * S + T] = 0.0;
        for (std::size_t k = begin; k < end; ++k) {
          if (common[k - begin] != noSlot) {
            commonX[at * S + common[k - begin]] = sumAttribute[k];
          } else {
            extraSlot.push_back(sumSlot[k]);
            extraX.push_back(sumAttribute[k]);
          }
        }
        extraFirst[at + 1] = extraSlot.size();
      }
      // A chosen alternative that is not listed leaves the row to the
      // general steps (listed 0), as does an observation without
      // alternatives.
      if (position == o.nbrListed) continue;
      row.listed = static_cast<unsigned int>(o.nbrListed);
      row.chosen = static_cast<unsigned int>(position);
      row.valueAt = valueFirst[n * J + alt[0]];
      if (T == 0) continue;
      const std::size_t at = o.firstListed + position;
      for (std::size_t t = 0; t < T; ++t) chosenSums[t] += commonX[at * S + t];
      for (std::size_t k = extraFirst[at]; k < extraFirst[at + 1]; ++k) {
        const unsigned int slot = extraSlot[k];
        if (std::find(chosenExtraSlots.begin(), chosenExtraSlots.end(),
                      slot) == chosenExtraSlots.end()) {
          chosenExtraSlots.push_back(slot);
        }
        chosenExtraSums[slot] += extraX[k];
      }
    }
    drawnGroups.clear();
    flaggedGroups.clear();
    derivedGroups.clear();
    individualAdditions.clear();
    for (unsigned int g : individualGroups) {
      const Group& group = groupTable[g];
      // The value of a coefficient of parameters and draws has no
      // derivative of its own: its gradient's groups add it.
      if (group.derivedColumn != noColumn) {
        derivedGroups.push_back(g);
        if (group.betaId == qelBadId) continue;
      }
      individualAdditions.push_back({group.betaId, g, group.slot});
      if (group.derivedColumn != noColumn) continue;
      if (group.zeroBlock != noBlock) {
        flaggedGroups.push_back(g);
      } else if (group.drawBlock == noBlock) {
        factors[g] = unitDraw;
        coefficients[g] = groupBeta[g] * unitDraw;
      } else {
        drawnGroups.push_back(g);
      }
    }
    specialGroups = !flaggedGroups.empty() || !derivedGroups.empty();
    derivedGroupsAlone = flaggedGroups.empty() && !derivedGroups.empty();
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
    // The groups of the individual's draws without flag: their factor is
    // their draw.
    {
      const Group* __restrict groups = groupTable.data();
      qelReal* __restrict e = factors.data();
      qelReal* __restrict c = coefficients.data();
      const qelReal* __restrict b = groupBeta.data();
      const qelReal* __restrict row = rows[1];
      for (unsigned int g : drawnGroups) {
        e[g] = row[groups[g].drawColumn];
        c[g] = b[g] * e[g];
      }
    }
    // One test for the groups of flags and of derived coefficients, which
    // few models have, and one more for the derived coefficients alone (a
    // lognormal coefficient).
    if (specialGroups) {
      if (derivedGroupsAlone) {
        setDerivedFactors(drawNumber);
      } else {
        setFactors(flaggedGroups, rows, flags);
        if (!derivedGroups.empty()) setDerivedFactors(drawNumber);
      }
    }
    qelReal* s = sums.data();
    for (std::size_t g = 0; g < sums.size(); ++g) s[g] = 0.0;
  }

  /// The coefficients of parameters and draws at draw `drawNumber`, value
  /// and gradient, from the table of the preparation: a value group's
  /// coefficient, a gradient group's factor. Out of line, so that a draw
  /// without them keeps its steps inline.
  __attribute__((noinline)) void setDerivedFactors(unsigned long drawNumber) {
    const Group* __restrict groups = groupTable.data();
    const qelReal* __restrict row =
        derivedTable.data() + (drawNumber - 1) * derivedWidth;
    qelReal* __restrict e = factors.data();
    qelReal* __restrict c = coefficients.data();
    for (unsigned int g : derivedGroups) {
      const qelReal v = row[groups[g].derivedColumn];
      if (groups[g].betaId == qelBadId) {
        c[g] = v;
      } else {
        e[g] = v;
      }
    }
  }

  /// The available alternatives of observation n, ascending: `count`
  /// indices.
  const unsigned int* listed(std::size_t n, std::size_t& count) const {
    const Observation& o = observations[n];
    count = o.nbrListed;
    return listedAlternatives.data() + o.firstListed;
  }

  /// The utilities of the available alternatives of observation n at the
  /// draw of `beginDraw` into V, in `largest` the utility of the first of
  /// them with the largest argument sm V and in `top` its position in the
  /// list of `listed` (the list's length when no argument is above
  /// -infinity). False at the first utility that is not finite, whose
  /// index is then in `badAlt` and its value in V[badAlt].
  /// Inlined into the draw loop, its only caller.
  inline __attribute__((always_inline)) bool values(
      std::size_t n, unsigned long drawNumber, qelReal sm,
      qelReal* __restrict V, qelReal& largest, std::size_t& top,
      std::size_t& badAlt) {
    const Observation& o = observations[n];
    if (!observationGroups.empty()) setObservationFactors(o, drawNumber);
    const std::size_t base = n * nbrAlternatives;
    switch (uniformValueGroups.size()) {
      case 1: return uniformValues<1>(o, base, sm, V, largest, top, badAlt);
      case 2: return uniformValues<2>(o, base, sm, V, largest, top, badAlt);
      case 3: return uniformValues<3>(o, base, sm, V, largest, top, badAlt);
      case 4: return uniformValues<4>(o, base, sm, V, largest, top, badAlt);
      case 5: return uniformValues<5>(o, base, sm, V, largest, top, badAlt);
      case 6: return uniformValues<6>(o, base, sm, V, largest, top, badAlt);
      case 7: return uniformValues<7>(o, base, sm, V, largest, top, badAlt);
      case 8: return uniformValues<8>(o, base, sm, V, largest, top, badAlt);
      default: break;
    }
    const qelReal* __restrict fixed = fixedParts.data() + base;
    const std::size_t* __restrict first = valueFirst.data() + base;
    const unsigned int* __restrict group = valueGroup.data();
    const qelReal* __restrict x = valueAttribute.data();
    const qelReal* __restrict c = coefficients.data();
    const unsigned int* __restrict alt =
        listedAlternatives.data() + o.firstListed;
    const std::size_t count = o.nbrListed;
    qelReal largestArgument = -std::numeric_limits<qelReal>::infinity();
    qelReal largestValue = 0.0;
    std::size_t largestAt = count;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t j = alt[i];
      qelReal value = fixed[j];
      const std::size_t end = first[j + 1];
#pragma GCC unroll 4
      for (std::size_t k = first[j]; k < end; ++k) {
        value += c[group[k]] * x[k];
      }
      if (!keep(i, j, value, sm, V, largestArgument, largestValue, largestAt,
                badAlt)) {
        return false;
      }
    }
    largest = largestValue;
    top = largestAt;
    return true;
  }

  /// Adds weights[j] times each term's attribute into the sum of its
  /// group, over the available alternatives of observation n; the groups
  /// of the observation's own draws are then added into the derivatives
  /// d by coefficient id. `check` collects the weights times 0, which stays
  /// 0 unless a weight is not finite.
  inline __attribute__((always_inline)) void addDerivatives(
      std::size_t n, const qelReal* __restrict weights, qelReal* d,
      qelReal& check) {
    addDerivativesWith<true>(
        n, [weights](std::size_t j) { return weights[j]; }, d, check);
  }

  /// addDerivatives with the weight of alternative j given by weightOf(j),
  /// computed where the alternative's terms are added. Without
  /// CheckWeights the caller knows the weights to be finite and `check` is
  /// left as it is.
  template <bool CheckWeights, class WeightOf>
  inline __attribute__((always_inline)) void addDerivativesWith(
      std::size_t n, WeightOf weightOf, qelReal* d, qelReal& check) {
    const Observation& o = observations[n];
    const std::size_t base = n * nbrAlternatives;
    switch (uniformSumSlots.size()) {
      case 1: uniformSums<1, CheckWeights>(o, base, weightOf, check); break;
      case 2: uniformSums<2, CheckWeights>(o, base, weightOf, check); break;
      case 3: uniformSums<3, CheckWeights>(o, base, weightOf, check); break;
      case 4: uniformSums<4, CheckWeights>(o, base, weightOf, check); break;
      case 5: uniformSums<5, CheckWeights>(o, base, weightOf, check); break;
      case 6: uniformSums<6, CheckWeights>(o, base, weightOf, check); break;
      case 7: uniformSums<7, CheckWeights>(o, base, weightOf, check); break;
      case 8: uniformSums<8, CheckWeights>(o, base, weightOf, check); break;
      default: generalSums<CheckWeights>(o, base, weightOf, check); break;
    }
    if (!observationGroups.empty()) {
      flush(observationGroups, observationSlots, d);
    }
  }

  /// The layouts that the fused draw takes: every alternative has the
  /// same `uniformValueWidth` terms with a draw and adds into the same
  /// `uniformSumWidth` distinct slots, and no group takes its factor per
  /// observation; each width is 0 otherwise.
  std::size_t uniformValueWidth() const {
    return observationGroups.empty() ? uniformValueGroups.size() : 0;
  }
  std::size_t uniformSumWidth() const {
    return observationGroups.empty() ? uniformSumSlots.size() : 0;
  }
  /// The number of slots that every alternative adds into once, which
  /// the fused draw's derivatives sum in locals (the other slots of an
  /// alternative, such as that of its constant, are added to one by
  /// one), when no group takes its factor per observation; 0 otherwise.
  /// Known after `prepareDraws`.
  std::size_t commonSumWidth() const {
    return observationGroups.empty() ? commonSlots.size() : 0;
  }

  /// What one draw of the logit adds up over the observations.
  struct LogitDraw {
    qelReal sumOfArguments;
    qelReal productOfSums;
    qelReal logOfProducts;
    /// The smallest and the largest argument of an exponential.
    qelReal smallest;
    qelReal largest;
  };

  /// The logit terms of the observations at the draw of `beginDraw`, at a
  /// finite s mu `sm`, for the layouts of the uniform widths: for each
  /// observation the utilities, the exponentials of sm (V_j - V_max) of
  /// the alternatives other than the first largest (whose exponential is
  /// 1), the chosen alternative's argument added to out.sumOfArguments and
  /// 1 plus the sum of the other exponentials multiplied into
  /// out.productOfSums (taken into out.logOfProducts above 1e250), and
  /// with Derivatives the derivatives of the log-probabilities,
  /// sum_j sm (1{j = c} - P_j) x_j, into the slot sums. The utilities and
  /// the arguments are the general steps', in their order; the sums of the
  /// exponentials and the derivatives are theirs to the rounding: the
  /// derivatives as sm sum_n x_c - sum_n (sm / sum) sum_j e_j x_j, with one
  /// division per observation and the chosen attributes summed once per
  /// preparation (`prepareDraws`).
  /// In three sweeps over the observations: the utilities and the
  /// arguments, with the coefficients in locals; the exponentials, which
  /// then keep no other value alive across their calls; the sums and the
  /// derivatives, with the slot sums in locals.
  /// Returns the first observation it leaves (the size when none) before
  /// adding anything of it: one with a utility that is not finite, an
  /// argument below -700 or at `bound`, or a logarithm that is not finite,
  /// whose failures and counts are the general steps'. V is a work array
  /// of one element per alternative. `uniformArguments` (T the value
  /// width) takes the first two sweeps and returns the number of
  /// observations they took; `uniformTerms` (T the sum width) the last.
  template <std::size_t T>
  std::size_t uniformArguments(qelReal sm, qelReal bound,
                               qelReal* __restrict V);

  /// The last sweep of the fused draw over its first `usable` observations,
  /// T the sum width.
  template <std::size_t T, bool Derivatives>
  std::size_t uniformTerms(std::size_t usable, qelReal sm, LogitDraw& out);

  /// Adds the sums of the groups of the individual's draws, times their
  /// factors, into the derivatives d by coefficient id.
  void endDraw(qelReal* d) {
    const qelReal* __restrict e = factors.data();
    qelReal* __restrict s = sums.data();
    for (const Addition& a : individualAdditions) {
      d[a.betaId] += e[a.group] * s[a.slot];
    }
    for (unsigned int k : individualSlots) s[k] = 0.0;
  }

  /// The sizes of the terms that the derivatives of a draw sum, in a pass
  /// that asks for them, apart from the derivatives' own steps: after
  /// `beginDrawSizes`, for each observation n after its `values` at the
  /// draw, `addDerivativeSizes` with the sizes of its weights (>= 0);
  /// then `endDrawSizes`. Each term adds its weight's size times the
  /// absolute value of its attribute into a sum of its group's slot,
  /// which its group adds, times the absolute value of its factor, into
  /// sizes by coefficient id: those of the observation's own draws at
  /// once, those of the individual's at the end of the draw.
  void beginDrawSizes() { sizeSums.assign(sums.size(), 0.0); }
  void addDerivativeSizes(std::size_t n, const qelReal* weights,
                          qelReal* sizes) {
    const Observation& o = observations[n];
    const std::size_t* first = sumFirst.data() + n * nbrAlternatives;
    const unsigned int* slot = sumSlot.data();
    const qelReal* x = (sumAsRead.empty() ? sumAttribute : sumAsRead).data();
    const unsigned int* alt = listedAlternatives.data() + o.firstListed;
    qelReal* s = sizeSums.data();
    for (std::size_t i = 0; i < o.nbrListed; ++i) {
      const std::size_t j = alt[i];
      const qelReal w = weights[j];
      for (std::size_t k = first[j]; k < first[j + 1]; ++k) {
        s[slot[k]] += w * std::fabs(x[k]);
      }
    }
    const Group* groups = groupTable.data();
    const qelReal* e = factors.data();
    for (unsigned int g : observationGroups) {
      sizes[groups[g].betaId] += std::fabs(e[g]) * s[groups[g].slot];
    }
    for (unsigned int k : observationSlots) s[k] = 0.0;
  }
  void endDrawSizes(qelReal* sizes) {
    const qelReal* e = factors.data();
    qelReal* s = sizeSums.data();
    for (const Addition& a : individualAdditions) {
      sizes[a.betaId] += std::fabs(e[a.group]) * s[a.slot];
    }
    for (unsigned int k : individualSlots) s[k] = 0.0;
  }

 private:
  friend class qelLinearUtility;

  /// A coefficient group: its coefficient, where its draw and its flag are
  /// read (block 0: the observation's own row of the draw, 1: the
  /// individual's, `noBlock`: none), and the slot of its derivative sum.
  /// Groups whose terms have the same attributes in the same alternatives
  /// (the mean and the spread of a random coefficient) have the same sums
  /// of weights times attributes: they share one slot, summed once.
  /// A coefficient of parameters and draws (no parameter: betaId
  /// qelBadId) has one group for its value, in the terms' lists, and one
  /// per parameter of its gradient, of that parameter, in none, sharing
  /// the value's slot; each reads column `derivedColumn` of the draw's
  /// row of `derivedTable` (noColumn for the other groups).
  struct Group {
    unsigned long betaId;
    unsigned int drawBlock;
    unsigned int drawColumn;
    unsigned int zeroBlock;
    unsigned int zeroColumn;
    unsigned int slot;
    unsigned int derivedColumn;
  };
  static constexpr unsigned int noBlock = 2;
  static constexpr unsigned int noColumn = ~0u;
  /// One observation: the first rows of its draws and flags (null when it
  /// has none).
  struct Observation {
    const qelReal* ownDraws = NULL;
    const qelBoolean* ownAtZero = NULL;
    const qelReal* panelDraws = NULL;
    const qelBoolean* panelAtZero = NULL;
    /// Its available alternatives: elements firstListed to firstListed +
    /// nbrListed - 1 of `listedAlternatives`.
    std::size_t firstListed = 0;
    std::size_t nbrListed = 0;
  };

  /// V[j] = value for the alternative j at position i of the list, false
  /// when it is not finite (its index into badAlt); the value and the
  /// position of the first largest argument sm V so far in largestValue
  /// and largestAt.
  static inline __attribute__((always_inline)) bool keep(
      std::size_t i, std::size_t j, qelReal value, qelReal sm,
      qelReal* __restrict V, qelReal& largestArgument, qelReal& largestValue,
      std::size_t& largestAt, std::size_t& badAlt) {
    V[j] = value;
    if (!std::isfinite(value)) {
      badAlt = j;
      return false;
    }
    const qelReal argument = sm * value;
    if (argument > largestArgument) {
      largestArgument = argument;
      largestValue = value;
      largestAt = i;
    }
    return true;
  }

  /// `values` when every alternative has the same T terms with a draw
  /// (`uniformValueGroups`): their coefficients at the current factors
  /// are read into locals once per call, and each available alternative's
  /// T attributes follow the previous one's. The same sums in the same
  /// order as the general loop.
  template <std::size_t T>
  inline __attribute__((always_inline)) bool uniformValues(
      const Observation& o, std::size_t base, qelReal sm,
      qelReal* __restrict V, qelReal& largest, std::size_t& top,
      std::size_t& badAlt) {
    qelReal coefficient[T];
    const qelReal* __restrict c = coefficients.data();
    const unsigned int* __restrict groups = uniformValueGroups.data();
#pragma GCC unroll 8
    for (std::size_t t = 0; t < T; ++t) coefficient[t] = c[groups[t]];
    const unsigned int* __restrict alt =
        listedAlternatives.data() + o.firstListed;
    const std::size_t count = o.nbrListed;
    if (count == 0) {
      largest = 0.0;
      top = 0;
      return true;
    }
    const qelReal* __restrict fixed = fixedParts.data() + base;
    const qelReal* __restrict x =
        valueAttribute.data() + valueFirst[base + alt[0]];
    qelReal largestArgument = -std::numeric_limits<qelReal>::infinity();
    qelReal largestValue = 0.0;
    std::size_t largestAt = count;
    for (std::size_t i = 0; i < count; ++i, x += T) {
      const std::size_t j = alt[i];
      qelReal value = fixed[j];
#pragma GCC unroll 8
      for (std::size_t t = 0; t < T; ++t) value += coefficient[t] * x[t];
      if (!keep(i, j, value, sm, V, largestArgument, largestValue, largestAt,
                badAlt)) {
        return false;
      }
    }
    largest = largestValue;
    top = largestAt;
    return true;
  }

  /// The sums of `addDerivatives` for any layout of the terms: each term
  /// adds the weight of its alternative times its attribute into its slot.
  template <bool CheckWeights, class WeightOf>
  inline __attribute__((always_inline)) void generalSums(
      const Observation& o, std::size_t base, WeightOf weightOf,
      qelReal& check) {
    const std::size_t* __restrict first = sumFirst.data() + base;
    const unsigned int* __restrict slot = sumSlot.data();
    const qelReal* __restrict x = sumAttribute.data();
    const unsigned int* __restrict alt =
        listedAlternatives.data() + o.firstListed;
    const std::size_t count = o.nbrListed;
    qelReal* __restrict s = sums.data();
    qelReal zero = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t j = alt[i];
      const qelReal w = weightOf(j);
      if (CheckWeights) zero += w * 0.0;
      const std::size_t end = first[j + 1];
#pragma GCC unroll 4
      for (std::size_t k = first[j]; k < end; ++k) s[slot[k]] += w * x[k];
    }
    check += zero;
  }

  /// The sums of `addDerivatives` when every alternative adds into the
  /// same T distinct slots (`uniformSumSlots`) in the same order: the sums
  /// are held in locals over the observation, each added to as in the
  /// general loop.
  template <std::size_t T, bool CheckWeights, class WeightOf>
  inline __attribute__((always_inline)) void uniformSums(
      const Observation& o, std::size_t base, WeightOf weightOf,
      qelReal& check) {
    // The sums are held two by two: each lane adds what the scalar loop
    // adds, in the same order, so the sums are the same.
    constexpr std::size_t P = T / 2;
    qelReal* __restrict s = sums.data();
    const unsigned int* __restrict slots = uniformSumSlots.data();
    Pair pair[P > 0 ? P : 1];
    qelReal odd = 0.0;
#pragma GCC unroll 8
    for (std::size_t k = 0; k < P; ++k) {
      pair[k] = Pair{s[slots[2 * k]], s[slots[2 * k + 1]]};
    }
    if (T % 2 != 0) odd = s[slots[T - 1]];
    const unsigned int* __restrict alt =
        listedAlternatives.data() + o.firstListed;
    const std::size_t count = o.nbrListed;
    if (count == 0) return;
    const qelReal* __restrict x =
        sumAttribute.data() + sumFirst[base + alt[0]];
    qelReal zero = 0.0;
    for (std::size_t i = 0; i < count; ++i, x += T) {
      const qelReal w = weightOf(alt[i]);
      if (CheckWeights) zero += w * 0.0;
      const Pair weight = {w, w};
#pragma GCC unroll 8
      for (std::size_t k = 0; k < P; ++k) {
        Pair attributes;
        std::memcpy(&attributes, x + 2 * k, sizeof(Pair));
        pair[k] += weight * attributes;
      }
      if (T % 2 != 0) odd += w * x[T - 1];
    }
#pragma GCC unroll 8
    for (std::size_t k = 0; k < P; ++k) {
      s[slots[2 * k]] = pair[k][0];
      s[slots[2 * k + 1]] = pair[k][1];
    }
    if (T % 2 != 0) s[slots[T - 1]] = odd;
    check += zero;
  }

  /// Two values added lane by lane, and the room of T values in pairs.
  typedef qelReal Pair __attribute__((vector_size(2 * sizeof(qelReal))));
  static constexpr std::size_t commonStride(std::size_t T) {
    return T + T % 2;
  }

  /// The slots that every alternative's terms add into exactly once, and
  /// the place of each alternative's derivative entries among them.
  void findCommonSlots() {
    const std::size_t J = nbrAlternatives;
    commonSlots.clear();
    entryCommon.clear();
    entryCommonFirst.resize(J + 1);
    auto times = [this](std::size_t j, unsigned int slot) {
      std::size_t n = 0;
      for (unsigned int k : termSlots[j]) n += (k == slot) ? 1 : 0;
      return n;
    };
    if (J > 0) {
      for (unsigned int slot : termSlots[0]) {
        if (slot == noSlot) continue;
        bool everywhere = true;
        for (std::size_t j = 0; j < J && everywhere; ++j) {
          everywhere = times(j, slot) == 1;
        }
        if (everywhere) commonSlots.push_back(slot);
      }
    }
    for (std::size_t j = 0; j < J; ++j) {
      entryCommonFirst[j] = entryCommon.size();
      for (unsigned int slot : termSlots[j]) {
        if (slot == noSlot) continue;
        unsigned int place = noSlot;
        for (std::size_t t = 0; t < commonSlots.size(); ++t) {
          if (commonSlots[t] == slot) place = static_cast<unsigned int>(t);
        }
        entryCommon.push_back(place);
      }
    }
    entryCommonFirst[J] = entryCommon.size();
  }

  /// The factors of the groups of the observation's own draws.
  void setObservationFactors(const Observation& o, unsigned long drawNumber) {
    const unsigned long own = (drawNumber - 1) * ownWidth;
    const unsigned long shared = (drawNumber - 1) * panelWidth;
    const qelReal* rows[3] = {o.ownDraws + own,
                              o.panelDraws ? o.panelDraws + shared : NULL,
                              &unitDraw};
    const qelBoolean* flags[3] = {o.ownAtZero ? o.ownAtZero + own : NULL,
                                  o.panelAtZero ? o.panelAtZero + shared
                                                : NULL,
                                  &noFlag};
    setFactors(observationGroups, rows, flags);
  }

  void setFactors(const std::vector<unsigned int>& ids,
                  const qelReal* const* rows,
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
  /// Per alternative, the group of each of its cross terms (of the
  /// factors that move), those without draw first: a group of the
  /// factor's parameter and of the term's draw, whose entries add to the
  /// sums only.
  std::vector<std::vector<unsigned int> > crossTermGroups;
  std::vector<unsigned long> altUserIds;
  std::vector<Group> groupTable;
  /// The groups whose factors are set once per draw (no draw, or the
  /// individual's draws) and those set once per observation and draw, and
  /// the slots of each.
  std::vector<unsigned int> individualGroups;
  std::vector<unsigned int> observationGroups;
  std::vector<unsigned int> individualSlots;
  std::vector<unsigned int> observationSlots;
  /// Per alternative, for each of its terms without draw, then with a
  /// draw, then of its cross terms, the slot it adds into, or `noSlot`
  /// when another group's term adds the same.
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
  std::vector<qelReal> sumAttribute, sumAsRead;  // As read, where shifted.
  std::vector<unsigned int> listedAlternatives;
  /// When every alternative has the same terms with a draw (groups, in
  /// order), those groups; otherwise empty. Likewise the slots that every
  /// alternative's terms add into, when they are the same and distinct.
  std::vector<unsigned int> uniformValueGroups;
  std::vector<unsigned int> uniformSumSlots;
  /// Per group: the coefficient, and at the current draw the factor and
  /// the coefficient times the factor; per slot, the derivative sum.
  std::vector<qelReal> groupBeta;
  std::vector<qelReal> factors;
  std::vector<qelReal> coefficients;
  std::vector<qelReal> sums;
  /// Beside them, the sums of the sizes of their terms.
  std::vector<qelReal> sizeSums;
  /// The work of the fused draw: the arguments, then the exponentials, of
  /// the draw's observations one after the other, and what each
  /// observation keeps between the sweeps.
  struct DrawObservation {
    qelReal chosenArgument;
    qelReal smallest;
    qelReal largest;
    std::size_t top;
  };
  std::vector<qelReal> drawArguments;
  std::vector<DrawObservation> drawObservations;
  /// The observations as the fused draw reads them (`prepareDraws`): the
  /// start of the fixed parts of the available alternatives in
  /// `fixedByPosition`, which holds them in the order of the lists, the
  /// start of the first available alternative's entries in
  /// `valueAttribute`, the number of available alternatives (0 for a row
  /// left to the general steps) and the chosen one's position in the list.
  struct DrawRow {
    std::size_t firstListed;
    std::size_t valueAt;
    unsigned int listed;
    unsigned int chosen;
  };
  std::vector<DrawRow> drawRows;
  std::vector<qelReal> fixedByPosition;
  /// The slots that every alternative adds into once (in the order of
  /// the first alternative's terms), and per alternative, for each of its
  /// derivative entries, its place in that list or `noSlot`: entries
  /// entryCommonFirst[j] on of `entryCommon`.
  std::vector<unsigned int> commonSlots;
  std::vector<std::size_t> entryCommonFirst;
  std::vector<unsigned int> entryCommon;
  /// Per available alternative, at place p in the order of the lists (as
  /// fixedByPosition): the attributes of the T common slots, elements
  /// p * S to p * S + T - 1 of `commonX` (S = commonStride(T), the one
  /// more of an odd T being 0), and its other entries, slot and
  /// attribute, elements extraFirst[p] to extraFirst[p + 1] - 1 of
  /// `extraSlot` and `extraX`.
  std::vector<qelReal> commonX;
  std::vector<std::size_t> extraFirst;
  std::vector<unsigned int> extraSlot;
  std::vector<qelReal> extraX;
  /// Per common slot, the sum over the observations of the chosen
  /// alternative's attribute; per other slot that a chosen alternative
  /// adds into (`chosenExtraSlots`), likewise by slot.
  std::vector<qelReal> chosenSums;
  std::vector<unsigned int> chosenExtraSlots;
  std::vector<qelReal> chosenExtraSums;
  /// The groups of the individual's draws with a draw and no flag, and
  /// those with a flag (the others, without draw nor flag, have their
  /// coefficients set by `prepareDraws`).
  std::vector<unsigned int> drawnGroups;
  std::vector<unsigned int> flaggedGroups;
  /// The groups of the coefficients of parameters and draws, and per draw
  /// (from the first) a row of `derivedWidth` values: each coefficient's
  /// value then its gradient, computed by the preparation.
  std::vector<unsigned int> derivedGroups;
  std::vector<qelReal> derivedTable;
  std::size_t derivedWidth = 0;
  /// Whether flaggedGroups or derivedGroups holds a group, and whether
  /// derivedGroups alone does.
  bool specialGroups = false;
  bool derivedGroupsAlone = false;
  /// What `endDraw` adds: the derivative of coefficient betaId gets the
  /// group's factor times the sum of its slot.
  struct Addition {
    unsigned long betaId;
    unsigned int group;
    unsigned int slot;
  };
  std::vector<Addition> individualAdditions;
  qelReal unitDraw = 1.0;
  qelBoolean noFlag = qelFALSE;
};

#include "qelPreparedUtilitiesDraw.h"

#endif

#ifndef qelPreparedUtilitiesDraw_h
#define qelPreparedUtilitiesDraw_h

// The fused logit draw of qelPreparedUtilities (uniformArguments and
// uniformTerms, declared and described there), the steps that the logit's
// panel pass takes for the layouts of the uniform widths. Included by
// qelPreparedUtilities.h alone, after the class.

#include <cmath>
#include <cstddef>

#include "qelPreparedUtilities.h"

template <std::size_t T>
std::size_t qelPreparedUtilities::uniformArguments(qelReal sm, qelReal bound,
                                                   qelReal* __restrict V) {
  const DrawRow* __restrict rows = drawRows.data();
  const std::size_t count = nbrObservations;
  if (drawArguments.size() < listedAlternatives.size()) {
    drawArguments.resize(listedAlternatives.size());
  }
  if (drawObservations.size() < count) drawObservations.resize(count);
  qelReal* __restrict buffer = drawArguments.data();
  DrawObservation* __restrict kept = drawObservations.data();

  // The utilities and the arguments of the exponentials other than the
  // largest's, one observation after the other; the largest's place
  // takes the last alternative's argument.
  std::size_t usable = 0;
  std::size_t filled = 0;
  {
    qelReal coefficient[T];
    const qelReal* __restrict c = coefficients.data();
    const unsigned int* __restrict groups = uniformValueGroups.data();
#pragma GCC unroll 8
    for (std::size_t t = 0; t < T; ++t) coefficient[t] = c[groups[t]];
    const qelReal* __restrict fixedAll = fixedByPosition.data();
    const qelReal* __restrict valueX = valueAttribute.data();
    for (; usable < count; ++usable) {
      const DrawRow& o = rows[usable];
      const std::size_t listed = o.listed;
      if (listed == 0) break;
      const qelReal* __restrict fixed = fixedAll + o.firstListed;
      const qelReal* __restrict x = valueX + o.valueAt;
      qelReal largestArgument = -std::numeric_limits<qelReal>::infinity();
      qelReal shift = 0.0;
      std::size_t top = listed;
      // The sum of finite values times 0 is 0, unless it overflows
      // (that observation then takes the general steps).
      qelReal check = 0.0;
      for (std::size_t i = 0; i < listed; ++i, x += T) {
        qelReal value = fixed[i];
#pragma GCC unroll 8
        for (std::size_t t = 0; t < T; ++t) value += coefficient[t] * x[t];
        V[i] = value;
        check += value;
        const qelReal argument = sm * value;
        if (argument > largestArgument) {
          largestArgument = argument;
          shift = value;
          top = i;
        }
      }
      if (check * 0.0 != 0.0 || top == listed) break;
      qelReal smallest = std::numeric_limits<qelReal>::infinity();
      qelReal largest = -std::numeric_limits<qelReal>::infinity();
      qelReal* __restrict a = buffer + filled;
      for (std::size_t i = 0; i < listed; ++i) {
        const qelReal argument = sm * (V[i] - shift);
        // In place, without the copies of std::max and std::min; an
        // argument that is not a number makes the sum of the
        // exponentials one, which the last sweep refuses.
        largest = (largest > argument) ? largest : argument;
        smallest = (smallest < argument) ? smallest : argument;
        a[i] = argument;
      }
      if (largest >= bound || smallest < -700.0) break;
      a[top] = a[listed - 1];
      DrawObservation& d = kept[usable];
      d.chosenArgument = sm * (V[o.chosen] - shift);
      d.smallest = smallest;
      d.largest = largest;
      d.top = top;
      filled += listed - 1;
    }
  }

  // The exponentials.
  for (std::size_t k = 0; k < filled; ++k) buffer[k] = std::exp(buffer[k]);
  return usable;
}

template <std::size_t T, bool Derivatives>
std::size_t qelPreparedUtilities::uniformTerms(std::size_t usable, qelReal sm,
                                               LogitDraw& out) {
  const DrawRow* __restrict rows = drawRows.data();
  const DrawObservation* __restrict kept = drawObservations.data();
  // sum_n (sm / sum) sum_j e_j x_j, two by two: each lane adds what a
  // scalar sum would, in the same order.
  constexpr std::size_t S = commonStride(T);
  constexpr std::size_t P = S / 2;
  Pair expected[P];
#pragma GCC unroll 8
  for (std::size_t q = 0; q < P; ++q) expected[q] = Pair{0.0, 0.0};
  const qelReal* __restrict sumX = commonX.data();
  const std::size_t* __restrict extraAt = extraFirst.data();
  const unsigned int* __restrict extraSlots = extraSlot.data();
  const qelReal* __restrict extraValues = extraX.data();
  const bool extras = !extraSlot.empty();
  qelReal* __restrict s = sums.data();
  LogitDraw d = out;
  const qelReal* __restrict e = drawArguments.data();
  std::size_t n = 0;
  for (; n < usable; ++n) {
    const DrawRow& o = rows[n];
    const DrawObservation& kn = kept[n];
    const std::size_t others = o.listed - 1;
    const std::size_t top = kn.top;
    qelReal total = 1.0;
    Pair weighted[P];
    if (Derivatives) {
      // The exponential at the largest's place is the last
      // alternative's.
      const qelReal* __restrict xs = sumX + o.firstListed * S;
      const qelReal* __restrict xLast = xs + others * S;
      const qelReal* __restrict xTop = xs + top * S;
#pragma GCC unroll 8
      for (std::size_t q = 0; q < P; ++q) {
        std::memcpy(&weighted[q], xTop + 2 * q, sizeof(Pair));
      }
      for (std::size_t k = 0; k < others; ++k) {
        const qelReal exponential = e[k];
        const Pair factor = {exponential, exponential};
        const qelReal* __restrict xk = (k == top) ? xLast : xs + k * S;
        total += exponential;
#pragma GCC unroll 8
        for (std::size_t q = 0; q < P; ++q) {
          Pair attributes;
          std::memcpy(&attributes, xk + 2 * q, sizeof(Pair));
          weighted[q] += factor * attributes;
        }
      }
    } else {
      for (std::size_t k = 0; k < others; ++k) total += e[k];
    }
    // The chosen argument is one of the observation's arguments, which
    // lie between -700 and the bound, or is 0 at the largest's place;
    // one that is not a number makes the sum not a number. The sum is
    // at least 1: the test leaves a sum that overflows or is not a
    // number to the general steps.
    const qelReal argument = kn.chosenArgument;
    if (!(total <= std::numeric_limits<qelReal>::max())) break;
    d.sumOfArguments += argument;
    d.productOfSums *= total;
    if (d.productOfSums > 1e250) {
      d.logOfProducts += std::log(d.productOfSums);
      d.productOfSums = 1.0;
    }
    d.smallest = std::min(d.smallest, kn.smallest);
    d.largest = std::max(d.largest, kn.largest);
    if (Derivatives) {
      const qelReal factor = sm / total;
      const Pair factors = {factor, factor};
#pragma GCC unroll 8
      for (std::size_t q = 0; q < P; ++q) {
        expected[q] += factors * weighted[q];
      }
      if (extras) {
        // The other slots: -(sm / sum) e_j x_j each, the exponential at
        // the largest's place being the last alternative's.
        const std::size_t last = others;
        for (std::size_t i = 0; i <= last; ++i) {
          const std::size_t at = o.firstListed + i;
          const std::size_t end = extraAt[at + 1];
          std::size_t k = extraAt[at];
          if (k == end) continue;
          const qelReal exponential =
              (i == top) ? 1.0 : e[(i == last) ? top : i];
          const qelReal weight = factor * exponential;
          for (; k < end; ++k) s[extraSlots[k]] -= weight * extraValues[k];
        }
      }
    }
    e += others;
  }
  if (Derivatives) {
    // sm times the chosen attributes of the observations taken.
    qelReal chosenPart[T];
    if (n == nbrObservations) {
#pragma GCC unroll 8
      for (std::size_t t = 0; t < T; ++t) chosenPart[t] = chosenSums[t];
    } else {
#pragma GCC unroll 8
      for (std::size_t t = 0; t < T; ++t) chosenPart[t] = 0.0;
      for (std::size_t m = 0; m < n; ++m) {
        const std::size_t at = rows[m].firstListed + rows[m].chosen;
        const qelReal* __restrict xc = sumX + at * S;
#pragma GCC unroll 8
        for (std::size_t t = 0; t < T; ++t) chosenPart[t] += xc[t];
        for (std::size_t k = extraAt[at]; k < extraAt[at + 1]; ++k) {
          s[extraSlots[k]] += sm * extraValues[k];
        }
      }
    }
    if (n == nbrObservations) {
      const qelReal* __restrict chosenExtra = chosenExtraSums.data();
      for (unsigned int k : chosenExtraSlots) s[k] += sm * chosenExtra[k];
    }
    const unsigned int* __restrict slots = commonSlots.data();
#pragma GCC unroll 8
    for (std::size_t t = 0; t < T; ++t) {
      s[slots[t]] += sm * chosenPart[t] - expected[t / 2][t % 2];
    }
  }
  out = d;
  return n;
}

#endif

// The derivatives of the linear logit's item in the generated estimator:
// in the sums of an observation and draw, its gradient from the sums of
// the exponentials times the attributes (each slot's sum times its owners'
// factors) and the exact Hessian of a logit without draws
// (qelLinearLogitCode::writeSums calls them); at the end of a draw, the
// gradient of the slots summed over the item's observations (writeItem
// calls writeItemFlush).

#include <ostream>

#include "qelLinearLogitCode.h"
#include "qelLinearLogitCodeText.h"

using qelLinearLogitText::str;
using qelLinearLogitText::sumText;

void qelLinearLogitCode::writeDerivatives(std::ostream& out) const {
  const std::string target = targetName();
  const bool centred = muEstimated || scalesEstimated;
  const std::string S = str(slots.size());
  out << "        const qelReal sm = "
      << (scaled ? std::string("scaleOf[t]")
                 : (muText.empty() ? std::string("1.0") : muText))
      << " ;" << std::endl;
  // d ln P_c = sm (D_c - sum_j P_j D_j): the chosen part was summed before
  // the draws; here the sums of the exponentials times the attributes,
  // times sm / sum.
  out << "        const qelReal share = sm / total ;" << std::endl;
  // The derivative of an owner of an observation's slot: its factor at
  // this observation times the slot's derivative.
  auto flushOwners = [&](const Slot& slot, const std::string& sum) {
    for (std::size_t o : slot.owners) {
      const Owner& owner = owners[o];
      out << "        " << target << "[" << owner.index
          << "] += " << ownerFactorText(owner) << sum << " ;" << std::endl;
    }
  };
  if (tables) {
    if (!entries.empty()) {
      const char* sums = observationSlots ? "slotSum" : "drawSlotSum";
      if (observationSlots) {
        out << "        fill(slotSum.begin(),slotSum.end(),0.0) ;"
            << std::endl;
      }
      out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
          << std::endl;
      out << "          const qelReal w = share * expOf[j] ;" << std::endl;
      out << "          for (unsigned long q = entryFirst[j] ; q < "
             "entryFirst[j + 1] ; ++q) {"
          << std::endl;
      out << "            " << sums
          << "[entrySlot[q]] += w * a[entryAttribute[q]].value ;"
          << std::endl;
      out << "          }" << std::endl;
      out << "        }" << std::endl;
    }
    if (observationSlots) {
      for (std::size_t s = 0; s < slots.size(); ++s) {
        if (slots[s].owners.empty()) continue;
        if (slots[s].perItem) {
          out << "        drawSlotSum[" << s << "] += slotSum[" << s << "] ;"
              << std::endl;
        } else {
          flushOwners(slots[s], "(chosenPart[t * " + S + " + " + str(s) +
                                    "] - slotSum[" + str(s) + "])");
        }
      }
    }
  } else {
    const std::vector<std::vector<std::string> > summands = slotSummands();
    for (std::size_t s = 0; s < slots.size(); ++s) {
      if (slots[s].owners.empty()) continue;
      const std::string sum = sumText(summands[s], "0.0", "          ");
      if (slots[s].perItem) {
        out << "        drawSlot" << s << " += share * (" << sum << ") ;"
            << std::endl;
      } else {
        out << "        const qelReal slot" << s << " = chosenPart[t * " << S
            << " + " << s << "] - share * (" << sum << ") ;" << std::endl;
        flushOwners(slots[s], "slot" + str(s));
      }
    }
  }
  if (centred) {
    // V is the scaled utility: its derivative in mu (or in the scale) is V
    // divided by mu (or by the scale), centred on its mean.
    out << "        qelReal meanUtility = 0.0 ;" << std::endl;
    if (tables) {
      out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
          << std::endl;
      out << "          meanUtility += expOf[j] * shifted[j] ;" << std::endl;
      out << "        }" << std::endl;
    } else {
      for (std::size_t j = 0; j < J; ++j) {
        out << "        meanUtility += expOf[" << j << "] * shifted[" << j
            << "] ;" << std::endl;
      }
    }
    out << "        const qelReal centred = shifted[chosenOf[t]] - "
           "meanUtility / total ;"
        << std::endl;
    if (muEstimated) {
      out << "        " << target << "[" << muIndex << "] += centred / "
          << muText << " ;" << std::endl;
    }
    if (scaled && scalesEstimated) {
      out << "        if (scaleIndexOf[t] != qelBadId) {" << std::endl;
      out << "          " << target
          << "[scaleIndexOf[t]] += centred / groupScaleOf[t] ;" << std::endl;
      out << "        }" << std::endl;
    }
  }
  if (hessian) writeHessian(out);
}

void qelLinearLogitCode::writeHessian(std::ostream& out) const {
  // weight (s mu)^2 (sum_j P_j D_j D_j' - D D'), D_j the derivatives of
  // V_j and D their mean: the first sum over the pairs of terms of each
  // alternative, the second over the triangle.
  out << "        const qelReal curvature = weight * sm * sm ;" << std::endl;
  out << "        const qelReal inverseTotal = 1.0 / total ;" << std::endl;
  if (tables) {
    out << "        fill(meanDerivative.begin(),meanDerivative.end(),0.0) ;"
        << std::endl;
    if (!entries.empty()) {
      // The entries of an alternative are read once into a contiguous
      // array; its pairs are those of the nested loop over them, in the
      // order of their cells' table.
      out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
          << std::endl;
      out << "          const qelReal p = expOf[j] * inverseTotal ;"
          << std::endl;
      out << "          const unsigned long first = entryFirst[j] ;"
          << std::endl;
      out << "          const unsigned long count = entryFirst[j + 1] - first ;"
          << std::endl;
      out << "          for (unsigned long e = 0 ; e < count ; ++e) {"
          << std::endl;
      out << "            const qelReal v = a[entryAttribute[first + e]].value ;"
          << std::endl;
      out << "            entryValue[e] = v ;" << std::endl;
      out << "            meanDerivative[entrySlot[first + e]] += p * v ;"
          << std::endl;
      out << "          }" << std::endl;
      if (!pairs.empty()) {
        out << "          const qelReal c = curvature * p ;" << std::endl;
        out << "          const unsigned long* cell = pairCell + pairFirst[j] ;"
            << std::endl;
        out << "          const qelReal* times = pairTimes + pairFirst[j] ;"
            << std::endl;
        out << "          qelReal* sums = hessianSum.data() ;" << std::endl;
        // Two pairs a turn, which halves the loop's own instructions.
        out << "          for (unsigned long e = 0 ; e < count ; ++e) {"
            << std::endl;
        out << "            const qelReal ce = c * entryValue[e] ;"
            << std::endl;
        out << "            unsigned long g = e ;" << std::endl;
        out << "            for ( ; g + 2 <= count ; g += 2, cell += 2, times "
               "+= 2) {"
            << std::endl;
        out << "              sums[cell[0]] += (ce * times[0]) * entryValue[g] ;"
            << std::endl;
        out << "              sums[cell[1]] += (ce * times[1]) * entryValue[g "
               "+ 1] ;"
            << std::endl;
        out << "            }" << std::endl;
        out << "            for ( ; g < count ; ++g, ++cell, ++times) {"
            << std::endl;
        out << "              sums[*cell] += (ce * *times) * entryValue[g] ;"
            << std::endl;
        out << "            }" << std::endl;
        out << "          }" << std::endl;
      }
      out << "        }" << std::endl;
    }
  } else {
    const std::vector<std::vector<std::string> > summands = slotSummands();
    for (std::size_t s = 0; s < slots.size(); ++s) {
      if (summands[s].empty()) continue;
      out << "        meanDerivative[" << s << "] = ("
          << sumText(summands[s], "0.0", "          ") << ") * inverseTotal ;"
          << std::endl;
    }
    for (std::size_t j = 0; j < J; ++j) {
      if (pairFirst[j] == pairFirst[j + 1]) continue;
      out << "        {" << std::endl;
      out << "          const qelReal c = curvature * inverseTotal * expOf["
          << j << "] ;" << std::endl;
      for (std::size_t q = pairFirst[j]; q < pairFirst[j + 1]; ++q) {
        const Pair& p = pairs[q];
        out << "          hessianSum[" << p.cell << "] += "
            << (p.times == 2 ? "2.0 * c" : "c") << " * ("
            << attributeText(entries[p.first].attribute) << " * "
            << attributeText(entries[p.second].attribute) << ") ;"
            << std::endl;
      }
      out << "        }" << std::endl;
    }
  }
  // The triangle row by row, four cells a turn: the same products as one
  // cell a turn, in the same order for each cell.
  const std::string k = str(K);
  out << "        {" << std::endl;
  out << "          qelReal* __restrict cell = hessianSum.data() ;" << std::endl;
  out << "          const qelReal* __restrict mean = meanDerivative.data() ;"
      << std::endl;
  out << "          for (unsigned long k = 0 ; k < " << k << " ; ++k) {"
      << std::endl;
  out << "            const qelReal outer = curvature * mean[k] ;" << std::endl;
  out << "            unsigned long kk = k ;" << std::endl;
  out << "            for ( ; kk + 4 <= " << k << " ; kk += 4, cell += 4) {"
      << std::endl;
  out << "              cell[0] -= outer * mean[kk] ;" << std::endl;
  out << "              cell[1] -= outer * mean[kk + 1] ;" << std::endl;
  out << "              cell[2] -= outer * mean[kk + 2] ;" << std::endl;
  out << "              cell[3] -= outer * mean[kk + 3] ;" << std::endl;
  out << "            }" << std::endl;
  out << "            for ( ; kk < " << k << " ; ++kk, ++cell) {" << std::endl;
  out << "              *cell -= outer * mean[kk] ;" << std::endl;
  out << "            }" << std::endl;
  out << "          }" << std::endl;
  out << "        }" << std::endl;
}

void qelLinearLogitCode::writeItemFlush(std::ostream& out) const {
  const std::string target = targetName();
  if (tables) {
    std::size_t count = 0;
    for (const Slot& s : slots) {
      if (s.perItem) count += s.owners.size();
    }
    if (count == 0 || entries.empty()) return;
    out << "      for (unsigned long o = 0 ; o < " << count << " ; ++o) {"
        << std::endl;
    out << "        " << target
        << "[ownerIndex[o]] += groupFactor[ownerGroup[o]] * "
           "(chosenSlotSum[ownerSlot[o]] - drawSlotSum[ownerSlot[o]]) ;"
        << std::endl;
    out << "      }" << std::endl;
    return;
  }
  for (std::size_t s = 0; s < slots.size(); ++s) {
    if (slots[s].owners.empty() || !slots[s].perItem) continue;
    const std::string sum = "gradientSlot" + str(s);
    out << "      const qelReal " << sum << " = chosenSlotSum[" << s
        << "] - drawSlot" << s << " ;" << std::endl;
    for (std::size_t o : slots[s].owners) {
      const Owner& owner = owners[o];
      out << "      " << target << "[" << owner.index << "] += "
          << ownerFactorText(owner) << sum << " ;" << std::endl;
    }
  }
}

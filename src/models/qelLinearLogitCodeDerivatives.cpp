// The derivatives of the linear logit's item in the generated estimator:
// in the sums of an observation and draw, its gradient from the sums of
// the exponentials times the attributes (each slot's sum times its owners'
// factors) and the exact Hessian of a logit without draws
// (qelLinearLogitCode::writeSums calls them); at the end of a draw, the
// gradient of the slots summed over the item's observations (writeItem
// calls writeItemFlush).

#include <ostream>

#include "qelLinearLogitCode.h"
#include "qelCppLiteral.h"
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
  // alternative, the second over the triangle. In the logit's usual shape
  // (`centred`), the derivatives of the coefficients in every alternative
  // are taken as their deviations from D, so that each observation adds
  // its covariances themselves and only the mean products of the
  // coefficients in one alternative are taken away, as the library's
  // linear pass does: attributes far from 0 beside their spread then
  // leave no terms that cancel.
  out << "        const qelReal curvature = weight * sm * sm ;" << std::endl;
  out << "        const qelReal inverseTotal = 1.0 / total ;" << std::endl;
  if (tables) {
    writeHessianFromTables(out);
  } else {
    writeHessianStraight(out);
  }
  if (centred) {
    writeSpecificMeans(out);
  } else {
    writeMeanTriangle(out);
  }
}

void qelLinearLogitCode::writeHessianFromTables(std::ostream& out) const {
  out << "        fill(meanDerivative.begin(),meanDerivative.end(),0.0) ;"
      << std::endl;
  if (entries.empty()) return;
  if (centred) {
    // The mean first, for the deviations that the pairs read.
    out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    out << "          const qelReal p = expOf[j] * inverseTotal ;"
        << std::endl;
    out << "          for (unsigned long q = entryFirst[j] ; q < entryFirst[j "
           "+ 1] ; ++q) {"
        << std::endl;
    out << "            meanDerivative[entrySlot[q]] += p * "
           "a[entryAttribute[q]].value ;"
        << std::endl;
    out << "          }" << std::endl;
    out << "        }" << std::endl;
  }
  // The entries of an alternative are read once into a contiguous array;
  // its pairs are those of the nested loop over them, in the order of
  // their cells' table.
  out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
      << std::endl;
  out << "          const qelReal p = expOf[j] * inverseTotal ;" << std::endl;
  out << "          const unsigned long first = entryFirst[j] ;" << std::endl;
  out << "          const unsigned long count = entryFirst[j + 1] - first ;"
      << std::endl;
  if (centred) {
    // Each slot's attributes summed into its lead entry, less the mean
    // where the coefficient is in every alternative.
    out << "          for (unsigned long e = 0 ; e < count ; ++e) {"
        << std::endl;
    out << "            entryValue[e] = 0.0 ;" << std::endl;
    out << "          }" << std::endl;
    out << "          for (unsigned long e = 0 ; e < count ; ++e) {"
        << std::endl;
    out << "            entryValue[entryLead[first + e]] += "
           "a[entryAttribute[first + e]].value ;"
        << std::endl;
    out << "          }" << std::endl;
    out << "          for (unsigned long e = 0 ; e < count ; ++e) {"
        << std::endl;
    out << "            entryValue[e] -= entryShift[first + e] * "
           "meanDerivative[entrySlot[first + e]] ;"
        << std::endl;
    out << "          }" << std::endl;
  } else {
    out << "          for (unsigned long e = 0 ; e < count ; ++e) {"
        << std::endl;
    out << "            const qelReal v = a[entryAttribute[first + e]].value ;"
        << std::endl;
    out << "            entryValue[e] = v ;" << std::endl;
    out << "            meanDerivative[entrySlot[first + e]] += p * v ;"
        << std::endl;
    out << "          }" << std::endl;
  }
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
    out << "            const qelReal ce = c * entryValue[e] ;" << std::endl;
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

void qelLinearLogitCode::writeHessianStraight(std::ostream& out) const {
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
    out << "          const qelReal c = curvature * inverseTotal * expOf[" << j
        << "] ;" << std::endl;
    // An entry's value in the pairs: its attribute; in the centred shape
    // the lead's the sum of its slot's attributes there (less the mean for
    // a coefficient in every alternative), the others' 0.
    std::vector<std::string> value;
    for (std::size_t e = entryFirst[j]; e < entryFirst[j + 1]; ++e) {
      const std::size_t at = e - entryFirst[j];
      if (!centred) {
        value.push_back(attributeText(entries[e].attribute));
        continue;
      }
      if (entryLead[e] != at) {
        value.push_back("0.0");
        continue;
      }
      std::string sum = attributeText(entries[e].attribute);
      for (std::size_t f = e + 1; f < entryFirst[j + 1]; ++f) {
        if (entryLead[f] == at) sum += " + " + attributeText(entries[f].attribute);
      }
      if (!entryCentred[e]) {
        value.push_back(sum.find(" + ") == std::string::npos ? sum
                                                             : "(" + sum + ")");
        continue;
      }
      const std::string d = "deviation" + str(at);
      out << "          const qelReal " << d << " = " << sum
          << " - meanDerivative[" << entries[e].slot << "] ;" << std::endl;
      value.push_back(d);
    }
    for (std::size_t q = pairFirst[j]; q < pairFirst[j + 1]; ++q) {
      const Pair& p = pairs[q];
      if (value[p.first - entryFirst[j]] == "0.0" ||
          value[p.second - entryFirst[j]] == "0.0") {
        continue;
      }
      out << "          hessianSum[" << p.cell << "] += "
          << (p.times == 2 ? "2.0 * c" : "c") << " * ("
          << value[p.first - entryFirst[j]] << " * "
          << value[p.second - entryFirst[j]] << ") ;" << std::endl;
    }
    out << "        }" << std::endl;
  }
}

void qelLinearLogitCode::writeMeanTriangle(std::ostream& out) const {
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

void qelLinearLogitCode::writeSpecificMeans(std::ostream& out) const {
  if (specificSlots.empty()) return;
  // Row-major upper triangle of K by K: (k, l), k <= l, at
  // k K - k (k - 1) / 2 + l - k.
  if (tables) {
    const std::string k = str(K);
    out << "        for (unsigned long s = 0 ; s < " << specificSlots.size()
        << " ; ++s) {" << std::endl;
    out << "          const unsigned long k = specificSlot[s] ;" << std::endl;
    out << "          const qelReal outer = curvature * meanDerivative[k] ;"
        << std::endl;
    out << "          qelReal* __restrict row = hessianSum.data() + k * " << k
        << " - k * (k - 1) / 2 - k ;" << std::endl;
    out << "          for (unsigned long t = s ; t < " << specificSlots.size()
        << " ; ++t) {" << std::endl;
    out << "            row[specificSlot[t]] -= outer * "
           "meanDerivative[specificSlot[t]] ;"
        << std::endl;
    out << "          }" << std::endl;
    out << "        }" << std::endl;
    return;
  }
  for (std::size_t a = 0; a < specificSlots.size(); ++a) {
    for (std::size_t b = a; b < specificSlots.size(); ++b) {
      const unsigned long k = specificSlots[a];
      const unsigned long l = specificSlots[b];
      out << "        hessianSum[" << (k * K - k * (k - 1) / 2 + (l - k))
          << "] -= (curvature * meanDerivative[" << k << "]) * meanDerivative["
          << l << "] ;" << std::endl;
    }
  }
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

bool qelLinearLogitCode::utilitySizes() const {
  return muEstimated || (scaled && scalesEstimated);
}

// kestrum's general path takes each alternative's derivative in a
// parameter from each of its utilities as one term (the linear one holds
// [Utilities] and the generalized terms handed to it); its prepared
// individuals take each term of the derivatives on its own, the products
// of one factor together, as their block holds them.
std::vector<qelLinearLogitCode::SizeGroup> qelLinearLogitCode::sizeGroups()
    const {
  std::vector<std::vector<SizeGroup> > byAlternative(J);
  std::vector<std::vector<std::pair<std::size_t, std::size_t> > > keys(J);
  for (std::size_t e = 0; e < sizeEntries.size(); ++e) {
    const SizeEntry& entry = sizeEntries[e];
    if (entry.alternative >= J) continue;
    const unsigned long index = owners[entry.owner].index;
    const std::pair<std::size_t, std::size_t> key =
        preparedSizes
            ? std::pair<std::size_t, std::size_t>(entry.source, entry.owner)
            : std::pair<std::size_t, std::size_t>(entry.kept ? 1 : 0, index);
    std::vector<std::pair<std::size_t, std::size_t> >& known =
        keys[entry.alternative];
    std::size_t g = 0;
    while (g < known.size() && known[g] != key) ++g;
    if (g == known.size()) {
      known.push_back(key);
      byAlternative[entry.alternative].push_back(
          {entry.alternative, index, {}});
    }
    byAlternative[entry.alternative][g].entries.push_back(e);
  }
  std::vector<SizeGroup> groupsOfSizes;
  for (const std::vector<SizeGroup>& alternative : byAlternative) {
    groupsOfSizes.insert(groupsOfSizes.end(), alternative.begin(),
                         alternative.end());
  }
  return groupsOfSizes;
}

void qelLinearLogitCode::writeSizesOfObservation(std::ostream& out) const {
  const std::vector<SizeGroup> sizes = sizeGroups();
  bool rows = false;
  bool attributes = false;
  for (const SizeEntry& e : sizeEntries) {
    (e.attribute >= rowValueBase ? rows : attributes) = true;
  }
  const bool utilities = utilitySizes();
  if (sizes.empty() && !utilities) return;
  out << "        {" << std::endl;
  out << "          // The sizes of the terms of the observation's "
         "derivatives at the draw"
      << std::endl;
  out << "          const qelObservationData* sizeObservation = "
      << (panel ? "&(individual->theObservations[t])" : "observation")
      << " ;" << std::endl;
  if (!sizes.empty() && attributes) {
    out << "          const qelObservationData::qelAttributes* "
           "sizeAttributes = sizeObservation->attributes.data() ;"
        << std::endl;
    qelCppSizeAttribute(out, "          ");
  }
  if (!sizes.empty() && rows) {
    out << "          const qelReal* sizeRows = &rowValue[t * "
        << rowValues.size() << "] ;" << std::endl;
  }
  out << "          const qelBoolean* sizeAvailable = "
         "sizeObservation->availability.data() ;"
      << std::endl;
  out << "          const unsigned long sizeChosen = chosenOf[t] ;"
      << std::endl;
  if (!sizes.empty()) {
    out << "          const qelReal sizeScaled = std::fabs(sm) ;" << std::endl;
    // The owners' factors at this observation and draw.
    for (std::size_t o = 0; o < owners.size(); ++o) {
      std::string factor = ownerFactorText(owners[o]);
      factor = factor.empty() ? std::string("1.0")
                              : factor.substr(0, factor.size() - 3);
      out << "          sizeOwnerFactor[" << o << "] = " << factor << " ;"
          << std::endl;
    }
  }
  if (utilities) out << "          qelReal sizeUtilities = 0.0 ;" << std::endl;
  out << "          for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
      << std::endl;
  out << "            if (!sizeAvailable[j]) {" << std::endl;
  out << "              continue ;" << std::endl;
  out << "            }" << std::endl;
  out << "            const qelReal sizeShare = qelReal(j == sizeChosen) + "
         "expOf[j] / total ;"
      << std::endl;
  if (!sizes.empty()) {
    std::string x;
    if (rows && attributes) {
      x = "(sizeEntryRow[e] ? sizeRows[sizeEntryAttribute[e]] : "
          "sizeAttribute(sizeEntryAttribute[e]))";
    } else if (rows) {
      x = "sizeRows[sizeEntryAttribute[e]]";
    } else {
      x = "sizeAttribute(sizeEntryAttribute[e])";
    }
    out << "            const qelReal sizeWeight = sizeScaled * sizeShare ;"
        << std::endl;
    out << "            for (unsigned long g = sizeGroupFirst[j] ; g < "
           "sizeGroupFirst[j + 1] ; ++g) {"
        << std::endl;
    out << "              qelReal value = 0.0 ;" << std::endl;
    out << "              for (unsigned long e = sizeEntryFirst[g] ; e < "
           "sizeEntryFirst[g + 1] ; ++e) {"
        << std::endl;
    out << "                value += sizeOwnerFactor[sizeEntryOwner[e]] * " << x
        << " ;" << std::endl;
    out << "              }" << std::endl;
    out << "              sizeOfDraw[sizeGroupIndex[g]] += sizeWeight * "
           "std::fabs(value) ;"
        << std::endl;
    out << "            }" << std::endl;
  }
  if (utilities) {
    out << "            sizeUtilities += sizeShare * std::fabs(sizeUtility[t * "
        << J << " + j]) ;" << std::endl;
  }
  out << "          }" << std::endl;
  if (utilities) {
    // Along mu |s| times those weights' sum of |V_j|, along the scale |mu|
    // times it, V_j the utility before its scale.
    if (scaled) {
      out << "          const unsigned long sizeScaleIndex = "
             "groupIndex[sizeObservation->group] ;"
          << std::endl;
    }
    if (scaled && muEstimated) {
      out << "          const qelReal sizeGroupScale = (sizeScaleIndex == "
             "qelBadId) ? scalesPerGroup[sizeObservation->group] : "
             "(*x)[sizeScaleIndex] ;"
          << std::endl;
    }
    if (muEstimated) {
      out << "          sizeOfDraw[" << muIndex << "] += "
          << (scaled ? "std::fabs(sizeGroupScale) * " : "") << "sizeUtilities ;"
          << std::endl;
    }
    if (scaled && scalesEstimated) {
      out << "          if (sizeScaleIndex != qelBadId) {" << std::endl;
      out << "            sizeOfDraw[sizeScaleIndex] += "
          << (muText.empty() ? std::string()
                             : "std::fabs(" + muText + ") * ")
          << "sizeUtilities ;" << std::endl;
      out << "          }" << std::endl;
    }
  }
  out << "        }" << std::endl;
}

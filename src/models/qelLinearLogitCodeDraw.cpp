// The sweeps of one draw of the linear logit's item: before the draws the
// parts of the utilities without draws, the masks of the available
// alternatives and the chosen parts of the gradient; then per draw the
// values of the coefficient groups, the utilities with the largest
// available one and the packed arguments of the exponentials, the
// exponentials in one loop, and the sums (qelLinearLogitCode::writeItem
// calls them in this order).
//
// Branches on the data cost more than the work they would save in the
// draw loop: the alternatives of an observation are all computed, the
// unavailable ones being left out of the largest utility by a penalty
// (0.0 or minus infinity, stored once per observation before the draws);
// the largest utility is taken with std::max and found by a bit mask, the
// packed arguments advance by comparisons added as integers, and each
// alternative's exponential is read at the place that the first sweep
// chose for it, among the packed ones or at one of the two places that
// hold 0.0 (unavailable) and 1.0 (the largest). A utility that is not
// finite, which the sum of the utilities shows, takes a branch that fails
// the item when its alternative is available and otherwise sets it to
// 0.0, so that no later product meets it.

#include <algorithm>
#include <ostream>

#include "qelCppLiteral.h"
#include "qelFlatFormulaCode.h"
#include "qelLinearLogitCode.h"
#include "qelLinearLogitCodeText.h"
#include "qelObservationData.h"

using qelLinearLogitText::str;
using qelLinearLogitText::sumText;

// Writes the sweep that runs once ahead of the draw loop. It emits text, nothing is computed here:
// either loops over static tables (tables) or one statement per alternative. The arrays it fills
// are laid out by observation, alternative j of observation t at t * J + j, and writeUtilities
// reads them in each draw with the same layout, so both writers have to change together.
void qelLinearLogitCode::writeBeforeDraws(std::ostream& out,
                                          qelBoolean derivatives) const {
  out << "    // Before the draws: the parts of the utilities without draws, "
         "the masks"
      << std::endl;
  out << "    // of the available alternatives and the chosen one" << std::endl;
  // The chosen parts are added with += over the observations, so the sums have to start from zero
  // at each call. The tables form clears a container, the other a plain array of slots.size()
  // values.
  if (derivatives && !entries.empty()) {
    if (tables) {
      out << "    fill(chosenSlotSum.begin(),chosenSlotSum.end(),0.0) ;"
          << std::endl;
    } else {
      out << "    fill(chosenSlotSum,chosenSlotSum + " << slots.size()
          << ",0.0) ;" << std::endl;
    }
  }
  out << "    " << observationLoop() << std::endl;
  if (panel) {
    out << "      const qelObservationData* observation = "
           "&(individual->theObservations[t]) ;"
        << std::endl;
  }
  // The pointer a is declared only when some written statement reads an attribute. Terms numbered
  // from rowValueBase on read the row values instead, so they alone don't ask for it.
  bool attributes = derivatives && entriesReadAttributes();
  for (const Term& t : plainTerms) {
    attributes = attributes || t.attribute < rowValueBase;
  }
  for (const RowValue& r : rowValues) {
    attributes = attributes || r.entry != qelBadId;
  }
  if (attributes) {
    out << "      const qelObservationData::qelAttributes* a = "
           "observation->attributes.data() ;"
        << std::endl;
  }
  out << "      const qelBoolean* av = observation->availability.data() ;"
      << std::endl;
  // Comes before the fixed parts because it declares and fills R, from which plain terms at or
  // above rowValueBase take their values.
  writeRowValues(out, derivatives);
  out << "      qelReal* F = &fixedUtility[t * " << J << "] ;" << std::endl;
  out << "      qelReal* P = &unavailablePenalty[t * " << J << "] ;"
      << std::endl;
  out << "      unsigned long* M = &unavailableMask[t * " << J << "] ;"
      << std::endl;
  out << "      unsigned long* B = &availableBefore[t * " << J << "] ;"
      << std::endl;
  // Counts the available alternatives while B keeps the count before each one. With availability
  // 1, 0, 1, 1 the entries of B become 0, 1, 1, 2 and available ends at 3.
  out << "      unsigned long available = 0 ;" << std::endl;
  if (tables) {
    out << "      for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    if (plainTerms.empty()) {
      out << "        F[j] = 0.0 ;" << std::endl;
    } else {
      out << "        qelReal v = 0.0 ;" << std::endl;
      out << "        for (unsigned long q = plainFirst[j] ; q < plainFirst[j "
             "+ 1] ; ++q) {"
          << std::endl;
      out << "          v += coefficient[plainCoefficient[q]] * "
             "a[plainAttribute[q]].value ;"
          << std::endl;
      out << "        }" << std::endl;
      out << "        F[j] = v ;" << std::endl;
    }
    out << "        P[j] = av[j] ? 0.0 : -HUGE_VAL ;" << std::endl;
    out << "        M[j] = av[j] ? 0UL : ~0UL ;" << std::endl;
    out << "        B[j] = available ;" << std::endl;
    // The comparison turns the flag into exactly 0 or 1, so the count is right for whatever
    // nonzero value stands for true.
    out << "        available += (av[j] != 0) ;" << std::endl;
    out << "      }" << std::endl;
  } else {
    for (std::size_t j = 0; j < J; ++j) {
      std::vector<std::string> summands;
      for (std::size_t q = plainFirst[j]; q < plainFirst[j + 1]; ++q) {
        summands.push_back("coefficient[" + str(plainTerms[q].source) +
                           "] * " + attributeText(plainTerms[q].attribute));
      }
      out << "      F[" << j << "] = " << sumText(summands, "0.0", "          ")
          << " ;" << std::endl;
      out << "      P[" << j << "] = av[" << j << "] ? 0.0 : -HUGE_VAL ;"
          << std::endl;
      out << "      M[" << j << "] = av[" << j << "] ? 0UL : ~0UL ;"
          << std::endl;
      out << "      B[" << j << "] = available ;" << std::endl;
      out << "      available += (av[" << j << "] != 0) ;" << std::endl;
    }
  }
  // The number of exponentials to compute for the observation: one fewer than the available
  // alternatives, since the largest uses the shared place that holds 1.0. Three available ones
  // give 2. The test for zero keeps the unsigned subtraction from wrapping around.
  out << "      packedOf[t] = (available > 0) ? available - 1 : 0 ;"
      << std::endl;
  out << "      chosenOf[t] = altIndex[observation->choice] ;" << std::endl;
  // A group whose index is qelBadId has no place among the parameters and takes its value from
  // scalesPerGroup; the others read theirs from x. scaleOf already includes mu when there is one,
  // so code that multiplies by it must not apply mu again. groupScaleOf keeps the scale without mu
  // for the derivatives.
  if (scaled) {
    out << "      const unsigned long scaleIndex = "
           "groupIndex[observation->group] ;"
        << std::endl;
    out << "      const qelReal groupScale = (scaleIndex == qelBadId) ? "
           "scalesPerGroup[observation->group] : (*x)[scaleIndex] ;"
        << std::endl;
    out << "      scaleOf[t] = groupScale"
        << (muText.empty() ? "" : " * " + muText) << " ;" << std::endl;
    if (derivatives && scalesEstimated) {
      out << "      groupScaleOf[t] = groupScale ;" << std::endl;
      out << "      scaleIndexOf[t] = scaleIndex ;" << std::endl;
    }
  }
  // Has to stay after the scale and the chosen index, because the text it writes reads scaleOf[t]
  // and chosenOf[t].
  if (derivatives && !entries.empty()) writeChosenParts(out);
  out << "    }" << std::endl;
}

// Three kinds of row value share R: an attribute (entry is set), a computed factor (neither entry
// nor index is set) and a derivative of a factor (index is set). The first two are written from
// this loop; a derivative is written along with its factor.
void qelLinearLogitCode::writeRowValues(std::ostream& out,
                                        qelBoolean derivatives) const {
  if (rowValues.empty()) return;
  out << "      // The values of the row, 0 for an alternative that is not "
         "available"
      << std::endl;
  out << "      qelReal* R = &rowValue[t * " << rowValues.size() << "] ;"
      << std::endl;
  for (std::size_t r = 0; r < rowValues.size(); ++r) {
    const RowValue& v = rowValues[r];
    // The attribute of an unavailable alternative is replaced by 0, so whatever the data holds
    // there can't reach the utilities, which are computed for unavailable alternatives too.
    if (v.entry != qelBadId) {
      out << "      R[" << r << "] = av[" << v.alternative << "] ? a["
          << v.entry << "].value : 0.0 ;" << std::endl;
      continue;
    }
    // A derivative's row is skipped here; writeComputedFactor fills it with the factor it belongs
    // to.
    if (v.index != qelBadId) continue;
    // A computed factor, with the rows of its derivatives.
    std::vector<std::size_t> rows = {r};
    // Puts the derivative rows in the order of the factor's indices, whatever their order in R,
    // because writeComputedFactor pairs rows[k + 1] with derivative k. For a factor in row 2 with
    // indices 4 and 7, whose derivatives lie in row 6 (index 4) and row 5 (index 7), rows becomes
    // 2, 6, 5.
    for (unsigned long k : factors[v.factor].indices) {
      for (std::size_t q = 0; q < rowValues.size(); ++q) {
        const RowValue& d = rowValues[q];
        if (d.entry == qelBadId && d.factor == v.factor && d.index == k) {
          rows.push_back(q);
        }
      }
    }
    writeComputedFactor(out, r, rows, derivatives);
  }
}

// sign * n1 * n2 ... / d1 / d2 ..., with the derivatives of each step
// (qelProductDerivative, qelQuotientDerivative) in the parameters that
// the factor moves with; or sign times the value and the gradient of the
// factor's flat form.
void qelLinearLogitCode::writeComputedFactor(
    std::ostream& out, std::size_t r, const std::vector<std::size_t>& rows,
    qelBoolean derivatives) const {
  // rows[0] is the factor's own row and the rest are its derivatives. Without derivatives n is 0,
  // and the derivative rows are then neither computed nor set to zero.
  const RowValue& v = rowValues[r];
  const FactorText& f = factorTexts[v.factor];
  const qelFlatFormulaCode* code = factors[v.factor].code.get();
  const std::size_t n = derivatives ? rows.size() - 1 : 0;
  out << "      if (av[" << v.alternative << "]) {" << std::endl;
  // A product starts from its sign, so the sign is carried through the steps below. A flat form
  // gets its value from the code written next, and its sign is applied only at the end.
  out << "        qelReal factorValue = " << (code ? "0.0" : f.sign) << " ;"
      << std::endl;
  for (std::size_t k = 0; k < n; ++k) {
    out << "        qelReal factorDerivative" << k << " = 0.0 ;" << std::endl;
  }
  if (code != nullptr) writeFlatFactor(out, *code, v.factor, n);
  for (std::size_t q = 0; q < f.operands.size(); ++q) {
    // The operands are stored with the numerators first; from index f.numerators on they are
    // divisors.
    const bool numerator = q < f.numerators;
    out << "        {" << std::endl;
    out << "          const qelReal operand = " << f.operands[q] << " ;"
        << std::endl;
    // The derivatives are updated before factorValue, since each step needs the value from before
    // the operand was applied. With value 3, derivative 0.5, operand 4 and operand derivative 2,
    // the product rule gives 0.5 * 4 + 3 * 2 = 8, and only then does the value become 12.
    for (std::size_t k = 0; k < n; ++k) {
      out << "          factorDerivative" << k << " = "
          << (numerator ? "qelProductDerivative" : "qelQuotientDerivative")
          << "(factorValue,operand,factorDerivative" << k << ","
          << f.derivatives[q][k] << ") ;" << std::endl;
    }
    out << "          factorValue = "
        << (numerator ? "factorValue * operand"
                      : "qelQuotient(factorValue,operand)")
        << " ;" << std::endl;
    out << "        }" << std::endl;
  }
  // The flat form's value and gradient times the sign, which is 1 or -1.
  const bool negated = code != nullptr && factors[v.factor].sign < 0.0;
  const std::string sign = negated ? "-" : "";
  out << "        R[" << r << "] = " << sign << "factorValue ;" << std::endl;
  for (std::size_t k = 0; k < n; ++k) {
    out << "        R[" << rows[k + 1] << "] = " << sign << "factorDerivative"
        << k << " ;" << std::endl;
  }
  out << "      } else {" << std::endl;
  // An unavailable alternative's rows are cleared, not left alone: R is reused between calls and
  // the later sweeps read it without testing availability.
  for (std::size_t k = 0; k <= n; ++k) {
    out << "        R[" << rows[k] << "] = 0.0 ;" << std::endl;
  }
  out << "      }" << std::endl;
}

// The gradient entries of the flat form, in the order of its estimated
// parameters, go to the factor's derivatives, in the order of its indices.
void qelLinearLogitCode::writeFlatFactor(std::ostream& out,
                                         const qelFlatFormulaCode& code,
                                         std::size_t factor,
                                         std::size_t derivatives) const {
  const std::vector<unsigned long>& indices = factors[factor].indices;
  std::vector<std::string> gradient;
  // Without derivatives the gradient list stays empty and only the value is asked for. Otherwise
  // each parameter of the flat form must occur among the factor's indices, as the position found
  // is used without a check. A flat form over 7, 4 and indices 4, 7 give factorDerivative1,
  // factorDerivative0.
  for (std::size_t p = 0; derivatives > 0 && p < code.getIndices().size();
       ++p) {
    const std::size_t k =
        std::find(indices.begin(), indices.end(), code.getIndices()[p]) -
        indices.begin();
    gradient.push_back("factorDerivative" + str(k));
  }
  // The last argument is the statement to write where the evaluation fails: it leaves the
  // generated function with success set to false.
  code.write(out, "        ", "factorValue", gradient,
             "(*success) = qelFALSE ; return NULL ;");
}

// Writes the part of the gradient that depends only on the chosen alternative, which is the same
// for all draws and so is added up once. Slots marked perItem are summed over the observations in
// chosenSlotSum; the others keep one value per observation in chosenPart, at t * S + slot.
void qelLinearLogitCode::writeChosenParts(std::ostream& out) const {
  // s mu times the attributes of the chosen alternative's terms.
  const std::string sm = scaled ? std::string("scaleOf[t] * ")
                                : (muText.empty() ? std::string()
                                                  : muText + " * ");
  const std::string S = str(slots.size());
  // Only the range of observation t is cleared, just before its own terms are added. The additions
  // use += because several terms of an alternative can share a slot.
  if (observationSlots) {
    out << "      fill(chosenPart.begin() + t * " << S
        << ",chosenPart.begin() + (t + 1) * " << S << ",0.0) ;" << std::endl;
  }
  auto add = [&](std::size_t slot, const std::string& slotText,
                 const std::string& attribute, const char* indent) {
    const bool perItem = slots[slot].perItem;
    out << indent
        << (perItem ? "chosenSlotSum[" : "chosenPart[t * " + S + " + ")
        << slotText << "] += " << sm << attribute << " ;" << std::endl;
  };
  if (tables) {
    out << "      const unsigned long c = chosenOf[t] ;" << std::endl;
    out << "      for (unsigned long q = entryFirst[c] ; q < entryFirst[c + "
           "1] ; ++q) {"
        << std::endl;
    // Whether a slot is per item is known only when the table is read, so the test goes into the
    // written loop. Without observation slots the test is left out and all entries go to
    // chosenSlotSum.
    if (observationSlots) {
      out << "        if (slotPerItem[entrySlot[q]]) {" << std::endl;
      out << "          chosenSlotSum[entrySlot[q]] += " << sm
          << "a[entryAttribute[q]].value ;" << std::endl;
      out << "        } else {" << std::endl;
      out << "          chosenPart[t * " << S << " + entrySlot[q]] += " << sm
          << "a[entryAttribute[q]].value ;" << std::endl;
      out << "        }" << std::endl;
    } else {
      out << "        chosenSlotSum[entrySlot[q]] += " << sm
          << "a[entryAttribute[q]].value ;" << std::endl;
    }
    out << "      }" << std::endl;
    return;
  }
  out << "      switch (chosenOf[t]) {" << std::endl;
  for (std::size_t j = 0; j < J; ++j) {
    // An alternative without entries gets no case and falls to the default, which adds nothing.
    if (entryFirst[j] == entryFirst[j + 1]) continue;
    out << "      case " << j << ":" << std::endl;
    for (std::size_t q = entryFirst[j]; q < entryFirst[j + 1]; ++q) {
      add(entries[q].slot, str(entries[q].slot),
          attributeText(entries[q].attribute), "        ");
    }
    out << "        break ;" << std::endl;
  }
  out << "      default:" << std::endl;
  out << "        break ;" << std::endl;
  out << "      }" << std::endl;
}

// The factor on a utility: the local sm that writeUtilities declares from scaleOf[t], or mu's text
// alone. An empty result means that there is nothing to multiply by, and callers have to test for
// it.
std::string qelLinearLogitCode::scaleFactorText() const {
  return scaled ? std::string("sm") : muText;
}

// Writes the groups whose draws are shared by the whole item, computed once per draw before its
// observations. The rest are left to writeGroupsOfObservation, and the same perItem flag, tested
// the opposite way there, puts each group in one of the two.
void qelLinearLogitCode::writeGroupsOfItem(std::ostream& out,
                                           qelBoolean derivatives) const {
  bool any = false;
  for (const Group& g : groups) any = any || g.perItem;
  if (!any) return;
  out << "      // The draws of the item and their coefficients" << std::endl;
  // In a panel these draws are read through the individual's first observation, hence the test
  // that there is one. The other form opens a bare block so that the closing brace below serves
  // both.
  if (panel) {
    out << "      if (nbrOfObservations > 0) {" << std::endl;
    out << "        const qelObservationData* observation = "
           "&(individual->theObservations[0]) ;"
        << std::endl;
  } else {
    out << "      {" << std::endl;
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!groups[g].perItem) continue;
    if (groups[g].derived != noGroup) {
      writeDerivedGroup(out, g, derivatives);
      continue;
    }
    out << "        groupFactor[" << g << "] = " << factorText(groups[g])
        << " ;" << std::endl;
    out << "        groupValue[" << g << "] = coefficient["
        << groups[g].coefficient << "] * groupFactor[" << g << "] ;"
        << std::endl;
  }
  out << "      }" << std::endl;
}

void qelLinearLogitCode::writeGroupsOfObservation(
    std::ostream& out, qelBoolean derivatives) const {
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].perItem) continue;
    if (groups[g].derived != noGroup) {
      writeDerivedGroup(out, g, derivatives);
    } else {
      out << "        groupFactor[" << g << "] = " << factorText(groups[g])
          << " ;" << std::endl;
      // groupFactor[g] is overwritten at the next observation, so the factor is also stored by
      // observation. The row has observationGroups places and the group's own is groups[g].place,
      // not g.
      out << "        observationFactor[t * " << observationGroups << " + "
          << groups[g].place << "] = groupFactor[" << g << "] ;"
          << std::endl;
      out << "        groupValue[" << g << "] = coefficient["
          << groups[g].coefficient << "] * groupFactor[" << g << "] ;"
          << std::endl;
    }
    if (derivatives && observationValues) {
      // The value of the group at this observation, for the derivatives
      // in the parameters of the factors that it multiplies.
      out << "        observationValue[t * " << groups.size() << " + " << g
          << "] = groupValue[" << g << "] ;" << std::endl;
    }
  }
}

void qelLinearLogitCode::writeDerivedGroup(std::ostream& out, std::size_t g,
                                           qelBoolean derivatives) const {
  const Group& group = groups[g];
  const qelFlatFormulaCode& code = *derivedCodes[group.derived];
  std::vector<std::string> gradient;
  if (derivatives) {
    // The gradient takes consecutive cells from group.gradientCell on, in the order of the code's
    // indices. A group of the observation adds the offset of its row: with gradientCells 5,
    // gradientCell 3 and two parameters, observation 2 writes cells 13 and 14.
    for (std::size_t p = 0; p < code.getIndices().size(); ++p) {
      const std::string cell = str(group.gradientCell + p);
      gradient.push_back(group.perItem
                             ? "derivedGradient[" + cell + "]"
                             : "observationGradient[t * " +
                                   str(gradientCells) + " + " + cell + "]");
    }
  }
  out << "        // A coefficient of parameters and draws" << std::endl;
  code.write(out, "        ", "groupValue[" + str(g) + "]", gradient,
             "(*success) = qelFALSE ; return NULL ;");
}

// Writes the sweep over one observation that fills argument, the packed inputs of the
// exponentials, and exponentOf, the place where each alternative finds its result. The running
// count filled carries the position from one observation to the next, so the observations must be
// taken in order.
void qelLinearLogitCode::writeUtilities(std::ostream& out,
                                        qelBoolean derivatives,
                                        qelBoolean sizes) const {
  // The factor's pass keeps the utilities before their scale for the
  // sizes of the terms along mu and the scales.
  const bool kept = sizes && utilitySizes();
  if (panel) {
    out << "        const qelObservationData* observation = "
           "&(individual->theObservations[t]) ;"
        << std::endl;
  }
  // Must come before the sums below, which read groupValue.
  writeGroupsOfObservation(out, derivatives);
  bool attributes = false;
  bool rows = false;
  for (const Term& t : drawTerms) {
    (t.attribute >= rowValueBase ? rows : attributes) = true;
  }
  if (attributes) {
    out << "        const qelObservationData::qelAttributes* a = "
           "observation->attributes.data() ;"
        << std::endl;
  }
  if (rows) writeRowPointer(out, "        ");
  out << "        const qelBoolean* av = observation->availability.data() ;"
      << std::endl;
  out << "        const qelReal* F = &fixedUtility[t * " << J << "] ;"
      << std::endl;
  out << "        const qelReal* P = &unavailablePenalty[t * " << J << "] ;"
      << std::endl;
  if (scaled) {
    out << "        const qelReal sm = scaleOf[t] ;" << std::endl;
  }
  const std::string factor = scaleFactorText();
  out << "        qelReal largest = -HUGE_VAL ;" << std::endl;
  // Adds up the utilities so that one test per observation, not one per alternative, finds a value
  // that is not finite.
  out << "        qelReal check = 0.0 ;" << std::endl;
  if (tables) {
    out << "        unsigned long top = 0 ;" << std::endl;
    out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    out << "          qelReal v = F[j] ;" << std::endl;
    if (!drawTerms.empty()) {
      out << "          for (unsigned long q = drawFirst[j] ; q < drawFirst[j "
             "+ 1] ; ++q) {"
          << std::endl;
      out << "            v += groupValue[drawGroup[q]] * "
             "a[drawAttribute[q]].value ;"
          << std::endl;
      out << "          }" << std::endl;
    }
    // Stored before the scale is applied; further down v already includes it.
    if (kept) {
      out << "          sizeUtility[t * " << J << " + j] = v ;" << std::endl;
    }
    if (!factor.empty()) {
      out << "          v *= " << factor << " ;" << std::endl;
    }
    out << "          utility[j] = v ;" << std::endl;
    out << "          check += v ;" << std::endl;
    // The penalty of minus infinity makes u minus infinity, or NaN when v is plus infinity.
    // Neither is greater than largest, so an unavailable alternative can't become the top.
    out << "          const qelReal u = v + P[j] ;" << std::endl;
    // The strict comparison keeps the first of equal utilities, as the bit search of the other
    // form does.
    out << "          if (u > largest) {" << std::endl;
    out << "            largest = u ;" << std::endl;
    out << "            top = j ;" << std::endl;
    out << "          }" << std::endl;
    out << "        }" << std::endl;
  } else {
    for (std::size_t j = 0; j < J; ++j) {
      std::vector<std::string> summands = {"F[" + str(j) + "]"};
      for (std::size_t q = drawFirst[j]; q < drawFirst[j + 1]; ++q) {
        summands.push_back("groupValue[" + str(drawTerms[q].source) + "] * " +
                           attributeText(drawTerms[q].attribute));
      }
      std::string text = sumText(summands, "", "            ");
      if (kept) {
        out << "        sizeUtility[t * " << J << " + " << j << "] = " << text
            << " ;" << std::endl;
      }
      // The parentheses are needed only when there is more than one summand, so that the scale
      // multiplies the whole sum and not just its last term.
      if (!factor.empty()) {
        text = (summands.size() > 1 ? "(" + text + ")" : text) + " * " +
               factor;
      }
      out << "        utility[" << j << "] = " << text << " ;" << std::endl;
      out << "        check += utility[" << j << "] ;" << std::endl;
      out << "        const qelReal u" << j << " = utility[" << j << "] + P["
          << j << "] ;" << std::endl;
      out << "        largest = std::max(largest, u" << j << ") ;"
          << std::endl;
    }
  }
  // Infinity or NaN times 0.0 is NaN, which does not equal 0.0. If finite utilities merely
  // overflow in the sum, the branch is taken too, but the loop then passes over each of them and
  // changes nothing.
  out << "        if (!(check * 0.0 == 0.0)) {" << std::endl;
  out << "          // Not finite: an available alternative's utility fails "
         "the item, an"
      << std::endl;
  out << "          // unavailable one's is not used." << std::endl;
  out << "          for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
      << std::endl;
  out << "            if (std::isfinite(utility[j])) {" << std::endl;
  out << "              continue ;" << std::endl;
  out << "            }" << std::endl;
  out << "            if (av[j]) {" << std::endl;
  writeFailure(out, "            ");
  out << "            }" << std::endl;
  out << "            utility[j] = 0.0 ;" << std::endl;
  out << "          }" << std::endl;
  out << "        }" << std::endl;
  if (!tables) {
    // The first of the largest: the largest is one of the values, exactly.
    out << "        const unsigned long long atLargest =";
    // Sets one bit per alternative whose u equals the largest. The mask has 64 bits, so this form
    // needs J to be at most 64. With u of 1.5, 2.0, 2.0 bits 1 and 2 are set, the mask is 6 and
    // the count of trailing zeros gives alternative 1. That count is undefined for a mask of 0.
    for (std::size_t j = 0; j < J; ++j) {
      out << (j == 0 ? " " : (j % 3 == 0 ? "\n          | " : " | "))
          << "((unsigned long long)(u" << j << " == largest) << " << j << ")";
    }
    out << " ;" << std::endl;
    out << "        const unsigned long top = __builtin_ctzll(atLargest) ;"
        << std::endl;
  }
  // For availability 1, 0, 1, 1 with top 2 and filled at 10, alternatives 0 and 3 get places 10
  // and 11. Alternatives 1 and 2 also write to place 11 on the way, before alternative 3 writes
  // its own argument there. This works only because the alternatives are packed in ascending
  // order.
  out << "        qelReal* arg = &argument[filled] ;" << std::endl;
  out << "        unsigned long* at = &exponentOf[t * " << J << "] ;"
      << std::endl;
  out << "        const unsigned long* M = &unavailableMask[t * " << J << "] ;"
      << std::endl;
  out << "        const unsigned long* B = &availableBefore[t * " << J
      << "] ;" << std::endl;
  // An available alternative's argument goes after those of the available
  // alternatives before it, less the largest's when that is before it; an
  // unavailable one's, and the largest's, to the place of the next
  // available alternative, which writes over it, or past the observation's
  // arguments.
  auto pack = [&](const std::string& j, const char* indent) {
    out << indent << "{" << std::endl;
    // (The first alternative has none before it.)
    out << indent << "  const unsigned long place = B[" << j << "]"
        << (j == "0" ? std::string() : " - (top < " + j + ")") << " ;"
        << std::endl;
    // Written whether or not the alternative is available. A trailing unavailable one can land one
    // past the observation's last argument, so argument needs that extra element after the last
    // observation, apart from the two places for 0.0 and 1.0.
    out << indent << "  arg[place] = utility[" << j << "] - largest ;"
        << std::endl;
    // The place chosen by the stored mask (all ones when the alternative
    // is unavailable), not by a branch; the largest's is set after.
    out << indent << "  const unsigned long here = filled + place ;"
        << std::endl;
    // A selection by exclusive or: a mask of zero leaves here, a mask of all ones turns it into
    // unavailableAt. With here 5 and unavailableAt 20, 5 ^ 20 is 17 and 5 ^ 17 is 20 again.
    out << indent << "  at[" << j << "] = here ^ ((here ^ unavailableAt) & M["
        << j << "]) ;" << std::endl;
    out << indent << "}" << std::endl;
  };
  if (tables) {
    out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    pack("j", "          ");
    out << "        }" << std::endl;
  } else {
    for (std::size_t j = 0; j < J; ++j) pack(str(j), "        ");
  }
  // Has to follow the packing, which gave the top alternative the place of the next available one.
  out << "        at[top] = largestAt ;" << std::endl;
  // The chosen utility is taken relative to the largest, just like the arguments of the
  // exponentials, so the shift cancels between this numerator and the sum that writeSums forms.
  out << "        chosenUtilities += utility[chosenOf[t]] - largest ;"
      << std::endl;
  // Comes last, because arg and the places above are counted from the old value of filled.
  out << "        filled += packedOf[t] ;" << std::endl;
}

// Writes the sweep that follows the exponentials: it fetches each alternative's result through
// exponentOf, adds them up, and multiplies the sum into the running product of the item.
void qelLinearLogitCode::writeSums(std::ostream& out,
                                   qelBoolean derivatives,
                                   qelBoolean sizes) const {
  // The derivatives in mu and in the scales need the utilities less the largest, so shifted is
  // filled only for these. It is read from argument at the same place as the exponential, which
  // means that the two shared places of argument must hold fitting values as well.
  const bool centred = derivatives && (muEstimated || scalesEstimated);
  if (derivatives && entriesReadAttributes()) {
    if (panel) {
      out << "        const qelObservationData* observation = "
             "&(individual->theObservations[t]) ;"
          << std::endl;
    }
    out << "        const qelObservationData::qelAttributes* a = "
           "observation->attributes.data() ;"
        << std::endl;
  }
  if (derivatives && entriesReadRows()) writeRowPointer(out, "        ");
  out << "        const unsigned long* at = &exponentOf[t * " << J << "] ;"
      << std::endl;
  auto unpack = [&](const std::string& j, const char* indent) {
    out << indent << "expOf[" << j << "] = exponential[at[" << j << "]] ;"
        << std::endl;
    if (centred) {
      out << indent << "shifted[" << j << "] = argument[at[" << j << "]] ;"
          << std::endl;
    }
  };
  if (tables) {
    out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    unpack("j", "          ");
    out << "        }" << std::endl;
  } else {
    for (std::size_t j = 0; j < J; ++j) unpack(str(j), "        ");
  }
  if (tables) {
    out << "        qelReal total = 0.0 ;" << std::endl;
    out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    out << "          total += expOf[j] ;" << std::endl;
    out << "        }" << std::endl;
  } else {
    std::vector<std::string> summands;
    for (std::size_t j = 0; j < J; ++j) {
      summands.push_back("expOf[" + str(j) + "]");
    }
    out << "        const qelReal total = "
        << sumText(summands, "0.0", "          ") << " ;" << std::endl;
  }
  // Written as a negated comparison so that NaN fails as well: a comparison with NaN is false, and
  // total > limit would let it pass.
  out << "        if (!(total <= " << qelCppLiteral(qelMaxReal) << ")) {"
      << std::endl;
  writeFailure(out, "        ");
  out << "        }" << std::endl;
  // Multiplying the sums replaces one logarithm per observation by an occasional one. No exponent
  // is above 0, so a sum is at most about the number of alternatives, and the limit of 1e250
  // leaves ample room below overflow. With sums of 3 the logarithm is taken after about 524
  // observations.
  out << "        productOfSums *= total ;" << std::endl;
  out << "        if (productOfSums > 1e250) {" << std::endl;
  out << "          logOfProducts += log(productOfSums) ;" << std::endl;
  out << "          productOfSums = 1.0 ;" << std::endl;
  out << "        }" << std::endl;
  // Placed after expOf, shifted and total have been set for the observation, so that the
  // derivative code can use them. The sizes are written only together with derivatives.
  if (derivatives) writeDerivatives(out);
  if (derivatives && sizes) writeSizesOfObservation(out);
}

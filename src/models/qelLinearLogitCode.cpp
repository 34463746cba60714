// The generated estimator's statements of a logit item whose utilities are
// linear in the coefficients (see qelLinearLogitCode.h for the layout and
// the three sweeps of a draw): the layout of the terms, groups, slots and
// pairs, read once from the linear utility's code terms, the small texts
// of a coefficient, a factor and an attribute, and the statements of one
// item, which call the writers of the work arrays
// (qelLinearLogitCodeArrays.cpp), of the sweeps of a draw
// (qelLinearLogitCodeDraw.cpp) and of the derivatives
// (qelLinearLogitCodeDerivatives.cpp). The multinomial logit builds it
// (qelProbaMnlModel::cppLinearCode) for the writers of an observation
// (qelProbaModel) and of a panel individual (qelProbaPanelModel).

#include "qelLinearLogitCode.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <tuple>

#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelLinearLogitCodeText.h"
#include "qelLinearUtility.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelProbaModel.h"

using qelLinearLogitText::str;

namespace {

// Above these sizes the per-alternative work is written as loops over
// tables: a bit mask of the largest utility holds 32 alternatives, and the
// straight text of every term, entry and pair grows with the model.
const std::size_t straightAlternatives = 32;
const std::size_t straightTerms = 512;

}  // namespace

qelLinearLogitCode::qelLinearLogitCode(qelLinearUtility& utility,
                                       qelBoolean panelItems,
                                       qelBoolean withHessian, qelError*& err)
    : panel(panelItems),
      hessian(withHessian),
      tables(qelFALSE),
      J(0),
      K(0),
      R(1),
      scaled(qelFALSE),
      scalesEstimated(qelFALSE),
      muEstimated(qelFALSE),
      muIndex(qelBadId),
      observationGroups(0),
      observationSlots(qelFALSE) {
  qelModelSpec* spec = qelModelSpec::the();
  J = spec->getNbrAlternatives();
  K = spec->getNbrNonFixedParameters();
  R = qelProbaModel::drawCount();
  scaled = spec->groupScalesAreAllOne() ? qelFALSE : qelTRUE;
  scalesEstimated = spec->estimateGroupScales();
  const qelBetaLikeParameter mu = spec->getMu(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (mu.isFixed && !std::isfinite(mu.defaultValue)) {
    err = new qelErrMiscError("The fixed value of mu is not finite");
    WARNING(err->describe());
    return;
  }
  muEstimated = mu.isFixed ? qelFALSE : qelTRUE;
  muIndex = mu.index;
  if (muEstimated) {
    muText = "(*x)[" + str(mu.index) + "]";
  } else if (mu.defaultValue != 1.0) {
    muText = qelCppLiteral(mu.defaultValue);
  }

  // The draws that a panel individual holds are taken once per draw.
  auto perItem = [&](unsigned long draw) {
    if (!panel || draw == qelBadId) return true;
    const qelBoolean held = spec->isDrawPanel(draw, err);
    return err == NULL && held != qelFALSE;
  };
  std::map<std::string, std::size_t> coefficientOf;
  std::map<std::tuple<std::size_t, unsigned long, unsigned long>, std::size_t>
      groupOf;
  // The owners by (coefficient index, draw, flag), with their terms.
  std::map<std::tuple<unsigned long, unsigned long, unsigned long>,
           std::size_t>
      ownerOf;
  std::vector<std::vector<std::pair<std::size_t, unsigned long> > >
      ownerTerms;
  plainFirst.assign(1, 0);
  drawFirst.assign(1, 0);
  std::vector<qelLinearUtility::qelCodeTerm> terms;
  for (std::size_t j = 0; j < J; ++j) {
    if (!utility.listCodeTerms(j, terms, err)) return;
    for (const qelLinearUtility::qelCodeTerm& t : terms) {
      const std::string key = t.isFree ? "x" + str(t.index)
                                       : qelCppLiteral(t.value);
      auto c = coefficientOf.find(key);
      if (c == coefficientOf.end()) {
        c = coefficientOf.emplace(key, coefficients.size()).first;
        coefficients.push_back({t.isFree, t.index, t.value});
      }
      const bool plain = t.drawId == qelBadId && t.zeroDrawId == qelBadId;
      std::size_t group = noGroup;
      if (plain) {
        plainTerms.push_back({c->second, t.attrId});
      } else {
        const auto gkey = std::make_tuple(c->second, t.drawId, t.zeroDrawId);
        auto g = groupOf.find(gkey);
        if (g == groupOf.end()) {
          const bool item = perItem(t.drawId) && perItem(t.zeroDrawId);
          if (err != NULL) {
            WARNING(err->describe());
            return;
          }
          g = groupOf.emplace(gkey, groups.size()).first;
          groups.push_back({c->second, t.drawId, t.zeroDrawId, item,
                            item ? 0 : observationGroups});
          if (!item) ++observationGroups;
        }
        group = g->second;
        drawTerms.push_back({group, t.attrId});
      }
      if (!t.isFree) continue;
      const auto okey = std::make_tuple(t.index, t.drawId, t.zeroDrawId);
      auto o = ownerOf.find(okey);
      if (o == ownerOf.end()) {
        o = ownerOf.emplace(okey, owners.size()).first;
        owners.push_back({t.index, 0, group});
        ownerTerms.emplace_back();
      }
      ownerTerms[o->second].push_back({j, t.attrId});
    }
    plainFirst.push_back(plainTerms.size());
    drawFirst.push_back(drawTerms.size());
  }

  // The slots: one per coefficient for the exact Hessian, otherwise one per
  // list of (alternative, attribute) terms.
  std::map<std::vector<std::pair<std::size_t, unsigned long> >, std::size_t>
      slotOf;
  if (hessian) slots.resize(K);
  for (std::size_t o = 0; o < owners.size(); ++o) {
    std::size_t s = owners[o].index;
    if (!hessian) {
      auto found = slotOf.find(ownerTerms[o]);
      if (found == slotOf.end()) {
        found = slotOf.emplace(ownerTerms[o], slots.size()).first;
        slots.push_back({true, {}});
      }
      s = found->second;
    } else if (s >= K) {
      err = new qelErrMiscError("A coefficient has no place in the gradient");
      WARNING(err->describe());
      return;
    }
    owners[o].slot = s;
    Slot& slot = slots[s];
    if (slot.owners.empty()) {
      slot.perItem = true;
    }
    slot.owners.push_back(o);
    if (owners[o].group != noGroup && !groups[owners[o].group].perItem) {
      slot.perItem = false;
    }
  }
  for (const Slot& slot : slots) {
    if (!slot.owners.empty() && !slot.perItem) observationSlots = qelTRUE;
  }
  // The entries of each alternative, slot by slot: a slot's owners have
  // the same terms, those of its first owner.
  std::vector<std::vector<Entry> > entriesOf(J);
  for (std::size_t s = 0; s < slots.size(); ++s) {
    if (slots[s].owners.empty()) continue;
    for (const auto& term : ownerTerms[slots[s].owners[0]]) {
      entriesOf[term.first].push_back({s, term.second});
    }
  }
  entryFirst.assign(1, 0);
  pairFirst.assign(1, 0);
  for (std::size_t j = 0; j < J; ++j) {
    const std::size_t first = entries.size();
    entries.insert(entries.end(), entriesOf[j].begin(), entriesOf[j].end());
    entryFirst.push_back(entries.size());
    if (!hessian) continue;
    // Row-major upper triangle of K by K: (k, l), k <= l, at
    // k K - k (k - 1) / 2 + l - k.
    for (std::size_t e = first; e < entries.size(); ++e) {
      for (std::size_t f = e; f < entries.size(); ++f) {
        const unsigned long k = std::min(entries[e].slot, entries[f].slot);
        const unsigned long l = std::max(entries[e].slot, entries[f].slot);
        const unsigned long cell = k * K - k * (k - 1) / 2 + (l - k);
        const unsigned times =
            (e != f && entries[e].slot == entries[f].slot) ? 2 : 1;
        pairs.push_back({e, f, cell, times});
      }
    }
    pairFirst.push_back(pairs.size());
  }
  tables = (J > straightAlternatives ||
            plainTerms.size() + drawTerms.size() + entries.size() +
                    pairs.size() >
                straightTerms)
               ? qelTRUE
               : qelFALSE;
}

std::string qelLinearLogitCode::coefficientText(std::size_t c) const {
  const Coefficient& b = coefficients[c];
  return b.isFree ? "(*x)[" + str(b.index) + "]" : qelCppLiteral(b.value);
}

std::string qelLinearLogitCode::factorText(const Group& g) const {
  const std::string draw = (g.draw == qelBadId)
                               ? std::string("1.0")
                               : qelObservationData::cppDrawText(g.draw);
  if (g.zeroDraw == qelBadId) return draw;
  return "(" + qelObservationData::cppDrawAtZeroText(g.zeroDraw) +
         " ? 0.0 : " + draw + ")";
}

std::string qelLinearLogitCode::attributeText(unsigned long attribute) const {
  return "a[" + str(attribute) + "].value";
}

std::vector<std::vector<std::string> > qelLinearLogitCode::slotSummands()
    const {
  std::vector<std::vector<std::string> > summands(slots.size());
  for (std::size_t j = 0; j < J; ++j) {
    for (std::size_t q = entryFirst[j]; q < entryFirst[j + 1]; ++q) {
      summands[entries[q].slot].push_back(
          "expOf[" + str(j) + "] * " + attributeText(entries[q].attribute));
    }
  }
  return summands;
}

std::string qelLinearLogitCode::observationLoop() const {
  return panel ? "for (unsigned long t = 0 ; t < nbrOfObservations ; ++t) {"
               : "{ const unsigned long t = 0 ;";
}

std::string qelLinearLogitCode::targetName() const {
  return R > 1 ? "gradientPerDraw" : "gradientLogOneObs";
}

void qelLinearLogitCode::writeFailure(std::ostream& out,
                                      const char* indent) const {
  out << indent << "  (*success) = qelFALSE ;" << std::endl;
  out << indent << "  return NULL ;" << std::endl;
}

void qelLinearLogitCode::writeItem(std::ostream& out, qelBoolean derivatives,
                                   qelError*& err) const {
  if (err != NULL) return;
  out << "    //////////////////////////////////" << std::endl;
  out << "    // Code generated in qelLinearLogitCode" << std::endl;
  out << "    qelReal weight = "
      << (panel ? "individual->getWeight()" : "observation->weight") << " ;"
      << std::endl;
  if (panel) {
    out << "    const unsigned long nbrOfObservations = "
           "individual->theObservations.size() ;"
        << std::endl;
  }
  writeBeforeDraws(out, derivatives);
  if (R > 1) {
    out << "    qelReal sumOfProba = 0.0 ;" << std::endl;
    out << "    qelReal maxLogOfDraws = -HUGE_VAL ;" << std::endl;
    if (derivatives) {
      out << "    fill(sumOfGradient,sumOfGradient + " << K << ",0.0) ;"
          << std::endl;
    }
    out << "    for (unsigned long drawNumber = 1 ; drawNumber <= " << R
        << " ; ++drawNumber) {" << std::endl;
  } else {
    out << "    {" << std::endl;
    if (!groups.empty()) {
      out << "      const unsigned long drawNumber = 1 ;" << std::endl;
    }
  }
  writeGroupsOfItem(out);
  if (derivatives) {
    if (R > 1) {
      out << "      fill(gradientPerDraw,gradientPerDraw + " << K << ",0.0) ;"
          << std::endl;
    }
    if (tables) {
      out << "      fill(drawSlotSum.begin(),drawSlotSum.end(),0.0) ;"
          << std::endl;
    } else {
      for (std::size_t s = 0; s < slots.size(); ++s) {
        if (slots[s].perItem && !slots[s].owners.empty()) {
          out << "      qelReal drawSlot" << s << " = 0.0 ;" << std::endl;
        }
      }
    }
  }
  out << "      // The utilities and the packed arguments of the exponentials"
      << std::endl;
  out << "      unsigned long filled = 0 ;" << std::endl;
  out << "      qelReal chosenUtilities = 0.0 ;" << std::endl;
  out << "      " << observationLoop() << std::endl;
  writeUtilities(out);
  out << "      }" << std::endl;
  out << "      for (unsigned long k = 0 ; k < filled ; ++k) {" << std::endl;
  out << "        exponential[k] = exp(argument[k]) ;" << std::endl;
  out << "      }" << std::endl;
  out << "      // The sums of the exponentials"
      << (derivatives ? " and the derivatives" : "") << std::endl;
  out << "      qelReal productOfSums = 1.0 ;" << std::endl;
  out << "      qelReal logOfProducts = 0.0 ;" << std::endl;
  out << "      " << observationLoop() << std::endl;
  writeSums(out, derivatives);
  out << "      }" << std::endl;
  out << "      const qelReal sumOfLogs = chosenUtilities - (logOfProducts + "
         "log(productOfSums)) ;"
      << std::endl;
  if (derivatives) writeItemFlush(out);
  if (R > 1) {
    // Relative to the largest sum of logs so far, in double precision.
    out << "      if (sumOfLogs > maxLogOfDraws) {" << std::endl;
    out << "        const qelReal rescale = exp(maxLogOfDraws - sumOfLogs) ;"
        << std::endl;
    out << "        sumOfProba *= rescale ;" << std::endl;
    if (derivatives) {
      out << "        for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "          sumOfGradient[k] *= rescale ;" << std::endl;
      out << "        }" << std::endl;
    }
    out << "        maxLogOfDraws = sumOfLogs ;" << std::endl;
    out << "      }" << std::endl;
    out << "      const qelReal probaPerDraw = (sumOfLogs == -HUGE_VAL) ? 0.0 "
           ": exp(sumOfLogs - maxLogOfDraws) ;"
        << std::endl;
    out << "      sumOfProba += probaPerDraw ;" << std::endl;
    if (derivatives) {
      out << "      for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "        sumOfGradient[k] += probaPerDraw * gradientPerDraw[k] ;"
          << std::endl;
      out << "      }" << std::endl;
    }
    out << "    }" << std::endl;
    out << "    logProbaOneObs = weight * (maxLogOfDraws + log(sumOfProba) - "
           "log(qelReal("
        << R << "))) ;" << std::endl;
    if (derivatives) {
      out << "    for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "      gradientLogOneObs[k] = (weight / sumOfProba) * "
             "sumOfGradient[k] ;"
          << std::endl;
      out << "    }" << std::endl;
    }
  } else {
    out << "      logProbaOneObs = weight * sumOfLogs ;" << std::endl;
    out << "    }" << std::endl;
    if (derivatives) {
      out << "    for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "      gradientLogOneObs[k] *= weight ;" << std::endl;
      out << "    }" << std::endl;
    }
  }
  out << "    if (!std::isfinite(logProbaOneObs)) {" << std::endl;
  writeFailure(out, "    ");
  out << "    }" << std::endl;
  out << "    // End of code generated in qelLinearLogitCode" << std::endl;
  out << "    //////////////////////////////////" << std::endl;
}

// The name of the model family and the plain-text summary of the whole
// specification (the debug file "model.debug").

#include <ostream>
#include <string>

#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"

// The suffix for panel data is appended whatever the switch chose, so a nested logit on panel data
// gives "Nested Logit for panel data". A type that is not defined, or that has no case here,
// leaves the name empty before the suffix; the empty name is not reported as an error.
qelString qelModelSpec::modelTypeName() const {
  qelString name;
  if (modelTypeDefined) {
    switch (modelType) {
      case OL: name = "Ordinal Logit"; break;
      case BP: name = "Binary Probit"; break;
      case MNL: name = "Multinomial Logit"; break;
      case NL: name = "Nested Logit"; break;
      case CNL: name = "Cross-Nested Logit"; break;
      case NetworkGEV: name = "Network GEV model"; break;
      default: break;
    }
  }
  if (isPanelData()) name += " for panel data";
  return name;
}

// Writes a linear utility as coefficient*attribute terms joined by " + ", using the names and not
// the current values: two terms come out as b1*x1 + b2*x2. An empty list writes nothing, so the
// caller's line simply ends there.
std::ostream& operator<<(std::ostream& str, const std::list<qelUtilTerm>& l) {
  for (std::list<qelUtilTerm>::const_iterator i = l.begin(); i != l.end();
       ++i) {
    if (i != l.begin()) str << " + ";
    str << i->beta << "*" << i->x;
  }
  return str;
}

namespace {

// A heading and its underline of one character per character of the
// heading.
void heading(std::ostream& str, const qelString& title, char underline) {
  str << title << std::endl << qelString(title.size(), underline) << std::endl;
}

// "Label" padded with blanks to `width` characters, then ": ".
qelString label(const qelString& text, qelString::size_type width) {
  qelString padded = text;
  // The size test has to come before the subtraction: both operands are unsigned, and a text
  // longer than the width would wrap to a huge count of blanks. "Choice" with width 21 gets 15
  // blanks, and the ": " brings the result to 23 characters.
  if (padded.size() < width) padded.append(width - padded.size(), ' ');
  return padded + ": ";
}

// Optional expressions are held as pointers that may be null. A null one is written as $NONE
// instead of being dereferenced, so the line still appears and the reader can tell that nothing
// was specified.
void expressionLine(std::ostream& str, const qelString& labelText,
                    const qelArithNode* expr) {
  str << labelText;
  if (expr == NULL) {
    str << "$NONE";
  } else {
    str << *expr;
  }
  str << std::endl;
}

}  // namespace

// The file names come from the shared qelFileNames object and not from m, so they show its state
// at the time of printing. The specification itself is only read. The header lines are written
// here, then the four writeSummary methods append their sections to the same stream; their call
// order is the order of the sections in the output.
std::ostream& operator<<(std::ostream& str, const qelModelSpec& m) {
  qelFileNames* files = qelFileNames::the();
  str << label("Spec File", 21) << files->getModFile() << std::endl;
  unsigned short nbrFiles = files->getNbrSampleFiles();
  for (unsigned short i = 0; i < nbrFiles; ++i) {
    // The error pointer starts at null for each file and is deleted straight after the call, which
    // does nothing when no error was set. A failed lookup therefore neither stops the summary nor
    // leaks, and the name that came back is written as it is.
    qelError* err = NULL;
    qelString name = files->getSamFile(i, err);
    delete err;
    // Only the first file carries the label. The others start with 23 blanks, the 21 of the padded
    // label plus the 2 of ": ", so that all the names line up in one column.
    str << ((i == 0) ? label("Data Files", 21) : qelString(23, ' ')) << name
        << std::endl;
  }
  str << label("Parameter file", 21) << files->getParFile() << std::endl;

  expressionLine(str, label("Choice", 21), m.choiceExpr);
  expressionLine(str, label("Weight", 21), m.weightExpr);
  expressionLine(str, label("Panel", 21), m.panelExpr);
  expressionLine(str, label("Exclude", 21), m.excludeExpr);
  expressionLine(str, label("Group", 21), m.groupExpr);
  str << label("Model", 21) << m.modelTypeName() << std::endl;
  expressionLine(str, label("Aggregate last", 20), m.aggLastExpr);
  expressionLine(str, label("Aggregate weight", 21), m.aggWeightExpr);

  m.writeSummaryTables(str);
  m.writeSummaryUtilities(str);
  m.writeSummaryCnl(str);
  m.writeSummaryParameters(str);
  return str;
}

// The vectors are listed by position, and that position is printed as the number of the entry. The
// maps are listed in the order of their keys, which need not be the order in which the entries
// were defined.
void qelModelSpec::writeSummaryTables(std::ostream& str) const {
  const qelModelSpec& m = *this;
  heading(str, "Headers", '~');
  for (unsigned long i = 0; i < m.headerNames.size(); ++i) {
    str << "   " << i << " " << m.headerNames[i] << std::endl;
  }

  heading(str, "Expressions", '~');
  for (std::map<qelString, qelArithNode*>::const_iterator i =
           m.namedExpressions.begin();
       i != m.namedExpressions.end(); ++i) {
    str << i->first << ": ";
    if (i->second == NULL) {
      str << "$NONE";
    } else {
      str << *i->second;
    }
    str << std::endl;
  }

  heading(str, "Beta", '~');
  for (std::map<qelString, qelBetaLikeParameter>::const_iterator i =
           m.betas.begin();
       i != m.betas.end(); ++i) {
    str << i->first << '\t' << i->second << std::endl;
  }

  heading(str, "Attributes names", '~');
  for (unsigned long i = 0; i < m.attributeNames.size(); ++i) {
    str << i << " " << m.attributeNames[i] << std::endl;
  }

  heading(str, "Alternatives external/internal ID", '~');
  str << "Ext -> Int" << std::endl;
  // The rows are sorted by external id, so the internal ids on the right may appear in any order.
  for (std::map<unsigned long, unsigned long>::const_iterator i =
           m.altIdToInternalId.begin();
       i != m.altIdToInternalId.end(); ++i) {
    str << i->first << " -> " << i->second << std::endl;
  }

  heading(str, "Scale", '~');
  for (std::map<qelString, qelBetaLikeParameter>::const_iterator i =
           m.scales.begin();
       i != m.scales.end(); ++i) {
    str << i->first << '\t' << i->second << std::endl;
  }

  heading(str, "Mu", '~');
  str << m.mu << std::endl;

  str << "Sample enumeration: " << m.nbrSimulatedChoices << std::endl;
  str << std::endl << qelString(13, '~') << std::endl;
}

void qelModelSpec::writeSummaryUtilities(std::ostream& str) const {
  const qelModelSpec& m = *this;
  heading(str, "Utility functions", '~');
  for (std::map<qelString, qelAlternative>::const_iterator i =
           m.alternatives.begin();
       i != m.alternatives.end(); ++i) {
    // The number in brackets is the user's id of the alternative, not its internal id. The terms
    // after it are written by the list operator defined above.
    str << i->first << " [" << i->second.userId << "] "
        << i->second.linearUtility << std::endl;
  }

  heading(str, "Nonlinear utilities", '~');
  for (std::map<unsigned long, qelArithNode*>::const_iterator i =
           m.nonLinearUtilities.begin();
       i != m.nonLinearUtilities.end(); ++i) {
    str << i->first << ": ";
    // A null expression leaves the id and the colon alone on the line; $NONE is not used in this
    // section.
    if (i->second != NULL) str << *i->second;
    str << std::endl;
  }

  heading(str, "Availability", '~');
  for (std::map<unsigned long, qelString>::const_iterator i =
           m.availabilityNames.begin();
       i != m.availabilityNames.end(); ++i) {
    str << i->first << "->" << i->second << std::endl;
  }

  heading(str, "NL Nests", '~');
  for (std::map<qelString, qelNlNestDefinition>::const_iterator i =
           m.nlNests.begin();
       i != m.nlNests.end(); ++i) {
    str << i->first << '\t' << i->second.nestCoef << std::endl;
    str << '\t' << "Alternatives: ";
    for (std::list<long>::const_iterator a = i->second.altIds.begin();
         a != i->second.altIds.end(); ++a) {
      // The comma goes before every id but the first, so a nest of 1, 2 and 5 reads 1,2,5 with no
      // trailing comma.
      if (a != i->second.altIds.begin()) str << ",";
      str << *a;
    }
    str << std::endl;
  }
}

// Writes nothing at all, headings included, unless the model is a cross-nested logit. The first
// two sections identify nests by name, the index tables below by number counted from 0.
void qelModelSpec::writeSummaryCnl(std::ostream& str) const {
  const qelModelSpec& m = *this;
  const unsigned long nbrCnlNests = m.cnlNests.size();
  if (m.isCNL()) {
    heading(str, "Nests parameters for the cross-nested logit", '~');
    for (std::map<qelString, qelBetaLikeParameter>::const_iterator i =
             m.cnlNests.begin();
         i != m.cnlNests.end(); ++i) {
      str << i->first << '\t' << i->second << std::endl;
    }
    heading(str, "Alpha parameters for the cross-nested logit", '~');
    for (std::map<qelString, qelCnlAlphaParameter>::const_iterator i =
             m.cnlAlphas.begin();
         i != m.cnlAlphas.end(); ++i) {
      str << i->first << '\t' << " [" << i->second.altName << ","
          << i->second.nestName << "]" << i->second.alpha << std::endl;
    }
    // The index tables exist once the specification is indexed; before,
    // a nest or an alternative simply lists nothing.
    str << "non Zero alphas per nest" << std::endl;
    for (unsigned long n = 0; n < nbrCnlNests; ++n) {
      str << "Nest " << n << ":";
      if (n < m.nonZeroAlphasPerNest.size()) {
        for (unsigned long k = 0; k < m.nonZeroAlphasPerNest[n].size(); ++k) {
          str << " " << m.nonZeroAlphasPerNest[n][k];
        }
      }
      str << std::endl;
    }
    str << "non Zero alphas per alt" << std::endl;
    for (unsigned long j = 0; j < m.getNbrAlternatives(); ++j) {
      str << "Alt " << j << ":";
      if (j < m.nonZeroAlphasPerAlt.size()) {
        for (unsigned long k = 0; k < m.nonZeroAlphasPerAlt[j].size(); ++k) {
          str << " " << m.nonZeroAlphasPerAlt[j][k];
        }
      }
      str << std::endl;
    }
    str << "cumulative indices:" << std::endl;
    for (unsigned long n = 0; n < nbrCnlNests; ++n) {
      str << "Nest " << n;
      // Entry n is the first index of nest n and entry n + 1 is one past its last. With the
      // entries 0, 2, 2, 5, nest 0 runs from 0 to 1, nest 1 is empty and prints ---, and nest 2
      // runs from 2 to 4. The size test must stay first, since it keeps both reads inside the
      // table, also when the table is still empty.
      if (n + 1 >= m.cumulIndex.size() ||
          m.cumulIndex[n + 1] == m.cumulIndex[n]) {
        str << " ---";
      } else {
        str << " from " << m.cumulIndex[n] << " to " << m.cumulIndex[n + 1] - 1;
      }
      str << std::endl;
    }
    str << std::endl;
  }
}

void qelModelSpec::writeSummaryParameters(std::ostream& str) const {
  const qelModelSpec& m = *this;
  const unsigned long nbrCnlNests = m.cnlNests.size();
  str << "Free parameters" << std::endl;
  // The number k is the position in the vector of free parameters. A slot that holds no parameter
  // yet is printed as undefined, so the numbering keeps its place.
  for (unsigned long k = 0; k < m.nonFixedParameters.size(); ++k) {
    str << "x[" << k << "]=";
    if (m.nonFixedParameters[k] == NULL) {
      str << "undefined";
    } else {
      str << *m.nonFixedParameters[k];
    }
    str << std::endl;
  }

  if (m.isCNL()) {
    heading(str, "Alpha index for CNL", '*');
    str << "Nest" << '\t' << "Alt" << '\t' << "AlphaIndex" << std::endl;
    // The alpha ids exist only once the specification is indexed.
    if (m.indexComputed) {
      // Every pair of nest and alternative gets a row, with no filter on the alpha: 3 nests and 4
      // alternatives give 12 rows.
      for (unsigned long n = 0; n < nbrCnlNests; ++n) {
        for (unsigned long j = 0; j < m.getNbrAlternatives(); ++j) {
          str << n << '\t' << j << '\t' << m.getIdCnlAlpha(n, j) << std::endl;
        }
      }
    }
  }

  heading(str, "Network GEV nodes", '*');
  for (std::map<qelString, qelBetaLikeParameter>::const_iterator i =
           m.networkGevNodes.begin();
       i != m.networkGevNodes.end(); ++i) {
    str << i->first << '\t' << i->second << std::endl;
  }
  str << std::endl;

  heading(str, "Network GEV nodes", '*');
  for (std::map<qelString, qelNetworkGevLinkParameter>::const_iterator i =
           m.networkGevLinks.begin();
       i != m.networkGevLinks.end(); ++i) {
    str << i->first << '\t' << i->second.aNodeName << "->"
        << i->second.bNodeName << '\t' << i->second.linkParameter << std::endl;
  }
  str << std::endl;

  heading(str, "RandomParameters", '~');
  // The same map is walked twice: this pass writes the parameter record, the first half of each
  // pair, and the next section writes the expression, the second half.
  for (std::map<qelString, std::pair<qelRandomParameter, qelArithRandom*> >::
           const_iterator i = m.randomParameters.begin();
       i != m.randomParameters.end(); ++i) {
    str << i->first << '\t' << i->second.first << std::endl;
  }

  heading(str, "RandomExpressions", '~');
  for (std::map<qelString, std::pair<qelRandomParameter, qelArithRandom*> >::
           const_iterator i = m.randomParameters.begin();
       i != m.randomParameters.end(); ++i) {
    str << i->first << '\t';
    if (i->second.second != NULL) {
      // The cast selects the output operator for qelArithNode, the one that writes the other
      // expressions of the summary.
      str << *static_cast<const qelArithNode*>(i->second.second);
    }
    str << std::endl;
  }

  heading(str, "CovarParameters", '~');
  for (std::map<std::pair<qelString, qelString>,
                qelBetaLikeParameter*>::const_iterator i =
           m.covarianceParameters.begin();
       i != m.covarianceParameters.end(); ++i) {
    // The key is a pair of names, and buildCovarName turns it into the single name shown. When no
    // parameter is attached, the row stops after that name.
    str << m.buildCovarName(i->first.first, i->first.second) << '\t';
    if (i->second != NULL) str << *i->second;
    str << std::endl;
  }
}

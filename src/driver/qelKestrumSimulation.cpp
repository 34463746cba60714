// The run driver's simulation run (sampleEnumeration): the sample
// enumeration of the model at its coefficients, the Zheng-Fosgerau tests
// over its table, the gnuplot script, and the list of the files written.
// Called by the front ends (qelKestrumScripting, the windowed program).

#include <algorithm>
#include <vector>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelProbaModel.h"
#include "qelSample.h"
#include "qelSampleEnuGetIndices.h"
#include "qelSampleEnumeration.h"
#include "qelUnixUniform.h"
#include "qelZhengFosgerau.h"

void qelKestrum::sampleEnumeration(float** table, unsigned long rows,
                                   unsigned long columns, qelError*& err) {
  qelFileNames* names = qelFileNames::the();
  qelParameters* par = qelParameters::the();
  qelModelSpec* spec = qelModelSpec::the();
  const qelString enuFile = names->getEnuFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // Reseeds the process's generator for the simulated choices.
  qelUnixUniform uniform(static_cast<unsigned long>(par->getgevSeed()));
  if (probaModel == NULL) {
    err = new qelErrMiscError(
        "Kessim is not able to simulate this model. Sorry.");
    WARNING(err->describe());
    return;
  }
  // The enumeration gives the probability of each alternative of
  // [Utilities]; an ordinal logit's categories are none of them, so its
  // rows would leave categories out and not add up to 1.
  if (spec->isOL()) {
    err = new qelErrMiscError(
        "Kessim is not able to simulate an ordinal logit. Sorry. Its "
        "categories are not alternatives, so the sample enumeration cannot "
        "give the probability of each of them.");
    WARNING(err->describe());
    return;
  }
  unsigned short nbrProba = 0;
  const unsigned short nbrTests = spec->numberOfZhengFosgerau(&nbrProba);
  const long expressions = std::max(0L, long(nbrTests) - long(nbrProba));
  enumerationColumns.reset(new qelSampleEnuGetIndices(
      spec->includeUtilitiesInSimulation(), spec->getNbrAlternatives(),
      static_cast<unsigned long>(expressions)));
  // The tests read every column of the table: a caller's table that they
  // cannot read is refused before any file is written.
  if (nbrTests != 0 && table != NULL) {
    qelZhengFosgerau::checkCallerTable(rows, columns, sample->getSampleSize(),
                                       *enumerationColumns, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  std::vector<std::vector<float> > ownRows;
  std::vector<float*> ownTable;
  if (table == NULL && nbrTests != 0) {
    columns = enumerationColumns->getNbrOfColumns();
    rows = sample->getSampleSize();
    ownRows.assign(rows, std::vector<float>(columns, 0.0f));
    for (std::vector<float>& row : ownRows) ownTable.push_back(row.data());
    table = ownTable.data();
  }
  {
    qelSampleEnumeration enumeration(enuFile, table, rows, columns, sample,
                                     probaModel, enumerationColumns.get(),
                                     &uniform);
    enumeration.enumerate(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  qelString latexFile;
  qelString excelFile;
  if (nbrTests != 0) {
    // A test on a name that no alternative has fails here, as the tests'
    // first step: the enumeration file is written and stays.
    qelZhengFosgerau::checkTestedAlternatives(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    qelZhengFosgerau tests(table, rows, enumerationColumns.get(),
                           spec->getZhengFosgerauVariables(), err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    tests.compute(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    latexFile = names->getZhengFosgerauLatex(err);
    if (err == NULL) tests.writeLatexReport(latexFile, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    excelFile = names->getZhengFosgerau(err);
    if (err == NULL) tests.writeExcelReport(excelFile, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  // With the setting on, the list names the script whether or not
  // [Gnuplot] asks for one (writeGnuplotFile writes nothing without it).
  qelString gnuplotFile;
  if (par->getgevGenerateGnuplotFile() != 0) {
    gnuplotFile = names->getGnuplotFile(err);
    if (err == NULL) spec->writeGnuplotFile(gnuplotFile, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  GENERAL_MESSAGE("KESSIM Input file");
  GENERAL_MESSAGE("=================");
  GENERAL_MESSAGE("Model specification:\t" << names->getModFile());
  GENERAL_MESSAGE("KESSIM Output file");
  GENERAL_MESSAGE("==================");
  GENERAL_MESSAGE("Sample enumeration:\t" << enuFile);
  if (par->getgevGenerateGnuplotFile() != 0) {
    GENERAL_MESSAGE("GNUPLOT file:\t\t" << gnuplotFile);
  }
  if (nbrTests != 0) {
    // The names taken above, kept by the file-name registry.
    qelZhengFosgerau::listReportFiles(err);
    if (err != NULL) WARNING(err->describe());
  }
}

#ifndef KESTRUM_FUZZ_LOAD_H
#define KESTRUM_FUZZ_LOAD_H

// The run of `kestrum` up to its start, for the fuzz targets that read a
// data file (fuzz_data_file, fuzz_load): the model "fuzz.mod" and the
// data "fuzz.dat" of the private folder are loaded as `kestrum` loads
// them, with the fixed parameters file that fixedParameters gives.

#include <string>

namespace kestrumfuzz {

/// The data file that the loading reads.
extern const char* const dataFile;

/// Writes the fixed parameters file "fuzz.par" (once per process).
void writeFixedParameters();

/// Whether the model "fuzz.mod" asks for no more work than a fuzz input
/// may take: its draws times the rows of its data within a budget. A
/// mixture of many draws is a long computation by design, not a fault of
/// the readers. The model is read into the store to know, and the process
/// state is fresh again afterwards.
bool withinWorkBudget(std::size_t dataRows);

/// Loads the model and the data; with `evaluate`, then computes the
/// log-likelihood and its gradient at the start, as an estimation does
/// before its optimiser. Appends the error or the values to `outcome` when
/// `record` is true.
void loadModelAndData(bool evaluate, bool record, std::string& outcome);

}  // namespace kestrumfuzz

#endif

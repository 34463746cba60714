#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

#include "qelArrayIterator.h"
#include "qelDataFile.h"
#include "qelDataMemory.h"
#include "qelError.h"
#include "qelFileIterator.h"
#include "qelIndividualData.h"
#include "qelParameters.h"
#include "sample_testHelpers.h"
#include "testSupport.h"

namespace {

// An observation whose every field differs from the defaults.
qelObservationData makeObservation(unsigned long id) {
  qelObservationData o(3, 2, 2, 1, 2);
  o.choice = 2;
  o.weight = 2.0;
  o.aggWeight = 0.5;
  o.isLast = qelFALSE;
  o.group = 7;
  o.id = id;
  o.attributes[0].value = 1.25 * id;
  o.attributes[1].value = -3.0;
  o.availability = {1, 0, 1};
  o.draws = {{0.1, -0.2}, {0.3, 0.4}};
  o.massAtZero = {{qelFALSE, qelTRUE}, {qelFALSE, qelFALSE}};
  o.unifDrawsForSnpPolynomial = {{0.7}, {-0.8}};
  return o;
}


// Individual k: k observations, and one aggregate observation of two
// members when k is even.
qelIndividualData makeIndividual(unsigned long k) {
  qelIndividualData ind;
  ind.id = 100 + k;
  for (unsigned long j = 0; j < k; ++j) {
    ind.theObservations.push_back(makeObservation(10 * k + j));
  }
  if (k % 2 == 0) {
    qelAggregateObservationData agg;
    agg.theMembers.push_back(makeObservation(1000 + k));
    agg.theMembers.push_back(makeObservation(2000 + k));
    ind.theAggregateObservations.push_back(agg);
  }
  return ind;
}

}  // namespace

TEST(ObservationRecords, SizedDefaultsAndMemoryEstimate) {
  qelObservationData o(4, 3, 2, 1, 10);
  ASSERT_EQ(3U, o.attributes.size());
  for (const qelObservationData::qelAttributes& a : o.attributes) {
    EXPECT_EQ(99999.0, a.value);
  }
  EXPECT_EQ((std::vector<qelBoolean>(4, qelFALSE)), o.availability);
  EXPECT_EQ(qelTRUE, o.isLast);
  EXPECT_EQ(1.0, o.weight);
  EXPECT_EQ(1.0, o.aggWeight);
  ASSERT_EQ(10U, o.draws.size());
  EXPECT_EQ(2U, o.draws[9].size());
  EXPECT_EQ(2U, o.massAtZero[9].size());
  EXPECT_EQ(1U, o.unifDrawsForSnpPolynomial[9].size());
  qelObservationData none(2, 1, 0, 3, 0);
  EXPECT_TRUE(none.draws.empty());
  EXPECT_TRUE(none.unifDrawsForSnpPolynomial.empty());
  // The record and one heap block each for its attribute (8 bytes) and
  // availability (4 bytes) vectors: 32 bytes each, the allocator's least.
  EXPECT_EQ(sizeof(qelObservationData) + 64, none.memorySize);
  qelObservationData wide(100, 50, 0, 0, 0);
  // 400 + 8 bytes rounded up to 416; 200 + 8 rounded up to 208.
  EXPECT_EQ(sizeof(qelObservationData) + 416 + 208, wide.memorySize);
}

TEST(ObservationRecords, IndividualWeightGroupAndTextForm) {
  qelIndividualData ind;
  EXPECT_EQ(0.0, ind.getWeight());
  EXPECT_EQ(0.0, ind.getUnifDrawsForSnpPolynomial(1, 0));
  qelAggregateObservationData agg;
  ind.theAggregateObservations.push_back(agg);
  EXPECT_EQ(0.0, ind.getGroup());
  qelObservationData a = makeObservation(1), b = makeObservation(2);
  b.group = 9;
  ind.theAggregateObservations[0].theMembers = {a, b};
  EXPECT_EQ(7.0, ind.getGroup());
  EXPECT_EQ(2.0, ind.getWeight());
  EXPECT_EQ(-0.8, ind.getUnifDrawsForSnpPolynomial(2, 0));
  qelIndividualData copy(ind);
  copy.theAggregateObservations[0].theMembers[0].attributes[0].value = 42;
  EXPECT_EQ(1.25, ind.theAggregateObservations[0].theMembers[0].attributes[0].value);
  std::ostringstream text;
  text << a;
  EXPECT_NE(std::string::npos, text.str().find("Is last agg. obs.:\tno\n"));
  EXPECT_NE(std::string::npos, text.str().find("Attributes:\n\t1.25\n"));
}

TEST(BinaryRecords, EveryFieldReadsBackAndCutRecordsFail) {
  std::stringstream buffer;
  qelIndividualData first = makeIndividual(2), second = makeIndividual(3);
  first.writeBinary(buffer);
  second.writeBinary(buffer);
  std::string bytes = buffer.str();
  for (const qelIndividualData* expected : {&first, &second}) {
    qelIndividualData read;
    read.readBinary(buffer);
    ASSERT_TRUE(buffer.good());
    EXPECT_EQ(expected->id, read.id);
    ASSERT_EQ(expected->theObservations.size(), read.theObservations.size());
    for (std::size_t i = 0; i < read.theObservations.size(); ++i) {
      sampletest::expectSameObservation(expected->theObservations[i], read.theObservations[i]);
    }
    ASSERT_EQ(expected->theAggregateObservations.size(),
              read.theAggregateObservations.size());
  }
  qelIndividualData third;
  third.readBinary(buffer);
  EXPECT_FALSE(buffer.good());
  // A record cut short never reads as complete.
  std::stringstream cut(bytes.substr(0, bytes.size() - 3));
  qelIndividualData a, b;
  a.readBinary(cut);
  EXPECT_TRUE(cut.good());
  b.readBinary(cut);
  EXPECT_FALSE(cut.good());
}

TEST(MemoryStore, IteratorsThreadsAndSlices) {
  qelDataMemory store;
  store.push_back(NULL);
  EXPECT_EQ(0UL, store.getSize());
  std::vector<qelIndividualData> inds;
  for (unsigned long k = 0; k < 5; ++k) inds.push_back(makeIndividual(k));
  for (qelIndividualData& i : inds) store.push_back(&i);
  qelIterator<qelObservationData*>* obs = store.createObsIterator();
  obs->first();
  EXPECT_TRUE(obs->isDone());  // nothing before finalize
  store.finalize();
  EXPECT_EQ(obs, store.createObsIterator());
  unsigned long n = 0;
  for (obs->first(); !obs->isDone(); obs->next()) ++n;
  EXPECT_EQ(10UL, n);  // 0 + 1 + 2 + 3 + 4
  unsigned long nAgg = 0;
  qelIterator<qelAggregateObservationData*>* agg = store.createAggObsIterator();
  for (agg->first(); !agg->isDone(); agg->next()) ++nAgg;
  EXPECT_EQ(3UL, nAgg);  // individuals 0, 2, 4

  struct Case {
    unsigned int threads;
    std::vector<unsigned long> sizes;
  };
  for (const Case& c : std::vector<Case>{
           {3, {3, 3, 4}}, {1, {10}}, {0, {}}, {4, {2, 3, 2, 3}}}) {
    qelError* err = NULL;
    std::vector<qelIterator<qelObservationData*>*> its =
        store.createObsIteratorThread(c.threads, err);
    EXPECT_EQ(NULL, err);
    ASSERT_EQ(c.sizes.size(), its.size());
    for (std::size_t t = 0; t < its.size(); ++t) {
      unsigned long count = 0;
      for (its[t]->first(); !its[t]->isDone(); its[t]->next()) ++count;
      EXPECT_EQ(c.sizes[t], count) << c.threads << " threads, slice " << t;
    }
    EXPECT_EQ(its, store.createObsIteratorThread(c.threads, err));
    store.releaseObsIteratorThread();
  }
  qelError* err = NULL;
  std::vector<qelIterator<qelIndividualData*>*> two =
      store.createIndIteratorThread(3, err);
  ASSERT_EQ(3U, two.size());
  unsigned long first = 0;
  for (two[0]->first(); !two[0]->isDone(); two[0]->next()) ++first;
  EXPECT_EQ(1UL, first);  // floor(5 / 3)
  store.releaseObsIterator();
  store.releaseObsIterator();
}

TEST(MemoryStore, ShuffleKeepsEveryIndividualAndTheObservationList) {
  qelDataMemory store;
  for (unsigned long k = 1; k <= 6; ++k) {
    qelIndividualData ind = makeIndividual(k);
    store.push_back(&ind);
  }
  store.finalize();
  store.shuffleSample();
  std::vector<unsigned long> ids;
  qelIterator<qelIndividualData*>* it = store.createIndIterator();
  for (it->first(); !it->isDone(); it->next()) ids.push_back(it->currentItem()->id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ((std::vector<unsigned long>{101, 102, 103, 104, 105, 106}), ids);
  // The observation list follows the new order and points at live records.
  std::vector<unsigned long> fromList, fromIndividuals;
  qelIterator<qelObservationData*>* obs = store.createObsIterator();
  for (obs->first(); !obs->isDone(); obs->next()) fromList.push_back(obs->currentItem()->id);
  for (it->first(); !it->isDone(); it->next())
    for (const qelObservationData& o : it->currentItem()->theObservations)
      fromIndividuals.push_back(o.id);
  EXPECT_EQ(fromIndividuals, fromList);
}

TEST(FileStore, SameWalksAsMemoryAndNoFileLost) {
  kestrumtest::writeFile("__KestrumData.bin", "precious");
  std::unique_ptr<qelDataFile> file(new qelDataFile());
  EXPECT_EQ("__KestrumData~1.bin", file->getFileName());
  EXPECT_EQ("precious", kestrumtest::readFile("__KestrumData.bin"));
  qelDataMemory memory;
  for (unsigned long k = 0; k < 5; ++k) {
    qelIndividualData ind = makeIndividual(k);
    file->push_back(&ind);
    memory.push_back(&ind);
  }
  file->push_back(NULL);
  EXPECT_EQ(5UL, file->getSize());
  file->finalize();
  memory.finalize();
  EXPECT_EQ(NULL, file->takeStorageError());
  for (int pass = 0; pass < 2; ++pass) {
    qelIterator<qelObservationData*>* a = memory.createObsIterator();
    qelIterator<qelObservationData*>* b = file->createObsIterator();
    a->first();
    b->first();
    unsigned long n = 0;
    for (; !a->isDone(); a->next(), b->next(), ++n) {
      ASSERT_FALSE(b->isDone());
      sampletest::expectSameObservation(*a->currentItem(), *b->currentItem());
    }
    EXPECT_TRUE(b->isDone());
    EXPECT_EQ(10UL, n);
    qelIterator<qelAggregateObservationData*>* ga = memory.createAggObsIterator();
    qelIterator<qelAggregateObservationData*>* gb = file->createAggObsIterator();
    unsigned long members = 0;
    for (ga->first(), gb->first(); !ga->isDone(); ga->next(), gb->next()) {
      ASSERT_FALSE(gb->isDone());
      ASSERT_EQ(2UL, gb->currentItem()->getSize());
      sampletest::expectSameObservation(ga->currentItem()->theMembers[1], gb->currentItem()->theMembers[1]);
      members += gb->currentItem()->getSize();
    }
    EXPECT_TRUE(gb->isDone());
    EXPECT_EQ(6UL, members);
  }
  qelError* err = NULL;
  EXPECT_TRUE(file->createObsIteratorThread(2, err).empty());
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Feature not yet implemented", err->describe());
  delete err;
  file.reset();
  EXPECT_FALSE(kestrumtest::fileExists("__KestrumData~1.bin"));
  EXPECT_TRUE(kestrumtest::fileExists("__KestrumData.bin"));
}

TEST(FileStore, UnwritableFileIsReported) {
  qelParameters::the()->setgevBinaryDataFile("no_such_directory/data.bin");
  qelDataFile file;
  qelIndividualData ind = makeIndividual(1);
  file.push_back(&ind);
  file.finalize();
  qelError* err = file.takeStorageError();
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos, err->describe().find("no_such_directory/data.bin"));
  delete err;
}

TEST(RowSources, FileRestartsAndArrayConvertsFromFloat) {
  kestrumtest::writeFile("rows.dat", "A B C\n1 2 3\n\n4 5 6\n");
  std::vector<qelString> names = {"A", "B", "C"};
  qelFileIterator file("rows.dat", 3, &names);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::vector<qelReal> > rows;
    for (file.first(); !file.isDone(); file.next()) {
      rows.push_back(*file.currentItem().second);
      EXPECT_EQ(&names, file.currentItem().first);
    }
    EXPECT_EQ((std::vector<std::vector<qelReal> >{{1, 2, 3}, {4, 5, 6}}), rows);
  }
  EXPECT_EQ(NULL, file.takeError());

  float row0[] = {0.1f, 2.0f};
  float* table[] = {row0};
  qelArrayIterator array(table, 1, 2, &names);
  array.first();
  ASSERT_FALSE(array.isDone());
  EXPECT_EQ(static_cast<qelReal>(0.1f), (*array.currentItem().second)[0]);
  EXPECT_NE(0.1, (*array.currentItem().second)[0]);
  array.next();
  EXPECT_TRUE(array.isDone());
  qelArrayIterator empty(table, 0, 2, &names);
  empty.first();
  EXPECT_TRUE(empty.isDone());
  qelError* err = NULL;

  qelFileIterator noColumns("rows.dat", 0, &names);
  noColumns.first();
  EXPECT_TRUE(noColumns.isDone());
  err = noColumns.takeError();
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: The header line of file rows.dat holds no column name",
            err->describe());
  delete err;

  qelFileIterator missing("absent.dat", 3, &names);
  missing.first();
  EXPECT_TRUE(missing.isDone());
  err = missing.takeError();
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("Error: Unable to open file absent.dat", err->describe());
  delete err;
}

// A rewrite that cannot read the sample file back fails, names the file and
// leaves no half-made copy in the working directory.
TEST(FileStore, FailedRewriteLeavesNoCopy) {
  qelDataFile file;
  qelIndividualData ind = makeIndividual(1);
  file.push_back(&ind);
  file.finalize();
  const std::string name = file.getFileName();
  ASSERT_EQ(0, std::remove(name.c_str()));
  qelError* err = NULL;
  file.updateIndividuals([](qelIndividualData*, qelError*&) {}, err);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos, err->describe().find(name));
  delete err;
  EXPECT_FALSE(kestrumtest::fileExists(name + ".new"));
}

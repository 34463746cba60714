#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "qelArrayIterator.h"
#include "qelDataFile.h"
#include "qelDataMemory.h"
#include "qelError.h"
#include "qelFileIterator.h"
#include "qelIndividualData.h"
#include "qelPanelDraws.h"
#include "qelShuffleVector.h"
#include "qelValueBlock.h"
#include "qelParameters.h"
#include "sample_testHelpers.h"
#include "testSupport.h"

namespace {

// Two draws of two draw attributes, the first a panel attribute held by
// the individual, with mass-at-zero flags and one SNP term.
std::shared_ptr<const qelDrawLayout> testLayout() {
  static std::shared_ptr<const qelDrawLayout> layout =
      std::make_shared<const qelDrawLayout>(
          2, std::vector<qelBoolean>{qelTRUE, qelFALSE}, qelTRUE, 1);
  return layout;
}

// An observation whose every field differs from the defaults.
qelObservationData makeObservation(unsigned long id) {
  qelObservationData o(3, 2, testLayout());
  o.choice = 2;
  o.weight = 2.0;
  o.aggWeight = 0.5;
  o.isLast = qelFALSE;
  o.group = 7;
  o.id = id;
  o.attributes[0].value = 1.25 * id;
  o.attributes[1].value = -3.0;
  o.availability = {1, 0, 1};
  o.setDraw(1, 1, -0.2, qelTRUE);
  o.setDraw(2, 1, 0.4 + id);
  o.unifDrawsForSnpPolynomial = {0.7, -0.8};
  // A number of the code's value in an observation that holds the code.
  o.holdsMissingCode = qelTRUE;
  o.numbersOfCode = {1};
  return o;
}

// Individual k: k observations, and one aggregate observation of two
// members when k is even; its panel draws depend on k.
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
  std::shared_ptr<qelPanelDraws> panel =
      std::make_shared<qelPanelDraws>(*testLayout());
  panel->values = {0.5 + k, -1.5};
  panel->massAtZero = {qelFALSE, qelTRUE};
  ind.drawLayout = testLayout();
  ind.panelDraws = panel;
  ind.linkDraws();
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
  // Draw-major blocks: draw r of attribute k at r * 2 + k.
  ASSERT_EQ(20U, o.draws.size());
  EXPECT_EQ(20U, o.massAtZero.size());
  EXPECT_EQ(10U, o.unifDrawsForSnpPolynomial.size());
  o.setDraw(3, 1, 0.75, qelTRUE);
  EXPECT_EQ(0.75, o.draws[2 * 2 + 1]);
  EXPECT_EQ(0.75, o.getDraw(3, 1));
  EXPECT_TRUE(o.isDrawAtZero(3, 1));
  EXPECT_FALSE(o.isDrawAtZero(3, 0));
  // The memory held: the record, 8 bytes per attribute and 2 per
  // availability flag in the store's shared blocks, and the allocator's
  // blocks of its draw lists, 8 bytes per draw and SNP value, 2 per flag.
  auto block = &qelObservationData::heapBlockSize;
  EXPECT_EQ(sizeof(qelObservationData) + 3 * 8 + 4 * 2 +
                block(20 * 8) + block(20 * 2) + block(10 * 8),
            o.memorySize);
  qelObservationData none(2, 1, 0, 3, 0);
  EXPECT_TRUE(none.draws.empty());
  EXPECT_TRUE(none.unifDrawsForSnpPolynomial.empty());
  // The record, its one attribute value (8 bytes) and two flags (4 bytes).
  EXPECT_EQ(sizeof(qelObservationData) + 8 + 4, none.memorySize);
  qelObservationData wide(100, 50, 0, 0, 0);
  EXPECT_EQ(sizeof(qelObservationData) + 50 * 8 + 100 * 2, wide.memorySize);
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
  // Blocks that do not fit the layout of their record are refused, so that
  // no read of a draw leaves its block.
  qelIndividualData wrong = makeIndividual(1);
  wrong.theObservations[0].draws.push_back(1.0);
  std::stringstream bad;
  wrong.writeBinary(bad);
  qelIndividualData c;
  c.readBinary(bad);
  EXPECT_TRUE(bad.fail());
}

TEST(BinaryRecords, PanelDrawsAreStoredOncePerIndividual) {
  // The panel block of the individual, not a copy per observation: three
  // observations take three times the observation's record, plus the
  // individual's block once.
  std::stringstream one, three, observation;
  qelIndividualData a = makeIndividual(1), c = makeIndividual(3);
  a.writeBinary(one);
  c.writeBinary(three);
  makeObservation(0).writeBinary(observation);
  EXPECT_EQ(one.str().size() + 2 * observation.str().size(),
            three.str().size());
  qelIndividualData read;
  read.readBinary(three);
  ASSERT_TRUE(three.good());
  ASSERT_EQ(3U, read.theObservations.size());
  ASSERT_NE(nullptr, read.panelDraws);
  for (const qelObservationData& o : read.theObservations) {
    EXPECT_EQ(read.panelDraws, o.panelDraws);  // one block, shared
    EXPECT_EQ(3.5, o.getDraw(1, 0));           // 0.5 + k
    EXPECT_EQ(-1.5, o.getDraw(2, 0));
    EXPECT_TRUE(o.isDrawAtZero(2, 0));
  }
}

TEST(MemoryStore, IteratorsThreadsAndSlices) {
  qelDataMemory store;
  store.push_back(NULL);
  EXPECT_EQ(0UL, store.getSize());
  std::vector<qelIndividualData> inds;
  for (unsigned long k = 0; k < 5; ++k) inds.push_back(makeIndividual(k));
  for (qelIndividualData& i : inds) store.push_back(&i);
  std::unique_ptr<qelIterator<qelObservationData*> > obs =
      store.createObsIterator();
  obs->first();
  EXPECT_TRUE(obs->isDone());  // nothing before finalize
  store.finalize();
  unsigned long n = 0;
  for (obs->first(); !obs->isDone(); obs->next()) ++n;
  EXPECT_EQ(10UL, n);  // 0 + 1 + 2 + 3 + 4
  unsigned long nAgg = 0;
  std::unique_ptr<qelIterator<qelAggregateObservationData*> > agg =
      store.createAggObsIterator();
  for (agg->first(); !agg->isDone(); agg->next()) ++nAgg;
  EXPECT_EQ(3UL, nAgg);  // individuals 0, 2, 4

  struct Case {
    unsigned int threads;
    std::vector<unsigned long> sizes;
  };
  for (const Case& c : std::vector<Case>{
           {3, {3, 3, 4}}, {1, {10}}, {0, {}}, {4, {2, 3, 2, 3}}}) {
    qelError* err = NULL;
    std::vector<std::unique_ptr<qelIterator<qelObservationData*> > > its =
        store.createObsIteratorThread(c.threads, err);
    EXPECT_EQ(NULL, err);
    ASSERT_EQ(c.sizes.size(), its.size());
    for (std::size_t t = 0; t < its.size(); ++t) {
      unsigned long count = 0;
      for (its[t]->first(); !its[t]->isDone(); its[t]->next()) ++count;
      EXPECT_EQ(c.sizes[t], count) << c.threads << " threads, slice " << t;
    }
  }
  qelError* err = NULL;
  std::vector<std::unique_ptr<qelIterator<qelIndividualData*> > > two =
      store.createIndIteratorThread(3, err);
  ASSERT_EQ(3U, two.size());
  unsigned long first = 0;
  for (two[0]->first(); !two[0]->isDone(); two[0]->next()) ++first;
  EXPECT_EQ(1UL, first);  // floor(5 / 3)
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
  std::unique_ptr<qelIterator<qelIndividualData*> > it =
      store.createIndIterator();
  for (it->first(); !it->isDone(); it->next()) ids.push_back(it->currentItem()->id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ((std::vector<unsigned long>{101, 102, 103, 104, 105, 106}), ids);
  // The observation list follows the new order and points at live records.
  std::vector<unsigned long> fromList, fromIndividuals;
  std::unique_ptr<qelIterator<qelObservationData*> > obs =
      store.createObsIterator();
  for (obs->first(); !obs->isDone(); obs->next()) fromList.push_back(obs->currentItem()->id);
  for (it->first(); !it->isDone(); it->next())
    for (const qelObservationData& o : it->currentItem()->theObservations)
      fromIndividuals.push_back(o.id);
  EXPECT_EQ(fromIndividuals, fromList);
}

// A cross-section: individuals of one observation without a panel id.
qelIndividualData bareIndividual(unsigned long id) {
  qelIndividualData ind;
  ind.theObservations.push_back(qelObservationData(2, 1, 0, 0, 0));
  ind.theObservations[0].id = id;
  ind.theObservations[0].attributes[0].value = 0.5 * id;
  ind.drawLayout = ind.theObservations[0].drawLayout;
  return ind;
}

std::vector<unsigned long> walkedIds(qelIterator<qelObservationData*>* it) {
  std::vector<unsigned long> ids;
  for (it->first(); !it->isDone(); it->next()) {
    ids.push_back(it->currentItem()->id);
  }
  return ids;
}

// More records than a block of the store holds, stored in turn by each
// way in (an individual taken, one copied, a record copied), each walked
// once in data order by every kind of walk, and changed in place by an
// update.
TEST(MemoryStore, CrossSectionRecordsAcrossBlocks) {
  const unsigned long n = 5000;
  qelDataMemory store;
  for (unsigned long i = 0; i < n; ++i) {
    qelIndividualData ind = bareIndividual(i);
    if (i % 3 == 0) {
      store.takeIndividual(&ind);
      EXPECT_TRUE(ind.theObservations.empty());
    } else if (i % 3 == 1) {
      store.push_back(&ind);
    } else {
      ASSERT_TRUE(store.appendBareCopy(ind.theObservations[0]));
    }
  }
  store.finalize();
  ASSERT_TRUE(store.holdsBareObservations());
  EXPECT_EQ(n, store.getSize());
  std::vector<unsigned long> expected(n);
  for (unsigned long i = 0; i < n; ++i) expected[i] = i;
  EXPECT_EQ(expected, walkedIds(store.createObsIterator().get()));
  qelError* err = NULL;
  std::vector<unsigned long> sliced;
  for (auto& it : store.createObsIteratorThread(3, err)) {
    std::vector<unsigned long> part = walkedIds(it.get());
    sliced.insert(sliced.end(), part.begin(), part.end());
  }
  EXPECT_EQ(expected, sliced);
  std::vector<unsigned long> fromIndividuals;
  for (auto& it : store.createIndIteratorThread(2, err)) {
    for (it->first(); !it->isDone(); it->next()) {
      const qelIndividualData* ind = it->currentItem();
      ASSERT_EQ(1U, ind->theObservations.size());
      EXPECT_EQ(qelBadId, ind->id);
      EXPECT_EQ(0.5 * ind->theObservations[0].id,
                ind->theObservations[0].attributes[0].value);
      fromIndividuals.push_back(ind->theObservations[0].id);
    }
  }
  EXPECT_EQ(expected, fromIndividuals);
  store.updateIndividuals(
      [](qelIndividualData* ind, qelError*&) {
        ind->theObservations[0].attributes[0].value *= 4.0;
      },
      err);
  EXPECT_EQ(NULL, err);
  std::unique_ptr<qelIterator<qelObservationData*> > obs =
      store.createObsIterator();
  for (obs->first(); !obs->isDone(); obs->next()) {
    EXPECT_EQ(2.0 * obs->currentItem()->id,
              obs->currentItem()->attributes[0].value);
  }
}

// A record copied into the store keeps every field and its draws, with
// its values in the store's blocks and none shared with the original; a
// store that holds individuals takes no bare record.
TEST(MemoryStore, CopiedRecordKeepsEveryField) {
  qelDataMemory store;
  qelObservationData original = makeObservation(4);
  std::shared_ptr<qelPanelDraws> panel =
      std::make_shared<qelPanelDraws>(*testLayout());
  panel->values = {0.25, -1.5};
  panel->massAtZero = {qelTRUE, qelFALSE};
  original.panelDraws = panel;
  original.memorySize = 321;
  ASSERT_TRUE(store.appendBareCopy(original));
  ASSERT_TRUE(store.appendBareCopy(qelObservationData()));
  ASSERT_EQ(2U, store.getSize());
  const qelObservationData& kept = *store.bareObservation(0);
  sampletest::expectSameObservation(original, kept);
  EXPECT_EQ(321U, kept.memorySize);
  EXPECT_TRUE(kept.attributes.isLent());
  EXPECT_TRUE(kept.availability.isLent());
  original.attributes[0].value = 99.0;
  original.availability[1] = qelTRUE;
  original.setDraw(2, 1, 7.0);
  EXPECT_EQ(5.0, kept.attributes[0].value);
  EXPECT_EQ(qelFALSE, kept.availability[1]);
  EXPECT_EQ(4.4, kept.getDraw(2, 1));
  EXPECT_TRUE(store.bareObservation(1)->attributes.empty());

  qelIndividualData ind = makeIndividual(1);
  store.push_back(&ind);
  EXPECT_FALSE(store.appendBareCopy(original));
  EXPECT_EQ(3U, store.getSize());
}

// Shuffled, bare records take the order that the same exchanges give to
// a list of individuals; a panel individual after them turns them into
// individuals, in their order.
TEST(MemoryStore, CrossSectionShuffleAndPanelIndividualAfterIt) {
  const unsigned long n = 2100;
  qelDataMemory store;
  std::vector<unsigned long> expected(n);
  for (unsigned long i = 0; i < n; ++i) {
    qelIndividualData ind = bareIndividual(i);
    store.takeIndividual(&ind);
    expected[i] = i;
  }
  store.finalize();
  std::srand(12345);
  store.shuffleSample();
  std::srand(12345);
  qelShuffleVector<unsigned long> shuffle;
  shuffle(&expected);
  EXPECT_EQ(expected, walkedIds(store.createObsIterator().get()));
  qelIndividualData panel = makeIndividual(1);
  store.push_back(&panel);
  EXPECT_FALSE(store.holdsBareObservations());
  EXPECT_EQ(n + 1, store.getSize());
  expected.push_back(10);  // the panel individual's observation
  EXPECT_EQ(expected, walkedIds(store.createObsIterator().get()));
  std::unique_ptr<qelIterator<qelIndividualData*> > it =
      store.createIndIterator();
  unsigned long k = 0;
  for (it->first(); !it->isDone(); it->next(), ++k) {
    EXPECT_EQ(k < n ? qelBadId : 101UL, it->currentItem()->id);
  }
  EXPECT_EQ(n + 1, k);
}

// Values lent by an arena over many of its blocks, and one block larger
// than the arena's: every value stays where it was written; a copy owns
// its values, a move keeps the loan, a new size makes the block its own.
TEST(ValueBlocks, LentValuesAcrossArenaBlocks) {
  qelBlockArena<qelReal> arena;
  std::vector<qelValueBlock<qelReal> > blocks;
  for (unsigned long i = 0; i < 200000; ++i) {
    qelValueBlock<qelReal> b(3, 0.0);
    b[0] = i;
    b[1] = -1.0 * i;
    b[2] = 0.5;
    arena.take(b);
    blocks.push_back(std::move(b));
  }
  qelValueBlock<qelReal> large(200000, 2.0);
  arena.take(large);
  EXPECT_TRUE(large.isLent());
  EXPECT_GE(arena.bytes(), (200000 * 3 + 200000) * sizeof(qelReal));
  for (unsigned long i = 0; i < blocks.size(); ++i) {
    ASSERT_TRUE(blocks[i].isLent());
    ASSERT_EQ(3U, blocks[i].size());
    ASSERT_EQ(static_cast<qelReal>(i), blocks[i][0]);
    ASSERT_EQ(-1.0 * i, blocks[i][1]);
    ASSERT_EQ(0.5, blocks[i][2]);
  }
  EXPECT_EQ(2.0, large[199999]);

  qelValueBlock<qelReal> copy(blocks[7]);
  EXPECT_FALSE(copy.isLent());
  copy[0] = 99.0;
  EXPECT_EQ(7.0, blocks[7][0]);
  // Same size: copied into the loan, which stays.
  blocks[7] = copy;
  EXPECT_TRUE(blocks[7].isLent());
  EXPECT_EQ(99.0, blocks[7][0]);
  EXPECT_EQ(8.0, blocks[8][0]);
  blocks[8].resize(4, 1.5);
  EXPECT_FALSE(blocks[8].isLent());
  EXPECT_EQ((std::vector<qelReal>{8.0, -8.0, 0.5, 1.5}), blocks[8]);
  EXPECT_EQ(9.0, blocks[9][0]);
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
    std::unique_ptr<qelIterator<qelObservationData*> > a =
        memory.createObsIterator();
    std::unique_ptr<qelIterator<qelObservationData*> > b =
        file->createObsIterator();
    a->first();
    b->first();
    unsigned long n = 0;
    for (; !a->isDone(); a->next(), b->next(), ++n) {
      ASSERT_FALSE(b->isDone());
      sampletest::expectSameObservation(*a->currentItem(), *b->currentItem());
    }
    EXPECT_TRUE(b->isDone());
    EXPECT_EQ(10UL, n);
    std::unique_ptr<qelIterator<qelAggregateObservationData*> > ga =
        memory.createAggObsIterator();
    std::unique_ptr<qelIterator<qelAggregateObservationData*> > gb =
        file->createAggObsIterator();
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

// Two walks of one store, one inside the other, each visit the whole
// sample: with 7 individuals of one observation each, 49 pairs, in the
// memory and the binary-file stores alike, for every kind of iterator.
TEST(Stores, NestedWalksAreIndependent) {
  qelDataMemory memory;
  qelDataFile file;
  for (unsigned long k = 0; k < 7; ++k) {
    qelIndividualData ind;
    ind.id = k;
    ind.theObservations.push_back(makeObservation(k));
    qelAggregateObservationData agg;
    agg.theMembers.push_back(makeObservation(100 + k));
    ind.theAggregateObservations.push_back(agg);
    ind.drawLayout = testLayout();
    ind.panelDraws = std::make_shared<const qelPanelDraws>(*testLayout());
    ind.linkDraws();
    memory.push_back(&ind);
    file.push_back(&ind);
  }
  memory.finalize();
  file.finalize();
  for (qelDataStorage* store : {static_cast<qelDataStorage*>(&memory),
                                static_cast<qelDataStorage*>(&file)}) {
    std::set<std::pair<unsigned long, unsigned long> > obsPairs, aggPairs,
        indPairs;
    std::unique_ptr<qelIterator<qelObservationData*> > outer =
        store->createObsIterator();
    std::unique_ptr<qelIterator<qelObservationData*> > inner =
        store->createObsIterator();
    for (outer->first(); !outer->isDone(); outer->next()) {
      for (inner->first(); !inner->isDone(); inner->next()) {
        obsPairs.insert({outer->currentItem()->id, inner->currentItem()->id});
      }
    }
    std::unique_ptr<qelIterator<qelAggregateObservationData*> > aggOuter =
        store->createAggObsIterator();
    std::unique_ptr<qelIterator<qelAggregateObservationData*> > aggInner =
        store->createAggObsIterator();
    for (aggOuter->first(); !aggOuter->isDone(); aggOuter->next()) {
      for (aggInner->first(); !aggInner->isDone(); aggInner->next()) {
        aggPairs.insert({aggOuter->currentItem()->theMembers[0].id,
                         aggInner->currentItem()->theMembers[0].id});
      }
    }
    // An individual walk nested in an observation walk of the same store.
    std::unique_ptr<qelIterator<qelIndividualData*> > individuals =
        store->createIndIterator();
    for (outer->first(); !outer->isDone(); outer->next()) {
      for (individuals->first(); !individuals->isDone(); individuals->next()) {
        indPairs.insert({outer->currentItem()->id,
                         individuals->currentItem()->id});
      }
    }
    EXPECT_EQ(7UL, store->getSize());
    EXPECT_EQ(49U, obsPairs.size());
    EXPECT_EQ(49U, aggPairs.size());
    EXPECT_EQ(49U, indPairs.size());
  }
}

// The generated estimator's pass over the sample, `myKestrum::runThreads`,
// behind every evaluation: the sample's slices on NUMTHREADS threads, the
// first on the calling thread, and their sums combined after the joins.
// Called by the evaluations' writer, after the probes.

#include "qelMinimizedFunctionCodeText.h"

#include <ostream>

namespace qelMinimizedFunctionText {

// The one pass over the sample behind every evaluation: one iterator,
// record and flag per slice, the first slice evaluated by the calling
// thread and each other by a thread of its own; every started thread
// joined; the flags, sums and errors combined after the joins. A gradient
// vector selects a value-and-gradient thread function (the one that sums
// the analytic Hessian when its place is given) and the per-slice
// accumulators of what the pass asks for; the robust products along
// directions stay in the threads' buffers, which the caller combines.
void writeRunThreads(std::ostream& out, const CodeFrame& f) {
  // The name in `it` serves twice in the generated text, as the local vector of iterators and as
  // the inputArg field that each thread reads, so both must change together.
  const char* const item =
      f.panel ? "qelIndividualData" : "qelObservationData";
  const char* const it = f.panel ? "theIndIterator" : "theObsIterator";
  // The generated function has three kinds of result: 0.0 with err set, qelMaxReal with success
  // false and no error, or the negated sum over the slices. Callers have to look at err first,
  // because 0.0 is also a possible sum.
  out << "qelReal myKestrum::runThreads(trVector* x," << std::endl;
  out << "\t\t\t      const passTargets& sums," << std::endl;
  out << "\t\t\t      qelBoolean* success," << std::endl;
  out << "\t\t\t      qelError*& err) {" << std::endl;
  out << "  qelReal logLike = 0.0 ;" << std::endl;
  out << "  trVector* grad = sums.grad ;" << std::endl;
  // The gradient vector alone decides the kind of pass. Without it, the other targets in sums are
  // ignored, as they are only looked at under withGradient.
  out << "  const bool withGradient = (grad != NULL) ;" << std::endl;
  out << "  // Each pass is named in the debug log, as the library's objective "
         "names its own."
      << std::endl;
  // The conditional needs its parentheses, since << binds tighter than ?:. With 0 directions the
  // name stands alone, with 1 the message ends in "with scores along 1 direction", and with 3 in
  // "with scores along 3 directions".
  out << "  DEBUG_MESSAGE(\"Pass over the sample: \" << sums.name << "
         "(sums.directions == 0 ? string() : \", with scores along \" + "
         "to_string(sums.directions) + (sums.directions == 1 ? \" "
         "direction\" : \" directions\"))) ;"
      << std::endl;
  // The local vector owns the iterators and the threads only borrow raw pointers to them. They
  // stay valid because the function returns only after the joins.
  out << "  vector<unique_ptr<qelIterator<" << item << "*> > > " << it
      << " = " << std::endl;
  out << "    sample->create" << (f.panel ? "Ind" : "Obs")
      << "IteratorThread(NUMTHREADS,err) ;" << std::endl;
  // The loop below indexes the iterators up to NUMTHREADS, so a shorter vector would be read past
  // its end.
  out << "  if (err == NULL && " << it << ".size() != NUMTHREADS) {"
      << std::endl;
  out << "    err = new qelErrMiscError(\"The sample gave no iterator for "
         "every thread\") ;"
      << std::endl;
  out << "  }" << std::endl;
  out << "  if (err != NULL) {" << std::endl;
  out << "    WARNING(err->describe()) ;" << std::endl;
  out << "    return 0.0 ;" << std::endl;
  out << "  }" << std::endl;
  out << "  vector<pthread_t> threads(NUMTHREADS) ;" << std::endl;
  // Sized once and never grown, because the threads hold addresses of these elements while they
  // run.
  out << "  vector<inputArg> input(NUMTHREADS) ;" << std::endl;
  out << "  vector<qelBoolean> threadSuccess(NUMTHREADS,qelTRUE) ;"
      << std::endl;
  out << "  int started = 0 ;" << std::endl;
  // Two decisions meet here. f.hessian, known when the code is written, settles whether the
  // generated text mentions a Hessian at all; sums.hessian, known when it runs, settles whether a
  // given pass pays for it. Without f.hessian the choice is only between value and value with
  // gradient.
  if (f.hessian) {
    out << "  void* (*threadFunction)(void*) = !withGradient ? "
           "computeFunction :"
        << std::endl;
    out << "    ((sums.hessian != NULL) ? computeFunctionAndGradient : "
           "computeGradientWithoutHessian) ;"
        << std::endl;
  } else {
    out << "  void* (*threadFunction)(void*) = withGradient ? "
           "computeFunctionAndGradient : computeFunction ;"
        << std::endl;
  }
  out << "  for(int i=0; i<NUMTHREADS; i++) {" << std::endl;
  out << "    input[i]." << it << " = " << it << "[i].get() ;" << std::endl;
  out << "    input[i].x = x ;" << std::endl;
  // Each target starts as NULL or 0, and the withGradient block replaces only those that this pass
  // asks for.
  out << "    input[i].grad = NULL ;" << std::endl;
  if (f.hessian) out << "    input[i].trueHessian = NULL ;" << std::endl;
  out << "    input[i].bhhh = NULL ;" << std::endl;
  if (f.weighted) out << "    input[i].robustBhhh = NULL ;" << std::endl;
  out << "    input[i].directions = 0 ;" << std::endl;
  out << "    input[i].along = NULL ;" << std::endl;
  out << "    input[i].alongProducts = NULL ;" << std::endl;
  out << "    input[i].alongBoth = NULL ;" << std::endl;
  out << "    input[i].alongScores = NULL ;" << std::endl;
  out << "    if (withGradient) {" << std::endl;
  // The per-slice accumulators are not local to the pass and keep their sums from one to the next,
  // so each one in use is cleared before a thread gets its address.
  out << "      fill(threadGrad[i].begin(),threadGrad[i].end(),0.0) ;"
      << std::endl;
  out << "      input[i].grad = &(threadGrad[i]) ;" << std::endl;
  out << "      if (sums.bhhh != NULL) {" << std::endl;
  out << "        threadBhhh[i].setToZero() ;" << std::endl;
  out << "        input[i].bhhh = &(threadBhhh[i]) ;" << std::endl;
  out << "      }" << std::endl;
  if (f.hessian) {
    out << "      if (sums.hessian != NULL) {" << std::endl;
    out << "        threadHessian[i].setToZero() ;" << std::endl;
    out << "        input[i].trueHessian = &(threadHessian[i]) ;" << std::endl;
    out << "      }" << std::endl;
  }
  if (f.weighted) {
    out << "      if (sums.robustBhhh != NULL) {" << std::endl;
    out << "        threadRobustBhhh[i].setToZero() ;" << std::endl;
    out << "        input[i].robustBhhh = &(threadRobustBhhh[i]) ;"
        << std::endl;
    out << "      }" << std::endl;
  }
  out << "      if (sums.directions > 0) {" << std::endl;
  out << "        // Sized by getRobustBhhhAlong before the pass." << std::endl;
  // The data() pointers reach into the vectors' own storage, so none of these vectors may be
  // resized until the pass has ended.
  out << "        input[i].directions = sums.directions ;" << std::endl;
  out << "        input[i].along = alongDirections.data() ;" << std::endl;
  out << "        input[i].alongProducts = threadAlongProducts[i].data() ;"
      << std::endl;
  out << "        input[i].alongBoth = threadAlongBoth[i].data() ;"
      << std::endl;
  out << "        input[i].alongScores = threadAlongScores[i].data() ;"
      << std::endl;
  out << "      }" << std::endl;
  out << "    }" << std::endl;
  out << "    input[i].success = &(threadSuccess[i]) ;" << std::endl;
  out << "    input[i].err = NULL ;" << std::endl;
  out << "    input[i].result = 0.0 ;" << std::endl;
  out << "    if (i == 0) {" << std::endl;
  out << "      // The first slice is the calling thread's own, below."
      << std::endl;
  // Slice 0 counts as started although it has not run yet, so that the loop after the joins also
  // collects its flag and error. Its entry in threads is never filled.
  out << "      ++started ;" << std::endl;
  out << "      continue ;" << std::endl;
  out << "    }" << std::endl;
  out << "    if(pthread_create( &threads[i], NULL, threadFunction, "
         "(void*) &input[i])) {"
      << std::endl;
  // Leaving the loop here skips the remaining slices, whose input stays unprepared. That does no
  // harm, as the error makes the function return before the combining loop reads them.
  out << "      err = new qelErrMiscError(withGradient ? \"Error creating "
         "Threads! Exit!\" : \"Error creating Threads!\") ;"
      << std::endl;
  out << "      break ;" << std::endl;
  out << "    }" << std::endl;
  out << "    ++started ;" << std::endl;
  out << "  }" << std::endl;
  out << "  " << std::endl;
  out << "  // Every thread started is joined before anything is read or "
         "returned."
      << std::endl;
  out << "  // The calling thread evaluates the first slice while the others "
         "run: a pass"
      << std::endl;
  out << "  // on one thread starts no thread, and its caches stay warm from "
         "one pass"
      << std::endl;
  out << "  // to the next." << std::endl;
  // This also runs after a failed thread creation; the result is then dropped with the others.
  out << "  if (started > 0) {" << std::endl;
  out << "    threadFunction((void*) &input[0]) ;" << std::endl;
  out << "  }" << std::endl;
  out << "  *success = qelTRUE ;" << std::endl;
  out << "  void *tmp;" << std::endl;
  // Runs up to started rather than NUMTHREADS, since only those threads have a valid handle. With
  // four slices and a failure at i = 2, started is 2: slice 0 is collected, thread 1 is joined,
  // and then the error is returned.
  out << "  for(int i=0; i<started; ++i) {" << std::endl;
  out << "    if (i > 0) {" << std::endl;
  out << "      pthread_join( threads[i], &tmp);" << std::endl;
  out << "    }" << std::endl;
  // The flag and the error of a slice are read only after its join, when its thread can no longer
  // write them.
  out << "    if (!threadSuccess[i]) {" << std::endl;
  out << "      *success = qelFALSE ;" << std::endl;
  out << "    }" << std::endl;
  out << "    if (input[i].err != NULL) {" << std::endl;
  // Only one error can be handed to the caller, so the first is kept, a thread creation error
  // before any from a slice. The others are deleted here because nothing else would release them.
  out << "      if (err == NULL) {" << std::endl;
  out << "        err = input[i].err ;" << std::endl;
  out << "      }" << std::endl;
  out << "      else {" << std::endl;
  out << "        delete input[i].err ;" << std::endl;
  out << "      }" << std::endl;
  out << "    }" << std::endl;
  out << "  }" << std::endl;
  out << "  if (err != NULL) {" << std::endl;
  out << "    WARNING(err->describe()) ;" << std::endl;
  out << "    return 0.0 ;" << std::endl;
  out << "  }" << std::endl;
  out << "  // A failed evaluation never looks like a better fit." << std::endl;
  // The return comes before the targets are cleared, so after a failed evaluation the caller's
  // gradient and matrices still hold what they held before the pass.
  out << "  if (!*success) {" << std::endl;
  out << "    return qelMaxReal ;" << std::endl;
  out << "  }" << std::endl;
  out << "  if (withGradient) {" << std::endl;
  // The loop below accumulates into the caller's objects, so whatever an earlier pass left there
  // has to go first.
  out << "    fill(grad->begin(),grad->end(),0.0) ;" << std::endl;
  out << "    if (sums.bhhh != NULL) {" << std::endl;
  out << "      sums.bhhh->setToZero() ;" << std::endl;
  out << "    }" << std::endl;
  if (f.hessian) {
    out << "    if (sums.hessian != NULL) {" << std::endl;
    out << "      sums.hessian->setToZero() ;" << std::endl;
    out << "    }" << std::endl;
  }
  if (f.weighted) {
    out << "    if (sums.robustBhhh != NULL) {" << std::endl;
    out << "      sums.robustBhhh->setToZero() ;" << std::endl;
    out << "    }" << std::endl;
  }
  out << "  }" << std::endl;
  // Running over all NUMTHREADS is right here, because a partial start has already returned with
  // its error.
  out << "  for(int i=0; i<NUMTHREADS; ++i) {" << std::endl;
  // The slices' values are subtracted, which turns the sum into a quantity to minimise: slices of
  // -120.5 and -80.25 give 200.75. The gradient is subtracted likewise so that it matches the
  // value, while the matrices are added with factor 1.0.
  out << "    logLike -= input[i].result ;" << std::endl;
  out << "    if (withGradient) {" << std::endl;
  out << "      (*grad) -= threadGrad[i] ;" << std::endl;
  out << "      if (sums.bhhh != NULL) {" << std::endl;
  out << "        sums.bhhh->add(1.0,threadBhhh[i],err) ;" << std::endl;
  out << "      }" << std::endl;
  if (f.hessian) {
    out << "      if (sums.hessian != NULL) {" << std::endl;
    out << "        sums.hessian->add(1.0,threadHessian[i],err) ;"
        << std::endl;
    out << "      }" << std::endl;
  }
  if (f.weighted) {
    out << "      if (sums.robustBhhh != NULL) {" << std::endl;
    out << "        sums.robustBhhh->add(1.0,threadRobustBhhh[i],err) ;"
        << std::endl;
    out << "      }" << std::endl;
  }
  // Tested after each slice, so a failing add stops the combination at once. The caller's targets
  // then hold only part of the sums.
  out << "      if (err != NULL) {" << std::endl;
  out << "        WARNING(err->describe()) ;" << std::endl;
  out << "        return 0.0;" << std::endl;
  out << "      }" << std::endl;
  out << "    }" << std::endl;
  out << "  }" << std::endl;
  out << "  // Because we minimize, we return the opposite" << std::endl;
  out << "  return logLike ;" << std::endl;
  out << "}" << std::endl;
  out << "  " << std::endl;
}

}  // namespace qelMinimizedFunctionText

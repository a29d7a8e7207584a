/*
 * Chooses which vector step the coders run and gives encoders their shared stream helpers. The
 * CPU's widest step is found once during static initialisation and capped by a run-time setting;
 * the step taken is the narrower of the two. EncodeText wraps text in a memory stream and encodes
 * all of it. ReadBlock fills a buffer exactly or throws.
 */
#include "coders/IdCoder.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "coders/CoderVectors.h"
#include "platform/Stream.h"

using pochta::StreamError;
using pochta::Stream;

namespace {

CoderStep AvailableStep() {
#ifdef POCHTA_CODER_X86
  __builtin_cpu_init();  // in case this runs before the runtime's own start-up code
  // All three AVX-512 features must be present; the step also needs VBMI byte permutes and
  // multishifts.
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("avx512vbmi2"))
    return CoderStep::Avx512Vbmi;
  if (__builtin_cpu_supports("ssse3")) return CoderStep::Ssse3;
#endif
  return CoderStep::Plain;
}

// Looked up once at start-up; a coder that runs before that sees zero, the
// plain step, which is slower but right.
const CoderStep availableStep = AvailableStep();
// The cap starts at the widest step, so by default it never narrows what the CPU offers.
std::atomic<CoderStep> widestStep{CoderStep::Avx512Vbmi};

}  // namespace

CoderStep WidestCoderStep() { return widestStep.load(); }
void SetWidestCoderStep(CoderStep widest) { widestStep.store(widest); }
// std::min relies on the enum growing from Plain to Avx512Vbmi; for example, available Ssse3 with
// the cap at Avx512Vbmi gives Ssse3.
CoderStep CoderStepToTake() { return std::min(availableStep, widestStep.load(std::memory_order_relaxed)); }

std::string TIdEncoder::EncodeText(std::string_view text) {
  TIdReadMemoryStream source(text.data(), text.size());
  return EncodeFromStream(source, NoByteLimit);
}

std::string TIdEncoder::EncodeWith(TIdEncoderClass encoderClass, std::string_view text) {
  const std::unique_ptr<TIdEncoder> encoder = encoderClass();
  return encoder->EncodeText(text);
}

// Counts what is left after the current position, capped by byteLimit and never below zero; a
// position past the end yields 0.
std::int64_t TIdEncoder::BytesToEncode(Stream& source, std::int64_t byteLimit) {
  std::int64_t n = source.Size() - source.Position();
  if (byteLimit != NoByteLimit && byteLimit < n) n = byteLimit;
  return n > 0 ? n : 0;
}

// Short reads just loop; a read of zero means the stream ended before count bytes and throws.
void TIdEncoder::ReadBlock(Stream& source, char* buffer, std::size_t count) {
  while (count > 0) {
    const std::size_t got = source.Read(buffer, count);
    if (got == 0) throw StreamError("Stream read error");
    buffer += got;
    count -= got;
  }
}

/*
 * Wraps the Brotli library for whole buffers in memory: decoding streams through a small fixed
 * chunk into a growing vector, encoding does it in one call. Bad data comes back as a failed
 * Result, while a failed encoding throws.
 */
#include "assets/brotli_codec.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace pellory::assets {

namespace {

// Output is produced in steps of this size; the buffer grows only by what was decoded.
constexpr std::size_t kDecodeChunkBytes = 4096;

// Lets unique_ptr free the decoder state on each return path, the failing ones included.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

Result<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return fail("brotli decoder: out of memory");
  std::vector<std::uint8_t> out;
  out.reserve(compressed.size());
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  std::uint8_t chunk[kDecodeChunkBytes];
  for (;;) {
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Done before looking at the result, since the call that finishes the stream can deliver bytes
    // too. `next_out` marks the end of what was written.
    out.insert(out.end(), chunk, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // The input must hold exactly one stream, so leftover bytes are an error.
        if (available_in != 0) return fail("brotli stream: trailing bytes after the end");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // All input was handed over at the start, so a wish for more means the stream is cut short.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return fail("brotli stream: unexpected end of data");
      case BROTLI_DECODER_RESULT_ERROR:
        return fail(std::string("brotli stream: ") +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
  }
}

std::vector<std::uint8_t> brotli_encode(std::span<const std::uint8_t> bytes, int quality) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
  // Goes in as the buffer's capacity and comes back as the number of bytes written, to which the
  // vector is then cut.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             bytes.data(), &size, out.data())) {
    throw std::runtime_error("brotli encoder failed");
  }
  out.resize(size);
  return out;
}

}  // namespace pellory::assets

// Scalar stand-ins for the AVX-512 instructions the AVX-512 kernels use,
// each written from the instruction's definition, lane by lane. A source
// that includes this before its own code uses them in place of the real
// instructions, so that the kernels' logic runs, and is held to the
// reference, on a processor with AVX2 alone. The 128- and 256-bit vectors
// stay real.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace runavg::emulated_avx512 {

// The vector is 64 plain bytes with no lane type of its own: the T given to lane and put decides
// how they are cut, so a value written as 16-bit lanes can be read back as 64-bit ones. A new Zmm
// is not initialised, so a function that builds one must write all 64 bytes or start from zeros or
// another vector.
struct Zmm {
  alignas(64) unsigned char bytes[64];
};

// 64 lanes for bytes, 32 for 16-bit, 16 for 32-bit and 8 for 64-bit lanes. It is a power of two
// for these widths, so an index taken modulo kLanes keeps just its low bits, as the permutes need.
template <class T>
inline constexpr unsigned kLanes = 64 / sizeof(T);

// Lane 0 is at the lowest address: lane<std::uint32_t>(z, 3) reads bytes 12 to 15. The index must
// be below kLanes<T>; it is not checked here. The memcpy reads the bytes as any T without breaking
// the aliasing rules.
template <class T>
T lane(const Zmm& z, unsigned i) {
  T value;
  std::memcpy(&value, z.bytes + i * sizeof(T), sizeof(T));
  return value;
}

// The width written is that of T, so callers name T instead of leaving it to the value's type,
// which promotion may have widened to int. The other lanes keep their bytes.
template <class T>
void put(Zmm& z, unsigned i, T value) {
  std::memcpy(z.bytes + i * sizeof(T), &value, sizeof(T));
}

// Takes the mask at 64 bits so that one function serves every mask width; narrower masks arrive
// with zeros above. The index must stay below 64, since a longer shift is undefined.
inline bool bit(std::uint64_t mask, unsigned i) { return ((mask >> i) & 1) != 0; }

// Each lane of the result from the lanes of `a` and `b` at the same place.
// Unsigned lanes wrap as the instructions do.
template <class T, class F>
Zmm lanewise(const Zmm& a, const Zmm& b, F f) {
  Zmm r;
  // The cast back to T is what wraps narrow lanes: for bytes, 3 - 5 in unsigned arithmetic is
  // 0xFFFFFFFE, and the cast leaves 0xFE. Both operands are read before the lane is written, and
  // the result is a separate vector.
  for (unsigned i = 0; i < kLanes<T>; ++i)
    put<T>(r, i, static_cast<T>(f(lane<T>(a, i), lane<T>(b, i))));
  return r;
}

// Bit i of the mask answers for lane i, and bits from kLanes<T> up stay 0, so callers can narrow
// the mask to their lane count without losing anything. T also settles the order: byte 0x80 is 128
// as std::uint8_t but -128 as std::int8_t.
template <class T, class F>
std::uint64_t compare(const Zmm& a, const Zmm& b, F f) {
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < kLanes<T>; ++i) {
    // The 1 must be 64 bits wide before the shift, because byte lanes go up to bit 63.
    if (f(lane<T>(a, i), lane<T>(b, i))) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

// Lane i is f's lane i where the mask's bit i is set, else src's.
template <class T>
Zmm merge(const Zmm& src, std::uint64_t mask, const Zmm& f) {
  // Starting from a copy of src means only the lanes with a set bit need writing. With a zero
  // vector as src this becomes the zeroing form of a masked instruction.
  Zmm r = src;
  for (unsigned i = 0; i < kLanes<T>; ++i) {
    if (bit(mask, i)) put<T>(r, i, lane<T>(f, i));
  }
  return r;
}

// T is deduced from the argument, so the casts in the set1 functions below choose the lane width:
// a std::uint16_t of 0x0102 is repeated 32 times, as the bytes 02 01.
template <class T>
Zmm filled(T value) {
  Zmm r;
  for (unsigned i = 0; i < kLanes<T>; ++i) put<T>(r, i, value);
  return r;
}

// Copies as many bytes as Vector holds, from byte 0: 32 for __m256i, 16 for __m128i. The higher
// bytes are dropped.
template <class Vector>
Vector low_part(const Zmm& z) {
  Vector v;
  std::memcpy(&v, z.bytes, sizeof v);
  return v;
}

// Loads, stores and constants.
inline Zmm mm512_loadu_si512(const void* p) {
  // The pointer needs no alignment, but all 64 bytes from it must be readable, even if the caller
  // wants fewer.
  Zmm r;
  std::memcpy(r.bytes, p, 64);
  return r;
}
// All 64 bytes are written whatever the caller needs, so the destination must have room for a
// whole vector.
inline void mm512_storeu_si512(void* p, const Zmm& a) { std::memcpy(p, a.bytes, 64); }
inline Zmm mm512_setzero_si512() { return filled<std::uint8_t>(0); }
// Going through std::uint8_t keeps the bit pattern whether char is signed or not: -1 fills the
// vector with 0xFF.
inline Zmm mm512_set1_epi8(char v) { return filled(static_cast<std::uint8_t>(v)); }
inline Zmm mm512_set1_epi16(short v) { return filled(static_cast<std::uint16_t>(v)); }
inline Zmm mm512_set1_epi32(int v) { return filled(static_cast<std::uint32_t>(v)); }
inline Zmm mm512_set1_epi64(long long v) { return filled(static_cast<std::uint64_t>(v)); }
inline Zmm mm512_setr_epi64(long long e0, long long e1, long long e2, long long e3, long long e4,
                            long long e5, long long e6, long long e7) {
  Zmm r;
  // The first argument lands in the lowest lane, so the arguments read in memory order.
  const long long lanes[8] = {e0, e1, e2, e3, e4, e5, e6, e7};
  std::memcpy(r.bytes, lanes, 64);
  return r;
}
inline Zmm mm512_broadcast_i32x4(__m128i a) {
  Zmm r;
  for (unsigned i = 0; i < 4; ++i) std::memcpy(r.bytes + 16 * i, &a, 16);
  return r;
}

// Casts and widening.
inline __m256i mm512_castsi512_si256(const Zmm& a) { return low_part<__m256i>(a); }
inline __m128i mm512_castsi512_si128(const Zmm& a) { return low_part<__m128i>(a); }
// Only the lowest bit of imm counts: 0 takes bytes 0 to 31, 1 takes bytes 32 to 63.
inline __m256i mm512_extracti64x4_epi64(const Zmm& a, int imm) {
  __m256i v;
  std::memcpy(&v, a.bytes + 32 * (imm & 1), sizeof v);
  return v;
}
// From must be half as wide as To, so that the array fills exactly the 32 bytes of `a`: 16
// std::int16_t or 8 std::int32_t. The sign is kept because both callers pass signed types: 0xFFFF
// is read as -1 and widens to 0xFFFFFFFF.
template <class From, class To>
Zmm widened(__m256i a) {
  From from[kLanes<To>];
  std::memcpy(from, &a, sizeof from);
  Zmm r;
  for (unsigned i = 0; i < kLanes<To>; ++i) put<To>(r, i, static_cast<To>(from[i]));
  return r;
}
inline Zmm mm512_cvtepi16_epi32(__m256i a) { return widened<std::int16_t, std::int32_t>(a); }
inline Zmm mm512_cvtepi32_epi64(__m256i a) { return widened<std::int32_t, std::int64_t>(a); }

// Arithmetic.
inline Zmm mm512_add_epi32(const Zmm& a, const Zmm& b) {
  return lanewise<std::uint32_t>(a, b, [](std::uint32_t x, std::uint32_t y) { return x + y; });
}
inline Zmm mm512_add_epi64(const Zmm& a, const Zmm& b) {
  return lanewise<std::uint64_t>(a, b, [](std::uint64_t x, std::uint64_t y) { return x + y; });
}
inline Zmm mm512_sub_epi8(const Zmm& a, const Zmm& b) {
  return lanewise<std::uint8_t>(a, b, [](unsigned x, unsigned y) { return x - y; });
}
inline Zmm mm512_sub_epi32(const Zmm& a, const Zmm& b) {
  return lanewise<std::uint32_t>(a, b, [](std::uint32_t x, std::uint32_t y) { return x - y; });
}
inline Zmm mm512_sub_epi64(const Zmm& a, const Zmm& b) {
  return lanewise<std::uint64_t>(a, b, [](std::uint64_t x, std::uint64_t y) { return x - y; });
}
// The signed low halves of each 64-bit lane, multiplied to 64 bits.
inline Zmm mm512_mul_epi32(const Zmm& a, const Zmm& b) {
  return lanewise<std::uint64_t>(a, b, [](std::uint64_t x, std::uint64_t y) {
    // Casting to std::int32_t first drops the high half, and widening to 64 bits before the
    // multiply keeps the whole product. A lane of 0x00000005FFFFFFFF counts as -1, so times 3 it
    // gives -3.
    return static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(x)} *
                                      std::int64_t{static_cast<std::int32_t>(y)});
  });
}
inline Zmm mm512_mask_sub_epi16(const Zmm& src, std::uint32_t k, const Zmm& a, const Zmm& b) {
  // The subtraction runs on all 32 lanes and the mask then picks which results are kept; lanes
  // with a clear bit come from src, not from `a`.
  return merge<std::uint16_t>(
      src, k, lanewise<std::uint16_t>(a, b, [](unsigned x, unsigned y) { return x - y; }));
}
inline Zmm mm512_mask_add_epi32(const Zmm& src, std::uint16_t k, const Zmm& a, const Zmm& b) {
  return merge<std::uint32_t>(src, k, mm512_add_epi32(a, b));
}
inline Zmm mm512_maskz_mov_epi64(std::uint8_t k, const Zmm& a) {
  return merge<std::uint64_t>(mm512_setzero_si512(), k, a);
}
inline long long mm512_reduce_add_epi64(const Zmm& a) {
  // Summed unsigned so that a total beyond 64 bits wraps, where signed overflow would be
  // undefined. The cast at the end only reinterprets the bits.
  std::uint64_t sum = 0;
  for (unsigned i = 0; i < 8; ++i) sum += lane<std::uint64_t>(a, i);
  return static_cast<long long>(sum);
}

// Compares into masks.
inline std::uint64_t mm512_cmpeq_epi8_mask(const Zmm& a, const Zmm& b) {
  return compare<std::uint8_t>(a, b, [](auto x, auto y) { return x == y; });
}
inline std::uint64_t mm512_cmple_epu8_mask(const Zmm& a, const Zmm& b) {
  return compare<std::uint8_t>(a, b, [](auto x, auto y) { return x <= y; });
}
inline std::uint16_t mm512_cmpeq_epi32_mask(const Zmm& a, const Zmm& b) {
  return static_cast<std::uint16_t>(
      compare<std::int32_t>(a, b, [](auto x, auto y) { return x == y; }));
}
inline std::uint16_t mm512_cmpneq_epi32_mask(const Zmm& a, const Zmm& b) {
  return static_cast<std::uint16_t>(
      compare<std::int32_t>(a, b, [](auto x, auto y) { return x != y; }));
}
inline std::uint16_t mm512_cmpgt_epi32_mask(const Zmm& a, const Zmm& b) {
  // The lanes are compared as signed, so 0xFFFFFFFF is -1 and is not greater than 0. The equality
  // compares above would give the same mask with either sign.
  return static_cast<std::uint16_t>(
      compare<std::int32_t>(a, b, [](auto x, auto y) { return x > y; }));
}
inline std::uint8_t mm512_cmpgt_epi64_mask(const Zmm& a, const Zmm& b) {
  return static_cast<std::uint8_t>(
      compare<std::int64_t>(a, b, [](auto x, auto y) { return x > y; }));
}
inline std::uint8_t mm512_cmplt_epi64_mask(const Zmm& a, const Zmm& b) {
  return static_cast<std::uint8_t>(
      compare<std::int64_t>(a, b, [](auto x, auto y) { return x < y; }));
}
inline std::uint8_t mm256_cmpeq_epi32_mask(__m256i a, __m256i b) {
  std::int32_t x[8], y[8];
  std::memcpy(x, &a, sizeof x);
  std::memcpy(y, &b, sizeof y);
  unsigned mask = 0;
  for (unsigned i = 0; i < 8; ++i) mask |= unsigned{x[i] == y[i]} << i;
  return static_cast<std::uint8_t>(mask);
}

// Moving lanes.
// Within each 128-bit lane: byte i of `a`'s lane picked by the low nibble of
// byte i of `b`, or 0 where that byte's top bit is set.
inline Zmm mm512_shuffle_epi8(const Zmm& a, const Zmm& b) {
  Zmm r;
  for (unsigned i = 0; i < 64; ++i) {
    const unsigned pick = b.bytes[i];
    // `i & ~15U` is the start of byte i's own 128-bit lane, so a pick never crosses into another.
    // For i = 20, a pick of 0x13 takes byte 16 + 3 = 19, and 0x83 gives 0. Bits 4 to 6 of the pick
    // are ignored.
    r.bytes[i] = (pick & 0x80) != 0 ? 0 : a.bytes[(i & ~15U) | (pick & 15U)];
  }
  return r;
}
// `a` above `b`, shifted down by `imm` lanes: the low 64 bytes.
template <class T>
Zmm aligned_right(const Zmm& a, const Zmm& b, int imm) {
  // The count wraps at the number of lanes, so 16 on 32-bit lanes acts as 0 and returns `b`. With
  // a shift of 3 on 32-bit lanes, result lanes 0 to 12 are `b`'s 3 to 15, and lanes 13 to 15 are
  // `a`'s 0 to 2.
  const unsigned shift = static_cast<unsigned>(imm) % kLanes<T>;
  Zmm r;
  for (unsigned i = 0; i < kLanes<T>; ++i) {
    const unsigned from = i + shift;
    put<T>(r, i, from < kLanes<T> ? lane<T>(b, from) : lane<T>(a, from - kLanes<T>));
  }
  return r;
}
inline Zmm mm512_alignr_epi32(const Zmm& a, const Zmm& b, int imm) {
  return aligned_right<std::uint32_t>(a, b, imm);
}
inline Zmm mm512_alignr_epi64(const Zmm& a, const Zmm& b, int imm) {
  return aligned_right<std::uint64_t>(a, b, imm);
}
// The index comes first and the data second, in the intrinsics' order. A pick may come from
// anywhere in the vector and may repeat; high index bits are ignored, so 17 on 32-bit lanes takes
// lane 1.
template <class T>
Zmm permuted(const Zmm& index, const Zmm& a) {
  Zmm r;
  for (unsigned i = 0; i < kLanes<T>; ++i) {
    put<T>(r, i, lane<T>(a, static_cast<unsigned>(lane<T>(index, i)) % kLanes<T>));
  }
  return r;
}
inline Zmm mm512_permutexvar_epi32(const Zmm& index, const Zmm& a) {
  return permuted<std::uint32_t>(index, a);
}
inline Zmm mm512_permutexvar_epi64(const Zmm& index, const Zmm& a) {
  return permuted<std::uint64_t>(index, a);
}
// The 16-bit lanes whose bits are set, in order at the bottom; zeros above.
inline Zmm mm512_maskz_compress_epi16(std::uint32_t k, const Zmm& a) {
  Zmm r = mm512_setzero_si512();
  unsigned to = 0;
  for (unsigned i = 0; i < 32; ++i) {
    // `to` moves on only for a kept lane, which closes the gaps: with mask 0b1010, lanes 1 and 3
    // go to lanes 0 and 1. The lanes above are zero only because r started as zeros.
    if (bit(k, i)) put<std::uint16_t>(r, to++, lane<std::uint16_t>(a, i));
  }
  return r;
}
inline __m128i mm_mask_blend_epi8(std::uint16_t k, __m128i a, __m128i b) {
  unsigned char x[16], y[16];
  std::memcpy(x, &a, 16);
  std::memcpy(y, &b, 16);
  for (unsigned i = 0; i < 16; ++i) {
    // x already holds `a`, so a set bit takes the byte from `b` and a clear one leaves `a`'s.
    if (bit(k, i)) x[i] = y[i];
  }
  __m128i r;
  std::memcpy(&r, x, 16);
  return r;
}


// Byte and word arithmetic of the digit conversions.
inline Zmm mm512_add_epi8(const Zmm& a, const Zmm& b) {
  return lanewise<std::uint8_t>(a, b, [](unsigned x, unsigned y) { return x + y; });
}
inline Zmm mm512_subs_epu8(const Zmm& a, const Zmm& b) {
  // The compare has to come before the subtraction, since an unsigned difference below zero would
  // wrap to a large value: 5 - 9 must give 0 here, not 252.
  return lanewise<std::uint8_t>(a, b, [](unsigned x, unsigned y) { return x > y ? x - y : 0U; });
}
inline Zmm mm512_and_si512(const Zmm& a, const Zmm& b) {
  // Bitwise work has no carries between lanes, so the lane width does not matter; 64-bit lanes
  // just take the fewest steps.
  return lanewise<std::uint64_t>(a, b, [](std::uint64_t x, std::uint64_t y) { return x & y; });
}
inline Zmm mm512_min_epu64(const Zmm& a, const Zmm& b) {
  return lanewise<std::uint64_t>(a, b,
                                 [](std::uint64_t x, std::uint64_t y) { return x < y ? x : y; });
}
// The low 32 bits of each 64-bit lane, unsigned, multiplied to 64 bits.
inline Zmm mm512_mul_epu32(const Zmm& a, const Zmm& b) {
  // Masking without a sign is the difference from mm512_mul_epi32: a low half of 0xFFFFFFFF counts
  // as 4294967295 here and as -1 there. The product of two 32-bit numbers fits in 64 bits.
  return lanewise<std::uint64_t>(
      a, b, [](std::uint64_t x, std::uint64_t y) { return (x & 0xFFFFFFFFU) * (y & 0xFFFFFFFFU); });
}
inline Zmm mm512_srli_epi64(const Zmm& a, unsigned imm) {
  Zmm r;
  // A count above 63 clears the lane, as the instruction does; in C++ a shift that long is
  // undefined, so it is tested first.
  for (unsigned i = 0; i < 8; ++i)
    put<std::uint64_t>(r, i, imm > 63 ? 0 : lane<std::uint64_t>(a, i) >> imm);
  return r;
}
inline std::int16_t saturated_16(std::int32_t v) {
  return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
// Unsigned bytes of `a` times signed bytes of `b`, each pair summed into a
// signed 16-bit lane, saturated.
inline Zmm mm512_maddubs_epi16(const Zmm& a, const Zmm& b) {
  Zmm r;
  for (unsigned i = 0; i < 32; ++i) {
    // The operands are not interchangeable: `a` is read as 0 to 255, `b` as -128 to 127. Digits 4
    // and 2 with weights 10 and 1 give 42. The largest sum, 2 * 255 * 127 = 64770, fits the 32-bit
    // sum but is then cut to 32767.
    const std::int32_t sum =
        a.bytes[2 * i] * std::int32_t{static_cast<std::int8_t>(b.bytes[2 * i])} +
        a.bytes[2 * i + 1] * std::int32_t{static_cast<std::int8_t>(b.bytes[2 * i + 1])};
    put<std::int16_t>(r, i, saturated_16(sum));
  }
  return r;
}
// Signed 16-bit lanes multiplied, each pair summed into a 32-bit lane.
inline Zmm mm512_madd_epi16(const Zmm& a, const Zmm& b) {
  Zmm r;
  for (unsigned i = 0; i < 16; ++i) {
    const std::int32_t low = lane<std::int16_t>(a, 2 * i) * lane<std::int16_t>(b, 2 * i);
    const std::int32_t high = lane<std::int16_t>(a, 2 * i + 1) * lane<std::int16_t>(b, 2 * i + 1);
    // Each product fits in 32 bits, but the sum may not: four factors of -32768 give 2^30 + 2^30 =
    // 2^31. Adding as unsigned makes that wrap to 0x80000000, as the instruction does, instead of
    // overflowing a signed int.
    put<std::uint32_t>(r, i, static_cast<std::uint32_t>(low) + static_cast<std::uint32_t>(high));
  }
  return r;
}
// Within each 128-bit lane: the four 32-bit lanes of `a`, then those of `b`,
// narrowed to 16 bits with signed or unsigned saturation.
template <bool kUnsigned>
Zmm packed_32_to_16(const Zmm& a, const Zmm& b) {
  Zmm r;
  for (unsigned part = 0; part < 4; ++part) {
    for (unsigned i = 0; i < 8; ++i) {
      // `part` is the 128-bit lane, and `a` and `b` alternate within each one: for part 1 and i =
      // 5, lane 5 of `b` goes to 16-bit lane 13. The result is therefore not all of `a` followed
      // by all of `b`, and a caller who wants that order must permute it.
      const std::int32_t v = lane<std::int32_t>(i < 4 ? a : b, 4 * part + i % 4);
      if constexpr (kUnsigned) {
        // The input is signed in both forms and only the output range differs: -5 becomes 0 and
        // 70000 becomes 65535 here, while the signed form keeps -5 and cuts 70000 to 32767.
        put<std::uint16_t>(r, 8 * part + i,
                           static_cast<std::uint16_t>(v < 0       ? 0
                                                      : v > 65535 ? 65535
                                                                  : v));
      } else {
        put<std::int16_t>(r, 8 * part + i, saturated_16(v));
      }
    }
  }
  return r;
}
inline Zmm mm512_packus_epi32(const Zmm& a, const Zmm& b) { return packed_32_to_16<true>(a, b); }
inline Zmm mm512_packs_epi32(const Zmm& a, const Zmm& b) { return packed_32_to_16<false>(a, b); }
// Each 64-bit lane: the sum of its eight bytes' absolute differences.
inline Zmm mm512_sad_epu8(const Zmm& a, const Zmm& b) {
  Zmm r;
  for (unsigned i = 0; i < 8; ++i) {
    std::uint64_t sum = 0;
    for (unsigned k = 8 * i; k < 8 * i + 8; ++k) {
      // Taking the smaller from the larger keeps the difference positive. Eight bytes add up to at
      // most 8 * 255 = 2040, and against a zero vector the result is simply the sum of `a`'s
      // bytes.
      sum += a.bytes[k] > b.bytes[k] ? a.bytes[k] - b.bytes[k] : b.bytes[k] - a.bytes[k];
    }
    put<std::uint64_t>(r, i, sum);
  }
  return r;
}
inline Zmm mm512_mask_sub_epi64(const Zmm& src, std::uint8_t k, const Zmm& a, const Zmm& b) {
  return merge<std::uint64_t>(src, k, mm512_sub_epi64(a, b));
}
inline Zmm mm512_mask_blend_epi64(std::uint8_t k, const Zmm& a, const Zmm& b) {
  // `a` is passed as merge's src, so a set bit picks `b` and a clear one `a`.
  return merge<std::uint64_t>(a, k, b);
}
inline __m256i mm512_cvtepi64_epi32(const Zmm& a) {
  std::uint32_t low[8];
  // Keeps the low half of each lane and does not saturate: 0x100000005 becomes 5.
  for (unsigned i = 0; i < 8; ++i) low[i] = static_cast<std::uint32_t>(lane<std::uint64_t>(a, i));
  __m256i r;
  std::memcpy(&r, low, sizeof r);
  return r;
}

// Masks to and from vectors.
inline Zmm mm512_movm_epi8(std::uint64_t k) {
  Zmm r;
  // The opposite of a compare: each mask bit becomes a whole byte of ones or zeros.
  for (unsigned i = 0; i < 64; ++i) r.bytes[i] = bit(k, i) ? 0xFF : 0;
  return r;
}
inline std::uint8_t mm512_test_epi64_mask(const Zmm& a, const Zmm& b) {
  return static_cast<std::uint8_t>(
      compare<std::uint64_t>(a, b, [](auto x, auto y) { return (x & y) != 0; }));
}
inline std::uint64_t mm512_cmpge_epi8_mask(const Zmm& a, const Zmm& b) {
  // Signed bytes: 0x80 to 0xFF count as negative, so against zero the mask marks the bytes whose
  // top bit is clear.
  return compare<std::int8_t>(a, b, [](auto x, auto y) { return x >= y; });
}
inline std::uint8_t mm512_cmpgt_epu64_mask(const Zmm& a, const Zmm& b) {
  // Unsigned, unlike mm512_cmpgt_epi64_mask: a lane with its top bit set is larger than one
  // without it.
  return static_cast<std::uint8_t>(
      compare<std::uint64_t>(a, b, [](auto x, auto y) { return x > y; }));
}

// Byte moves of the gathers.
// Byte i is byte index[i] % 64 of `a`, or 0 where the mask's bit i is clear.
inline Zmm mm512_maskz_permutexvar_epi8(std::uint64_t k, const Zmm& index, const Zmm& a) {
  Zmm r;
  // Unlike mm512_shuffle_epi8, a pick reaches all 64 bytes and the index's top bit does not clear
  // the result: index 0x83 takes byte 3. Only the mask makes zeros.
  for (unsigned i = 0; i < 64; ++i) r.bytes[i] = bit(k, i) ? a.bytes[index.bytes[i] % 64] : 0;
  return r;
}
inline Zmm mm512_permutexvar_epi8(const Zmm& index, const Zmm& a) {
  return mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, index, a);
}
// The bytes whose bits are set, in order at the bottom; zeros above.
inline Zmm mm512_maskz_compress_epi8(std::uint64_t k, const Zmm& a) {
  Zmm r = mm512_setzero_si512();
  unsigned to = 0;
  for (unsigned i = 0; i < 64; ++i) {
    // The number of bytes kept is the number of set bits in k, which a caller needs to know how
    // far to advance.
    if (bit(k, i)) r.bytes[to++] = a.bytes[i];
  }
  return r;
}


// The small values' zip and digits.
inline std::uint64_t mm512_cmpgt_epu8_mask(const Zmm& a, const Zmm& b) {
  return compare<std::uint8_t>(a, b, [](auto x, auto y) { return x > y; });
}
inline Zmm mm512_maskz_subs_epu8(std::uint64_t k, const Zmm& a, const Zmm& b) {
  // The mask applies after the subtraction, so a zero byte may mean a clear bit or a difference
  // cut off at 0.
  return merge<std::uint8_t>(mm512_setzero_si512(), k, mm512_subs_epu8(a, b));
}
inline Zmm mm512_slli_epi16(const Zmm& a, unsigned imm) {
  Zmm r;
  for (unsigned i = 0; i < 32; ++i) {
    const unsigned word = lane<std::uint16_t>(a, i);
    // The word is shifted as a 32-bit number and the cast drops what passes bit 15, so nothing
    // leaks into the next lane: 0x8001 shifted by 1 gives 0x0002. Counts above 15 give 0.
    put<std::uint16_t>(r, i, static_cast<std::uint16_t>(imm > 15 ? 0U : word << imm));
  }
  return r;
}
// Byte i is byte index[i] % 64 of `a`, or of `b` where index[i] has bit 6 set.
inline Zmm mm512_permutex2var_epi8(const Zmm& a, const Zmm& index, const Zmm& b) {
  Zmm r;
  for (unsigned i = 0; i < 64; ++i) {
    const unsigned pick = index.bytes[i];
    // The two vectors act as one table of 128 bytes: index 70 has bit 6 set and takes byte 6 of
    // `b`. Bit 7 is ignored.
    r.bytes[i] = ((pick & 64) != 0 ? b : a).bytes[pick % 64];
  }
  return r;
}

}  // namespace runavg::emulated_avx512

// The kernels' names for the vector type and the instructions, taken over.
// Some are macros in the compiler's own header, hence each #undef. The names
// are the compiler's, reserved to it, and taken over on purpose:
// NOLINTBEGIN(bugprone-reserved-identifier)
#undef __m512i
// This must stay below the include of immintrin.h: that header's guard then keeps a later include
// from being read again with these names replaced. The full namespace in the macro lets the
// kernels use it from any namespace.
#define __m512i runavg::emulated_avx512::Zmm
// Pastes the first m back on: m512_add_epi32 becomes mm512_add_epi32, the function above. The
// leading underscore is left out, so the result is not itself one of the replaced names.
#define RUNAVG_EMULATE(name) runavg::emulated_avx512::m##name
#undef _mm512_loadu_si512
// An instruction with no pair here still means the real intrinsic, which takes the compiler's
// vector type and not Zmm. One newly used by the kernels therefore needs both a function above and
// a define here.
#define _mm512_loadu_si512 RUNAVG_EMULATE(m512_loadu_si512)
#undef _mm512_storeu_si512
#define _mm512_storeu_si512 RUNAVG_EMULATE(m512_storeu_si512)
#undef _mm512_setzero_si512
#define _mm512_setzero_si512 RUNAVG_EMULATE(m512_setzero_si512)
#undef _mm512_set1_epi8
#define _mm512_set1_epi8 RUNAVG_EMULATE(m512_set1_epi8)
#undef _mm512_set1_epi16
#define _mm512_set1_epi16 RUNAVG_EMULATE(m512_set1_epi16)
#undef _mm512_set1_epi32
#define _mm512_set1_epi32 RUNAVG_EMULATE(m512_set1_epi32)
#undef _mm512_set1_epi64
#define _mm512_set1_epi64 RUNAVG_EMULATE(m512_set1_epi64)
#undef _mm512_setr_epi64
#define _mm512_setr_epi64 RUNAVG_EMULATE(m512_setr_epi64)
#undef _mm512_broadcast_i32x4
#define _mm512_broadcast_i32x4 RUNAVG_EMULATE(m512_broadcast_i32x4)
#undef _mm512_castsi512_si256
#define _mm512_castsi512_si256 RUNAVG_EMULATE(m512_castsi512_si256)
#undef _mm512_castsi512_si128
#define _mm512_castsi512_si128 RUNAVG_EMULATE(m512_castsi512_si128)
#undef _mm512_extracti64x4_epi64
#define _mm512_extracti64x4_epi64 RUNAVG_EMULATE(m512_extracti64x4_epi64)
#undef _mm512_cvtepi16_epi32
#define _mm512_cvtepi16_epi32 RUNAVG_EMULATE(m512_cvtepi16_epi32)
#undef _mm512_cvtepi32_epi64
#define _mm512_cvtepi32_epi64 RUNAVG_EMULATE(m512_cvtepi32_epi64)
#undef _mm512_add_epi32
#define _mm512_add_epi32 RUNAVG_EMULATE(m512_add_epi32)
#undef _mm512_add_epi64
#define _mm512_add_epi64 RUNAVG_EMULATE(m512_add_epi64)
#undef _mm512_sub_epi8
#define _mm512_sub_epi8 RUNAVG_EMULATE(m512_sub_epi8)
#undef _mm512_sub_epi32
#define _mm512_sub_epi32 RUNAVG_EMULATE(m512_sub_epi32)
#undef _mm512_sub_epi64
#define _mm512_sub_epi64 RUNAVG_EMULATE(m512_sub_epi64)
#undef _mm512_mul_epi32
#define _mm512_mul_epi32 RUNAVG_EMULATE(m512_mul_epi32)
#undef _mm512_mask_sub_epi16
#define _mm512_mask_sub_epi16 RUNAVG_EMULATE(m512_mask_sub_epi16)
#undef _mm512_mask_add_epi32
#define _mm512_mask_add_epi32 RUNAVG_EMULATE(m512_mask_add_epi32)
#undef _mm512_maskz_mov_epi64
#define _mm512_maskz_mov_epi64 RUNAVG_EMULATE(m512_maskz_mov_epi64)
#undef _mm512_reduce_add_epi64
#define _mm512_reduce_add_epi64 RUNAVG_EMULATE(m512_reduce_add_epi64)
#undef _mm512_cmpeq_epi8_mask
#define _mm512_cmpeq_epi8_mask RUNAVG_EMULATE(m512_cmpeq_epi8_mask)
#undef _mm512_cmple_epu8_mask
#define _mm512_cmple_epu8_mask RUNAVG_EMULATE(m512_cmple_epu8_mask)
#undef _mm512_cmpeq_epi32_mask
#define _mm512_cmpeq_epi32_mask RUNAVG_EMULATE(m512_cmpeq_epi32_mask)
#undef _mm512_cmpneq_epi32_mask
#define _mm512_cmpneq_epi32_mask RUNAVG_EMULATE(m512_cmpneq_epi32_mask)
#undef _mm512_cmpgt_epi32_mask
#define _mm512_cmpgt_epi32_mask RUNAVG_EMULATE(m512_cmpgt_epi32_mask)
#undef _mm512_cmpgt_epi64_mask
#define _mm512_cmpgt_epi64_mask RUNAVG_EMULATE(m512_cmpgt_epi64_mask)
#undef _mm512_cmplt_epi64_mask
#define _mm512_cmplt_epi64_mask RUNAVG_EMULATE(m512_cmplt_epi64_mask)
#undef _mm256_cmpeq_epi32_mask
// Here and for _mm_mask_blend_epi8 the vectors stay real, so the results mix freely with AVX2
// code.
#define _mm256_cmpeq_epi32_mask RUNAVG_EMULATE(m256_cmpeq_epi32_mask)
#undef _mm512_shuffle_epi8
#define _mm512_shuffle_epi8 RUNAVG_EMULATE(m512_shuffle_epi8)
#undef _mm512_alignr_epi32
#define _mm512_alignr_epi32 RUNAVG_EMULATE(m512_alignr_epi32)
#undef _mm512_alignr_epi64
#define _mm512_alignr_epi64 RUNAVG_EMULATE(m512_alignr_epi64)
#undef _mm512_permutexvar_epi32
#define _mm512_permutexvar_epi32 RUNAVG_EMULATE(m512_permutexvar_epi32)
#undef _mm512_permutexvar_epi64
#define _mm512_permutexvar_epi64 RUNAVG_EMULATE(m512_permutexvar_epi64)
#undef _mm512_maskz_compress_epi16
#define _mm512_maskz_compress_epi16 RUNAVG_EMULATE(m512_maskz_compress_epi16)
#undef _mm_mask_blend_epi8
#define _mm_mask_blend_epi8 RUNAVG_EMULATE(m_mask_blend_epi8)
#undef _mm512_add_epi8
#define _mm512_add_epi8 RUNAVG_EMULATE(m512_add_epi8)
#undef _mm512_and_si512
#define _mm512_and_si512 RUNAVG_EMULATE(m512_and_si512)
#undef _mm512_cmpge_epi8_mask
#define _mm512_cmpge_epi8_mask RUNAVG_EMULATE(m512_cmpge_epi8_mask)
#undef _mm512_cmpgt_epu64_mask
#define _mm512_cmpgt_epu64_mask RUNAVG_EMULATE(m512_cmpgt_epu64_mask)
#undef _mm512_cvtepi64_epi32
#define _mm512_cvtepi64_epi32 RUNAVG_EMULATE(m512_cvtepi64_epi32)
#undef _mm512_madd_epi16
#define _mm512_madd_epi16 RUNAVG_EMULATE(m512_madd_epi16)
#undef _mm512_maddubs_epi16
#define _mm512_maddubs_epi16 RUNAVG_EMULATE(m512_maddubs_epi16)
#undef _mm512_mask_blend_epi64
#define _mm512_mask_blend_epi64 RUNAVG_EMULATE(m512_mask_blend_epi64)
#undef _mm512_mask_sub_epi64
#define _mm512_mask_sub_epi64 RUNAVG_EMULATE(m512_mask_sub_epi64)
#undef _mm512_maskz_compress_epi8
#define _mm512_maskz_compress_epi8 RUNAVG_EMULATE(m512_maskz_compress_epi8)
#undef _mm512_maskz_permutexvar_epi8
#define _mm512_maskz_permutexvar_epi8 RUNAVG_EMULATE(m512_maskz_permutexvar_epi8)
#undef _mm512_min_epu64
#define _mm512_min_epu64 RUNAVG_EMULATE(m512_min_epu64)
#undef _mm512_movm_epi8
#define _mm512_movm_epi8 RUNAVG_EMULATE(m512_movm_epi8)
#undef _mm512_mul_epu32
#define _mm512_mul_epu32 RUNAVG_EMULATE(m512_mul_epu32)
#undef _mm512_packs_epi32
#define _mm512_packs_epi32 RUNAVG_EMULATE(m512_packs_epi32)
#undef _mm512_packus_epi32
#define _mm512_packus_epi32 RUNAVG_EMULATE(m512_packus_epi32)
#undef _mm512_permutexvar_epi8
#define _mm512_permutexvar_epi8 RUNAVG_EMULATE(m512_permutexvar_epi8)
#undef _mm512_sad_epu8
#define _mm512_sad_epu8 RUNAVG_EMULATE(m512_sad_epu8)
#undef _mm512_srli_epi64
#define _mm512_srli_epi64 RUNAVG_EMULATE(m512_srli_epi64)
#undef _mm512_subs_epu8
#define _mm512_subs_epu8 RUNAVG_EMULATE(m512_subs_epu8)
#undef _mm512_test_epi64_mask
#define _mm512_test_epi64_mask RUNAVG_EMULATE(m512_test_epi64_mask)
#undef _mm512_cmpgt_epu8_mask
#define _mm512_cmpgt_epu8_mask RUNAVG_EMULATE(m512_cmpgt_epu8_mask)
#undef _mm512_maskz_subs_epu8
#define _mm512_maskz_subs_epu8 RUNAVG_EMULATE(m512_maskz_subs_epu8)
#undef _mm512_slli_epi16
#define _mm512_slli_epi16 RUNAVG_EMULATE(m512_slli_epi16)
#undef _mm512_permutex2var_epi8
// The macros replace only the name and pass the arguments on as written, so each function must
// keep its intrinsic's order: here the index is second, in the permutexvar functions first.
#define _mm512_permutex2var_epi8 RUNAVG_EMULATE(m512_permutex2var_epi8)
// NOLINTEND(bugprone-reserved-identifier)

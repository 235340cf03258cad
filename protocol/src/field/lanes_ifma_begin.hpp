// Opens a file's region of AVX-512 IFMA lane code, which lanes_ifma_end.hpp
// closes: everything defined between the two is compiled for AVX-512 F, VL
// and IFMA, with the lane types of fr_lanes.hpp and lanes_ifma.hpp. Include it
// after every header of code shared with the rest of the program, define only
// code of internal linkage (or the entry points that call it) inside, and run
// that code only where jubjub::point_lanes_ifma_available().
//
// No include guard: a file opens its region once and closes it once.

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512vl,avx512ifma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512ifma")
// GCC 12's AVX-512 headers make their "undefined" vectors by self-assignment.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "protocol/src/field/fr_lanes.hpp"
#include "protocol/src/field/lanes_ifma.hpp"

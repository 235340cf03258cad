// Closes the region lanes_ifma_begin.hpp opened.
//
// No include guard: a file opens its region once and closes it once.

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

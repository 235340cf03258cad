#pragma once
// The operating system and the processor this program is compiled for, as
// the compiler's own target macros tell them ("linux", "x86_64"). Macros
// only, so that the names can be checked for any target by the
// preprocessor alone.

#if defined(_WIN32)
#define VORLANE_BUILD_OS "windows"
#elif defined(__APPLE__)
#define VORLANE_BUILD_OS "macos"
#elif defined(__ANDROID__)
#define VORLANE_BUILD_OS "android"
#elif defined(__linux__)
#define VORLANE_BUILD_OS "linux"
#elif defined(__FreeBSD__)
#define VORLANE_BUILD_OS "freebsd"
#elif defined(__OpenBSD__)
#define VORLANE_BUILD_OS "openbsd"
#elif defined(__NetBSD__)
#define VORLANE_BUILD_OS "netbsd"
#else
#define VORLANE_BUILD_OS "unknown"
#endif

#if defined(__x86_64__) || defined(_M_X64)
#define VORLANE_BUILD_CPU "x86_64"
#elif defined(__aarch64__) || defined(_M_ARM64)
#define VORLANE_BUILD_CPU "aarch64"
#elif defined(__i386__) || defined(_M_IX86)
#define VORLANE_BUILD_CPU "x86"
#elif defined(__arm__) || defined(_M_ARM)
#define VORLANE_BUILD_CPU "arm"
#elif defined(__riscv) && __riscv_xlen == 64
#define VORLANE_BUILD_CPU "riscv64"
#elif defined(__powerpc64__)
#define VORLANE_BUILD_CPU "powerpc64"
#elif defined(__s390x__)
#define VORLANE_BUILD_CPU "s390x"
#else
#define VORLANE_BUILD_CPU "unknown"
#endif

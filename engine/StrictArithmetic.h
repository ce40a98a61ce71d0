#pragma once

/*  The engine's arithmetic is IEEE arithmetic, done exactly as written: its handling of values
    that are not finite, and the same output bits from every instruction set and every compiler,
    depend on it. Every source of the engine includes this first, ahead of any code. */

// Fast-math lets the compiler assume that no value is infinite or not a number, reorder sums and
// turn divisions into multiplications by reciprocals. GCC also names the last two when they are
// turned on alone, and MSVC names its /fp:fast.
#if defined (__FAST_MATH__) || (defined (__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__) \
    || defined (__ASSOCIATIVE_MATH__) || defined (__RECIPROCAL_MATH__) || defined (_M_FP_FAST)
 #error "The delay engine needs IEEE arithmetic: build it without fast-math or any part of it."
#endif

// Before Visual Studio 2022 17.0, MSVC fuses a multiply and an add into one rounding under
// /fp:precise; this keeps every version from doing so. (clang-cl takes -ffp-contract=off instead.)
#if defined (_MSC_VER) && ! defined (__clang__)
 #pragma fp_contract (off)
#endif

#pragma once

/*  The hottest audio loops are built twice on x86-64 with GCC: for x86-64-v3 (AVX2 and FMA)
    and for the baseline, and the loader picks one for the machine once, at start-up, so the
    audio thread pays nothing for the choice. Elsewhere they are built once. With FMA the
    last bit of a result can differ from the baseline build; nothing audible. */

// Sanitizer builds keep one target: the loader runs a clone's resolver before the sanitizer's
// runtime is up, and an instrumented resolver crashes the process before main.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(RVL_SINGLE_TARGET) \
    && ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
#define RVL_TARGET_CLONES 1
#define RVL_AUDIO_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
#define RVL_TARGET_CLONES 0
#define RVL_AUDIO_CLONES
#endif

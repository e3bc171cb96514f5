#pragma once
// Whether this build runs under a sanitizer, whose shadow memory an address
// space limit would starve.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVEL_IMAGING_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ORVEL_IMAGING_SANITIZED 1
#endif
#endif

// Whether the buffer pools keep released buffers for reuse. Address-sanitizer builds keep none by
// default, so that a buffer used after its release is reported; TW_POOLS_CACHE_UNDER_ASAN (set by the
// fuzz build) keeps the caches there too, so that the reuse path is exercised as well.
#pragma once

#if defined(TW_POOLS_CACHE_UNDER_ASAN)
inline constexpr bool POOLS_KEEP_RELEASED_BUFFERS = true;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr bool POOLS_KEEP_RELEASED_BUFFERS = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool POOLS_KEEP_RELEASED_BUFFERS = false;
#else
inline constexpr bool POOLS_KEEP_RELEASED_BUFFERS = true;
#endif
#else
inline constexpr bool POOLS_KEEP_RELEASED_BUFFERS = true;
#endif

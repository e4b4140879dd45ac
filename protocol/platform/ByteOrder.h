// Unsigned integers read from and written to a byte address in a fixed byte order, whatever the
// machine's own: Be = big-endian (network order, most significant byte first), Le = little-endian.
// The address needs no alignment; the caller checked that the bytes lie inside its buffer.
#pragma once

#include <cstdint>
#include <cstring>

namespace byte_order_detail {

template <typename T, int N> inline T readBe(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    T value = 0;
    for (int i = 0; i < N; i++) {
        value = static_cast<T>((value << 8) | p[i]);
    }
    return value;
}

template <typename T, int N> inline T readLe(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    T value = 0;
    for (int i = N - 1; i >= 0; i--) {
        value = static_cast<T>((value << 8) | p[i]);
    }
    return value;
}

template <typename T, int N> inline void writeBe(void* at, T value) {
    auto* p = static_cast<uint8_t*>(at);
    for (int i = N - 1; i >= 0; i--) {
        p[i] = static_cast<uint8_t>(value);
        value = static_cast<T>(value >> 8);
    }
}

template <typename T, int N> inline void writeLe(void* at, T value) {
    auto* p = static_cast<uint8_t*>(at);
    for (int i = 0; i < N; i++) {
        p[i] = static_cast<uint8_t>(value);
        value = static_cast<T>(value >> 8);
    }
}

} // namespace byte_order_detail

inline uint16_t readBe16(const void* at) {
    return byte_order_detail::readBe<uint16_t, 2>(at);
}
inline uint32_t readBe32(const void* at) {
    return byte_order_detail::readBe<uint32_t, 4>(at);
}
inline uint16_t readLe16(const void* at) {
    return byte_order_detail::readLe<uint16_t, 2>(at);
}
inline uint32_t readLe32(const void* at) {
    return byte_order_detail::readLe<uint32_t, 4>(at);
}

inline void writeBe16(void* at, uint16_t value) {
    byte_order_detail::writeBe<uint16_t, 2>(at, value);
}
inline void writeBe32(void* at, uint32_t value) {
    byte_order_detail::writeBe<uint32_t, 4>(at, value);
}
inline void writeLe16(void* at, uint16_t value) {
    byte_order_detail::writeLe<uint16_t, 2>(at, value);
}
inline void writeLe32(void* at, uint32_t value) {
    byte_order_detail::writeLe<uint32_t, 4>(at, value);
}
inline void writeLe64(void* at, uint64_t value) {
    byte_order_detail::writeLe<uint64_t, 8>(at, value);
}

// The machine's own order, for fields that were converted to it in place.
inline uint16_t readHost16(const void* at) {
    uint16_t value;
    memcpy(&value, at, sizeof(value));
    return value;
}
inline uint32_t readHost32(const void* at) {
    uint32_t value;
    memcpy(&value, at, sizeof(value));
    return value;
}
inline void writeHost16(void* at, uint16_t value) {
    memcpy(at, &value, sizeof(value));
}
inline void writeHost32(void* at, uint32_t value) {
    memcpy(at, &value, sizeof(value));
}

#pragma once
// Little-endian words as the PC stores them in its files and on its disks, whatever the host's
// own byte order.

#include <cstdint>
#include <string>

constexpr uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
constexpr int16_t le16s(const uint8_t* p) {
    return static_cast<int16_t>(le16(p));
}
constexpr uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

constexpr void put_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void put_le32(uint8_t* p, uint32_t v) {
    put_le16(p, static_cast<uint16_t>(v));
    put_le16(p + 2, static_cast<uint16_t>(v >> 16));
}

inline void append_le16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
inline void append_le32(std::string& out, uint32_t v) {
    append_le16(out, static_cast<uint16_t>(v));
    append_le16(out, static_cast<uint16_t>(v >> 16));
}

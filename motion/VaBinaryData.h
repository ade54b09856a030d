// Big-endian packing of the binary motion data.
#ifndef FENWIX_MOTION_VABINARYDATA_H
#define FENWIX_MOTION_VABINARYDATA_H

#include <cstdint>
#include <cstring>

// Works with shifts rather than by copying memory, so the bytes come out the same on any host. The
// caller provides four writable bytes at p; no alignment is needed.
inline void VaPutU32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline std::uint32_t VaGetU32(const unsigned char* p)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a first byte of 0x80 or
    // more would be shifted into the sign bit.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

inline void VaPutI32(unsigned char* p, std::int32_t v) { VaPutU32(p, static_cast<std::uint32_t>(v)); }
inline std::int32_t VaGetI32(const unsigned char* p) { return static_cast<std::int32_t>(VaGetU32(p)); }

inline void VaPutU16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

inline std::uint16_t VaGetU16(const unsigned char* p)
{
    // Bytes 0x12 0x34 give 0x1234.
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Copies the bit pattern with memcpy, which avoids an aliasing cast: 1.0f is 0x3F800000 and is
// written as 3F 80 00 00.
inline void VaPutFloat(unsigned char* p, float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    VaPutU32(p, bits);
}

inline float VaGetFloat(const unsigned char* p)
{
    std::uint32_t bits = VaGetU32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

#endif

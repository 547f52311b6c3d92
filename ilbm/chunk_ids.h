// The chunk ids of the picture forms; the group ids and byte-order helpers
// come from the IFF layer.
#pragma once
#include <cstdint>

#include "iff/iff_bytes.h"

namespace ilbm {

inline constexpr std::uint32_t ID_ILBM = chunkId("ILBM");
inline constexpr std::uint32_t ID_PBM = chunkId("PBM ");
inline constexpr std::uint32_t ID_ACBM = chunkId("ACBM");
inline constexpr std::uint32_t ID_ABIT = chunkId("ABIT");
inline constexpr std::uint32_t ID_BMHD = chunkId("BMHD");
inline constexpr std::uint32_t ID_CMAP = chunkId("CMAP");
inline constexpr std::uint32_t ID_CMAP_LOWER = chunkId("cmap");
inline constexpr std::uint32_t ID_CAMG = chunkId("CAMG");
inline constexpr std::uint32_t ID_CAMG_LOWER = chunkId("camg");
inline constexpr std::uint32_t ID_BODY = chunkId("BODY");
inline constexpr std::uint32_t ID_BODY_LOWER = chunkId("body");

}  // namespace ilbm

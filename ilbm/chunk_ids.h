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
// Compression 2: one chunk of vertical run-length words per plane, inside
// the BODY.
inline constexpr std::uint32_t ID_VDAT = chunkId("VDAT");
// Animations: frames (FORM ILBM) in a FORM ANIM, each with its header and
// delta.
inline constexpr std::uint32_t ID_ANIM = chunkId("ANIM");
inline constexpr std::uint32_t ID_ANHD = chunkId("ANHD");
inline constexpr std::uint32_t ID_DLTA = chunkId("DLTA");
// Chunky true colour.
inline constexpr std::uint32_t ID_DEEP = chunkId("DEEP");
inline constexpr std::uint32_t ID_DGBL = chunkId("DGBL");
inline constexpr std::uint32_t ID_DPEL = chunkId("DPEL");
inline constexpr std::uint32_t ID_DLOC = chunkId("DLOC");
inline constexpr std::uint32_t ID_DBOD = chunkId("DBOD");
inline constexpr std::uint32_t ID_TVDC = chunkId("TVDC");
// Run-length colour words.
inline constexpr std::uint32_t ID_RGB8 = chunkId("RGB8");
inline constexpr std::uint32_t ID_RGBN = chunkId("RGBN");
// Chunky and true-colour pictures of their own form.
inline constexpr std::uint32_t ID_RGFX = chunkId("RGFX");
inline constexpr std::uint32_t ID_RGHD = chunkId("RGHD");
inline constexpr std::uint32_t ID_RCOL = chunkId("RCOL");
inline constexpr std::uint32_t ID_RBOD = chunkId("RBOD");
inline constexpr std::uint32_t ID_PCHG = chunkId("PCHG");
inline constexpr std::uint32_t ID_SHAM = chunkId("SHAM");
inline constexpr std::uint32_t ID_CTBL = chunkId("CTBL");
inline constexpr std::uint32_t ID_BEAM = chunkId("BEAM");
inline constexpr std::uint32_t ID_CMYK = chunkId("CMYK");

}  // namespace ilbm

// The codec's private state of one read call.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/read/body_source.h"
#include "ilbm/read/plane_sources.h"

namespace ilbm {

struct IlbmReadState {
    std::uint8_t bmhd[20];        // the BMHD data as read
    std::int32_t cmapOffset;      // first CMAP data byte; 0 = no CMAP
    std::int32_t bodyOffset;      // first BODY data byte
    std::int32_t cmapLength;      // CMAP length, rounded up to even
    std::int32_t isHam;
    std::uint8_t** planeRows;     // one pointer per plane into the raw-row buffer
    std::uint8_t** hamPixels;     // HAM: one pointer per pixel into the band row
    std::uint8_t* hamValues;      // HAM: one row of packed plane values
    std::uint8_t* paletteQuads;   // HAM: base colours, 4 bytes each (b, g, r, 0)
    std::int32_t isExtraHalfBrite;  // CAMG asks for the half-bright colours 32 to 63
    std::int32_t bodyLayout;      // a BodyLayout: how the rows lie in the image data
    std::int32_t rowIndex;        // no longer read: contiguous planes keep their places in planeSources
    BodySource body;              // interleaved and chunky rows: the image data read ahead (messages 15 to 16)
    PlaneSources planeSources;    // contiguous planes: each plane read ahead (messages 15 to 16)
};

// FORM ILBM keeps one row of every plane after the other; FORM PBM one byte
// per pixel; FORM ACBM each plane whole, one after the other.
enum BodyLayout : std::int32_t {
    BODY_INTERLEAVED = 0,
    BODY_CHUNKY = 1,
    BODY_CONTIGUOUS = 2,
};

inline IlbmReadState& readState(FilterContext& context) {
    return *static_cast<IlbmReadState*>(context.privateState);
}

inline std::int32_t bmhdWidth(const IlbmReadState& s) { return static_cast<std::int32_t>(loadBe16(s.bmhd)); }
inline std::int32_t bmhdHeight(const IlbmReadState& s) { return static_cast<std::int32_t>(loadBe16(s.bmhd + 2)); }
inline std::int32_t bmhdPlanes(const IlbmReadState& s) { return s.bmhd[8]; }
inline std::int32_t bmhdMasking(const IlbmReadState& s) { return s.bmhd[9]; }
inline std::int32_t bmhdCompression(const IlbmReadState& s) { return s.bmhd[10]; }

}  // namespace ilbm

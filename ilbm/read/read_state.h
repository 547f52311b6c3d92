// The codec's private state of one read call.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/page_walk.h"
#include "iff/iff_walk.h"
#include "ilbm/read/anim/anim_walk.h"
#include "ilbm/read/anim/frame_index.h"
#include "ilbm/read/anim/frame_store.h"
#include "ilbm/read/body_source.h"
#include "ilbm/read/deep/deep_layout.h"
#include "ilbm/read/plane_sources.h"
#include "ilbm/read/rgbn/run_pixels.h"
#include "ilbm/read/line_changes.h"
#include "ilbm/read/row_path.h"

namespace ilbm {

struct LinePalette;  // line_palette.h

struct IlbmReadState {
    std::uint8_t bmhd[20];        // the BMHD data as read
    std::int32_t cmapOffset;      // first CMAP data byte; 0 = no CMAP
    std::int32_t bodyOffset;      // first BODY data byte
    std::int32_t bodyLength;      // BODY length as stored: rows never read past it
    std::int32_t cmapLength;      // CMAP length, rounded up to even
    std::int32_t isHam;
    std::uint8_t** planeRows;     // one pointer per plane into the raw-row buffer
    std::uint8_t** hamPixels;     // HAM: one pointer per pixel into the band row
    std::uint8_t* hamValues;      // HAM, per-line palette: one row of packed plane values
    std::uint8_t* paletteQuads;   // HAM, per-line palette: the colours, 4 bytes each (b, g, r, 0)
    std::int32_t isExtraHalfBrite;  // CAMG asks for the half-bright colours 32 to 63
    std::int32_t rowIndex;        // the image row message 6 reads next
    std::int32_t rowsRanOn;       // a packed row ran past its end: decoded plane row by plane row
    BodySource body;              // the image data read ahead for the rows (messages 15 to 16)
    PlaneSources planeSources;    // contiguous planes: each plane read ahead instead (messages 15 to 16)
    RowPathChoice chooseRowPath;  // the form's choice, made at message 15
    PageProps pageProps;          // a page of a LIST: its PROPs' chunks, while its form is scanned
    RowPath rowPath;              // the stages every row of message 6 runs

    // Image data some sources decode from memory (TVDC, RGB8 and RGBN
    // bodies), held whole from message 15 to 16.
    std::uint8_t* heldData;
    std::int32_t heldLength;
    std::int32_t heldAt;          // the next byte the rows use
    // FORM DEEP: the pixel layout, and the table of a TVDC body.
    DeepLayout deep;
    std::int16_t tvdcTable[16];
    std::int32_t hasTvdcTable;
    // FORM RGB8 and RGBN: which words, and the run the rows stand in.
    std::int32_t runPixelForm;
    RunPixelStream runStream;
    // FORM ANIM: the frames' group, the frame the page shows, the walk
    // positioned after it (where the next page's frame is looked for), where
    // frames 1 to it are and what each is built on, the frames decoded, the
    // first frame's compression name (a method 0 frame's), and the file's
    // end when it ends inside the animation (else 0).
    IffGroup animFrames;
    std::int32_t animFrame;
    AnimWalk animCursor;
    FrameIndex animIndex;
    FrameStore animStore;
    char animBodyName[20];
    std::int32_t animCutAt;
    // The per-line palette and CMYK chunks the scan found (ids 0: none).
    std::uint32_t lineChunkId;    // ID_PCHG, ID_SHAM, ID_CTBL or ID_BEAM
    std::int32_t lineChunkOffset;  // first data byte
    std::int32_t lineChunkLength;  // as stored
    std::int32_t cmykOffset;      // first CMYK data byte; 0 = no CMYK
    std::int32_t cmykLength;      // as stored
    std::int32_t isInterlaced;    // CAMG asks for interlace
    std::int32_t hasLinePalette;  // rows go through their line's palette into RGB
    std::int32_t paletteCount;    // entries of paletteQuads
    LineChanges lineChanges;      // per-line palette: message 8 to 16
    LinePalette* linePalette;     // per-line palette: message 15 to 16
    // The chunks of the page's form (a frame's, for an animation): those no
    // part of its pixels go to a host that asks for them.
    IffGroup pageForm;
    // The alpha of the row message 6 read, when the host asked (message 15
    // to 16), and how it is found.
    std::uint8_t* alphaRow;
    std::int32_t alphaSource;     // an AlphaSource (alpha_rows.h)
};

inline IlbmReadState& readState(FilterContext& context) {
    return *static_cast<IlbmReadState*>(context.privateState);
}
inline const IlbmReadState& readState(const FilterContext& context) {
    return *static_cast<const IlbmReadState*>(context.privateState);
}

inline std::int32_t bmhdWidth(const IlbmReadState& s) { return static_cast<std::int32_t>(loadBe16(s.bmhd)); }
inline std::int32_t bmhdHeight(const IlbmReadState& s) { return static_cast<std::int32_t>(loadBe16(s.bmhd + 2)); }
inline std::int32_t bmhdPlanes(const IlbmReadState& s) { return s.bmhd[8]; }
inline std::int32_t bmhdMasking(const IlbmReadState& s) { return s.bmhd[9]; }
inline std::int32_t bmhdCompression(const IlbmReadState& s) { return s.bmhd[10]; }

// The width of the HAM and per-line palette value rows: whole 4-byte words,
// as the plane conversion writes them.
inline std::int32_t widthRoundedTo4(const FilterContext& context) { return (context.width + 3) & ~3; }

}  // namespace ilbm

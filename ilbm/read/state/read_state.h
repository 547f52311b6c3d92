// The codec's private state of one read call.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/page_walk.h"
#include "iff/iff_walk.h"
#include "ilbm/read/anim/anim_state.h"
#include "ilbm/read/colours/line_changes.h"
#include "ilbm/read/deep/deep_state.h"
#include "ilbm/read/readahead/body_source.h"
#include "ilbm/read/readahead/plane_sources.h"
#include "ilbm/read/rgbn/rgbn_state.h"
#include "ilbm/read/state/row_path.h"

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
    // HAM, per-line palette: the row's colour values, HAM's plane fields or
    // the values a line's palette colours (packed as the planes give them,
    // or a byte each for chunky rows).
    std::uint8_t* valueRow;
    std::uint8_t* paletteQuads;   // HAM, per-line palette: the colours, 4 bytes each (b, g, r, 0)
    std::int32_t isExtraHalfBrite;  // CAMG asks for the half-bright colours 32 to 63
    std::int32_t rowIndex;        // the image row FLTMSG_READ_ROWS reads next
    std::int32_t rowsRanOn;       // a packed row ran past its end: decoded plane row by plane row
    // The image data read ahead for the rows, and for contiguous planes each
    // plane's instead (FLTMSG_BEGIN_READ_ROWS to FLTMSG_END_READ_ROWS).
    BodySource body;
    PlaneSources planeSources;
    RowPathChoice chooseRowPath;  // the form's choice, made at FLTMSG_BEGIN_READ_ROWS
    PageProps pageProps;          // a page of a LIST: its PROPs' chunks, while its form is scanned
    RowPath rowPath;              // the stages every row of FLTMSG_READ_ROWS runs

    // Image data some sources decode from memory (TVDC, RGB8 and RGBN
    // bodies), held whole from FLTMSG_BEGIN_READ_ROWS to FLTMSG_END_READ_ROWS.
    std::uint8_t* heldData;
    std::int32_t heldLength;
    std::int32_t heldAt;          // the next byte the rows use
    // Each form's own: its folder says what they hold.
    DeepState deep;               // FORM DEEP
    RgbnState rgbn;               // FORM RGB8 and RGBN
    AnimState anim;               // FORM ANIM
    // The per-line palette and CMYK chunks the scan found (ids 0: none).
    std::uint32_t lineChunkId;    // ID_PCHG, ID_SHAM, ID_CTBL or ID_BEAM
    std::int32_t lineChunkOffset;  // first data byte
    std::int32_t lineChunkLength;  // as stored
    std::int32_t cmykOffset;      // first CMYK data byte; 0 = no CMYK
    std::int32_t cmykLength;      // as stored
    std::int32_t isInterlaced;    // CAMG asks for interlace
    std::int32_t hasLinePalette;  // rows go through their line's palette into RGB
    std::int32_t paletteCount;    // entries of paletteQuads
    LineChanges lineChanges;      // per-line palette: FLTMSG_READ_PALETTE to FLTMSG_END_READ_ROWS
    LinePalette* linePalette;     // per-line palette: FLTMSG_BEGIN_READ_ROWS to FLTMSG_END_READ_ROWS
    // The chunks of the page's form (a frame's, for an animation): those no
    // part of its pixels go to a host that asks for them.
    IffGroup pageForm;
    // The start of a form walked for the host's chunks and found to hold
    // none (0: none yet). Every page of an animation hands its first
    // frame's chunks: a first frame without any is walked once, not once
    // a frame, back at the file's start.
    std::int32_t formWithoutChunks;
    // The members of the outermost CAT after the page described, so that
    // FLTMSG_NEXT_PAGE walks on from there instead of from the file's start
    // (start 0: the next page is read afresh, as for a page inside a LIST,
    // whose PROPs the walk would have to gather again).
    IffGroup catRest;
    // The colour map last read, as stored (up to 256 colours): every page
    // of an animation takes its first frame's map until a frame has its
    // own, and reading it again would seek back to the file's start.
    std::int32_t cmapReadOffset;  // 0: none read yet
    std::int32_t cmapReadLength;
    std::uint8_t cmapRead[768];
    // The alpha of the row FLTMSG_READ_ROWS read, when the host asked
    // (FLTMSG_BEGIN_READ_ROWS to FLTMSG_END_READ_ROWS), and how it is found.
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

// A form's scan starts here: what an earlier page of the same call (a LIST,
// a CAT, pages loaded one after another) left in the state is no part of
// this one, whatever the form.
inline void startPageScan(IlbmReadState& state, RowPathChoice choice) {
    state.isHam = 0;
    state.isExtraHalfBrite = 0;
    state.isInterlaced = 0;
    state.hasLinePalette = 0;
    state.lineChunkId = 0;
    state.cmykOffset = 0;
    state.cmapOffset = 0;
    state.rowIndex = 0;
    state.bodyOffset = 0;
    state.bodyLength = 0;
    state.chooseRowPath = choice;
}

// The width of the HAM and per-line palette value rows: whole 4-byte words,
// as the plane conversion writes them.
inline std::int32_t widthRoundedTo4(const FilterContext& context) { return (context.width + 3) & ~3; }

}  // namespace ilbm

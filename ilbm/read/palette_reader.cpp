#include "ilbm/read/palette_reader.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/read/state/line_chunks.h"
#include "ilbm/read/state/read_state.h"

namespace ilbm {

namespace {

// Entries `stored` to 63 of a 64-entry table whose first `stored` came from
// the file: those past the map below 32 are black, and each from 32 on is
// its entry 32 places down with every component halved.
void addHalfBrite(std::uint8_t* quads, std::int32_t stored) {
    for (std::int32_t i = stored; i < 32; ++i) std::memset(quads + 4 * i, 0, 4);
    for (std::int32_t i = stored < 32 ? 32 : stored; i < 64; ++i)
        for (std::int32_t c = 0; c < 4; ++c) quads[4 * i + c] = static_cast<std::uint8_t>(quads[4 * (i - 32) + c] >> 1);
}

void cmapToQuads(const std::uint8_t* raw, std::uint8_t* quads, std::int32_t stored) {
    for (std::int32_t i = 0; i < stored; ++i) {
        quads[4 * i + 0] = raw[3 * i + 2];
        quads[4 * i + 1] = raw[3 * i + 1];
        quads[4 * i + 2] = raw[3 * i];
        quads[4 * i + 3] = 0;
    }
}

// The CMAP's `stored` colours into blue, green, red, 0 entries.
std::int32_t readCmapQuads(std::int32_t file, IlbmReadState& state, std::uint8_t* quads, std::int32_t stored) {
    if (state.cmapReadOffset == state.cmapOffset && state.cmapReadLength == state.cmapLength) {
        cmapToQuads(state.cmapRead, quads, stored);
        return FLT_SUCCESS;
    }
    const bool positioned = krnSeek(file, state.cmapOffset, KRN_SEEK_SET) == state.cmapOffset;
    auto* raw = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(state.cmapLength)));
    if (raw == nullptr) return FLT_ERR_NO_MEMORY;
    // The map lies wholly inside the file, so only a failing kernel leaves
    // it unread; that must not pass as a palette of made-up colours.
    if (!positioned || krnRead(file, raw, state.cmapLength) != state.cmapLength) {
        krnFree(raw);
        return FLT_ERR_FILE_READ;
    }
    cmapToQuads(raw, quads, stored);
    if (state.cmapLength <= static_cast<std::int32_t>(sizeof state.cmapRead)) {
        std::memcpy(state.cmapRead, raw, static_cast<std::size_t>(state.cmapLength));
        state.cmapReadOffset = state.cmapOffset;
        state.cmapReadLength = state.cmapLength;
    }
    krnFree(raw);
    return FLT_SUCCESS;
}

// A CMYK chunk stands for the colour map of an image that has none.
std::int32_t makePalette(std::int32_t file, PaletteParams& params, IlbmReadState& state, std::int32_t planes,
                         bool keep) {
    const bool mapped = state.cmapOffset != 0 || state.cmykOffset != 0;
    if (!mapped && planes <= 8) {
        // The kept table comes first: a palette made before a failure would
        // reach no bitmap, and the module never frees one.
        const std::int32_t entries = 1 << planes;
        if (keep) {
            state.paletteQuads = static_cast<std::uint8_t*>(krnAlloc(4u * static_cast<std::uint32_t>(entries)));
            if (state.paletteQuads == nullptr) return FLT_ERR_NO_WORK_MEMORY;
            state.paletteCount = entries;
        }
        params.palette = krnMakeGrayPalette(planes);
        if (keep) {
            // What the kernel answers is not looked at: a kernel that fills
            // nothing must leave black, not heap bytes that differ by run.
            std::memset(state.paletteQuads, 0, 4u * static_cast<std::uint32_t>(entries));
            krnGetPaletteEntries(params.palette, 0, entries, state.paletteQuads);
        }
        return FLT_SUCCESS;
    }
    if (planes > 8) return FLT_SUCCESS;

    const bool fromCmap = state.cmapOffset != 0;
    const std::int32_t stored = fromCmap ? state.cmapLength / 3 : cmykEntries(state);
    // Extra-Half-Brite shows pixel values 32 to 63 as colours 0 to 31 at
    // half brightness; a map that stops short of 64 gets them made here.
    const std::int32_t colors = state.isExtraHalfBrite && stored < 64 ? 64 : stored;
    auto* quads = static_cast<std::uint8_t*>(krnAlloc(4u * static_cast<std::uint32_t>(colors)));
    if (quads == nullptr) return FLT_ERR_NO_MEMORY;
    const std::int32_t result = fromCmap ? readCmapQuads(file, state, quads, stored) : readCmykQuads(file, state, quads, stored);
    if (result != FLT_SUCCESS) {
        krnFree(quads);
        return result;
    }
    if (colors > stored) addHalfBrite(quads, stored);
    params.palette = krnMakePalette(quads, colors);
    if (keep) {
        state.paletteQuads = quads;
        state.paletteCount = colors;
    } else {
        krnFree(quads);
    }
    return FLT_SUCCESS;
}

}  // namespace

std::int32_t readPalette(std::int32_t file, PaletteParams& params) {
    FilterContext& context = *params.context;
    IlbmReadState& state = readState(context);
    const std::int32_t planes = bmhdPlanes(state);
    // The rows' decoders keep the colour table: HAM for its base colours,
    // a per-line palette to change it line by line.
    const bool keep = state.isHam || state.hasLinePalette;
    // Read first, so that a damaged chunk leaves no palette behind.
    if (state.hasLinePalette) {
        const std::int32_t result = readLineChanges(file, state, context.height);
        if (result != FLT_SUCCESS) return result;
    }
    const std::int32_t result = makePalette(file, params, state, planes, keep);
    if (result != FLT_SUCCESS) releaseLineChanges(state.lineChanges);
    return result;
}

}  // namespace ilbm

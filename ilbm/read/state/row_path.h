// The road of one image's rows, chosen once at FLTMSG_BEGIN_READ_ROWS and then run for
// every row of FLTMSG_READ_ROWS: a source stage puts the file's next row into the
// raw-row buffer as interleaved plane rows (or chunky pixels), a pixel
// stage turns it into the host's row (or, for a per-line palette, into the
// row's colour values), and a palette stage, when there is one, gives the
// host's row its colours.
#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// The next row of the file into `raw` (context.rawRowBytes bytes).
using RowSource = std::int32_t (*)(std::int32_t file, FilterContext& context, std::uint8_t* raw);
// The raw row into the host's row (the first row of the band buffer).
using PixelStage = void (*)(FilterContext& context, const std::uint8_t* raw, std::uint8_t* row);
// Gives the host's row `y` its colours: a row of a per-line palette.
using PaletteStage = void (*)(FilterContext& context, std::int32_t y, std::uint8_t* row);

// What a source reads from, made ready at FLTMSG_BEGIN_READ_ROWS once the path is
// chosen (frames decoded, data held whole); `raw` is the raw-row buffer,
// free to use until the rows start. Its end releases it at FLTMSG_END_READ_ROWS,
// also after a begin that failed part of the way.
using RowBegin = std::int32_t (*)(std::int32_t file, FilterContext& context, std::uint8_t* raw);
using RowEnd = void (*)(FilterContext& context);

// The read-ahead the source takes the image data from, opened at
// FLTMSG_BEGIN_READ_ROWS before the path's own begin.
enum class ReadAhead : std::uint8_t {
    none,        // the source reads its data its own way (held whole, frames, VDAT chunks)
    storedRows,  // the BODY's rows one after the other (state.body)
    planes,      // one per contiguous plane (state.planeSources)
};

// What the raw-row buffer holds once the source has run.
enum class RawRows : std::uint8_t {
    planar,  // interleaved plane rows (and the mask plane, when stored), read through plane pointers
    chunky,  // one byte per pixel, a colour value
    pixels,  // the host's pixels already (true colour)
};

struct RowPath {
    RowSource source = nullptr;
    PixelStage pixels = nullptr;
    PaletteStage palette = nullptr;  // none when null
    RowBegin begin = nullptr;        // none when null
    RowEnd end = nullptr;            // none when null
    ReadAhead readAhead = ReadAhead::none;
    RawRows rows = RawRows::pixels;
};

// A form's choice of path for the image its chunk scan found.
using RowPathChoice = RowPath (*)(const FilterContext& context);

}  // namespace ilbm

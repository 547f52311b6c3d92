#include <algorithm>
#include <cstring>

#include "core/dispatch.h"
#include "core/messages.h"
#include "core/private_state.h"
#include "core/result_codes.h"
#include "entry/anim_save.h"
#include "entry/save_steps.h"
#include "host/entry_points.h"
#include "host/kernel_services.h"
#include "ilbm/checked_write.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/write/pixels_to_planes.h"
#include "ilbm/write/save_extras.h"
#include "pages/byte_mover.h"
#include "pages/cat_header.h"
#include "pages/edit_state.h"
#include "pages/page_placement.h"
#include "pages/page_scanner.h"
#include "pages/piece_buffer.h"

namespace ilbm {

namespace {

constexpr std::uint32_t kMaxDimension = 65535;

bool writableDepth(std::int32_t bitsPerPixel) {
    return (bitsPerPixel >= 1 && bitsPerPixel <= 8) || bitsPerPixel == 24;
}

// The open target of a save and what it held before.
struct Target {
    std::int32_t file = -1;
    std::uint32_t formerCatLength = 0;  // of a multi-page file
};

// Most bytes an image can take as written: every plane row packed as
// literals, one control byte per 128 bytes, and the chunks around the rows.
std::int64_t mostImageBytes(const FilterContext& context) {
    const std::int64_t planes = context.rawRowBytes / context.planeRowBytes;  // the mask plane's included
    const std::int64_t controls = planes * ((context.planeRowBytes + 127) / 128);
    return static_cast<std::int64_t>(context.height) * (context.rawRowBytes + controls) + 1024 +
           extraChunkBytes(context);
}

// A single image. An existing file that is not empty is opened as it is,
// so that the new image can be written behind the old one and the old one
// kept should the save fail; a missing or empty file is created or emptied.
// So is one too large to hold both images within 2^31 - 1 bytes.
std::int32_t openSingleImage(const SaveRequest& request, const FilterContext& context, Target& target) {
    const std::int32_t file = krnOpen(request.fileName, kExisting, KRN_PERM_WRITE);
    if (file >= 0) {
        const std::int32_t size = krnSeek(file, 0, KRN_SEEK_END);
        // Emptying a file whose size is not known could lose an image.
        if (size == -1) {
            krnClose(file);
            return FLT_ERR_FILE_SEEK;
        }
        if (size > 0 && std::max<std::int64_t>(size, kPiece) + mostImageBytes(context) <= INT32_MAX) {
            target.file = file;
            return FLT_SUCCESS;
        }
        krnClose(file);
    }
    target.file = krnOpen(request.fileName, kCreate, KRN_PERM_WRITE);
    return target.file < 0 ? FLT_ERR_FILE_CREATE : FLT_SUCCESS;
}

// Opens the file the format asks for; on success target.file is its handle.
std::int32_t openTarget(const SaveRequest& request, const FilterContext& context, Target& target) {
    if (request.formatId == FMT_ILBM) return openSingleImage(request, context, target);
    if (request.formatId != FMT_ILBM_CAT) return FLT_ERR_UNSUPPORTED;
    const std::int32_t file = krnOpen(request.fileName, kExisting, KRN_PERM_WRITE);
    if (file >= 0) {
        const CatProbe header = probeCatHeader(file);
        if (!header.isCat) {
            krnClose(file);
            return FLT_ERR_BAD_FORMAT;
        }
        // The new page goes at the end of the file: behind members that do
        // not end there it would be no page of the file, or would make the
        // pages before it unreadable.
        const std::int32_t members = checkMembersFillFile(file);
        if (members != FLT_SUCCESS) {
            krnClose(file);
            return members;
        }
        target.file = file;
        target.formerCatLength = header.length;
        return FLT_SUCCESS;
    }
    // Only a file that does not exist may be created: one that exists but
    // cannot be opened for writing must not be emptied.
    const std::int32_t probe = krnOpen(request.fileName, KRN_O_UNTRANSLATED, KRN_PERM_READ);
    if (probe >= 0) {
        krnClose(probe);
        return FLT_ERR_FILE_CREATE;
    }
    const std::int32_t created = krnOpen(request.fileName, kCreate, KRN_PERM_WRITE);
    if (created < 0) return FLT_ERR_FILE_CREATE;
    const std::int32_t header = writeEmptyCatHeader(created);
    if (header != FLT_SUCCESS) {
        restoreAfterFailure(created, {FileChange::grownAtEnd, {}, {}}, FormerFile{0, 0, true});
        krnClose(created);
        return header;
    }
    target.file = created;
    return FLT_SUCCESS;
}

// One FLTMSG_WRITE_ROWS per row, each after the host converted it, then
// FLTMSG_END_WRITE_ROWS.
std::int32_t writeBody(FilterContext& context, std::int32_t file, SaveRequest& request, Conversion& conversion,
                       BandParams& band) {
    const auto convert = saveRequestCallback<ConvertRowsFn>(request.convertRows);
    for (std::int32_t row = 0; row < context.height; row += context.rowsPerBand) {
        band.rowsDone = row + context.rowsPerBand;
        const std::int32_t answer = convert(request.bitmap, conversion.state, conversion.rowBuffer, row,
                                            context.rowsPerBand, request.flags, request.value14, request.value18,
                                            conversion.colorTable);
        if (answer != 1) return answer;
        const std::int32_t result = writeDispatch(FLTMSG_WRITE_ROWS, file, &band);
        if (result != FLT_SUCCESS) return result;
    }
    return writeDispatch(FLTMSG_END_WRITE_ROWS, file, &band);
}

}  // namespace

std::int32_t beginHostConversion(FilterContext& context, SaveRequest& request, Conversion& conversion) {
    const auto begin = saveRequestCallback<BeginConversionFn>(request.beginConversion);
    return begin(request.bitmap, &conversion.state, context.bitsPerPixel, &request.flags, &conversion.rowBuffer,
                 context.rowsPerBand, request.value14, request.value18, &conversion.colorTable);
}

void endHostConversion(SaveRequest& request, Conversion& conversion) {
    const auto end = saveRequestCallback<EndConversionFn>(request.endConversion);
    end(request.bitmap, &conversion.state, &request.flags, &conversion.rowBuffer, &conversion.colorTable);
}

// FLTMSG_WRITE_HEADER, FLTMSG_WRITE_PALETTE, FLTMSG_BEGIN_WRITE_ROWS, one
// FLTMSG_WRITE_ROWS per row, FLTMSG_END_WRITE_ROWS: the image at the file's
// end. Once FLTMSG_BEGIN_WRITE_ROWS was sent, FLTMSG_END_WRITE follows on
// every path, so that rows still being packed on other threads stop before
// anything else happens.
std::int32_t writeImage(FilterContext& context, std::int32_t file, SaveRequest& request, Conversion& conversion,
                        std::uint8_t* work) {
    std::int32_t result = writeDispatch(FLTMSG_WRITE_HEADER, file, &context);
    if (result != FLT_SUCCESS) return result;
    ColorTableParams colors{&context, conversion.colorTable};
    result = writeDispatch(FLTMSG_WRITE_PALETTE, file, &colors);
    if (result != FLT_SUCCESS) return result;
    BufferPair buffers{conversion.rowBuffer, work};
    BandParams band{&context, &buffers, 0};
    result = writeDispatch(FLTMSG_BEGIN_WRITE_ROWS, file, &band);
    if (result == FLT_SUCCESS) result = writeBody(context, file, request, conversion, band);
    writeDispatch(FLTMSG_END_WRITE, file, &context);
    return result;
}

namespace {

// Writes zeros from the end of the file up to `start`, so that an image
// written from there moves to the start in whole pieces.
std::int32_t padTo(std::int32_t file, std::int32_t end, std::int32_t start) {
    PieceBuffer buffer;
    takePieceBuffer(buffer);
    const std::int32_t result = appendZeros(file, end, start - end, buffer);
    releasePieceBuffer(buffer);
    return result;
}

// From opening the file to closing it. The image goes at the end of the
// file; every save that fails is put right by the one restoring step, from
// what the file holds by then: cut back to its former length, or, once a
// move that cannot be undone has begun, with that move finished, which
// makes the save a success after all.
std::int32_t saveToFile(FilterContext& context, SaveRequest& request, Conversion& conversion, std::uint8_t* work) {
    Target target;
    std::int32_t result = openTarget(request, context, target);
    if (result != FLT_SUCCESS) return result;
    const std::int32_t file = target.file;
    const bool multiPage = request.formatId == FMT_ILBM_CAT;
    const FormerFile former{krnSeek(file, 0, KRN_SEEK_END), target.formerCatLength, multiPage};
    if (former.end == -1) {
        krnClose(file);
        return FLT_ERR_FILE_SEEK;
    }
    FileState state{FileChange::grownAtEnd, {}, {}};
    // A single image behind an old one starts at least a piece in.
    const std::int32_t imageStart = multiPage || former.end == 0 ? former.end : std::max(former.end, kPiece);
    if (imageStart > former.end) result = padTo(file, former.end, imageStart);
    if (result == FLT_SUCCESS) result = writeImage(context, file, request, conversion, work);
    if (result == FLT_SUCCESS && multiPage && (request.flags & SAVE_FLAG_NO_PLACEMENT) == 0 &&
        (request.placementFlags & (PLACE_REPLACE | PLACE_INSERT)) != 0) {
        result = placePage(file, request.placementFlags, request.placementPage, state);
    }
    if (result == FLT_SUCCESS && imageStart > 0 && !multiPage) result = moveBytes(file, imageStart, 0, state);
    if (multiPage && result == FLT_SUCCESS) result = fixCatLength(file);
    result = settleEdit(file, result, state, former);
    krnClose(file);
    return hostResult(result);
}

std::int32_t saveImage(SaveRequest* request, const HostExtension& extension) {
    BitmapDescriptor* bitmap = request->bitmap;
    if (!writableDepth(bitmap->bitsPerPixel)) return FLT_ERR_BAD_BPP;
    if (static_cast<std::uint32_t>(bitmap->width) > kMaxDimension ||
        static_cast<std::uint32_t>(bitmap->height) > kMaxDimension) {
        return FLT_ERR_IMAGE_TOO_LARGE;
    }
    // The writer handles these depths only, and rows of at least one pixel.
    if (!writableDepth(request->bitsPerPixel)) return FLT_ERR_BAD_BPP;
    if (bitmap->width == 0) return FLT_ERR_UNSUPPORTED;

    FilterContext context{};
    context.extension = &extension;
    if (request->fileName == nullptr) return FLT_ERR_NO_FILE_NAME;
    std::int32_t result = obtainPrivateState(context, writeDispatch, FLTMSG_WRITE_STATE_SIZE);
    if (result == FLT_SUCCESS) {
        PrepareParams prepare{&context, request};
        result = writeDispatch(FLTMSG_PREPARE_WRITE, 0, &prepare);
    }
    if (result != FLT_SUCCESS) {
        releasePrivateState(context);
        return result;
    }
    context.bytesPerLine = hostBytesPerLine(context.width, context.bitsPerPixel);
    context.rowsPerBand = 1;
    auto* work = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(context.rawRowBytes)));
    if (work == nullptr) {
        releasePrivateState(context);
        return FLT_ERR_NO_MEMORY;
    }

    request->flags |= context.saveFlags;
    const std::int32_t ownOrientation = bitmap->orientation;
    if (ownOrientation != context.orientation) krnSetOrientation(0, bitmap, context.orientation);

    Conversion conversion;
    const std::int32_t begun = beginHostConversion(context, *request, conversion);
    const bool animation = saveAsks(context, FLT_SAVE_ANIM);
    AnimSession anim;
    if (begun != 1) {
        result = begun;
    } else {
        result = animation ? startAnimation(context, *request, conversion, work, anim)
                           : saveToFile(context, *request, conversion, work);
    }
    endHostConversion(*request, conversion);
    // An animation's further frames each have a conversion of their own.
    if (animation) result = finishAnimation(context, *request, anim, result);

    krnFree(work);
    if (ownOrientation != context.orientation) krnSetOrientation(0, bitmap, ownOrientation);
    releasePrivateState(context);
    return result;
}

}  // namespace

}  // namespace ilbm

extern "C" FLT_EXPORT std::int32_t HOST_CALL fltSave(SaveRequest* request) {
    return ilbm::saveImage(request, ilbm::HostExtension{});
}

extern "C" FLT_EXPORT std::int32_t HOST_CALL fltSaveEx(SaveRequest* request, const FltExtension* extension) {
    return ilbm::saveImage(request, ilbm::readHostExtension(extension));
}

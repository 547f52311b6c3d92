#include "entry/anim_save.h"

#include <cstring>

#include "core/dispatch.h"
#include "core/host_extension.h"
#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "iff/iff_bytes.h"
#include "ilbm/checked_write.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/write/anim/anim_delta.h"
#include "ilbm/write/anim/anim_reference.h"
#include "ilbm/write/pixels_to_planes.h"
#include "ilbm/write/save_extras.h"
#include "pages/edit_state.h"

namespace ilbm {

namespace {

constexpr std::int32_t kAnhdBytes = 40;

std::int32_t writeWordAt(std::int32_t file, std::int32_t position, std::uint32_t word) {
    if (krnSeek(file, position, KRN_SEEK_SET) == -1) return FLT_ERR_FILE_SEEK;
    std::uint8_t bytes[4];
    storeBe32(bytes, word);
    return writeExactly(file, bytes, 4, position) ? FLT_SUCCESS : FLT_ERR_FILE_CREATE;
}

// The FORM ANIM's length from where the file ends now.
std::int32_t fixAnimLength(std::int32_t file) {
    const std::int32_t size = krnSeek(file, 0, KRN_SEEK_END);
    if (size == -1) return FLT_ERR_FILE_SEEK;
    return writeWordAt(file, 4, static_cast<std::uint32_t>(size - 8));
}

// "FORM", its length, "ANIM", then the image as the first frame, a whole
// ILBM, into the emptied file.
std::int32_t writeFirstFrame(FilterContext& context, std::int32_t file, SaveRequest& request, Conversion& conversion,
                             std::uint8_t* work) {
    std::uint8_t header[12];
    storeBe32(header, ID_FORM);
    storeBe32(header + 4, 4);
    storeBe32(header + 8, ID_ANIM);
    std::int32_t result = writeExactly(file, header, 12, 0) ? FLT_SUCCESS : FLT_ERR_FILE_CREATE;
    if (result == FLT_SUCCESS) result = writeImage(context, file, request, conversion, work);
    if (result == FLT_SUCCESS) result = fixAnimLength(file);
    return result;
}

// The new frame's planes, row by row from the host.
std::int32_t convertFrame(FilterContext& context, SaveRequest& request, Conversion& conversion, PlanarFrame& frame) {
    const auto convert = saveRequestCallback<ConvertRowsFn>(request.convertRows);
    std::uint8_t* planeRows[8];
    for (std::int32_t y = 0; y < context.height; ++y) {
        const std::int32_t answer = convert(request.bitmap, conversion.state, conversion.rowBuffer, y, 1, request.flags,
                                            request.value14, request.value18, conversion.colorTable);
        if (answer != 1) return answer;
        for (std::int32_t k = 0; k < frame.planes; ++k) planeRows[k] = frame.row(y) + k * frame.planeRowBytes;
        rowToPlanes(conversion.rowBuffer, context.bytesPerLine, frame.planes, planeRows, frame.planeRowBytes);
    }
    return FLT_SUCCESS;
}

// A further frame's planes from the request as the host set it up: its
// bitmap in the save's orientation, between the host's own begin and end
// of its conversion, as the first frame's.
std::int32_t convertNextFrame(FilterContext& context, SaveRequest& request, PlanarFrame& frame) {
    BitmapDescriptor* bitmap = request.bitmap;
    if (bitmap == nullptr || bitmap->width != context.width || bitmap->height != context.height ||
        request.bitsPerPixel != context.bitsPerPixel)
        return FLT_ERR_UNSUPPORTED;  // frames of another shape
    // As for the first frame: the host's bitmap at a depth a save takes.
    const std::int32_t depth = bitmap->bitsPerPixel;
    if (!((depth >= 1 && depth <= 8) || depth == 24)) return FLT_ERR_BAD_BPP;
    request.flags |= context.saveFlags;
    const std::int32_t ownOrientation = bitmap->orientation;
    if (ownOrientation != context.orientation) krnSetOrientation(0, bitmap, context.orientation);
    Conversion conversion;
    const std::int32_t begun = beginHostConversion(context, request, conversion);
    const std::int32_t result = begun == 1 ? convertFrame(context, request, conversion, frame) : begun;
    endHostConversion(request, conversion);
    if (ownOrientation != context.orientation) krnSetOrientation(0, bitmap, ownOrientation);
    return result;
}

// FORM ILBM { ANHD, DLTA } of the frame, coded against `base`, written at
// the file's end.
std::int32_t writeDeltaFrame(std::int32_t file, const FilterContext& context, const PlanarFrame& base,
                             const PlanarFrame& frame, std::uint32_t absTime, std::uint32_t jiffies) {
    const std::int64_t most = mostDeltaBytes(frame.planes, frame.planeRowBytes, frame.height);
    const std::int64_t total = 12 + 8 + kAnhdBytes + 8 + most + 1;
    if (total > INT32_MAX / 2) return FLT_ERR_IMAGE_TOO_LARGE;
    auto* bytes = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(total)));
    if (bytes == nullptr) return FLT_ERR_NO_MEMORY;
    std::memset(bytes, 0, static_cast<std::size_t>(12 + 8 + kAnhdBytes + 8));
    std::uint8_t* anhd = bytes + 20;
    const std::int64_t delta = packVerticalDelta(base, frame, anhd + kAnhdBytes + 8);
    std::int32_t result = FLT_SUCCESS;
    const std::int32_t end = krnSeek(file, 0, KRN_SEEK_END);
    if (delta < 0) {
        result = FLT_ERR_IMAGE_TOO_LARGE;
    } else if (end == -1) {
        result = FLT_ERR_FILE_SEEK;
    } else {
        const auto deltaLength = static_cast<std::uint32_t>(delta);
        const std::uint32_t pad = deltaLength & 1;
        storeBe32(bytes, ID_FORM);
        storeBe32(bytes + 4, 4 + 8 + kAnhdBytes + 8 + deltaLength + pad);
        storeBe32(bytes + 8, ID_ILBM);
        storeBe32(bytes + 12, ID_ANHD);
        storeBe32(bytes + 16, kAnhdBytes);
        anhd[0] = 5;  // byte vertical delta
        storeBe16(anhd + 2, static_cast<std::uint32_t>(context.width));
        storeBe16(anhd + 4, static_cast<std::uint32_t>(context.height));
        storeBe32(anhd + 10, absTime + jiffies);
        storeBe32(anhd + 14, jiffies);
        anhd[18] = 0;  // interleave 0: two frames back, as players double-buffer
        storeBe32(anhd + kAnhdBytes, ID_DLTA);
        storeBe32(anhd + kAnhdBytes + 4, deltaLength);
        const auto length = static_cast<std::int32_t>(12 + 8 + kAnhdBytes + 8 + deltaLength + pad);
        if (pad != 0) bytes[length - 1] = 0;
        result = writeExactly(file, bytes, length, end) ? FLT_SUCCESS : FLT_ERR_FILE_CREATE;
    }
    krnFree(bytes);
    return result;
}

// The frame appended, coded against the picture two frames back, and kept
// in that picture's place for the frame after the next. A failure cuts the
// file back to what it was.
std::int32_t appendDelta(FilterContext& context, std::int32_t file, AnimReplay& replay, const PlanarFrame& frame,
                         std::uint32_t jiffies) {
    // The FORM ANIM's length field stands where a CAT's does, and is put
    // back as one is: a failure after the fix-up reached it must not leave
    // a length past the file's end.
    const std::int32_t end = krnSeek(file, 0, KRN_SEEK_END);
    if (end < 12) return end == -1 ? FLT_ERR_FILE_SEEK : FLT_ERR_BAD_FORMAT;
    const FormerFile former{end, static_cast<std::uint32_t>(end - 8), true};
    const FileState state{FileChange::grownAtEnd, {}, {}};
    PlanarFrame& base = nextDeltaBase(replay);
    std::int32_t result = writeDeltaFrame(file, context, base, frame, replay.lastAbsTime, jiffies);
    if (result == FLT_SUCCESS) result = fixAnimLength(file);
    result = settleEdit(file, result, state, former);
    if (result != FLT_SUCCESS) return result;
    std::memcpy(base.bits, frame.bits, static_cast<std::size_t>(std::int64_t{base.height} * base.rowBytes()));
    ++replay.frames;
    replay.lastAbsTime += jiffies;
    return FLT_SUCCESS;
}

// Room for one frame's planes, in the shape of the animation's pictures.
std::int32_t takeFrame(const AnimReplay& replay, PlanarFrame& frame) {
    const PlanarFrame& shape = replay.pictures[0];
    const std::int64_t bytes = std::int64_t{shape.height} * shape.rowBytes();
    frame = PlanarFrame{static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(bytes + 2))), shape.planes,
                        shape.planeRowBytes, shape.height};
    return frame.bits != nullptr ? FLT_SUCCESS : FLT_ERR_NO_MEMORY;
}

// The frames the host gives after the first of this call, until it says
// there are no more; the frames before a failure stay.
std::int32_t appendFurtherFrames(FilterContext& context, std::int32_t file, SaveRequest& request,
                                 AnimReplay& replay, const FltAnimFrames& frames) {
    PlanarFrame frame{};
    std::int32_t result = takeFrame(replay, frame);
    for (std::uint32_t number = static_cast<std::uint32_t>(replay.frames) + 1; result == FLT_SUCCESS; ++number) {
        std::uint32_t jiffies = saveExtras(context)->frameJiffies;
        const std::int32_t answer = frames.nextFrame(frames.host, number, &request, &jiffies);
        if (answer == 0) break;
        if (answer != 1) {
            result = answer;
            break;
        }
        result = convertNextFrame(context, request, frame);
        if (result == FLT_SUCCESS) result = appendDelta(context, file, replay, frame, jiffies);
    }
    if (frame.bits != nullptr) krnFree(frame.bits);
    return result;
}

// The image as a frame appended to the animation in the file, whose frames
// are replayed to find the picture two frames back.
std::int32_t appendFirstFrameOfCall(FilterContext& context, std::int32_t file, SaveRequest& request,
                                    Conversion& conversion, AnimReplay& replay) {
    std::int32_t result = replayAnim(file, replay);
    if (result != FLT_SUCCESS) return result;
    if (replay.width != context.width || replay.height != context.height || replay.planes != context.bitsPerPixel)
        return FLT_ERR_UNSUPPORTED;  // frames of another shape
    PlanarFrame frame{};
    result = takeFrame(replay, frame);
    if (result == FLT_SUCCESS) result = convertFrame(context, request, conversion, frame);
    if (result == FLT_SUCCESS) result = appendDelta(context, file, replay, frame, saveExtras(context)->frameJiffies);
    if (frame.bits != nullptr) krnFree(frame.bits);
    return result;
}

const FltAnimFrames* furtherFrames(const FilterContext& context) {
    const FltAnimFrames* further = context.extension != nullptr ? context.extension->frames : nullptr;
    return further != nullptr && further->nextFrame != nullptr ? further : nullptr;
}

}  // namespace

std::int32_t startAnimation(FilterContext& context, SaveRequest& request, Conversion& conversion, std::uint8_t* work,
                            AnimSession& session) {
    const bool first = saveExtras(context)->animFrame == FLT_ANIM_FIRST;
    session.file = krnOpen(request.fileName, first ? kCreate : kExisting, KRN_PERM_WRITE);
    if (session.file < 0) return first ? FLT_ERR_FILE_CREATE : FLT_ERR_FILE_OPEN;
    if (!first) return appendFirstFrameOfCall(context, session.file, request, conversion, session.replay);
    std::int32_t result = writeFirstFrame(context, session.file, request, conversion, work);
    // The first frame read back is the base of the next two.
    if (result == FLT_SUCCESS && furtherFrames(context) != nullptr) result = replayAnim(session.file, session.replay);
    return result;
}

std::int32_t finishAnimation(FilterContext& context, SaveRequest& request, AnimSession& session, std::int32_t result) {
    const FltAnimFrames* further = furtherFrames(context);
    if (result == FLT_SUCCESS && further != nullptr)
        result = appendFurtherFrames(context, session.file, request, session.replay, *further);
    releaseAnimReplay(session.replay);
    if (session.file >= 0) krnClose(session.file);
    session.file = -1;
    return hostResult(result);
}

}  // namespace ilbm

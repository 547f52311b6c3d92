#include "ilbm/write/anim/anim_reference.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "iff/iff_walk.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/read/anim/anim_header.h"
#include "ilbm/read/anim/vertical_delta.h"

namespace ilbm {

namespace {

constexpr std::int32_t kMostChunk = 64 << 20;

// A chunk's data into a kernel block of its own; null and the code when
// it cannot be had.
std::uint8_t* readChunk(std::int32_t file, const IffChunk& chunk, std::int32_t& result) {
    if (chunk.length > static_cast<std::uint32_t>(kMostChunk)) {
        result = FLT_ERR_BAD_FORMAT;
        return nullptr;
    }
    auto* data = static_cast<std::uint8_t*>(krnAlloc(chunk.length == 0 ? 1 : chunk.length));
    if (data == nullptr) {
        result = FLT_ERR_NO_MEMORY;
        return nullptr;
    }
    result = iffReadAt(file, chunk.data, data, static_cast<std::int32_t>(chunk.length));
    if (result != FLT_SUCCESS) {
        krnFree(data);
        return nullptr;
    }
    return data;
}

// Frame 1's rows from its BODY: ByteRun1 (compression 1) or stored.
std::int32_t unpackBody(const std::uint8_t* data, std::int32_t length, std::int32_t compression, PlanarFrame& frame) {
    const std::int64_t total = std::int64_t{frame.height} * frame.rowBytes();
    if (compression == 0) {
        if (length < total) return FLT_ERR_BAD_FORMAT;
        std::memcpy(frame.bits, data, static_cast<std::size_t>(total));
        return FLT_SUCCESS;
    }
    std::int32_t at = 0;
    for (std::int64_t done = 0; done < total;) {
        if (at >= length) return FLT_ERR_BAD_FORMAT;
        const auto control = static_cast<std::int8_t>(data[at++]);
        if (control == -128) continue;
        const std::int64_t count = control >= 0 ? control + 1 : 1 - control;
        if (done + count > total) return FLT_ERR_BAD_FORMAT;
        if (control >= 0) {
            if (at + count > length) return FLT_ERR_BAD_FORMAT;
            std::memcpy(frame.bits + done, data + at, static_cast<std::size_t>(count));
            at += static_cast<std::int32_t>(count);
        } else {
            if (at >= length) return FLT_ERR_BAD_FORMAT;
            std::memset(frame.bits + done, data[at++], static_cast<std::size_t>(count));
        }
        done += count;
    }
    return FLT_SUCCESS;
}

struct FrameChunks {
    IffChunk bmhd{}, body{}, anhd{}, dlta{};
};

std::int32_t frameChunks(std::int32_t file, const IffChunk& form, FrameChunks& found) {
    const IffGroup group = iffMembers(form);
    std::int32_t cursor = group.start;
    for (;;) {
        IffChunk chunk{};
        const std::int32_t stepped = iffNextChunk(file, group, cursor, chunk);
        if (stepped == IFF_END) return FLT_SUCCESS;
        if (stepped < 0) return stepped;
        if (chunk.id == ID_BMHD) found.bmhd = chunk;
        if (chunk.id == ID_BODY) found.body = chunk;
        if (chunk.id == ID_ANHD) found.anhd = chunk;
        if (chunk.id == ID_DLTA) found.dlta = chunk;
    }
}

std::int32_t firstFrame(std::int32_t file, const FrameChunks& chunks, AnimReplay& replay) {
    if (chunks.bmhd.length < 20 || chunks.body.id == 0) return FLT_ERR_BAD_FORMAT;
    std::int32_t result = FLT_SUCCESS;
    std::uint8_t bmhd[20];
    result = iffReadAt(file, chunks.bmhd.data, bmhd, 20);
    if (result != FLT_SUCCESS) return result;
    replay.width = static_cast<std::int32_t>(loadBe16(bmhd));
    replay.height = static_cast<std::int32_t>(loadBe16(bmhd + 2));
    replay.planes = bmhd[8];
    const std::int32_t masking = bmhd[9], compression = bmhd[10];
    if (replay.planes < 1 || replay.planes > 8 || masking == 1 || compression > 1 || replay.width == 0)
        return FLT_ERR_BAD_FORMAT;
    const std::int32_t planeRowBytes = (replay.width + 15) / 16 * 2;
    const std::int64_t bytes = std::int64_t{replay.height} * planeRowBytes * replay.planes;
    if (bytes > kMostChunk) return FLT_ERR_BAD_FORMAT;
    replay.memory = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(2 * bytes + 2)));
    if (replay.memory == nullptr) return FLT_ERR_NO_MEMORY;
    for (int i = 0; i < 2; ++i)
        replay.pictures[i] = {replay.memory + i * bytes, replay.planes, planeRowBytes, replay.height};
    std::uint8_t* body = readChunk(file, chunks.body, result);
    if (body == nullptr) return result;
    result = unpackBody(body, static_cast<std::int32_t>(chunks.body.length), compression, replay.pictures[1]);
    krnFree(body);
    std::memcpy(replay.pictures[0].bits, replay.pictures[1].bits, static_cast<std::size_t>(bytes));
    return result;
}

std::int32_t deltaFrame(std::int32_t file, const FrameChunks& chunks, AnimReplay& replay, std::int32_t frame) {
    if (chunks.anhd.id == 0 || chunks.dlta.id == 0) return FLT_ERR_BAD_FORMAT;
    std::int32_t result = FLT_SUCCESS;
    std::uint8_t anhd[ANHD_MIN_LENGTH];
    if (chunks.anhd.length < ANHD_MIN_LENGTH) return FLT_ERR_BAD_FORMAT;
    result = iffReadAt(file, chunks.anhd.data, anhd, ANHD_MIN_LENGTH);
    if (result != FLT_SUCCESS) return result;
    AnimHeader header{};
    result = parseAnimHeader(anhd, ANHD_MIN_LENGTH, header);
    if (result != FLT_SUCCESS) return result;
    if (header.operation != 5 || frameDistance(header) != 2 || header.bits != 0) return FLT_ERR_BAD_FORMAT;
    replay.lastAbsTime = loadBe32(anhd + 10);
    std::uint8_t* delta = readChunk(file, chunks.dlta, result);
    if (delta == nullptr) return result;
    result = applyVerticalDelta(header, delta, static_cast<std::int32_t>(chunks.dlta.length), replay.pictures[frame % 2]);
    krnFree(delta);
    return result;
}

}  // namespace

std::int32_t replayAnim(std::int32_t file, AnimReplay& replay) {
    replay = AnimReplay{};
    IffChunk outer{};
    std::int32_t result = iffReadOuter(file, IFF_PAD_REQUIRED, outer);
    if (result != FLT_SUCCESS) return result == FLT_ERR_FILE_READ ? FLT_ERR_BAD_FORMAT : result;
    if (outer.id != ID_FORM || outer.type != ID_ANIM) return FLT_ERR_BAD_FORMAT;
    const IffGroup members = iffMembers(outer);
    std::int32_t cursor = members.start;
    for (;;) {
        IffChunk member{};
        const std::int32_t stepped = iffNextChunk(file, members, cursor, member);
        if (stepped == IFF_END) break;
        if (stepped < 0) return stepped;
        if (member.id != ID_FORM || member.type != ID_ILBM) return FLT_ERR_BAD_FORMAT;
        FrameChunks chunks;
        result = frameChunks(file, member, chunks);
        if (result != FLT_SUCCESS) return result;
        ++replay.frames;
        result = replay.frames == 1 ? firstFrame(file, chunks, replay) : deltaFrame(file, chunks, replay, replay.frames);
        if (result != FLT_SUCCESS) return result;
    }
    return replay.frames > 0 ? FLT_SUCCESS : FLT_ERR_BAD_FORMAT;
}

PlanarFrame& nextDeltaBase(AnimReplay& replay) { return replay.pictures[(replay.frames + 1) % 2]; }

void releaseAnimReplay(AnimReplay& replay) {
    if (replay.memory != nullptr) krnFree(replay.memory);
    replay.memory = nullptr;
}

}  // namespace ilbm

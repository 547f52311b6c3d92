#include "ilbm/read/anim/frame_ring.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/checks.h"
#include "ilbm/read/anim/anim_header.h"

namespace ilbm {

std::int32_t allocateFrameRing(FrameRing& ring, std::int32_t slots, std::int32_t frameBytes) {
    ring = FrameRing{nullptr, slots, frameBytes};
    const std::uint64_t bytes = static_cast<std::uint64_t>(slots) * static_cast<std::uint64_t>(frameBytes);
    if (bytes == 0 || bytes > 0x7FFFFFFFu) return FLT_ERR_NO_MEMORY;
    ring.block = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(bytes)));
    if (ring.block == nullptr) return FLT_ERR_NO_MEMORY;
    std::memset(ring.block, 0, static_cast<std::size_t>(bytes));
    return FLT_SUCCESS;
}

void releaseFrameRing(FrameRing& ring) {
    if (ring.block != nullptr) krnFree(ring.block);
    ring.block = nullptr;
}

std::uint8_t* frameSlot(const FrameRing& ring, std::int32_t frame) {
    return ring.block + static_cast<std::int64_t>(frame % ring.slots) * ring.frameBytes;
}

std::uint8_t* prepareDeltaFrame(const FrameRing& ring, std::int32_t frame, std::int32_t distance) {
    ILBM_CHECK(distance >= 1 && distance <= ring.slots);
    std::uint8_t* target = frameSlot(ring, frame);
    const std::uint8_t* base = frameSlot(ring, deltaBaseFrame(frame, distance));
    if (base != target) std::memcpy(target, base, static_cast<std::size_t>(ring.frameBytes));
    return target;
}

}  // namespace ilbm

#include "ilbm/read/readahead/plane_sources.h"

#include <algorithm>

#include "core/result_codes.h"
#include "host/kernel_services.h"

namespace ilbm {

namespace {

constexpr std::int64_t kPlaneBlockBytes = 4 * 1024 * 1024;

}  // namespace

std::int32_t openPlaneSources(PlaneSources& sources, std::int32_t file, std::int32_t start,
                              std::int64_t planeBytes, std::int32_t planes) {
    sources = PlaneSources{nullptr, nullptr, 0};
    if (planes <= 0) return FLT_SUCCESS;
    // The header reader has checked that the planes lie inside the data,
    // so every plane's end is a position the file has.
    // Each refill of a plane costs a seek and a read, so a plane's share is
    // twice the read-ahead of interleaved rows, within a block of 4 MiB in
    // all (the most planes have smaller shares).
    const std::int64_t wanted = std::max<std::int64_t>(kLongestPacket, std::min<std::int64_t>(2 * kBodySourceBytes, kPlaneBlockBytes / planes));
    const auto share = static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(planeBytes, 1), wanted));
    auto* records = static_cast<BodySource*>(krnAlloc(static_cast<std::uint32_t>(planes) * sizeof(BodySource)));
    auto* block = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(planes) *
                                                      static_cast<std::uint32_t>(share)));
    if (records == nullptr || block == nullptr) {
        if (records != nullptr) krnFree(records);
        if (block != nullptr) krnFree(block);
        return FLT_ERR_NO_MEMORY;
    }
    // No position a file can have lies past 2^31 - 1: a plane there ends
    // at once, as a read there would.
    const auto position = [](std::int64_t at) { return static_cast<std::int32_t>(std::min<std::int64_t>(at, 0x7FFFFFFF)); };
    for (std::int32_t k = 0; k < planes; ++k) {
        const std::int64_t from = start + k * planeBytes;
        openSeekingBodySource(records[k], file, position(from), position(from + planeBytes), block + k * share, share);
    }
    sources = PlaneSources{records, block, planes};
    return FLT_SUCCESS;
}

void closePlaneSources(PlaneSources& sources) {
    if (sources.planes != nullptr) krnFree(sources.planes);
    if (sources.block != nullptr) krnFree(sources.block);
    sources = PlaneSources{nullptr, nullptr, 0};
}

std::int32_t takePlaneRows(PlaneSources& sources, std::uint8_t* row, std::int32_t planeRowBytes) {
    for (std::int32_t k = 0; k < sources.count; ++k) {
        const std::int32_t result = takeBodyBytes(sources.planes[k], row + k * planeRowBytes, planeRowBytes);
        if (result != FLT_SUCCESS) return result;
    }
    return FLT_SUCCESS;
}

}  // namespace ilbm

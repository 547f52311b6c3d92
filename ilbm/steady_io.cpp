#include "ilbm/steady_io.h"

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/checked_write.h"

namespace ilbm {

namespace {

// The current position, asked again while the kernel fails to tell it.
std::int32_t positionSteadily(std::int32_t file) {
    for (std::int32_t tries = 0; tries < kSteadyTries; ++tries) {
        const std::int32_t position = krnSeek(file, 0, KRN_SEEK_CUR);
        if (position != -1) return position;
    }
    return -1;
}

}  // namespace

bool seekSteadily(std::int32_t file, std::int32_t position) {
    for (std::int32_t tries = 0; tries < kSteadyTries; ++tries)
        if (krnSeek(file, position, KRN_SEEK_SET) == position) return true;
    return false;
}

std::int32_t fileEndSteadily(std::int32_t file) {
    for (std::int32_t tries = 0; tries < kSteadyTries; ++tries) {
        const std::int32_t end = krnSeek(file, 0, KRN_SEEK_END);
        if (end != -1) return end;
    }
    return -1;
}

std::int32_t readUpToSteadily(std::int32_t file, std::int32_t position, void* buffer, std::int32_t count,
                              std::int32_t& got) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    got = 0;
    // A try that fails, or that brings fewer bytes than asked (the end of
    // the file, or a kernel that delivers in parts), is followed by one for
    // the rest; only a try that brings nothing at all ends the reading.
    for (std::int32_t failures = 0; got < count && failures < kSteadyTries;) {
        if (!seekSteadily(file, position + got)) return FLT_ERR_FILE_SEEK;
        const std::int32_t now = krnRead(file, bytes + got, count - got);
        if (now < 0) {
            ++failures;
            continue;
        }
        if (now == 0) return FLT_SUCCESS;
        got += now;
        failures = 0;
    }
    return got == count ? FLT_SUCCESS : FLT_ERR_FILE_READ;
}

std::int32_t readSteadily(std::int32_t file, std::int32_t position, void* buffer, std::int32_t count) {
    std::int32_t got = 0;
    for (std::int32_t tries = 0; tries < kSteadyTries; ++tries) {
        const std::int32_t result = readUpToSteadily(file, position, buffer, count, got);
        if (result != FLT_SUCCESS) return result;
        if (got == count) return FLT_SUCCESS;
        // The end came early: a kernel failing to tell the truth once, or
        // a file shorter than the caller knows. Asked again, it stays.
    }
    return FLT_ERR_FILE_READ;
}

std::int32_t writeSteadily(std::int32_t file, std::int32_t position, const void* data, std::int32_t count,
                           bool* touched) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::int32_t landed = 0;
    for (std::int32_t failures = 0; landed < count && failures < kSteadyTries;) {
        if (!seekSteadily(file, position + landed)) return FLT_ERR_FILE_SEEK;
        putBytes(file, bytes + landed, count - landed);
        const std::int32_t reached = positionSteadily(file);
        // A position that moved, or that cannot be told, may mean bytes landed.
        if (touched != nullptr && reached != position + landed) *touched = true;
        // A position outside what was asked tells nothing: the try counts
        // as one that landed nothing, and the next starts where this one did.
        if (reached > position + landed && reached <= position + count) {
            landed = reached - position;
            failures = 0;
        } else {
            ++failures;
        }
    }
    return landed == count ? FLT_SUCCESS : FLT_ERR_FILE_CREATE;
}

std::int32_t cutSteadily(std::int32_t file, std::int32_t position) {
    for (std::int32_t tries = 0; tries < kSteadyTries; ++tries) {
        if (!seekSteadily(file, position)) return FLT_ERR_FILE_SEEK;
        const std::uint8_t none = 0;
        putBytes(file, &none, 0);
        const std::int32_t end = fileEndSteadily(file);
        if (end == position) return FLT_SUCCESS;
        if (end == -1) return FLT_ERR_FILE_SEEK;
    }
    return FLT_ERR_FILE_CREATE;
}

}  // namespace ilbm

// How many kernel calls a large load makes: a host's kernel may pass each
// one straight to the platform, so a load of a 4096 x 4096 24-plane image
// must not cost a read and a seek per row.
#include <cstring>

#include "core/result_codes.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class LoadCalls : public KernelResources {};

constexpr std::uint32_t kSide = 4096;
constexpr std::uint32_t kPlanes = 24;
constexpr std::size_t kRowBytes = kSide / 8 * kPlanes;

// A row as packed rows come: literals and runs of 64 bytes in turn.
Bytes packedRow(std::uint32_t y) {
    Bytes out;
    for (std::size_t at = 0; at < kRowBytes; at += 128) {
        out.push_back(63);
        for (std::uint32_t i = 0; i < 64; ++i) out.push_back(static_cast<std::uint8_t>(y + i * 3));
        out.push_back(static_cast<std::uint8_t>(1 - 64));
        out.push_back(static_cast<std::uint8_t>(y));
    }
    return out;
}

// Plain or ByteRun1 rows of FORM ILBM, or (compression 2 here) the planes
// of FORM ACBM one after the other.
Bytes bigFile(std::uint8_t compression) {
    Bytes body;
    if (compression != 1) {
        body.resize(kRowBytes * kSide);
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 13 + i / 4099);
    } else {
        for (std::uint32_t y = 0; y < kSide; ++y) append(body, packedRow(y));
    }
    if (compression == 2) return form("ACBM", {bmhd(kSide, kSide, kPlanes), chunk("ABIT", body)});
    return form("ILBM", {bmhd(kSide, kSide, kPlanes, 0, compression), chunk("BODY", body)});
}

struct Counted {
    std::int32_t result = 0;
    std::int32_t bands = 0;
};

std::int32_t HOST_CALL countBand(HostValue first, BitmapDescriptor*, std::uint8_t*, std::int32_t, std::int32_t,
                                 std::int32_t, HostValue) {
    ++reinterpret_cast<Counted*>(first)->bands;
    return 1;
}

}  // namespace

TEST_F(LoadCalls, AtMostOneReadOrSeekPer32KiBOfFile) {
    for (const std::uint8_t compression : {0, 1, 2}) {
        SCOPED_TRACE(compression == 0 ? "plain rows" : compression == 1 ? "ByteRun1 rows" : "contiguous planes");
        const Bytes file = bigFile(compression);
        const std::string path = writeTemp(file, "big.iff");
        for (const std::int32_t plain : {0, 1}) {
            kctlPlainReads(plain);
            Counted counted;
            BitmapDescriptor bitmap{};
            LoadRequest request = loadRequestFor(path.c_str(), &bitmap, countBand, reinterpret_cast<HostValue>(&counted));
            kctlReset();
            counted.result = fltLoad(&request);
            const std::int32_t calls = kctlCalls(KCTL_READ) + kctlCalls(KCTL_SEEK);
            kctlPlainReads(0);
            EXPECT_EQ(counted.result, FLT_SUCCESS);
            EXPECT_EQ(counted.bands, static_cast<std::int32_t>(kSide));
            EXPECT_LE(calls, static_cast<std::int32_t>(file.size() / 32768)) << "file of " << file.size() << " bytes";
        }
    }
}

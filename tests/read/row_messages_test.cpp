// The row messages driven directly, where the load driver hides what they do
// to buffers it owns.
#include <cstring>

#include "core/dispatch.h"
#include "core/messages.h"
#include "core/result_codes.h"
#include "ilbm/read/state/read_state.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class RowMessages : public KernelResources {
protected:
    struct Open {
        std::int32_t file = -1;
        FilterContext context{};
        IlbmReadState state{};
    };

    // Opens a file and runs the header and palette messages on it.
    void begin(Open& o, const Bytes& bytes) {
        const std::string path = writeTemp(bytes);
        o.file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
        o.context.privateState = &o.state;
        o.context.pageNumber = 1;
        ASSERT_EQ(readDispatch(FLTMSG_READ_HEADER, o.file, &o.context), FLT_SUCCESS);
        o.context.bytesPerLine = hostBytesPerLine(o.context.width, o.context.bitsPerPixel);
        PaletteParams palette{&o.context, 0};
        ASSERT_EQ(readDispatch(FLTMSG_READ_PALETTE, o.file, &palette), FLT_SUCCESS);
        kctlFreePalette(palette.palette);
    }
};

}  // namespace

TEST_F(RowMessages, HamRowWritesThreeBytesPerPixelOnly) {
    Image img = image(3, 1, 6);
    img.colors = std::vector<Rgb>(16, Rgb{1, 2, 3});
    img.mode = 0x800;
    Open o;
    begin(o, img.file());
    Bytes band(12, 0xEE);
    Bytes raw(static_cast<std::size_t>(o.context.rawRowBytes));
    BufferPair buffers{band.data(), raw.data()};
    BandParams params{&o.context, &buffers, 0};
    ASSERT_EQ(readDispatch(FLTMSG_BEGIN_READ_ROWS, o.file, &params), FLT_SUCCESS);
    krnSeek(o.file, o.context.bodyOffset, KRN_SEEK_SET);
    params.rowsDone = 1;
    ASSERT_EQ(readDispatch(FLTMSG_READ_ROWS, o.file, &params), FLT_SUCCESS);
    EXPECT_EQ(Bytes(band.begin(), band.begin() + 9), (Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(Bytes(band.begin() + 9, band.end()), (Bytes{0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(readDispatch(FLTMSG_END_READ_ROWS, o.file, &params), FLT_SUCCESS);
    EXPECT_EQ(o.state.paletteQuads, nullptr);
    krnClose(o.file);
}

TEST_F(RowMessages, TeardownAfterAFailedSetupReleasesWhatExists) {
    for (std::int32_t failing = 1; failing <= 3; ++failing) {
        Image img = image(8, 1, 6);
        img.colors = std::vector<Rgb>(16, Rgb{1, 2, 3});
        img.mode = 0x800;
        Open o;
        begin(o, img.file());
        ASSERT_NE(o.state.paletteQuads, nullptr);
        Bytes band(32), raw(static_cast<std::size_t>(o.context.rawRowBytes));
        BufferPair buffers{band.data(), raw.data()};
        BandParams params{&o.context, &buffers, 0};
        kctlReset();
        kctlFailNth(KCTL_ALLOC, failing);
        EXPECT_EQ(readDispatch(FLTMSG_BEGIN_READ_ROWS, o.file, &params), FLT_ERR_NO_MEMORY) << failing;
        EXPECT_EQ(o.state.planeRows, nullptr);
        EXPECT_EQ(o.state.valueRow, nullptr);
        EXPECT_EQ(readDispatch(FLTMSG_END_READ_ROWS, o.file, &params), FLT_SUCCESS);
        EXPECT_EQ(o.state.paletteQuads, nullptr);
        krnClose(o.file);
    }
}

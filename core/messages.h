#pragma once
#include <cstdint>

namespace ilbm {

enum : std::int32_t {
    FLTMSG_READ_STATE_SIZE = 1,
    FLTMSG_WRITE_STATE_SIZE = 2,
    FLTMSG_READ_HEADER = 3,
    FLTMSG_PREPARE_WRITE = 4,
    FLTMSG_WRITE_HEADER = 5,
    FLTMSG_READ_ROWS = 6,
    FLTMSG_WRITE_ROWS = 7,
    FLTMSG_READ_PALETTE = 8,
    FLTMSG_WRITE_PALETTE = 9,
    FLTMSG_END_READ = 11,
    // The module's own, not one of the host's: the save driver sends it on
    // every path once FLTMSG_BEGIN_WRITE_ROWS was sent, right after the
    // rows end, so that workers still packing rows stop before the file is
    // put right or closed.
    FLTMSG_END_WRITE = 12,
    FLTMSG_BEGIN_READ = 13,
    FLTMSG_BEGIN_READ_ROWS = 15,
    FLTMSG_END_READ_ROWS = 16,
    FLTMSG_BEGIN_WRITE_ROWS = 17,
    FLTMSG_END_WRITE_ROWS = 18,
    // The module's own: after a page's rows, describe the file's next page
    // in the same call, keeping what the reader holds (an animation's walk
    // and decoded frames, where a CAT's walk goes on). FLT_ERR_UNSUPPORTED
    // when the reader keeps nothing worth it: the driver then reads the
    // next page afresh.
    FLTMSG_NEXT_PAGE = 19,
    // The module's own: hands the page's chunks that are no part of its
    // pixels to the host's chunk sink (fltInfoEx, fltLoadEx), after
    // FLTMSG_READ_HEADER found the page.
    FLTMSG_READ_CHUNKS = 20,
};

}  // namespace ilbm

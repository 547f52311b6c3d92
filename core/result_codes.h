#pragma once
#include <cstdint>

namespace ilbm {

enum : std::int32_t {
    FLT_SUCCESS = 1,
    FLT_ERR_NO_MEMORY = -1,
    FLT_ERR_NO_WORK_MEMORY = -3,
    FLT_ERR_FILE_SEEK = -4,
    FLT_ERR_FILE_READ = -7,
    FLT_ERR_NO_FILE_NAME = -8,
    FLT_ERR_BAD_FORMAT = -9,
    FLT_ERR_FILE_OPEN = -10,
    FLT_ERR_IMAGE_TOO_LARGE = -11,
    FLT_ERR_FILE_CREATE = -14,
    FLT_ERR_UNEXPECTED_EOF = -15,
    FLT_ERR_UNSUPPORTED = -16,
    FLT_ERR_BAD_BPP = -27,
    FLT_ERR_CORRUPT_DATA = -37,
    FLT_ERR_NO_SUCH_PAGE = -144,
    FLT_ERR_BAD_PAGE_NUMBER = -310,
    FLT_ERR_ONLY_PAGE = -311,
};

}  // namespace ilbm

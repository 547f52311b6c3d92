#pragma once
#include <cstdint>

namespace ilbm {

// (message number, kernel file handle, parameter record) -> result code.
std::int32_t readDispatch(std::int32_t message, std::int32_t file, void* param);
std::int32_t writeDispatch(std::int32_t message, std::int32_t file, void* param);
std::int32_t defaultHandler(std::int32_t message, std::int32_t file, void* param);

}  // namespace ilbm

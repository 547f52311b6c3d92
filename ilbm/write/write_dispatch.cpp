#include "frame/dispatch.h"

// The write handlers arrive with the save side; every message is refused.
std::int32_t writeDispatch(std::int32_t message, std::int32_t file, void* param) {
    return defaultHandler(message, file, param);
}

// The threads ilbmtool lends the module for its saves: the module starts
// none of its own, so a host that wants a save packed on several
// processors starts the threads itself and hands them over.
#pragma once
#include "host/filter_extension.h"

namespace ilbmtool {

// Workers beside the calling thread: one for each further processor.
// start and join go through std::thread.
const FltThreads& lentThreads();

}  // namespace ilbmtool

// The parts of a host's FltExtension this module knows, each null where the
// host gave none or its record is too short to hold it. Drivers read the
// host's record once, here, and handlers see only this.
#pragma once
#include "host/filter_extension.h"

namespace ilbm {

struct HostExtension {
    const FltThreads* threads;
    FltLoadExtras* load;
    const FltSaveExtras* save;
    const FltAnimFrames* frames;
};

// The host's record as the module reads it: a field counts only when it lies
// wholly within the size the host gave. Null gives the plain contract.
HostExtension readHostExtension(const FltExtension* extension);

// The threads the host lends besides its own: 0 when it lends none.
std::uint32_t lentWorkers(const HostExtension* extension);

}  // namespace ilbm

#include "core/host_extension.h"

namespace ilbm {

namespace {

template <typename Field>
bool within(const FltExtension& extension, std::size_t offset) {
    return extension.size >= offset + sizeof(Field);
}

}  // namespace

HostExtension readHostExtension(const FltExtension* extension) {
    HostExtension known{};
    if (extension == nullptr) return known;
    if (within<const FltThreads*>(*extension, offsetof(FltExtension, threads))) known.threads = extension->threads;
    if (within<FltLoadExtras*>(*extension, offsetof(FltExtension, load))) known.load = extension->load;
    if (within<const FltSaveExtras*>(*extension, offsetof(FltExtension, save))) known.save = extension->save;
    if (within<const FltAnimFrames*>(*extension, offsetof(FltExtension, frames))) known.frames = extension->frames;
    return known;
}

std::uint32_t lentWorkers(const HostExtension* extension) {
    if (extension == nullptr || extension->threads == nullptr) return 0;
    return extension->threads->maxWorkers;
}

}  // namespace ilbm

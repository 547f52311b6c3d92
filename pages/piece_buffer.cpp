#include "pages/piece_buffer.h"

#include "host/kernel_services.h"

namespace ilbm {

void takePieceBuffer(PieceBuffer& buffer) {
    buffer.data = static_cast<std::uint8_t*>(krnAlloc(kPiece));
    buffer.fromKernel = buffer.data != nullptr;
    if (!buffer.fromKernel) buffer.data = buffer.small;
    buffer.size = buffer.fromKernel ? kPiece : kSmallPiece;
}

void releasePieceBuffer(PieceBuffer& buffer) {
    if (buffer.fromKernel) krnFree(buffer.data);
    buffer = {};
}

}  // namespace ilbm

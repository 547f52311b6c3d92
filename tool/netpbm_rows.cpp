#include "tool/netpbm_rows.h"

#include <algorithm>

#include "tool/failure.h"
#include "tool/image_input.h"

namespace ilbmtool {

namespace {

constexpr std::size_t kHeldBytes = std::size_t{1} << 20;

}  // namespace

std::unique_ptr<NetpbmRows> openNetpbmRows(const std::string& path) {
    auto input = std::make_unique<InputStream>(path);
    if (!input->isNamedFile() || sniffImage(input->peek(SNIFF_BYTES)) != InputKind::Netpbm) return nullptr;
    const NetpbmHeader header = readNetpbmHeader(*input);
    if (header.maxval != 255 || header.depth != 3) return nullptr;
    auto rows = std::make_unique<NetpbmRows>();
    rows->start = static_cast<std::uint64_t>(input->offset());
    // Cut short already: said now, as a whole read would say it.
    if (input->fileSize() < rows->start + header.sampleBytes) failCutShort(input->name());
    rows->width = static_cast<std::int32_t>(header.width);
    rows->height = static_cast<std::int32_t>(header.height);
    rows->rowBytes = std::size_t{3} * header.width;
    rows->input = std::move(input);
    return rows;
}

const std::uint8_t* netpbmRow(NetpbmRows& rows, std::int32_t y) {
    if (y < 0 || y >= rows.height) return nullptr;
    if (y < rows.heldFirst || y >= rows.heldFirst + rows.heldRows) {
        const auto fit = static_cast<std::int32_t>(std::max<std::size_t>(1, kHeldBytes / rows.rowBytes));
        const std::int32_t count = std::min(fit, rows.height - y);
        const std::size_t bytes = rows.rowBytes * static_cast<std::size_t>(count);
        if (rows.held.size() < bytes) rows.held.resize(bytes);
        rows.heldRows = 0;
        try {
            const std::uint64_t at = rows.start + rows.rowBytes * static_cast<std::uint64_t>(y);
            if (rows.input->readAt(at, rows.held.data(), bytes) != bytes) {
                rows.error = rows.input->name() +
                             ": the file was cut short while it was read: it holds fewer pixels than its header says";
                return nullptr;
            }
        } catch (const Failure& failure) {
            rows.error = failure.what();
            return nullptr;
        }
        rows.heldFirst = y;
        rows.heldRows = count;
    }
    return rows.held.data() + rows.rowBytes * static_cast<std::size_t>(y - rows.heldFirst);
}

}  // namespace ilbmtool

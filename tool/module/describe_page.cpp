#include "tool/module/describe_page.h"

#include "core/result_codes.h"
#include "tool/base/failure.h"
#include "tool/base/input_stream.h"
#include "tool/module/module_errors.h"

namespace ilbmtool {

PageInfo describePage(const std::string& path, std::uint32_t page) {
    // The module's open of a FIFO or device would wait for a writer forever.
    requireRegularFile(path);
    PageInfo info;
    const std::int32_t result = queryPage(path, page, info);
    if (result == KERNEL_OPEN_FAILED) fail(path + ": cannot open the file: " + openFailureReason(path, false));
    if (result != MODULE_SUCCESS) fail(describeResult(result, ErrorSubject{Road::Describe, path, page}));
    if (page > 1 && info.page != page) {
        ErrorSubject subject{Road::Describe, path, page, info.pageCount};
        fail(describeResult(ilbm::FLT_ERR_BAD_PAGE_NUMBER, subject));
    }
    return info;
}

std::string describeAllPages(const std::string& path, std::vector<PageInfo>& pages) {
    requireRegularFile(path);
    const std::int32_t listed = queryAllPages(path, pages);
    if (listed == KERNEL_OPEN_FAILED) fail(path + ": cannot open the file: " + openFailureReason(path, false));
    const std::string stopped =
        listed == MODULE_SUCCESS
            ? std::string()
            : describeResult(listed, ErrorSubject{Road::Describe, path, static_cast<std::int64_t>(pages.size() + 1)});
    if (pages.empty()) fail(stopped);
    return stopped;
}

void requireKnownDepth(const std::string& in, const PageInfo& info) {
    if (toolReadsDepth(info.bitsPerPixel)) return;
    fail(in + ": the image has " + std::to_string(info.bitsPerPixel) +
         " bitplanes without a colour map; ilbmtool knows what 1 to 8, 24, 32 (RGB and alpha), 48 (16-bit "
         "RGB) and 64 (16-bit RGB and alpha) hold, not these");
}

}  // namespace ilbmtool

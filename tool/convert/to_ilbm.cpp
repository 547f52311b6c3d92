// Pictures (PNG, PAM, PPM, or an ILBM page) saved as ILBM through the
// module.
#include "tool/convert/to_ilbm.h"

#include <filesystem>

#include "core/result_codes.h"
#include "tool/base/arguments.h"
#include "tool/base/failure.h"
#include "tool/module/describe_page.h"
#include "tool/base/input_stream.h"
#include "tool/files/edit_copy.h"
#include "tool/images/image_input.h"
#include "tool/module/module_errors.h"
#include "tool/module/size_limit.h"
#include "tool/module/source_details.h"
#include "tool/module/transparency.h"

namespace ilbmtool {

namespace {

// The existing pages of a save target, or -1 when it does not exist.
std::int32_t existingPages(const std::string& path) {
    requireRegularFile(path);  // the module's open of a FIFO would wait
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return -1;
    PageInfo info;
    if (queryPage(path, 1, info) != MODULE_SUCCESS || info.formatId != FMT_ILBM_CAT) return -2;
    return info.pageCount;
}

// A placement the module would bend (a page past the end) is refused here,
// before anything is written.
void checkPlacement(const SaveTarget& target) {
    if (target.placement == 0) return;
    const std::int32_t pages = existingPages(target.path);
    if (pages == -2) return;  // not a multi-page file: the module says so
    const bool replacing = target.placement == PLACE_REPLACE;
    const std::int64_t last = pages < 0 ? 0 : pages;
    const std::int64_t allowed = replacing ? last : last + 1;
    if (target.placementPage <= allowed) return;
    std::string text = target.path + ": page " + std::to_string(target.placementPage) + " does not exist: ";
    if (pages < 0) {
        text += "the file does not exist yet";
        if (!replacing) text += " (--insert 1 or --append create it)";
    } else {
        text += "the file has " + pagesPhrase(pages);
        if (!replacing) text += " (--insert " + std::to_string(pages + 1) + " appends)";
    }
    fail(text);
}

// An ILBM page comes with what its file says beyond its pixels (`extras`).
Picture readInputPicture(const std::string& in, std::uint32_t page, bool pageGiven, PageExtras& extras,
                         bool& fromIlbm) {
    InputStream input(in);
    const InputKind kind = sniffImage(input.peek(SNIFF_BYTES));
    fromIlbm = kind == InputKind::Other;
    if (kind == InputKind::Other) {
        if (in == "-") fail("standard input: not a PNG, PPM, PGM or PAM image");
        return loadIlbmPicture(in, page, &extras);
    }
    if (pageGiven) usageError("--page is for ILBM input; " + in + " holds one image");
    return kind == InputKind::Png ? decodePng(input) : decodeNetpbm(input);
}

}  // namespace

bool hasIlbmExtension(const std::string& path) {
    const std::string ext = lowerCase(std::filesystem::path(path).extension().string());
    return ext == ".iff" || ext == ".ilbm" || ext == ".lbm";
}

namespace {

// A page's rows into a picture of its own, as they are decoded.
struct PictureSink {
    Picture* picture = nullptr;
    const PageInfo* info = nullptr;
    std::size_t rowBytes = 0;
    PageLayout layout;
    RowReceiver receiver;

    // The page's pixels are held whole: refused before they are reserved.
    void start(const std::string& path, const PageInfo& page, Picture& into) {
        requireKnownDepth(path, page);
        checkImageSize(path, static_cast<std::uint32_t>(page.width), static_cast<std::uint32_t>(page.height));
        picture = &into;
        info = &page;
        into.width = page.width;
        into.height = page.height;
        into.kind = page.bitsPerPixel > 8 ? PictureKind::Rgb : PictureKind::Indexed;
        rowBytes = static_cast<std::size_t>(page.width) * (page.bitsPerPixel > 8 ? 3 : 1);
        into.pixels.resize(rowBytes * static_cast<std::size_t>(page.height));
    }

    PictureSink() {
        receiver.begin = [this](const PageLayout& l) {
            layout = l;
            picture->palette = l.palette;
            if (picture->kind == PictureKind::Indexed) picture->palette.resize(std::size_t{1} << info->bitsPerPixel);
            return true;
        };
        receiver.row = [this](const std::uint8_t* hostRow, std::int32_t y) {
            unpackHostRow(layout, hostRow, &picture->pixels[static_cast<std::size_t>(y) * rowBytes]);
            return true;
        };
    }
    PictureSink(const PictureSink&) = delete;
    PictureSink& operator=(const PictureSink&) = delete;
};

}  // namespace

Picture loadIlbmPicture(const std::string& path, std::uint32_t page, PageExtras* extras) {
    const PageInfo info = describePage(path, page);
    Picture picture;
    PictureSink sink;
    sink.start(path, info, picture);
    if (extras != nullptr) {
        sink.receiver.extras = extras;
        sink.receiver.alpha = [&](const std::uint8_t* alpha, std::int32_t y) {
            const auto width = static_cast<std::size_t>(info.width);
            picture.alpha.resize(width * static_cast<std::size_t>(info.height), 255);
            std::copy(alpha, alpha + width, &picture.alpha[static_cast<std::size_t>(y) * width]);
            return true;
        };
    }
    std::int32_t rowsDone = 0;
    const std::int32_t result = loadPage(path, info.page, info, sink.receiver, rowsDone);
    if (result != MODULE_SUCCESS) {
        ErrorSubject subject{Road::Load, path, info.page};
        subject.rowsDone = rowsDone;
        fail(describeResult(result, subject));
    }
    return picture;
}

std::vector<Picture> loadIlbmPictures(const std::string& path, std::vector<PageInfo>& pages) {
    const std::string unlisted = describeAllPages(path, pages);
    if (!unlisted.empty()) fail(unlisted);  // an animation needs every frame
    std::vector<Picture> pictures(pages.size());
    PictureSink sink;
    PagesReceiver receiver;
    std::string stopped;
    receiver.startPage = [&](const PageInfo& info) -> RowReceiver* {
        try {
            sink.start(path, info, pictures[info.page - 1]);
        } catch (const Failure& e) {
            stopped = e.what();
            return nullptr;
        }
        return &sink.receiver;
    };
    receiver.endPage = [](const PageInfo&) { return true; };
    std::uint32_t failedPage = 1;
    std::int32_t rowsDone = 0;
    const std::int32_t result = loadPagesInOrder(path, pages, 1, receiver, failedPage, rowsDone);
    if (result == STOPPED_BY_TOOL && !stopped.empty()) fail(stopped);
    if (result != MODULE_SUCCESS) {
        ErrorSubject subject{Road::Load, path, failedPage, static_cast<std::int32_t>(pages.size())};
        subject.rowsDone = rowsDone;
        subject.framesBeforeDecoded = true;
        fail(describeResult(result, subject));
    }
    return pictures;
}

IlbmSavePlan planIlbmSave(const std::string& in, const SaveOptions& options) {
    const SaveTarget& target = options.target;
    if (target.path == "-") usageError("ILBM output needs a file name: the module writes files by name");
    IlbmSavePlan plan;
    // An 8-bit RGB netpbm file is read as a stream of rows, never whole:
    // a 24-bit save reads them as the module asks for them, a save of few
    // colours counts them from the stream. Anything else, and an image to
    // be quantised, is read whole first.
    // A display mode and a mask need the picture whole.
    const bool plain = options.mode == DisplayMode::Plain && !options.maskPlane;
    if (plain && options.page == 1 && in != "-") plan.streamed = openNetpbmRows(in);
    if (plan.streamed) checkPlacement(target);
    if (plan.streamed && !planStreamedSave(*plan.streamed, options.depth, plan.image, plan.note)) plan.streamed.reset();
    if (!plan.streamed) {
        PageExtras extras;
        bool fromIlbm = false;
        Picture picture = readInputPicture(in, options.page, options.page != 1, extras, fromIlbm);
        checkPlacement(target);
        std::vector<std::uint8_t> alpha = std::move(picture.alpha);
        // A page of an ILBM file keeps what its file says where it can: its
        // mask plane as one, its transparent colour through its alpha.
        const SourceDetails source = fromIlbm ? sourceDetailsOf(extras) : SourceDetails{};
        const bool maskPlane = options.maskPlane || (source.masking == 1 && !alpha.empty());
        const bool indexed = picture.kind == PictureKind::Indexed;
        const std::vector<Rgb8> palette = picture.palette;
        if (options.mode != DisplayMode::Plain) {
            plan.image = planModeSave(picture, options.mode, plan.note.quantised);
            plan.note.mode = options.mode;
        } else {
            plan.image = planSave(std::move(picture), options.depth, plan.note);
        }
        plan.note.alpha = keepAlpha(alpha, maskPlane, plan.image);
        const bool sameIndices = indexed && options.mode == DisplayMode::Plain && plan.image.depth <= 8 &&
                                 plan.image.paletteIndexOf.empty() && plan.image.palette.size() >= palette.size() &&
                                 std::equal(palette.begin(), palette.end(), plan.image.palette.begin());
        const std::string lost = carryDetails(source, sameIndices, plan.image);
        if (!lost.empty()) plan.note.alpha = plan.note.alpha.empty() ? "the page's " + lost : plan.note.alpha + "; the page's " + lost;
    }
    return plan;
}

void saveIlbm(const IlbmSavePlan& plan, const SaveTarget& target, const std::string& workName,
              const std::string& whenFailed, Progress& progress) {
    SaveTarget work = target;
    work.path = workName;
    const SaveImage& image = plan.image;
    const std::int32_t result = saveImage(image, work, [&](std::int32_t row) {
        progressRows(progress, row + 1, image.height);
    });
    if (result == MODULE_SUCCESS) return;
    ErrorSubject subject{target.intoPages ? Road::SaveIntoPages : Road::Save, target.path, target.placementPage};
    subject.width = image.width;
    subject.height = image.height;
    subject.depth = image.depth;
    // The tool made the file it hands over and found it writable: the
    // module's "cannot create or write" can only be a write that failed, or
    // a file that would pass 2 GiB.
    const std::string why = plan.streamed && !plan.streamed->error.empty() ? plan.streamed->error
                            : result == ilbm::FLT_ERR_FILE_CREATE
                                ? saveWriteFailure(target.path, workName, image, target)
                                : describeResult(result, subject);
    fail(why + whenFailed);
}

std::string saveNote(const IlbmSavePlan& plan) {
    std::string note = plan.note.alpha;
    const auto also = [&](const std::string& more) { return note.empty() ? more : more + "; " + note; };
    if (plan.note.mode == DisplayMode::ExtraHalfBrite && plan.note.quantised)
        return also("the image is no Extra-Half-Brite picture: quantised to 32 colours and their halves");
    if (plan.note.mode != DisplayMode::Plain || !plan.note.quantised) return note;
    const std::string colours = std::to_string(plan.image.palette.size());
    return also("the image has more than " + colours + " colours: quantised to " + colours + " (" +
                std::to_string(plan.image.depth) + " bits per pixel)");
}

std::string convertToIlbm(const std::string& in, const SaveOptions& options, Progress& progress) {
    const IlbmSavePlan plan = planIlbmSave(in, options);
    // The module works on a copy; the file itself changes only by the
    // rename at the end.
    const SaveTarget& target = options.target;
    // Before copying it: the module cannot address such a file.
    if (target.intoPages && tooLargeForOffsets(target.path))
        fail(describeResult(FILE_TOO_LARGE, ErrorSubject{Road::SaveIntoPages, target.path}));
    EditCopy edit(target.path, target.intoPages ? StartWith::CopyOfFile : StartWith::Nothing);
    saveIlbm(plan, target, edit.workName(),
             edit.targetExisted() ? "; the old file was kept as it was" : "; no file was made", progress);
    edit.commit();
    return saveNote(plan);
}

}  // namespace ilbmtool

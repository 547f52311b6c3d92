#include "tool/convert/anim_output.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "host/filter_extension.h"
#include "tool/base/arguments.h"
#include "tool/convert/to_ilbm.h"
#include "tool/files/edit_copy.h"
#include "tool/base/failure.h"
#include "tool/images/image_input.h"
#include "tool/base/input_stream.h"
#include "tool/module/module_errors.h"

namespace ilbmtool {

namespace {

struct Frame {
    Picture picture;
    std::string name;      // for messages: the file, and its page when it has several
    std::int32_t depth;    // of an ILBM page; 0 for an image file
};

void addFrames(const std::string& in, std::vector<Frame>& frames) {
    InputStream input(in);
    const InputKind kind = sniffImage(input.peek(SNIFF_BYTES));
    if (kind == InputKind::Png) {
        frames.push_back({decodePng(input), in, 0});
        return;
    }
    if (kind == InputKind::Netpbm) {
        frames.push_back({decodeNetpbm(input), in, 0});
        return;
    }
    std::vector<PageInfo> pages;
    std::vector<Picture> pictures = loadIlbmPictures(in, pages);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string name = pages.size() > 1 ? in + " page " + std::to_string(pages[i].page) : in;
        frames.push_back({std::move(pictures[i]), name, pages[i].bitsPerPixel});
    }
}

void checkShapes(const std::vector<Frame>& frames) {
    const Frame& first = frames.front();
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        const std::string which = "frame " + std::to_string(i + 1) + " (" + f.name + ")";
        if (f.picture.width != first.picture.width || f.picture.height != first.picture.height)
            fail(which + " is " + std::to_string(f.picture.width) + " x " + std::to_string(f.picture.height) +
                 " pixels, frame 1 (" + first.name + ") " + std::to_string(first.picture.width) + " x " +
                 std::to_string(first.picture.height) + ": an animation's frames are all of one size");
        if (f.depth != 0 && first.depth != 0 && f.depth != first.depth)
            fail(which + " has " + std::to_string(f.depth) + " bitplanes, frame 1 (" + first.name + ") " +
                 std::to_string(first.depth) + ": an animation's frames are all of one depth");
    }
}

bool samePalettes(const std::vector<Frame>& frames) {
    for (const Frame& f : frames)
        if (f.picture.kind != PictureKind::Indexed || f.picture.palette != frames.front().picture.palette) return false;
    return true;
}

// Every frame one under the other: one picture, so that one colour map
// (or one set of HAM base colours) serves them all.
Picture stacked(const std::vector<Frame>& frames) {
    Picture all;
    all.width = frames.front().picture.width;
    all.height = 0;
    const bool indexed = samePalettes(frames);
    all.kind = indexed ? PictureKind::Indexed : PictureKind::Rgb;
    if (indexed) all.palette = frames.front().picture.palette;
    const std::size_t frameBytes = static_cast<std::size_t>(all.width) *
                                   static_cast<std::size_t>(frames.front().picture.height) * (indexed ? 1 : 3);
    all.pixels.resize(frameBytes * frames.size());
    std::uint8_t* const into = all.pixels.data();
    std::size_t at = 0;
    for (const Frame& f : frames) {
        const std::size_t n = static_cast<std::size_t>(f.picture.width) * static_cast<std::size_t>(f.picture.height);
        if (indexed) {
            std::copy(f.picture.pixels.data(), f.picture.pixels.data() + n, into + at);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const Rgb8 c = pixelColour(f.picture, i);
                into[at + 3 * i] = c.r;
                into[at + 3 * i + 1] = c.g;
                into[at + 3 * i + 2] = c.b;
            }
        }
        at += frameBytes;
        all.height += f.picture.height;
    }
    return all;
}

// Rows `first` to `first + height` of the stacked save.
SaveImage frameOf(const SaveImage& all, std::int32_t first, std::int32_t height) {
    SaveImage frame;
    frame.width = all.width;
    frame.height = height;
    frame.depth = all.depth;
    frame.palette = all.palette;
    frame.paletteIndexOf = all.paletteIndexOf;
    frame.details = all.details;
    const std::size_t rowBytes = static_cast<std::size_t>(all.width) * (all.depth > 8 ? 3 : 1);
    // A large plan's frames share its mapping; a small one's are copied.
    frame.pixels = all.pixels.slice(rowBytes * static_cast<std::size_t>(first), rowBytes * static_cast<std::size_t>(height));
    return frame;
}

}  // namespace

bool hasAnimExtension(const std::string& path) {
    return lowerCase(std::filesystem::path(path).extension().string()) == ".anim";
}

std::string convertToAnim(const std::vector<std::string>& inputs, const std::string& out, const SaveOptions& options,
                          std::uint32_t fps) {
    std::vector<Frame> frames;
    for (const std::string& in : inputs) addFrames(in, frames);
    if (frames.empty()) fail("no frames to make " + out + " of");
    checkShapes(frames);
    const std::int32_t height = frames.front().picture.height;
    // Every frame is held at once, to share one colour map.
    const std::uint64_t pixels = std::uint64_t{static_cast<std::uint32_t>(frames.front().picture.width)} *
                                 static_cast<std::uint32_t>(height) * frames.size();
    if (pixels > MAX_INPUT_PIXELS)
        fail(out + ": the " + std::to_string(frames.size()) + " frames hold " + std::to_string(pixels) +
             " pixels together, too many for the tool to convert in memory");
    Picture all = stacked(frames);
    frames.clear();
    SavePlanNote note;
    SaveImage plan;
    if (options.mode != DisplayMode::Plain) {
        plan = planModeSave(all, options.mode, note.quantised);
        note.mode = options.mode;
    } else {
        // Frames are colour-mapped: more than 256 colours are quantised.
        if (options.depth > 8) fail(out + ": an animation's frames hold at most 8 bitplanes, not " +
                                    std::to_string(options.depth));
        Picture copy = options.depth == 0 ? all : Picture{};
        plan = planSave(std::move(all), options.depth, note);
        if (plan.depth > 8) {
            note = {};
            plan = planSave(std::move(copy), 8, note);
        }
    }
    EditCopy edit(out, StartWith::Nothing);
    const auto count = static_cast<std::int32_t>(plan.height / std::max(height, 1));
    const std::uint32_t jiffies = (60 + fps / 2) / fps;
    // Every frame in one save: the module keeps the pictures the deltas
    // need, where a save a frame would replay the file each time.
    SaveImage frame = frameOf(plan, 0, height);
    frame.details.animFrame = FLT_ANIM_FIRST;
    frame.details.frameJiffies = jiffies;
    SaveImage next;
    std::int32_t reached = 1;
    frame.details.nextFrame = [&](std::uint32_t number, std::uint32_t& time) -> const SaveImage* {
        if (number > static_cast<std::uint32_t>(count)) return nullptr;
        next = frameOf(plan, static_cast<std::int32_t>(number - 1) * height, height);
        reached = static_cast<std::int32_t>(number);
        time = jiffies;
        return &next;
    };
    SaveTarget target;
    target.path = edit.workName();
    const std::int32_t result = saveImage(frame, target);
    if (result != MODULE_SUCCESS) {
        ErrorSubject subject{Road::Save, out, static_cast<std::uint32_t>(reached)};
        subject.width = frame.width;
        subject.height = frame.height;
        subject.depth = frame.depth;
        fail(describeResult(result, subject) + " (frame " + std::to_string(reached) + ")" +
             (edit.targetExisted() ? "; the old file was kept as it was" : "; no file was made"));
    }
    edit.commit();
    if (!note.quantised) return "";
    if (note.mode == DisplayMode::ExtraHalfBrite) return "the frames are no Extra-Half-Brite pictures: quantised to 32 colours and their halves";
    if (note.mode != DisplayMode::Plain) return "";
    return "the frames have more than " + std::to_string(plan.palette.size()) + " colours: quantised to " +
           std::to_string(plan.palette.size()) + " together";
}

}  // namespace ilbmtool

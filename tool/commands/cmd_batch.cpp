// convert -o DIR: many files converted at once, one thread per job, each
// file through the same steps as a single conversion.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <new>
#include <thread>

#include "tool/convert/to_image.h"
#include "tool/convert/to_ilbm.h"
#include "tool/module/describe_page.h"
#include "tool/base/arguments.h"
#include "tool/base/quiet_threads.h"
#include "tool/commands/batch_inputs.h"
#include "tool/commands/time_left.h"
#include "tool/commands/commands.h"
#include "tool/base/failure.h"
#include "tool/images/image_input.h"
#include "tool/images/netpbm_rows.h"
#include "tool/files/output_listing.h"
#include "tool/images/png_deflate.h"
#include "tool/files/staged_output.h"
#include "tool/base/terminal_text.h"

namespace ilbmtool {

namespace {

constexpr std::uint32_t kMaxJobs = 256;

struct BatchSettings {
    BatchNaming naming;
    bool toIlbm = false;
    ImageFormat format = ImageFormat::Png;
    std::int32_t depth = 0;
    bool force = false;
    bool quiet = false;
    std::uint32_t jobs = 1;
};

struct Outcome {
    int made = 0;
    int skipped = 0;
    std::string failure;               // the line the single form would print, without "ilbmtool convert: "
    std::vector<std::string> notes;
};

// The output folder of one input, opened when first needed and closed
// when its conversion ends.
struct FolderHandle {
    int fd = -1;
    FolderHandle() = default;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() {
        if (fd >= 0) ::close(fd);
    }
};

// Where the outputs go, shared by the jobs.
struct Destination {
    const OutputRoot& root;
    OutputListing existing;
};

// Whether `name` may be written; an existing one is left, with a note,
// unless --force.
bool mayWrite(const BatchSettings& settings, Destination& destination, const BatchInput& input,
              const FolderHandle& folder, const std::string& name, const std::string& shown, Outcome& outcome) {
    if (settings.force || !destination.existing.has(folder.fd, input.folders, name)) return true;
    ++outcome.skipped;
    outcome.notes.push_back(shown + " exists: skipped (--force replaces it)");
    return false;
}

void committed(StagedOutput& staged, const BatchSettings& settings, const std::string& shown, Outcome& outcome) {
    if (staged.commit(settings.force)) {
        ++outcome.made;
        return;
    }
    ++outcome.skipped;
    outcome.notes.push_back(shown + " was made by another program meanwhile: skipped (--force replaces it)");
}

void toImage(const BatchInput& input, const BatchSettings& settings, Destination& destination, Outcome& outcome) {
    const OutputRoot& root = destination.root;
    const std::string& in = input.path;
    // The single form's checks, in its order and words.
    if (sniffImage(readFileStart(in, SNIFF_BYTES)) != InputKind::Other)
        fail(in + " is already a PNG or netpbm image; --to iff saves images as ILBM");
    const PageInfo first = describePage(in, 1);
    const std::string& extension = settings.naming.extension;
    FolderHandle folder;
    folder.fd = openOutputFolder(root, input.folders, false);
    Progress silent;
    if (!settings.naming.allPages) {
        const std::string name = input.stem + extension;
        const std::string shown = shownOutput(settings.naming, input, name);
        if (!mayWrite(settings, destination, input, folder, name, shown, outcome)) return;
        if (folder.fd < 0) folder.fd = openOutputFolder(root, input.folders, true);
        StagedOutput staged(folder.fd, name, shown);
        writePageFile(in, first, staged.writeName(), settings.format, silent, shown);
        committed(staged, settings, shown, outcome);
        return;
    }
    // Every page in one call of the module, so that an animation's frames
    // are decoded once, not once for each page after them.
    const auto nameOf = [&](const PageInfo& info) {
        return pageFileName(input.stem, extension, static_cast<std::int32_t>(info.page), first.pageCount);
    };
    std::optional<StagedOutput> staged;
    ImageOutput out;
    std::string shown;
    PageOutputs outputs;
    outputs.wanted = [&](const PageInfo& info, std::int32_t) {
        const std::string name = nameOf(info);
        return mayWrite(settings, destination, input, folder, name, shownOutput(settings.naming, input, name),
                        outcome);
    };
    outputs.open = [&](const PageInfo& info, std::int32_t) {
        const std::string name = nameOf(info);
        shown = shownOutput(settings.naming, input, name);
        if (folder.fd < 0) folder.fd = openOutputFolder(root, input.folders, true);
        staged.emplace(folder.fd, name, shown);
        out = ImageOutput{};
        out.shown = shown;
        if (!openImageOutput(out, staged->writeName(), settings.format)) fail(out.error);
        return &out;
    };
    outputs.finish = [&](const PageInfo&, const std::string&) {
        const bool closed = closeImageOutput(out);
        if (!closed) {
            abandonImageOutput(out);
            staged.reset();
            fail(out.error);
        }
        committed(*staged, settings, shown, outcome);
        staged.reset();
    };
    outputs.abandon = [&] {
        abandonImageOutput(out);
        staged.reset();
    };
    convertPagesInOrder(in, outputs, silent);
}

void toIlbm(const BatchInput& input, const BatchSettings& settings, Destination& destination, Outcome& outcome) {
    const OutputRoot& root = destination.root;
    const std::string name = input.stem + settings.naming.extension;
    const std::string shown = shownOutput(settings.naming, input, name);
    FolderHandle folder;
    folder.fd = openOutputFolder(root, input.folders, false);
    if (!mayWrite(settings, destination, input, folder, name, shown, outcome)) return;
    SaveOptions options;
    options.depth = settings.depth;
    options.target.path = shown;
    const IlbmSavePlan plan = planIlbmSave(input.path, options);
    if (folder.fd < 0) folder.fd = openOutputFolder(root, input.folders, true);
    StagedOutput staged(folder.fd, name, shown);
    Progress silent;
    saveIlbm(plan, options.target, staged.writeName(), "; no file was made", silent);
    committed(staged, settings, shown, outcome);
    const std::string note = saveNote(plan);
    if (!note.empty()) outcome.notes.push_back(shown + ": " + note);
}

// A failure line names the input first: one about the output alone (its
// folder, a full disk) would not say which file failed.
std::string namingInput(const BatchInput& input, const std::string& line) {
    const std::string& in = input.path;
    if (line.size() > in.size() && line.compare(0, in.size(), in) == 0 && (line[in.size()] == ':' || line[in.size()] == ' '))
        return line;
    return in + ": " + line;
}

Outcome convertInput(const BatchInput& input, const BatchSettings& settings, Destination& destination) {
    Outcome outcome;
    if (!input.collision.empty()) {
        outcome.failure = input.collision;
        return outcome;
    }
    try {
        if (settings.toIlbm) {
            toIlbm(input, settings, destination, outcome);
        } else {
            toImage(input, settings, destination, outcome);
        }
    } catch (const Failure& e) {
        outcome.failure = namingInput(input, e.what());
    } catch (const UsageError& e) {
        outcome.failure = namingInput(input, e.what());
    } catch (const std::bad_alloc&) {
        outcome.failure = input.path + ": not enough memory to convert it";
    } catch (const std::exception& e) {
        // Nothing else is thrown by design; a job still never ends the batch.
        outcome.failure = input.path + ": " + e.what();
    }
    return outcome;
}

// Lines on standard error and the progress line share it: one writer at a time.
struct Console {
    std::mutex lock;
    Progress progress;
    bool quiet = false;
};

void say(Console& console, const std::string& line) {
    std::lock_guard<std::mutex> held(console.lock);
    endProgress(console.progress);
    std::fprintf(stderr, "ilbmtool convert: %s\n", terminalSafe(line).c_str());
}

struct Tally {
    std::atomic<std::size_t> next{0};
    std::atomic<std::int32_t> done{0};
    std::atomic<std::uint64_t> bytesDone{0};
    std::atomic<int> converted{0}, failed{0}, outputs{0}, skipped{0};
};

// The largest files first: a large file taken up last would leave the
// other jobs idle while it alone is converted. The jobs take the sizes
// themselves, all at once, before any of them converts (a call per file,
// which the thread that walked the folders would otherwise make alone
// while the jobs wait); the last to finish puts the work in order.
struct WorkOrder {
    std::vector<std::size_t> inputs;   // indices, largest first once ready
    std::vector<std::uint64_t> sizes;  // by index, at least 1 (the progress line's share of each)
    std::uint64_t total = 0;
    std::atomic<std::size_t> nextToSize{0};
    std::atomic<bool> ready{false};
    explicit WorkOrder(std::size_t count) : inputs(count), sizes(count, 1) {}
};

void takeSizes(const std::vector<BatchInput>& inputs, WorkOrder& order) {
    constexpr std::size_t kShare = 32;
    for (std::size_t from = order.nextToSize.fetch_add(kShare); from < inputs.size();
         from = order.nextToSize.fetch_add(kShare)) {
        for (std::size_t i = from; i < std::min(from + kShare, inputs.size()); ++i) {
            std::uint64_t size = inputs[i].size;
            struct stat st {};
            if (size == 0 && ::stat(inputs[i].path.c_str(), &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
            order.sizes[i] = std::max<std::uint64_t>(size, 1);
        }
    }
}

// Run by the last job to have taken its sizes; allocates nothing.
struct PutInOrder {
    WorkOrder* order;
    void operator()() noexcept {
        WorkOrder& o = *order;
        for (std::size_t i = 0; i < o.inputs.size(); ++i) {
            o.inputs[i] = i;
            o.total += o.sizes[i];
        }
        // Equal sizes keep the order named and listed.
        std::sort(o.inputs.begin(), o.inputs.end(), [&](std::size_t a, std::size_t b) {
            return o.sizes[a] != o.sizes[b] ? o.sizes[a] > o.sizes[b] : a < b;
        });
        o.ready.store(true);
    }
};

void work(const std::vector<BatchInput>& inputs, WorkOrder& order, std::barrier<PutInOrder>& sized,
          const BatchSettings& settings, Destination& destination, Tally& tally, TimeLeft& timeLeft, Console& console,
          std::condition_variable& finished) {
    takeSizes(inputs, order);
    sized.arrive_and_wait();
    for (std::size_t next = tally.next++; next < order.inputs.size(); next = tally.next++) {
        const std::size_t index = order.inputs[next];
        const auto began = std::chrono::steady_clock::now();
        const Outcome outcome = convertInput(inputs[index], settings, destination);
        timeLeft.add(order.sizes[index], std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        tally.bytesDone += order.sizes[index];
        if (!settings.quiet)
            for (const std::string& note : outcome.notes) say(console, note);
        if (!outcome.failure.empty()) say(console, outcome.failure);
        tally.outputs += outcome.made;
        tally.skipped += outcome.skipped;
        if (!outcome.failure.empty()) {
            ++tally.failed;
        } else if (outcome.made > 0) {
            ++tally.converted;
        }
        if (++tally.done == static_cast<std::int32_t>(inputs.size())) {
            std::lock_guard<std::mutex> held(console.lock);
            finished.notify_all();
        }
    }
}

std::string summary(const Tally& tally, std::size_t files, int failed, double seconds) {
    char rate[64] = "";
    if (seconds > 0) std::snprintf(rate, sizeof rate, ", %.0f files/s", static_cast<double>(files) / seconds);
    char took[32];
    std::snprintf(took, sizeof took, "%.2f s", seconds);
    std::string text = std::to_string(tally.converted.load()) + " of " + std::to_string(files) +
                       (files == 1 ? " file" : " files") + " converted (" + std::to_string(tally.outputs.load()) +
                       (tally.outputs.load() == 1 ? " output" : " outputs") + "), " +
                       std::to_string(failed) + " failed";
    if (tally.skipped.load() > 0)
        text += ", " + std::to_string(tally.skipped.load()) +
                (tally.skipped.load() == 1 ? " output skipped as it exists" : " outputs skipped as they exist");
    return text + "; " + took + rate;
}

BatchSettings settingsFrom(const Arguments& args) {
    for (const char* single : {"page", "format", "append", "replace", "insert"})
        if (args.has(single))
            usageError(std::string("--") + single + " is for one file (convert IN OUT), not for convert -o DIR");
    if (args.positional.empty()) usageError("name at least one INPUT file or folder to convert into " +
                                            *args.value("output"));
    for (const std::string& name : args.positional)
        if (name == "-") usageError("a batch reads files by name, not standard input");
    BatchSettings settings;
    if (args.value("output")->empty()) usageError("-o needs the name of the output folder");
    std::string to = args.has("to") ? *args.value("to") : "png";
    std::transform(to.begin(), to.end(), to.begin(), [](unsigned char c) { return std::tolower(c); });
    if (to == "iff") {
        settings.toIlbm = true;
        settings.naming.from = BatchFrom::Image;
        settings.naming.extension = ".iff";
    } else if (const auto format = imageFormatFromName("." + to)) {
        settings.format = *format;
        settings.naming.extension = "." + to;
    } else {
        usageError("--to must be png, pam, ppm or iff, not '" + to + "'");
    }
    if (args.has("depth")) {
        if (!settings.toIlbm) usageError("--depth is for --to iff");
        const std::uint32_t depth = parsePositive(*args.value("depth"), "--depth", 24);
        if (depth > 8 && depth != 24) usageError("--depth must be 1 to 8 or 24, not " + std::to_string(depth));
        settings.depth = static_cast<std::int32_t>(depth);
    }
    if (args.has("all-pages") && settings.toIlbm) usageError("--all-pages is for ILBM to image, not --to iff");
    settings.naming.allPages = args.has("all-pages");
    settings.naming.recursive = args.has("recursive");
    settings.force = args.has("force");
    settings.quiet = args.has("quiet");
    const unsigned cores = std::thread::hardware_concurrency();
    settings.jobs = args.has("jobs") ? parsePositive(*args.value("jobs"), "--jobs", kMaxJobs)
                                     : std::clamp(cores, 1u, kMaxJobs);
    return settings;
}

// A job holds up to 6 files open at once (the input, the module's handle,
// the output folder, the new file and the writer's own open of it, a
// reader's), counted as 8 to leave room; more jobs than the limit on open
// files allows would fail files for no fault of theirs.
std::uint32_t jobsWithinFileLimit(const BatchSettings& settings, Console& console) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return settings.jobs;
    constexpr rlim_t kPerJob = 8, kKept = 32;
    const rlim_t fit = limit.rlim_cur > kKept + kPerJob ? (limit.rlim_cur - kKept) / kPerJob : 1;
    if (settings.jobs <= fit) return settings.jobs;
    if (!settings.quiet)
        say(console, std::to_string(settings.jobs) + " jobs would need more open files than the limit of " +
                         std::to_string(limit.rlim_cur) + " allows: " + std::to_string(fit) + " jobs");
    return static_cast<std::uint32_t>(fit);
}

}  // namespace

int runBatch(const Arguments& args) {
    BatchSettings settings = settingsFrom(args);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    OutputRoot root = openOutputRoot(*args.value("output"));
    settings.naming.outputShown = root.shown;
    settings.naming.outputFd = root.fd;
    const BatchSelection selection = selectInputs(args.positional, settings.naming);

    Console console;
    console.quiet = settings.quiet;
    if (!settings.quiet)
        for (const std::string& note : selection.notes) say(console, note);
    for (const std::string& failure : selection.failures) say(console, failure);
    const std::vector<BatchInput>& inputs = selection.inputs;
    if (inputs.empty()) {
        closeOutputRoot(root);
        if (!selection.failures.empty()) {
            if (!settings.quiet) say(console, summary(Tally{}, 0, static_cast<int>(selection.failures.size()), 0));
            return EXIT_FAILED;
        }
        fail(std::string("no ") + (settings.toIlbm ? "PNG, PAM or PPM images" : "ILBM files") + " to convert" +
             (selection.passedOver > 0 ? " among the " + std::to_string(selection.passedOver) + " files found" : ""));
    }

    console.progress = startProgress(static_cast<std::int32_t>(inputs.size()));
    if (settings.quiet) console.progress.enabled = false;
    Tally tally;
    TimeLeft timeLeft;
    std::condition_variable finished;
    Destination destination{root, {}};
    WorkOrder order(inputs.size());
    const std::size_t threads = std::min<std::size_t>(jobsWithinFileLimit(settings, console), inputs.size());
    std::barrier<PutInOrder> sized(static_cast<std::ptrdiff_t>(threads), PutInOrder{&order});
    // The jobs share the cores: a save's rows get what the jobs leave.
    const auto cores = static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    shareNetpbmWorkers(std::max<std::int32_t>(1, cores / static_cast<std::int32_t>(threads) - 1));
    sharePngWorkers(std::max<std::int32_t>(1, cores / static_cast<std::int32_t>(threads)));
    // Every job has a thread of its own, started with the cleanup signals
    // held, so that the handler runs on a thread that makes no copy and
    // cannot be waiting for itself; this one takes the signals, draws the
    // progress line and waits.
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t)
        pool.push_back(quietThread(work, std::cref(inputs), std::ref(order), std::ref(sized), std::cref(settings),
                                   std::ref(destination), std::ref(tally), std::ref(timeLeft), std::ref(console),
                                   std::ref(finished)));
    {
        std::unique_lock<std::mutex> held(console.lock);
        while (tally.done.load() < static_cast<std::int32_t>(inputs.size())) {
            if (order.ready.load()) {
                const std::int32_t done = tally.done.load();
                const double left = timeLeft.estimate(static_cast<double>(inputs.size()) - done,
                                                      static_cast<double>(order.total - tally.bytesDone.load()),
                                                      static_cast<double>(threads));
                progressFiles(console.progress, done, left);
            }
            finished.wait_for(held, std::chrono::milliseconds(100));
        }
    }
    for (std::thread& t : pool) t.join();
    endProgress(console.progress);
    closeOutputRoot(root);

    const int failed = tally.failed.load() + static_cast<int>(selection.failures.size());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!settings.quiet && selection.passedOver > 0)
        say(console, std::to_string(selection.passedOver) +
                         (selection.passedOver == 1 ? " other file in the folders was" : " other files in the folders were") +
                         " passed over (not " + (settings.toIlbm ? "PNG, PAM or PPM images" : "IFF files") + ")");
    if (!settings.quiet || failed > 0) say(console, summary(tally, inputs.size(), failed, seconds));
    return failed > 0 ? EXIT_FAILED : EXIT_OK;
}

}  // namespace ilbmtool

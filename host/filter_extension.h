// The module's extension of the host contract: what a host may ask beyond
// the four request records (threads it lends, a save's display mode and
// transparency, a load's alpha, texts and further pages). A host reaches it
// through three more entry points, each the plain one plus a pointer to an
// FltExtension. A null pointer, or a host that never calls them, gets the
// plain contract exactly. docs/extension.md describes every field.
//
// Versioning: the host sets `size` to sizeof(FltExtension) as its header
// declares it, and `version` to that header's FLT_EXTENSION_VERSION. The
// module reads only the fields that lie within `size` (later ones count as
// zero), so an older host works with a newer module and the other way
// round; fltExtensionVersion() tells a host which fields the module knows.
// Records are laid out with 32-bit words and pointers only, in the host's
// own pointer size; callbacks use the host's calling convention.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/host_call.h"
#include "host/host_records.h"

enum : std::uint32_t { FLT_EXTENSION_VERSION = 2 };

// An IFF chunk id as the big-endian word of its four characters:
// fltChunkId("CRNG").
constexpr std::uint32_t fltChunkId(const char (&id)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(id[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(id[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(id[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(id[3]));
}

// ---- Threads -------------------------------------------------------------
// The module starts no thread of its own. A host that lends it some says how
// many may work beside the caller's thread, and starts them itself: `start`
// runs run(argument) on a thread of the host's and returns 1 (0 when it
// cannot; the module then goes on with fewer), `join` waits until that run
// returned. The module's workers only compute: they call no kernel service
// and no host callback, and every one is joined before the entry point
// returns. Without `start` and `join` the module starts that many threads
// itself, on the host's behalf.
using FltThreadRun = void(HOST_CALL*)(void* argument);
using FltStartThread = std::int32_t(HOST_CALL*)(void* host, FltThreadRun run, void* argument, void** thread);
using FltJoinThread = void(HOST_CALL*)(void* host, void* thread);

struct FltThreads {
    std::uint32_t maxWorkers;  // threads besides the caller's; 0: none
    void* host;                // handed back to start and join
    FltStartThread start;
    FltJoinThread join;
};

// ---- What a page holds beyond its rows (fltInfoEx, fltLoadEx) -------------
enum : std::uint32_t {
    FLT_DETAIL_CAMG = 0x1,         // the page has a CAMG chunk: `camg` holds it
    FLT_DETAIL_TRANSPARENT = 0x2,  // masking 2: `transparentColour` is a colour of the page's map
    FLT_DETAIL_MASK_PLANE = 0x4,   // masking 1: the page has a mask plane
    FLT_DETAIL_ASPECT = 0x8,       // the header gives a pixel aspect (`xAspect`:`yAspect`, neither 0)
};

struct FltPageDetails {
    std::uint32_t fields;              // FLT_DETAIL_* bits
    std::uint32_t formType;            // the form's type, as fltChunkId: "ILBM", "PBM ", "DEEP"...
    std::uint32_t camg;
    std::uint32_t masking;             // as stored: 0 none, 1 mask plane, 2 transparent colour, 3 lasso
    std::int32_t transparentColour;    // -1 when none
    std::uint32_t xAspect, yAspect;    // as stored
    std::int32_t pageWidth, pageHeight;
    std::int32_t xOrigin, yOrigin;
};

// A chunk of the page that is no part of its pixels (texts, colour cycling,
// the brush's handle, the display mode...), handed to the host as stored:
// id, data and length without the pad byte. 1 goes on; any other answer
// ends the call with it.
using FltChunkSink = std::int32_t(HOST_CALL*)(void* host, std::uint32_t id, const std::uint8_t* data,
                                              std::uint32_t length);
// The alpha of row y: `width` bytes, 0 transparent and 255 opaque, handed
// before the band holding that row. 1 goes on; any other answer ends the
// load with it.
using FltAlphaSink = std::int32_t(HOST_CALL*)(void* host, std::int32_t y, const std::uint8_t* alpha,
                                              std::int32_t width);
// Called after a page's last band when the file has a page after it: the
// host may change the request's bitmap, callback and callback values for
// page `page`, and answers 1 to have it loaded in the same call, 0 to end
// the call with success, anything else to end it with that answer. The
// module decodes an animation's frames once, in order, across such pages.
using FltNextPage = std::int32_t(HOST_CALL*)(void* host, std::uint32_t page, LoadRequest* request);

struct FltLoadExtras {
    void* host;                 // handed back to every callback below
    FltPageDetails* details;    // filled by fltInfoEx and, per page, by fltLoadEx; may be null
    FltChunkSink chunk;         // may be null; called before the first band of each page
    FltAlphaSink alpha;         // may be null; only pages with masking 1 or 2 call it
    FltNextPage nextPage;       // may be null: one page per call
};

// ---- What a save writes beyond its rows (fltSaveEx) ------------------------
enum : std::uint32_t {
    FLT_SAVE_CAMG = 0x1,         // write a CAMG chunk holding `camg`; HAM (0x800) maps 2^(planes-2) colours
    FLT_SAVE_TRANSPARENT = 0x2,  // masking 2 with `transparentColour`
    FLT_SAVE_MASK_PLANE = 0x4,   // masking 1: a mask plane from `maskRow`
    FLT_SAVE_ASPECT = 0x8,       // the pixel aspect `xAspect`:`yAspect` (otherwise 1:1)
    FLT_SAVE_CHUNKS = 0x10,      // write `chunks` after the colour map
    FLT_SAVE_ANIM = 0x20,        // an animation: see `animFrame`
};

struct FltChunk {
    std::uint32_t id;
    std::uint32_t length;
    const std::uint8_t* data;
};

// Row y's alpha for the mask plane: the host fills `width` bytes, 0 where
// the pixel is transparent. 1 goes on; any other answer ends the save.
using FltMaskSource = std::int32_t(HOST_CALL*)(void* host, std::int32_t y, std::uint8_t* alpha, std::int32_t width);

enum : std::uint32_t {
    FLT_ANIM_FIRST = 1,   // a new FORM ANIM whose first frame is this image (the file is created or emptied)
    FLT_ANIM_APPEND = 2,  // this image is appended as a delta frame to a FORM ANIM the module made
};

struct FltSaveExtras {
    std::uint32_t fields;            // FLT_SAVE_* bits
    std::uint32_t camg;
    std::int32_t transparentColour;
    std::uint32_t xAspect, yAspect;  // 1 to 255 each
    void* host;                      // handed back to maskRow
    FltMaskSource maskRow;
    const FltChunk* chunks;
    std::uint32_t chunkCount;
    std::uint32_t animFrame;         // FLT_ANIM_FIRST or FLT_ANIM_APPEND
    std::uint32_t frameJiffies;      // the frame's time in 1/60 s
};

// ---- Further frames of an animation in the same save (version 2) ----------
// Called by a save of FLT_SAVE_ANIM after frame `frame - 1` is written: the
// host may change the request's bitmap, callbacks and callback values for
// frame `frame` (of the animation's width, height and depth), sets
// *jiffies to its time in 1/60 s, and answers 1 to have it appended in the
// same call, 0 to end the call with success, anything else to end it with
// that answer. The module keeps the pictures a frame's delta needs, so n
// frames cost n frame conversions, where n appends cost n^2 / 2 replays.
using FltNextFrame = std::int32_t(HOST_CALL*)(void* host, std::uint32_t frame, SaveRequest* request,
                                              std::uint32_t* jiffies);

struct FltAnimFrames {
    void* host;              // handed back to nextFrame
    FltNextFrame nextFrame;  // may be null: one frame per call
};

struct FltExtension {
    std::uint32_t size;      // sizeof(FltExtension) of the host's header
    std::uint32_t version;   // FLT_EXTENSION_VERSION of the host's header
    const FltThreads* threads;
    FltLoadExtras* load;
    const FltSaveExtras* save;
    const FltAnimFrames* frames;  // version 2
};

#if HOST_LAYOUT_32
static_assert(sizeof(FltThreads) == 16);
static_assert(sizeof(FltPageDetails) == 44);
static_assert(sizeof(FltLoadExtras) == 20);
static_assert(sizeof(FltSaveExtras) == 44);
static_assert(sizeof(FltAnimFrames) == 8);
static_assert(sizeof(FltExtension) == 24);
#endif

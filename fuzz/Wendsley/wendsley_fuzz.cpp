// Hostile FLAC files through the FLAC decoder control as a host drives it: open, read the
// tags, decode with the progress event connected (stopping at an input-chosen event), and ask
// the duration, in input-chosen order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "controls/Wendsley/wendsley.h"

namespace {

namespace fs = std::filesystem;
// Built before the exit handler is registered, so it is still alive when that handler runs.
fs::path g_dir;
pl::com::Ref<pl::wendsley::IWendsley> g_ctrl;
pl::com::Ref<pl::com::EventSink> g_sink;
// Index, from 0, of the progress event that stops decoding; -1 never equals the counter, so
// decoding is left to run.
int g_stopAt = -1;
int g_events = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/wendsley-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    g_dir = tmpl;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_dir, ec);  // the private folder made above
    });
    // Must come before the registration below, so that it uses a registry in the private folder.
    pl::com::setRegistryPath(g_dir / "registry");
    std::string error;
    if (pl::com::failed(pl::com::registerLibrary(pl::com::libraryFolder() / "libWendsley.so", &error))) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    g_ctrl = pl::com::create<pl::wendsley::IWendsley>(pl::wendsley::kProgId, nullptr, &error);
    if (!g_ctrl) std::abort();
    g_sink = pl::com::EventSink::create();
    g_sink->on(pl::wendsley::kEventDecodingStatus, [](std::span<pl::com::Variant> a) {
        const int p = a.empty() ? -1 : a[0].toInt();
        if (p < 0 || p > 100) std::abort();
        // Compares first and counts afterwards, so a g_stopAt of 0 stops at the first event.
        if (g_events++ == g_stopAt) g_ctrl->StopDecoder();
    });
    // Static, so the connection outlives this function and serves every later input.
    static pl::com::Connection connection(g_ctrl, pl::wendsley::kEventsIid, g_sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const fs::path in = g_dir / "in.flac";
    const fs::path out = g_dir / "out.wav";
    if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    // The control and its sink are shared by all inputs, so the counter starts again for each.
    g_events = 0;
    // The low four bits give the index: a mode of 0x83 stops at the fourth event, 0x03 at none.
    g_stopAt = (mode & 0x80) ? (mode & 0x0F) : -1;
    if (mode & 0x40) (void)g_ctrl->GetDuration(in.string());
    if (g_ctrl->initialisation(in.string()) == 1) {
        // A tag text may not be empty once a file has opened, even if the file carries no tags.
        for (const std::string& t : {g_ctrl->GetTagArtist(), g_ctrl->GetTagTitle(), g_ctrl->GetTagYear()})
            if (t.empty()) std::abort();
        if (mode & 0x20) (void)g_ctrl->GetDuration(in.string());
        g_ctrl->setOutputFilename(out.string());
        g_ctrl->Decode();
    }
    fs::remove(out);
    return 0;
}

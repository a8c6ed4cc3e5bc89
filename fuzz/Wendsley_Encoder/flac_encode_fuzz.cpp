// Hostile WAV files through the FLAC encoder job: it either refuses them and leaves nothing at
// the output's name, or writes a FLAC file that decodes with a matching MD5. No hidden file is
// ever left behind.

#include <FLAC/stream_decoder.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "controls/Wendsley_Encoder/flac_encode_job.h"

#include "fuzz/support/work_dir.h"

namespace fs = std::filesystem;

namespace {


// Decodes the whole file and throws the samples away; only the final verdict matters.
bool decodesWithMatchingMd5(const fs::path& path) {
    FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
    // Checking is off by default and can be set only before the decoder is initialised.
    FLAC__stream_decoder_set_md5_checking(dec, true);
    bool clean = true;
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    // Stream errors such as a lost sync are reported here while processing may still return true,
    // so they need a flag of their own.
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) {
        *static_cast<bool*>(user) = false;
    };
    bool ok = FLAC__stream_decoder_init_file(dec, path.c_str(), write, nullptr, error, &clean) ==
              FLAC__STREAM_DECODER_INIT_STATUS_OK;
    ok = ok && FLAC__stream_decoder_process_until_end_of_stream(dec);
    // Stands left of the && so that it runs even after a failure; it returns false when the MD5
    // differs.
    ok = FLAC__stream_decoder_finish(dec) && ok;
    FLAC__stream_decoder_delete(dec);
    return ok && clean;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const fs::path dir = pl::fuzz::workDir("pl-flacenc-fuzz");
    const fs::path in = dir / "in.wav", out = dir / "out.flac";
    if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
        // The first byte chooses the level and the rest is the WAV file, so a one-byte input gives
        // an empty file.
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    } else {
        return 0;
    }
    // The range is -1 to 8: a byte of 0 gives -1, 17 gives 6.
    const int level = data[0] % 10 - 1;  // -1 and 9 are refused
    const auto r = pl::flacenc::encodeWavToFlac(in.string(), out.string(), level);
    // Catches both cases: success without a file and refusal with one.
    if (r.ok != fs::exists(out)) {
        std::fprintf(stderr, "result %d but output %s\n", r.ok, fs::exists(out) ? "present" : "missing");
        std::abort();
    }
    if (r.ok && !decodesWithMatchingMd5(out)) {
        std::fprintf(stderr, "encoded file does not decode cleanly\n");
        std::abort();
    }
    // Runs after refusals as well as successes, since either could leave a temporary file.
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().front() == '.') {
            std::fprintf(stderr, "hidden file left behind: %s\n", entry.path().c_str());
            std::abort();
        }
    }
    // The folder is shared by all inputs: an output left here would make the next refused input
    // look as if it had written one.
    fs::remove(out);
    fs::remove(in);
    return 0;
}

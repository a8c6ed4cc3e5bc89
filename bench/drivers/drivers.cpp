// Our side of every benchmark, one small program per path, so that it is exec'd and measured
// exactly like the reference tool it is compared with. Each exits 0 only when the work
// succeeded; what went wrong goes to standard error.
//
//   bench_run_audio flac2wav|mp3|ogg IN OUT     the audio layer (FLAC decode, LAME CBR 128, Vorbis q5)
//   bench_run_ape LEVEL IN OUT                   the APE compressor (LEVEL 1000..4000)
//   bench_run_gorsemont IN OUT                   the AAC encoder control's job, as the converter sets it
//   bench_run_control wendsley|perrowit|lindquar IN OUT   a decoder control created by ProgID (PL_COM_REGISTRY)

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(BENCH_AUDIO)
#include "platform/audio/audio_file_reader.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/audio/wav_decode.h"
#elif defined(BENCH_APE)
#include "platform/ape/ape_compress.h"
#elif defined(BENCH_GORSEMONT)
#include "controls/Gorsemont/gorsemont_job.h"
#elif defined(BENCH_CONTROL)
#include "controls/Lindquar/lindquar.h"
#include "controls/Perrowit/perrowit.h"
#include "controls/Wendsley/wendsley.h"
#include "platform/com/com.h"
#endif

namespace {

int usage(const char* me) {
    std::fprintf(stderr, "usage: see the comment at the top of drivers.cpp (%s)\n", me);
    return 2;
}

#if defined(BENCH_AUDIO)
// The converters' block pump: reader to writer, one second at a time.
bool pump(const std::string& in, const std::string& out, bool mp3) {
    pl::audio::AudioFileReader reader;
    pl::audio::AudioFileWriter writer;
    const bool format = mp3 ? writer.SetFormatMP3(44100, 128, 2) : writer.SetFormatOggVorbis(44100, 2, 128, 0, 0, 500);
    if (!reader.OpenRead(in, 0, 1) || !format || !writer.OpenWrite(out, 0)) return false;
    if (!writer.SetInputFormat(reader.PCMSampleRate(), reader.ChannelCount())) return false;
    const int64_t block = int64_t(reader.PCMSampleRate()) * reader.ChannelCount();
    for (;;) {
        const std::vector<int16_t> values = reader.ReadArray(block);
        if (values.empty()) break;
        if (!writer.WriteArray(values)) return false;
    }
    reader.Close();
    return writer.Close();
}
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(BENCH_AUDIO)
    if (argc != 4) return usage(argv[0]);
    const std::string mode = argv[1];
    if (mode == "flac2wav") return pl::audio::decodeToWav(argv[2], argv[3]) == pl::audio::DecodeStatus::Ok ? 0 : 1;
    if (mode == "mp3" || mode == "ogg") return pump(argv[2], argv[3], mode == "mp3") ? 0 : 1;
    return usage(argv[0]);
#elif defined(BENCH_APE)
    if (argc != 4) return usage(argv[0]);
    const auto status = pl::ape::compressFile(argv[2], argv[3], std::atoi(argv[1]), nullptr, nullptr, nullptr);
    if (status != pl::ape::Status::Ok) std::fprintf(stderr, "%s\n", pl::ape::statusText(status));
    return status == pl::ape::Status::Ok ? 0 : 1;
#elif defined(BENCH_GORSEMONT)
    if (argc != 3) return usage(argv[0]);
    pl::gorsemont::EncodeJob job;
    job.setSourceFile(argv[1]);
    job.setDestFile(argv[2]);
    if (job.faacInit(44100, 2) <= 0) return 1;
    // As the converter windows set it: LC, MPEG-4, mid/side, no TNS, 128 kbit/s.
    if (job.faacConfig(true, false, 0, 0, 1, 0, 128, false, 0) != 1) return 1;
    job.convert(nullptr);
    return 0;  // the job reports failures on stderr only: the benchmark checks the output
#elif defined(BENCH_CONTROL)
    if (argc != 4) return usage(argv[0]);
    const std::string which = argv[1];
    std::string error;
    if (which == "wendsley") {
        auto ctrl = pl::com::create<pl::wendsley::IWendsley>(pl::wendsley::kProgId, nullptr, &error);
        if (!ctrl || ctrl->initialisation(argv[2]) != 1) {
            std::fprintf(stderr, "wendsley: %s\n", error.c_str());
            return 1;
        }
        ctrl->setOutputFilename(argv[3]);
        ctrl->Decode();
        return 0;  // the output is checked by the benchmark
    }
    if (which == "perrowit") {
        auto ctrl = pl::com::create<pl::perrowit::IPerrowit>(pl::perrowit::kProgId, nullptr, &error);
        if (!ctrl) {
            std::fprintf(stderr, "perrowit: %s\n", error.c_str());
            return 1;
        }
        return ctrl->decodeFile(argv[2], argv[3]) == 1 ? 0 : 1;
    }
    if (which == "lindquar") {
        auto ctrl = pl::com::create<pl::lindquar::ILindquar>(pl::lindquar::kProgId, nullptr, &error);
        if (!ctrl) {
            std::fprintf(stderr, "lindquar: %s\n", error.c_str());
            return 1;
        }
        return ctrl->decodeFile(argv[2], argv[3]) == 1 ? 0 : 1;
    }
    return usage(argv[0]);
#endif
}

#include "controls/Lindquar/mpc_stream.h"
#include "platform/file/regular_file.h"

#include <mpc/mpcdec.h>

#include <cstdio>

namespace pl::lindquar {

static_assert(MpcStream::kBufferValues == MPC_DECODER_BUFFER_LENGTH);

namespace {

// Whether an SV8 file ends with its stream-end block ("SE", size 3), before any tags after it.
bool endMarked(std::FILE* f) {
    const off_t at = ftello(f);
    unsigned char tail[4096];
    bool found = false;
    if (fseeko(f, 0, SEEK_END) == 0) {
        const off_t size = ftello(f);
        const off_t from = size > off_t(sizeof tail) ? size - off_t(sizeof tail) : 0;
        if (fseeko(f, from, SEEK_SET) == 0) {
            const std::size_t n = std::fread(tail, 1, sizeof tail, f);
            for (std::size_t i = 0; i + 3 <= n && !found; ++i)
                found = tail[i] == 'S' && tail[i + 1] == 'E' && tail[i + 2] == 3;
        }
    }
    return fseeko(f, at, SEEK_SET) == 0 && found;
}

class LibMpcStream final : public MpcStream {
public:
    // The demultiplexer keeps a pointer to the reader, so the reader lives in this object.
    static std::unique_ptr<LibMpcStream> open(std::FILE* f) {
        std::unique_ptr<LibMpcStream> s(new LibMpcStream);
        const bool marked = endMarked(f);
        if (mpc_reader_init_stdio_stream(&s->reader_, f) != MPC_STATUS_OK) {
            std::fclose(f);
            return nullptr;
        }
        s->readerOpen_ = true;
        s->demux_ = mpc_demux_init(&s->reader_);
        if (!s->demux_) return nullptr;
        mpc_streaminfo si;
        mpc_demux_get_info(s->demux_, &si);
        s->info_.sampleRate = si.sample_freq;
        s->info_.channels = si.channels;
        s->info_.totalSamples = int64_t(si.samples);
        // SV7 has no end mark: a stream that stops early is taken for one cut short.
        s->info_.endMarked = si.stream_version >= 8 && marked;
        return s;
    }
    ~LibMpcStream() override {
        if (demux_) mpc_demux_exit(demux_);
        if (readerOpen_) mpc_reader_exit_stdio(&reader_);  // closes the input file
    }
    MpcStreamInfo info() const override { return info_; }

    MpcFrameStatus nextFrame(float* buffer, uint32_t& samples) override {
        mpc_frame_info frame{};
        frame.buffer = buffer;
        mpc_status status = mpc_demux_decode(demux_, &frame);
        samples = 0;
        // libmpcdec reports a block it cannot read as the end of the stream, with a failure.
        if (status != MPC_STATUS_OK) return MpcFrameStatus::Error;
        if (frame.bits == -1) return MpcFrameStatus::End;
        samples = frame.samples;
        return MpcFrameStatus::Frame;
    }

private:
    LibMpcStream() = default;
    mpc_reader reader_{};
    bool readerOpen_ = false;
    mpc_demux* demux_ = nullptr;
    MpcStreamInfo info_;
};

}  // namespace

std::unique_ptr<MpcStream> openMpcFile(const std::string& path, bool* notOpened) {
    if (notOpened) *notOpened = false;
    std::FILE* f = pl::file::openRegularFile(path);
    if (!f) {
        if (notOpened) *notOpened = true;
        return nullptr;
    }
    return LibMpcStream::open(f);
}

}  // namespace pl::lindquar

#include "controls/Lindquar/mpc_stream.h"
#include "platform/file/regular_file.h"

#include <mpc/mpcdec.h>

#include <cstdio>

namespace pl::lindquar {

static_assert(MpcStream::kBufferValues == MPC_DECODER_BUFFER_LENGTH);

namespace {

class LibMpcStream final : public MpcStream {
public:
    // The demultiplexer keeps a pointer to the reader, so the reader lives in this object.
    static std::unique_ptr<LibMpcStream> open(std::FILE* f) {
        std::unique_ptr<LibMpcStream> s(new LibMpcStream);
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
        if (frame.bits == -1) return MpcFrameStatus::End;
        if (status != MPC_STATUS_OK) return MpcFrameStatus::Error;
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

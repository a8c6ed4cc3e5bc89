#include "controls/Lindquar/mpc_stream.h"
#include "platform/file/regular_file.h"

#include <mpc/mpcdec.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <unistd.h>
#include <vector>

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

// The file's bytes as the SV8 walk reads them, through pread so that libmpcdec's stdio reader
// keeps its place: a window that a scan moves forward, and small reads elsewhere that leave it be.
// Every byte read is counted.
class FileBytes {
public:
    FileBytes(std::FILE* f, off_t size) : fd_(fileno(f)), size_(size) {}
    off_t size() const { return size_; }
    uint64_t bytesRead() const { return read_; }

    // The bytes from `at` on that the window holds; it moves to `at` when it holds too few.
    std::span<const unsigned char> scan(off_t at) {
        if (at < 0 || at >= size_) return {};
        const off_t end = start_ + off_t(len_);
        if (at < start_ || at >= end || (end - at < off_t(kMinScan) && end < size_)) {
            window_.resize(kWindow);
            start_ = at;
            len_ = fill(at, window_.data(), kWindow);
        }
        const std::size_t from = std::size_t(at - start_);
        return {window_.data() + from, len_ - std::min(from, len_)};
    }

    // Up to n bytes (no more than 16) from `at`; fewer at the file's end.
    std::span<const unsigned char> peek(off_t at, std::size_t n) {
        if (at < 0 || at >= size_) return {};
        n = std::min({n, sizeof small_, std::size_t(size_ - at)});
        if (at >= start_ && at + off_t(n) <= start_ + off_t(len_)) return {window_.data() + (at - start_), n};
        return {small_, fill(at, small_, n)};
    }

    // n bytes from `at` into `out`; false when they cannot all be read.
    bool copy(off_t at, unsigned char* out, std::size_t n) { return fill(at, out, n) == n; }

private:
    static constexpr std::size_t kWindow = 64 * 1024, kMinScan = 64;

    std::size_t fill(off_t at, unsigned char* out, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd_, out + got, n - got, at + off_t(got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += std::size_t(r);
        }
        read_ += got;
        return got;
    }

    int fd_;
    off_t size_;
    std::vector<unsigned char> window_;
    off_t start_ = 0;
    std::size_t len_ = 0;
    unsigned char small_[16];
    uint64_t read_ = 0;
};

// An SV8 block header: a two-letter key and the block's size, key and size bytes included.
struct BlockHead {
    char key[2];
    uint64_t size;
    uint32_t headBytes;
    bool is(const char* k) const { return key[0] == k[0] && key[1] == k[1]; }
};

// The header at `at`; none when the bytes there cannot be one or the block would run past the
// file's end (unless `cutShort` takes such a block).
std::optional<BlockHead> readHead(FileBytes& in, off_t at, bool cutShort = false) {
    const std::span<const unsigned char> b = in.peek(at, 11);
    const std::size_t n = b.size();
    if (n < 3 || b[0] < 'A' || b[0] > 'Z' || b[1] < 'A' || b[1] > 'Z') return std::nullopt;
    BlockHead h{{char(b[0]), char(b[1])}, 0, 2};
    for (;;) {
        if (h.headBytes >= n || h.headBytes >= 2 + 8) return std::nullopt;
        const unsigned char c = b[h.headBytes++];
        h.size = h.size << 7 | (c & 0x7f);
        if (!(c & 0x80)) break;
    }
    if (h.size < h.headBytes || (!cutShort && uint64_t(at) + h.size > uint64_t(in.size()))) return std::nullopt;
    return h;
}

// The next place from `from` on where an audio packet starts whose end meets the header of
// another block; none before the file's end.
std::optional<off_t> findPacket(FileBytes& in, off_t from) {
    for (off_t at = std::max<off_t>(from, 0); at + 3 <= in.size();) {
        const std::span<const unsigned char> chunk = in.scan(at);
        if (chunk.size() < 3) return std::nullopt;
        for (std::size_t i = 0; i + 1 < chunk.size(); ++i) {
            if (chunk[i] != 'A' || chunk[i + 1] != 'P') continue;
            const off_t cand = at + off_t(i);
            const std::optional<BlockHead> h = readHead(in, cand);
            if (!h || h->size <= h->headBytes) continue;
            const std::optional<BlockHead> next = readHead(in, cand + off_t(h->size));
            if (next && (next->is("AP") || next->is("SE") || next->is("ST") || next->is("CT"))) return cand;
        }
        at += off_t(chunk.size() - 1);
    }
    return std::nullopt;
}

// The file as libmpcdec is shown it when damage right after an SV8 stream's header blocks keeps it
// from opening the stream: the magic and the header blocks before the damage (less the seek
// offset, which no longer points right), then everything from the next whole audio packet on.
class SplicedView {
public:
    // None when the stream's start is whole or no audio packet follows the damage.
    static std::unique_ptr<SplicedView> make(std::FILE* f) {
        unsigned char magic[4];
        if (fseeko(f, 0, SEEK_END) != 0) return nullptr;
        const off_t size = ftello(f);
        if (fseeko(f, 0, SEEK_SET) != 0 || std::fread(magic, 1, 4, f) != 4 || std::memcmp(magic, "MPCK", 4) != 0)
            return nullptr;
        auto v = std::unique_ptr<SplicedView>(new SplicedView(f));
        v->parts_.push_back({0, 4});
        off_t at = 4;
        FileBytes in(f, size);
        for (std::optional<BlockHead> h = readHead(in, at); h; h = readHead(in, at)) {
            if (h->is("AP") || h->is("SE")) return nullptr;
            if (!h->is("SO")) v->parts_.push_back({at, at + off_t(h->size)});
            at += off_t(h->size);
        }
        const std::optional<off_t> next = findPacket(in, at + 1);
        if (!next) return nullptr;
        v->parts_.push_back({*next, size});
        for (const auto& p : v->parts_) v->size_ += p.second - p.first;
        v->reader_.read = [](mpc_reader* r, void* ptr, mpc_int32_t n) { return self(r).read(ptr, n); };
        v->reader_.seek = [](mpc_reader* r, mpc_int32_t to) -> mpc_bool_t {
            if (to < 0 || off_t(to) > self(r).size_) return MPC_FALSE;
            self(r).pos_ = to;
            return MPC_TRUE;
        };
        v->reader_.tell = [](mpc_reader* r) { return mpc_int32_t(self(r).pos_); };
        v->reader_.get_size = [](mpc_reader* r) { return mpc_int32_t(self(r).size_); };
        v->reader_.canseek = [](mpc_reader*) -> mpc_bool_t { return MPC_TRUE; };
        v->reader_.data = v.get();
        return v;
    }
    mpc_reader* reader() { return &reader_; }

private:
    explicit SplicedView(std::FILE* f) : f_(f) {}
    static SplicedView& self(mpc_reader* r) { return *static_cast<SplicedView*>(r->data); }

    mpc_int32_t read(void* ptr, mpc_int32_t n) {
        auto* out = static_cast<unsigned char*>(ptr);
        mpc_int32_t done = 0;
        off_t base = 0;
        for (const auto& [from, to] : parts_) {
            const off_t length = to - from;
            while (done < n && pos_ >= base && pos_ < base + length) {
                const off_t in = pos_ - base;
                const std::size_t want = std::size_t(std::min<off_t>(n - done, length - in));
                if (fseeko(f_, from + in, SEEK_SET) != 0) return done;
                const std::size_t got = std::fread(out + done, 1, want, f_);
                done += mpc_int32_t(got);
                pos_ += off_t(got);
                if (got != want) return done;
            }
            base += length;
        }
        return done;
    }

    std::FILE* f_;
    std::vector<std::pair<off_t, off_t>> parts_;  // [from, to) of the file, in order
    off_t size_ = 0, pos_ = 0;
    mpc_reader reader_{};
};

// Decoded frames are judged against the last good ones: a damaged packet decodes to frames whose
// size and loudness jump away from the music before them.
struct FrameTrait {
    uint32_t bits = 0;
    float peak = 0, rms = 0;
};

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
        if (!s->demux_) {
            s->view_ = SplicedView::make(f);
            if (s->view_) s->demux_ = mpc_demux_init(s->view_->reader());
            if (!s->demux_) return nullptr;
        }
        mpc_demux_get_info(s->demux_, &s->si_);
        s->info_.sampleRate = s->si_.sample_freq;
        s->info_.channels = s->si_.channels;
        s->info_.totalSamples = int64_t(s->si_.samples);
        // SV7 has no end mark: a stream that stops early is taken for one cut short.
        s->info_.endMarked = s->si_.stream_version >= 8 && marked;
        if (s->si_.stream_version >= 8 && !s->openPackets(f)) return nullptr;
        return s;
    }
    ~LibMpcStream() override {
        if (decoder_) mpc_decoder_exit(decoder_);
        if (demux_) mpc_demux_exit(demux_);
        if (readerOpen_) mpc_reader_exit_stdio(&reader_);  // closes the input file
    }
    MpcStreamInfo info() const override { return info_; }
    Work work() const override { return {framesDecoded_, in_ ? in_->bytesRead() : 0}; }

    MpcFrameStatus nextFrame(float* buffer, uint32_t& samples) override {
        samples = 0;
        if (in_) return nextPacketFrame(buffer, samples);
        mpc_frame_info frame{};
        frame.buffer = buffer;
        mpc_status status = mpc_demux_decode(demux_, &frame);
        ++framesDecoded_;
        // libmpcdec reports a block it cannot read as the end of the stream, with a failure.
        if (status != MPC_STATUS_OK) return MpcFrameStatus::Error;
        if (frame.bits == -1) return MpcFrameStatus::End;
        samples = frame.samples;
        return MpcFrameStatus::Frame;
    }

private:
    // A frame, however garbled, reads less than this from where it starts: a packet is held that
    // far ahead of its reader (zeros past its end), and read no further than its frames get.
    static constexpr std::size_t kReadSlack = 32 * 1024;
    static constexpr std::size_t kRecent = 16;  // good frames a suspect one is judged against
    static constexpr uint32_t kMaxBlockPower = 8;
    // Bits a packet may hold after its last frame: its padding to a whole byte, and some room.
    static constexpr uint64_t kTailBits = 32;
    // Frames spent on candidates that turn out no whole packet are free up to this many; past it
    // each costs this many bytes of the walk, so that a stretch crafted full of packet-like
    // headers is passed over at the cost of reading it.
    static constexpr uint64_t kFreeWaste = 2048, kBytesPerWaste = 256;
    static constexpr uint64_t kBytesPerFrame = 4096;  // bytes read that cost about a frame's decoding
    // Blocks other than audio packets looked through to tell whether a packet is the last.
    static constexpr int kMaxBlocksBetween = 256;
    // A stated length beyond this is none: no stream holds so many samples, and frame counts
    // times the frame length must stay within 64 bits.
    static constexpr uint64_t kMaxStated = uint64_t(1) << 62;

    LibMpcStream() = default;

    // SV8 streams are walked block by block here and their frames decoded one by one, so that a
    // damaged stretch is skipped and decoding goes on at the next audio packet after it.
    bool openPackets(std::FILE* f) {
        // A packet's frames are held until it is known to be whole; packets too large to hold are
        // left to libmpcdec's own reading, which goes on from where its reader stands.
        if (si_.block_pwr > kMaxBlockPower) return true;
        if (fseeko(f, 0, SEEK_END) != 0) return false;
        fileSize_ = ftello(f);
        pos_ = off_t(si_.header_position) + 4;  // the first block after the stream's magic
        framesPerPacket_ = 1u << si_.block_pwr;
        decoder_ = mpc_decoder_init(&si_);
        if (!decoder_) return false;
        frames_.resize(std::size_t(framesPerPacket_) * kBufferValues);
        counts_.resize(framesPerPacket_);
        traits_.resize(framesPerPacket_);
        lengthKnown_ = si_.samples <= kMaxStated && si_.beg_silence <= kMaxStated;
        if (lengthKnown_) {
            const uint64_t lead = MPC_DECODER_SYNTH_DELAY + si_.beg_silence;
            const uint64_t total = (si_.samples + lead + MPC_FRAME_LENGTH - 1) / MPC_FRAME_LENGTH;
            lastPacketIndex_ = total == 0 ? 0 : (total - 1) / framesPerPacket_;
            lastPacketFrames_ = uint32_t(total - lastPacketIndex_ * framesPerPacket_);
        } else {
            // The last packet then holds what its bytes hold.
            lastPacketFrames_ = 1;
        }
        in_.emplace(f, fileSize_);
        return true;
    }

    MpcFrameStatus nextPacketFrame(float* buffer, uint32_t& samples) {
        for (;;) {
            if (dropped_ && next_ == droppedAt_) {
                dropped_ = false;
                return MpcFrameStatus::Dropped;
            }
            if (next_ < ready_) break;
            if (ended_) return failed_ ? MpcFrameStatus::Error : MpcFrameStatus::End;
            readPacket();
        }
        samples = counts_[next_];
        std::memcpy(buffer, frames_.data() + std::size_t(next_) * kBufferValues,
                    std::size_t(samples) * si_.channels * sizeof(float));
        ++next_;
        return MpcFrameStatus::Frame;
    }

    // Finds the next audio packet from pos_ and decodes it into frames_; sets ended_ at the
    // stream's end or where nothing more can be read.
    void readPacket() {
        next_ = ready_ = 0;
        std::optional<BlockHead> h = readHead(*in_, pos_);
        while (h && !h->is("AP") && !h->is("SE")) {
            pos_ += off_t(h->size);
            h = readHead(*in_, pos_);
        }
        bool cut = false;
        if (!h) {
            const std::optional<off_t> found = resync(pos_ + 2);
            if (found) {
                skipTo(*found);
                h = readHead(*in_, pos_);
            } else {
                // The file stops inside this packet: the frames that are there in full are played.
                h = readHead(*in_, pos_, true);
                if (!h || !h->is("AP")) return endStream(true);
                cut = true;
            }
        }
        if (h->is("SE")) return endStream(false);

        const off_t at = pos_;
        bodyAt_ = at + off_t(h->headBytes);
        body_ = std::min<uint64_t>(h->size, uint64_t(fileSize_ - at)) - h->headBytes;
        loaded_ = 0;
        pos_ = at + off_t(h->size);
        const bool last = !cut && lastAudioPacket(pos_);

        // Every packet but the last holds a full set of frames; the last at least what the stream's
        // length leaves, and any more its bytes hold.
        const uint32_t want = last ? lastPacketFrames_ : framesPerPacket_;
        const uint64_t endBits = body_ * 8;
        mpc_bits_reader bits{nullptr, 8};
        std::size_t byteAt = 0;  // where the reader stands in packet_, which may move as it grows
        auto bitPos = [&] { return uint64_t(byteAt) * 8 + (8 - bits.count); };
        uint32_t n = 0;
        bool overrun = false;
        while ((n < want || (last && n < framesPerPacket_ && bitPos() + 8 <= endBits)) && !overrun) {
            const uint64_t from = bitPos();
            if (!load(byteAt)) return endStream(true);
            bits.buff = packet_.data() + byteAt;
            mpc_frame_info frame{};
            frame.buffer = frames_.data() + std::size_t(n) * kBufferValues;
            frame.is_key_frame = n == 0;
            mpc_decoder_decode_frame(decoder_, &bits, &frame);
            ++framesDecoded_;
            byteAt = std::size_t(bits.buff - packet_.data());
            counts_[n] = std::min<uint32_t>(frame.samples, MPC_FRAME_LENGTH);
            traits_[n] = measure(frame.buffer, counts_[n], bitPos() - from);
            ++n;
            overrun = bitPos() > endBits;
        }
        if (cut && !info_.endMarked) {
            ready_ = overrun ? n - 1 : n;
            return endStream(true);
        }
        // The frames of a whole packet fill it up to its padding. One that seems to run past the
        // end of a file that still holds its end mark has a damaged length.
        const bool whole = !cut && !overrun && bitPos() + kTailBits >= endBits;
        const uint32_t keep = whole ? n : framesBeforeDamage(n);
        for (uint32_t i = 0; i < keep; ++i) remember(traits_[i]);

        if (trimEnd_ && last) trimLastPacket(keep);
        ready_ = keep;
        if (!whole) {
            // The frames tried, the decoder's restart, and the bytes read for them.
            wasted_ += n + 1 + std::min(loaded_, body_) / kBytesPerFrame;
            dropped_ = true;
            droppedAt_ = keep;
            restartDecoder();
            // The packet's own length may be what was damaged: look for the next one inside it.
            const std::optional<off_t> found = cut ? std::nullopt : resync(at + 2);
            if (!found) return endStream(true);
            pos_ = *found;
        }
    }

    // Makes packet_ hold the packet's bytes from `from` on as far as a frame may read (zeros past
    // the packet's end): a packet is read only as far as its frames get.
    bool load(std::size_t from) {
        const uint64_t target = std::min<uint64_t>(from, body_) + kReadSlack;
        if (target <= loaded_) return true;
        if (packet_.size() < target) packet_.resize(std::size_t(target));
        const uint64_t fileEnd = std::min(target, body_);
        if (loaded_ < fileEnd &&
            !in_->copy(bodyAt_ + off_t(loaded_), packet_.data() + loaded_, std::size_t(fileEnd - loaded_)))
            return false;
        const uint64_t zeroFrom = std::max(loaded_, body_);
        if (zeroFrom < target) std::memset(packet_.data() + zeroFrom, 0, std::size_t(target - zeroFrom));
        loaded_ = target;
        return true;
    }

    void endStream(bool failed) {
        ended_ = true;
        failed_ = failed;
    }

    // Bytes that are no block were passed over to reach the packet at `found`.
    void skipTo(off_t found) {
        pos_ = found;
        dropped_ = true;
        droppedAt_ = 0;
        restartDecoder();
    }

    // The decoder's memory holds what the damaged frames left in it; a fresh one starts the next
    // packet clean. Its count of samples no longer matches the stream, so the stream's end is cut
    // here instead.
    void restartDecoder() {
        mpc_streaminfo si = si_;
        si.beg_silence = 0;
        if (mpc_decoder* fresh = mpc_decoder_init(&si)) {
            mpc_decoder_exit(decoder_);
            decoder_ = fresh;
        }
        trimEnd_ = true;
    }

    // The last packet's frames stop where the stream says it ends. Counted from the decoder's
    // start, lead included, all in unsigned numbers that the stated lengths' bound keeps in range.
    void trimLastPacket(uint32_t frames) {
        if (!lengthKnown_) return;
        const uint64_t stop = si_.samples + MPC_DECODER_SYNTH_DELAY + si_.beg_silence;
        for (uint32_t i = 0; i < frames; ++i) {
            const uint64_t end = (lastPacketIndex_ * framesPerPacket_ + i + 1) * MPC_FRAME_LENGTH;
            if (end > stop) counts_[i] = uint32_t(counts_[i] - std::min<uint64_t>(counts_[i], end - stop));
        }
    }

    // Whether no further audio packet follows the block at `at` before the stream's end mark.
    bool lastAudioPacket(off_t at) {
        int blocks = 0;
        for (std::optional<BlockHead> h = readHead(*in_, at); h && blocks < kMaxBlocksBetween; h = readHead(*in_, at)) {
            if (h->is("AP")) return false;
            if (h->is("SE")) return true;
            at += off_t(h->size);
            ++blocks;
        }
        return false;
    }

    // The next audio packet from `from` on. Past the free allowance, candidates are looked for
    // only where the bytes walked have paid for the frames wasted so far.
    std::optional<off_t> resync(off_t from) {
        if (wasted_ > kFreeWaste) {
            const uint64_t paid = std::min<uint64_t>((wasted_ - kFreeWaste) * kBytesPerWaste, uint64_t(fileSize_));
            from = std::max(from, off_t(paid));
        }
        return findPacket(*in_, from);
    }

    FrameTrait measure(const float* v, uint32_t samples, uint64_t bits) const {
        FrameTrait t;
        t.bits = uint32_t(std::min<uint64_t>(bits, UINT32_MAX));
        double sum = 0;
        const std::size_t count = std::size_t(samples) * si_.channels;
        for (std::size_t i = 0; i < count; ++i) {
            const float a = std::isfinite(v[i]) ? std::fabs(v[i]) : 1e9f;
            t.peak = std::max(t.peak, a);
            sum += double(a) * a;
        }
        t.rms = count ? float(std::sqrt(sum / double(count))) : 0.0f;
        return t;
    }

    void remember(const FrameTrait& t) {
        recent_[recentNext_++ % kRecent] = t;
        recentCount_ = std::min<std::size_t>(recentCount_ + 1, kRecent);
    }

    // How many leading frames of a packet that did not decode cleanly are played: those before
    // the first whose size or loudness breaks with the good frames before it, less the two before
    // that, which may already have run into the damage without showing it.
    uint32_t framesBeforeDamage(uint32_t n) const {
        const FrameTrait* t = traits_.data();
        std::vector<FrameTrait> ref(recent_.begin(), recent_.begin() + std::ptrdiff_t(recentCount_));
        std::size_t refNext = recentNext_;
        for (uint32_t i = 0; i < n; ++i) {
            if (suspect(t[i], ref)) return i < 2 ? 0 : i - 2;
            if (ref.size() < kRecent) ref.push_back(t[i]);
            else ref[refNext++ % kRecent] = t[i];
        }
        // Nothing stands out, yet the frames do not fill the packet: where the damage starts is
        // not known, so only frames well before the end are trusted.
        return n > 4 ? n - 4 : 0;
    }

    static bool suspect(const FrameTrait& t, const std::vector<FrameTrait>& ref) {
        if (t.peak > 1.5f) return true;
        if (ref.empty()) return false;
        std::vector<uint32_t> bits;
        float peak = 0, rms = 0;
        for (const FrameTrait& r : ref) {
            bits.push_back(r.bits);
            peak = std::max(peak, r.peak);
            rms = std::max(rms, r.rms);
        }
        std::nth_element(bits.begin(), bits.begin() + std::ptrdiff_t(bits.size() / 2), bits.end());
        const double median = bits[bits.size() / 2];
        return t.bits * 2.0 < median || t.bits > median * 1.5 + 64 || t.peak > peak * 1.5f + 0.02f ||
               t.rms > rms * 1.5f + 0.01f;
    }

    mpc_reader reader_{};
    bool readerOpen_ = false;
    std::unique_ptr<SplicedView> view_;  // what the demultiplexer reads when the file's start is damaged
    mpc_demux* demux_ = nullptr;
    mpc_streaminfo si_{};
    MpcStreamInfo info_;

    // SV8 only: the file, where the next block starts, and the packet's decoded frames.
    std::optional<FileBytes> in_;
    off_t fileSize_ = 0, pos_ = 0;
    uint32_t framesPerPacket_ = 0;
    mpc_decoder* decoder_ = nullptr;
    std::vector<unsigned char> packet_;  // the packet being decoded: loaded_ bytes of it are there
    off_t bodyAt_ = 0;
    uint64_t body_ = 0, loaded_ = 0;
    uint64_t framesDecoded_ = 0, wasted_ = 0;
    bool lengthKnown_ = true;
    std::vector<float> frames_;
    std::vector<uint32_t> counts_;
    std::vector<FrameTrait> traits_;
    uint64_t lastPacketIndex_ = 0;
    uint32_t lastPacketFrames_ = 0;
    uint32_t next_ = 0, ready_ = 0, droppedAt_ = 0;  // a Dropped goes out before frame droppedAt_
    bool dropped_ = false, ended_ = false, failed_ = false, trimEnd_ = false;
    std::array<FrameTrait, kRecent> recent_{};
    std::size_t recentNext_ = 0, recentCount_ = 0;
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

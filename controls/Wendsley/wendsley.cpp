// The FLAC decoder control over libFLAC's stream decoder (MD5 checking on) and its simple
// metadata iterator. Each instance owns its job, so two controls decode two files at once.

#include "controls/Wendsley/wendsley.h"
#include "platform/audio/audio_loss.h"
#include "platform/cancel/cancel_flag.h"
#include "platform/file/regular_file.h"
#include "platform/file/write_failure.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <strings.h>
#include <sys/types.h>
#include <vector>

#include "controls/common/wav_writer.h"

namespace pl::wendsley {

namespace {

constexpr size_t kTagWidth = 30;
constexpr size_t kYearWidth = 4;
// One frame at most: 65,535 samples of 8 channels of 4 bytes.
constexpr size_t kSampleBufferBytes = 65535u * 8u * 4u;

// One decode: what libFLAC's callbacks reach through their client pointer. Each control
// instance owns one; a duration query uses a fresh one of its own.
struct DecoderClient {
    FLAC__StreamDecoder* decoder = nullptr;
    uint32_t SampleRate = 0;
    uint64_t TotalSamples = 0;  // per channel; 0 when the stream does not say
    uint64_t CountedSamples = 0;  // per channel, found from the last frames when it does not
    uint32_t BitsPerSample = 0;
    uint32_t Channels = 0;
    double DurationSeconds = 0;
    std::FILE* output = nullptr;
    // Set by StopDecoder, from an event handler on the decoding thread or from another thread.
    pl::CancelFlag CancelRequested{0};
    std::string OutputFileName;
    std::string InputFileName;
    bool DecoderReady = false;
    bool Decoding = false;
    std::string TagTitle, TagArtist, TagAlbum, TagGenre, TagComment, TagYear;
    std::vector<uint8_t> SampleBuffer;
    int64_t SamplesDecoded = 0;
    // Damaged frames are skipped or concealed and the decode goes on; what they held is counted.
    uint64_t NextSample = 0;      // where the next frame should start in the stream
    // Where the last frame kept ends in the file, in bytes.
    uint64_t FrameEnd = 0;
    // One call of the decoder hands over one frame, unless it lost frames: then it first hands
    // over silence in their place (up to 50 frames), and the frame it found last. Silent frames are
    // held until the call ends, when the number of frames it handed over tells which they were.
    struct Held {
        uint64_t at;
        uint32_t size;
        uint64_t end;  // where in the file the frame that came with it ends
    };
    std::vector<Held> HeldSilence;
    unsigned WritesThisCall = 0;
    bool LastWriteHeld = false;
    pl::audio::AudioLoss Lost;
    pl::wavout::WavWriter Writer;
    uint32_t OutputBits = 0;  // the WAV container: the stream's depth rounded up to whole bytes
    bool WriteFailed = false;
    // Why the running decode fails, handed to the host as error info.
    pl::file::FirstFailure Failure;
    // Damage of a kept decode that no frame shows, handed to the host as error info.
    std::string Damage;
    std::vector<int32_t> ShiftBuffer;
};

pl::com::Module g_module;

// `value` cut to `width` UTF-8 characters (a byte that starts no valid sequence counts as one)
// and padded with spaces to `width` characters. A NUL ends the value.
std::string fixedWidth(const char* value, size_t length, size_t width) {
    std::string out;
    size_t chars = 0;
    size_t i = 0;
    while (i < length && chars < width && value[i] != '\0') {
        const auto c = static_cast<unsigned char>(value[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + n > length) n = 1;
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(value[i + k]) & 0xC0) != 0x80) {
                n = 1;
                break;
            }
        }
        out.append(value + i, n);
        i += n;
        ++chars;
    }
    out.append(width - chars, ' ');
    return out;
}

void resetTags(DecoderClient& c) {
    for (std::string* t : {&c.TagTitle, &c.TagArtist, &c.TagAlbum, &c.TagGenre, &c.TagComment})
        *t = std::string(kTagWidth, ' ');
    c.TagYear = std::string(kYearWidth, ' ');
}

// Copies the artist, album, title, genre, description and date comments of the first Vorbis
// comment block that holds any of them.
void readTags(const std::string& fileName, DecoderClient& c) {
    FLAC__Metadata_SimpleIterator* it = FLAC__metadata_simple_iterator_new();
    if (!it) return;
    if (!FLAC__metadata_simple_iterator_init(it, fileName.c_str(), true, true)) {
        FLAC__metadata_simple_iterator_delete(it);
        return;
    }
    const struct {
        const char* name;
        std::string* field;
        size_t width;
    } kFields[] = {{"artist", &c.TagArtist, kTagWidth}, {"album", &c.TagAlbum, kTagWidth},
                   {"title", &c.TagTitle, kTagWidth},   {"genre", &c.TagGenre, kTagWidth},
                   {"description", &c.TagComment, kTagWidth}, {"date", &c.TagYear, kYearWidth}};
    do {
        if (FLAC__metadata_simple_iterator_get_block_type(it) != FLAC__METADATA_TYPE_VORBIS_COMMENT) continue;
        FLAC__StreamMetadata* block = FLAC__metadata_simple_iterator_get_block(it);
        if (!block) continue;
        bool found = false;
        const auto& vc = block->data.vorbis_comment;
        for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
            const char* entry = reinterpret_cast<const char*>(vc.comments[i].entry);
            const size_t length = vc.comments[i].length;
            if (!entry) continue;
            const void* eq = std::memchr(entry, '=', length);
            if (!eq) continue;
            const size_t nameLength = static_cast<size_t>(static_cast<const char*>(eq) - entry);
            for (const auto& f : kFields) {
                if (std::strlen(f.name) == nameLength && strncasecmp(entry, f.name, nameLength) == 0) {
                    *f.field = fixedWidth(entry + nameLength + 1, length - nameLength - 1, f.width);
                    found = true;
                }
            }
        }
        FLAC__metadata_object_delete(block);
        if (found) break;
    } while (FLAC__metadata_simple_iterator_next(it));
    FLAC__metadata_simple_iterator_delete(it);
}

void releaseDecoder(DecoderClient& c) {
    if (c.decoder) {
        FLAC__stream_decoder_finish(c.decoder);
        FLAC__stream_decoder_delete(c.decoder);
        c.decoder = nullptr;
    }
    c.DecoderReady = false;
}

void onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    auto& c = *static_cast<DecoderClient*>(data);
    const auto& si = m->data.stream_info;
    c.SampleRate = si.sample_rate;
    c.BitsPerSample = si.bits_per_sample;
    c.Channels = si.channels;
    c.TotalSamples = si.total_samples;
}

double secondsAt(const DecoderClient& c, uint64_t sample) { return c.SampleRate ? double(sample) / c.SampleRate : 0; }

// libFLAC reports damage and goes on: it searches for the next frame, and hands over silence in
// place of the frames it lost on the way (see DecoderClient::HeldSilence). What it lost is found
// from the frames it hands over, so the report itself tells nothing more.
void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

bool silent(const FLAC__int32* const buffer[], uint32_t channels, uint32_t samples) {
    for (uint32_t ch = 0; ch < channels; ++ch)
        for (uint32_t i = 0; i < samples; ++i)
            if (buffer[ch][i] != 0) return false;
    return true;
}

FLAC__StreamDecoderWriteStatus carryOn(const DecoderClient& c) {
    return c.CancelRequested == 1 ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Writes one frame's samples to the output; false when the write failed.
bool emitFrame(DecoderClient& c, const FLAC__int32* const buffer[], uint32_t blockSize) {
    if (c.Decoding && c.output && !c.WriteFailed) {
        const uint32_t shift = c.OutputBits - c.BitsPerSample;
        const FLAC__int32* channels[8];
        if (shift == 0) {
            for (uint32_t ch = 0; ch < c.Channels; ++ch) channels[ch] = buffer[ch];
        } else {
            // Depths that are not whole bytes are stored left-justified in the next container.
            if (c.ShiftBuffer.size() < size_t(blockSize) * c.Channels) c.ShiftBuffer.resize(65535u * 8u);
            for (uint32_t ch = 0; ch < c.Channels; ++ch) {
                int32_t* dst = c.ShiftBuffer.data() + size_t(ch) * blockSize;
                for (uint32_t i = 0; i < blockSize; ++i) dst[i] = int32_t(uint32_t(buffer[ch][i]) << shift);
                channels[ch] = dst;
            }
        }
        const uint32_t bytes =
            pl::wavout::interleaveInt32(channels, c.Channels, blockSize, c.OutputBits, c.SampleBuffer.data());
        const uint32_t values = blockSize * c.Channels;
        if (pl::wavout::wavWriterWritePacked(c.Writer, c.SampleBuffer.data(), values) != values || bytes == 0) {
            c.WriteFailed = true;
            c.Failure.failedWrite(c.OutputFileName);
            return false;
        }
    }
    c.SamplesDecoded += blockSize;
    return true;
}

bool emitSilence(DecoderClient& c, uint32_t blockSize) {
    static const std::vector<FLAC__int32> zeros(65535);
    const FLAC__int32* channels[8];
    for (auto& ch : channels) ch = zeros.data();
    return emitFrame(c, channels, blockSize);
}

void loseHeld(DecoderClient& c, size_t count) {
    for (size_t i = 0; i < count; ++i) c.Lost.add(secondsAt(c, c.HeldSilence[i].at), secondsAt(c, c.HeldSilence[i].size));
    c.HeldSilence.erase(c.HeldSilence.begin(), c.HeldSilence.begin() + std::ptrdiff_t(count));
}

FLAC__StreamDecoderWriteStatus onWrite(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* data) {
    auto& c = *static_cast<DecoderClient*>(data);
    ++c.WritesThisCall;
    c.LastWriteHeld = false;
    const uint32_t blockSize = frame->header.blocksize;
    const uint64_t at = frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                            ? frame->header.number.sample_number
                            : c.NextSample;
    // A frame that disagrees with the stream information, or that lies before what was already
    // written, is damage that happened to look like a frame: it is left out.
    if (frame->header.channels != c.Channels || frame->header.bits_per_sample != c.BitsPerSample ||
        at < c.NextSample || (c.TotalSamples != 0 && at + blockSize > c.TotalSamples))
        return carryOn(c);
    // Frames the decoder skipped without filling in.
    if (at > c.NextSample) c.Lost.add(secondsAt(c, c.NextSample), secondsAt(c, at - c.NextSample));
    c.NextSample = at + blockSize;
    FLAC__uint64 end = 0;
    if (!FLAC__stream_decoder_get_decode_position(decoder, &end)) end = 0;
    if (silent(buffer, c.Channels, blockSize)) {
        c.HeldSilence.push_back({at, blockSize, end});
        c.LastWriteHeld = true;
        return carryOn(c);
    }
    // Silence handed over before a frame with sound in the same call stood in for lost frames.
    loseHeld(c, c.HeldSilence.size());
    if (!emitFrame(c, buffer, blockSize)) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    c.FrameEnd = end;
    return carryOn(c);
}

// Where the last frames of a stream end, for a stream whose information does not say its length
// (a writer that could not go back to fill it in, as one writing to a pipe): the decoder is given
// the metadata and then only the file's last bytes, where it finds the frames again by their
// sync codes and checksums. 0 when no frame is found there.
uint64_t countSamples(const std::string& fileName) {
    struct Tail {
        std::FILE* file = nullptr;
        uint64_t end = 0;
    } tail;
    tail.file = pl::file::openRegularFile(fileName);
    if (!tail.file) return 0;
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    if (!d) {
        std::fclose(tail.file);
        return 0;
    }
    auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
        auto& t = *static_cast<Tail*>(data);
        *bytes = std::fread(buffer, 1, *bytes, t.file);
        if (*bytes > 0) return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        return std::ferror(t.file) ? FLAC__STREAM_DECODER_READ_STATUS_ABORT
                                   : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    };
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data) {
        auto& t = *static_cast<Tail*>(data);
        if (frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER)
            t.end = std::max<uint64_t>(t.end, frame->header.number.sample_number + frame->header.blocksize);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void*) {};
    // Losing sync where the tail starts is expected.
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    uint64_t end = 0;
    if (FLAC__stream_decoder_init_stream(d, read, nullptr, nullptr, nullptr, nullptr, write, metadata, error, &tail) ==
            FLAC__STREAM_DECODER_INIT_STATUS_OK &&
        FLAC__stream_decoder_process_until_end_of_metadata(d)) {
        // What the decoder read ahead is dropped; the tail holds several of the largest frames.
        constexpr off_t kTail = 4 << 20;
        const off_t size = (fseeko(tail.file, 0, SEEK_END) == 0) ? ftello(tail.file) : -1;
        const off_t from = std::max<off_t>(size - kTail, 0);
        if (size > 0 && FLAC__stream_decoder_flush(d) && fseeko(tail.file, from, SEEK_SET) == 0 &&
            FLAC__stream_decoder_process_until_end_of_stream(d))
            end = tail.end;
    }
    FLAC__stream_decoder_finish(d);
    FLAC__stream_decoder_delete(d);
    std::fclose(tail.file);
    return end;
}

// Creates a decoder on `fileName` and reads up to the first frame into `client`.
FLAC__StreamDecoder* openDecoder(const std::string& fileName, DecoderClient& client, bool withTags) {
    // libFLAC opens by name and would wait forever on a named pipe.
    if (!pl::file::isRegularFile(fileName)) return nullptr;
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    if (!d) return nullptr;
    FLAC__stream_decoder_set_md5_checking(d, true);
    if (withTags) readTags(fileName, client);
    if (FLAC__stream_decoder_init_file(d, fileName.c_str(), onWrite, onMetadata, onError, &client) !=
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        FLAC__stream_decoder_delete(d);
        return nullptr;
    }
    if (!FLAC__stream_decoder_process_until_end_of_metadata(d) ||
        FLAC__stream_decoder_get_state(d) > FLAC__STREAM_DECODER_READ_FRAME || client.Channels == 0) {
        FLAC__stream_decoder_finish(d);
        FLAC__stream_decoder_delete(d);
        return nullptr;
    }
    client.InputFileName = fileName;
    client.CountedSamples = client.TotalSamples != 0 ? client.TotalSamples : countSamples(fileName);
    client.DurationSeconds = client.SampleRate ? double(client.CountedSamples) / client.SampleRate : 0.0;
    return d;
}

// The frame of the file that ends at byte `end` and holds the stream's samples from `at` on,
// decoded on its own into `out` (one run of `size` samples per channel). libFLAC hands over
// silence for the frame it finds after frames it lost; decoded alone, with nothing lost before
// it, the frame gives its own audio. Its start is the sync code nearest its end from which a
// frame of that number and size decodes (the frame's checksums hold only there).
bool decodeFrameAlone(const std::string& fileName, uint64_t end, uint64_t at, uint32_t size, uint32_t channels,
                      uint32_t bits, std::vector<int32_t>& out) {
    struct Alone {
        std::FILE* file = nullptr;
        const uint8_t* bytes = nullptr;  // from memory once the metadata is read
        size_t pos = 0, count = 0;
        uint64_t at = 0;
        uint32_t size = 0;
        std::vector<int32_t>* out = nullptr;
        bool found = false;
    } alone;
    alone.at = at;
    alone.size = size;
    alone.out = &out;
    // The largest frame these samples make: stored verbatim, a side channel one bit deeper.
    const uint64_t most = uint64_t(size) * channels * (bits + 1) / 8 + 64;
    const uint64_t from = end > most ? end - most : 0;
    std::vector<uint8_t> window(static_cast<size_t>(end - from));
    alone.file = pl::file::openRegularFile(fileName);
    if (!alone.file) return false;
    const bool read = fseeko(alone.file, off_t(from), SEEK_SET) == 0 &&
                      std::fread(window.data(), 1, window.size(), alone.file) == window.size() &&
                      fseeko(alone.file, 0, SEEK_SET) == 0;
    FLAC__StreamDecoder* d = read ? FLAC__stream_decoder_new() : nullptr;
    if (!d) {
        std::fclose(alone.file);
        return false;
    }
    auto readBytes = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
        auto& a = *static_cast<Alone*>(data);
        if (a.bytes) {
            *bytes = std::min(*bytes, a.count - a.pos);
            std::memcpy(buffer, a.bytes + a.pos, *bytes);
            a.pos += *bytes;
        } else {
            *bytes = std::fread(buffer, 1, *bytes, a.file);
        }
        return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    };
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                    void* data) {
        auto& a = *static_cast<Alone*>(data);
        if (frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER &&
            frame->header.number.sample_number == a.at && frame->header.blocksize == a.size) {
            a.out->resize(size_t(a.size) * frame->header.channels);
            for (uint32_t ch = 0; ch < frame->header.channels; ++ch)
                std::memcpy(a.out->data() + size_t(ch) * a.size, buffer[ch], sizeof(FLAC__int32) * a.size);
            a.found = true;
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void*) {};
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    if (FLAC__stream_decoder_init_stream(d, readBytes, nullptr, nullptr, nullptr, nullptr, write, metadata, error,
                                         &alone) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
        FLAC__stream_decoder_process_until_end_of_metadata(d)) {
        alone.bytes = window.data();
        alone.count = window.size();
        for (size_t k = window.size() - 1; !alone.found && window.size() >= 2 && k-- > 0;) {
            if (window[k] != 0xFF || (window[k + 1] & 0xFE) != 0xF8) continue;
            if (!FLAC__stream_decoder_flush(d)) break;
            alone.pos = k;
            // Read to the window's end: from a place that is not the frame's start, no frame of
            // that number and size decodes.
            while (!alone.found && FLAC__stream_decoder_process_single(d) &&
                   FLAC__stream_decoder_get_state(d) <= FLAC__STREAM_DECODER_READ_FRAME) {
            }
        }
    }
    FLAC__stream_decoder_finish(d);
    FLAC__stream_decoder_delete(d);
    std::fclose(alone.file);
    return alone.found;
}

// After one call of the decoder: the silence it handed over is kept as the file's own, or
// counted as lost where it stood in for frames the decoder lost (see HeldSilence). False when
// the output cannot be written.
bool settleCall(DecoderClient& c) {
    if (!c.HeldSilence.empty() && c.WritesThisCall > 1) {
        loseHeld(c, c.HeldSilence.size() - (c.LastWriteHeld ? 1 : 0));
        if (!c.HeldSilence.empty()) {
            // The frame found after the loss: its own samples, from the file.
            const DecoderClient::Held h = c.HeldSilence.front();
            std::vector<int32_t> samples;
            if (h.end != 0 && decodeFrameAlone(c.InputFileName, h.end, h.at, h.size, c.Channels, c.BitsPerSample,
                                               samples)) {
                const FLAC__int32* channels[8];
                for (uint32_t ch = 0; ch < c.Channels; ++ch) channels[ch] = samples.data() + size_t(ch) * h.size;
                if (emitFrame(c, channels, h.size)) c.FrameEnd = h.end;
                c.HeldSilence.clear();
            } else {
                loseHeld(c, 1);
            }
        }
    }
    for (const DecoderClient::Held& h : c.HeldSilence) {
        if (!emitSilence(c, h.size)) break;
        c.FrameEnd = h.end;
    }
    c.HeldSilence.clear();
    c.WritesThisCall = 0;
    c.LastWriteHeld = false;
    return !c.WriteFailed;
}

// True when what follows the last frame kept in the file is neither more frames nor padding: the
// start of a frame cut short, or damage where the stream's end was. Tags at the file's end and
// zero bytes count as padding.
bool endIsDamaged(const std::string& fileName, uint64_t frameEnd) {
    std::FILE* f = pl::file::openRegularFile(fileName);
    if (!f) return false;
    auto bytesAt = [&](uint64_t at, uint8_t* into, size_t n) {
        return fseeko(f, off_t(at), SEEK_SET) == 0 && std::fread(into, 1, n, f) == n;
    };
    uint64_t end = fseeko(f, 0, SEEK_END) == 0 ? uint64_t(std::max<off_t>(ftello(f), 0)) : 0;
    uint8_t tail[128];
    for (bool more = true; more && end > frameEnd;) {
        more = false;
        if (end - frameEnd >= 128 && bytesAt(end - 128, tail, 128) && std::memcmp(tail, "TAG", 3) == 0) {
            end -= 128;  // ID3v1
            more = true;
        } else if (end - frameEnd >= 32 && bytesAt(end - 32, tail, 32) && std::memcmp(tail, "APETAGEX", 8) == 0) {
            const uint64_t size = (uint64_t(tail[12]) | uint64_t(tail[13]) << 8 | uint64_t(tail[14]) << 16 |
                                   uint64_t(tail[15]) << 24) +
                                  ((tail[23] & 0x80) ? 32 : 0);
            if (size >= 32 && size <= end - frameEnd) {
                end -= size;
                more = true;
            }
        }
    }
    bool damaged = false;
    std::vector<uint8_t> piece(64 << 10);
    for (uint64_t at = frameEnd; at < end && !damaged;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), end - at));
        if (!bytesAt(at, piece.data(), n)) break;
        damaged = std::any_of(piece.begin(), piece.begin() + std::ptrdiff_t(n), [](uint8_t b) { return b != 0; });
        at += n;
    }
    std::fclose(f);
    return damaged;
}

int16_t percentDone(const DecoderClient& c) {
    if (c.CountedSamples == 0) return 0;
    const int64_t p = int64_t(c.NextSample) * 100 / int64_t(c.CountedSamples);
    return static_cast<int16_t>(p > 100 ? 100 : p);
}

const pl::com::ServerInfo& serverInfo();

class CWendsleyCtrl final : public pl::com::ControlBase<IWendsley, CWendsleyCtrl> {
public:
    CWendsleyCtrl() : ControlBase(serverInfo()) {}
    ~CWendsleyCtrl() override { releaseDecoder(Client); }

    int32_t initialisation(const std::string& fileName) override {
        // Replacing the decoder under a running Decode (from one of its events) would pull it
        // from under the decode loop.
        if (Client.Decoding) return -1;
        resetTags(Client);
        releaseDecoder(Client);
        Client.decoder = openDecoder(fileName, Client, true);
        if (!Client.decoder) {
            pl::com::setErrorInfo({pl::file::isRegularFile(fileName) ? fileName + " is not a FLAC file we can read"
                                                                       : "cannot open " + fileName,
                                   false});
            return -1;
        }
        Client.DecoderReady = true;
        return 1;
    }

    void Decode() override {
        if (Client.Decoding) return;
        Client.CancelRequested = 0;
        Client.SamplesDecoded = 0;
        Client.NextSample = 0;
        Client.FrameEnd = 0;
        Client.HeldSilence.clear();
        Client.WritesThisCall = 0;
        Client.LastWriteHeld = false;
        Client.Lost = {};
        Client.Failure = {};
        Client.Damage.clear();
        decode();
        // The method has no result: a host learns of a failure, and why, through the error info,
        // and of audio that the file had lost through it too.
        if (!Client.Failure.reason.empty())
            pl::com::setErrorInfo({Client.Failure.reason, Client.Failure.outOfSpace});
        else if (Client.Lost.any() || Client.Lost.endMissing)
            pl::com::setErrorInfo(
                {{}, false, Client.Lost.seconds, Client.Lost.from, Client.Lost.cut, {}, Client.Lost.endMissing});
        else if (!Client.Damage.empty())
            pl::com::setErrorInfo({{}, false, 0, 0, false, Client.Damage});
    }

    void decode() {
        if (!Client.DecoderReady) return Client.Failure.fail("no file was opened for decoding");
        if (Client.SampleBuffer.empty()) Client.SampleBuffer.resize(kSampleBufferBytes);

        const std::string path = Client.OutputFileName;
        std::FILE* out = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
        if (!out) {
            Client.Failure.fail("cannot create " + path);
            releaseDecoder(Client);
            return;
        }
        std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
        Client.OutputBits = (Client.BitsPerSample + 7) / 8 * 8;
        const auto format = Client.OutputBits == 8    ? pl::wavout::OutputFormat::U8
                            : Client.OutputBits == 16 ? pl::wavout::OutputFormat::S16
                            : Client.OutputBits == 24 ? pl::wavout::OutputFormat::S24
                                               : pl::wavout::OutputFormat::S32;
        Client.Writer = {};
        if (!pl::wavout::wavWriterOpen(Client.Writer, pl::wavout::stdioWrite, pl::wavout::stdioSeek, out, Client.Channels,
                                       Client.SampleRate, Client.TotalSamples * Client.Channels, format)) {
            Client.Failure.failedWrite(path);
            std::fclose(out);
            pl::file::removeRegularFile(path);
            releaseDecoder(Client);
            return;
        }
        Client.output = out;
        Client.WriteFailed = false;
        Client.Decoding = true;
        // Keeps this control alive even if a handler releases the host's last reference.
        pl::com::Ref<IWendsley> self = pl::com::Ref<IWendsley>::share(this);

        for (;;) {
            const bool going = FLAC__stream_decoder_process_single(Client.decoder);
            if (!settleCall(Client) || !going) break;
            if (FLAC__stream_decoder_get_state(Client.decoder) > FLAC__STREAM_DECODER_READ_FRAME) break;
            fire(kEventDecodingStatus, {percentDone(Client)});
        }

        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(Client.decoder);
        const bool stopped = Client.CancelRequested == 1 && state == FLAC__STREAM_DECODER_ABORTED && !Client.WriteFailed;
        const bool checksumOk = FLAC__stream_decoder_finish(Client.decoder);
        FLAC__stream_decoder_delete(Client.decoder);
        Client.decoder = nullptr;
        Client.DecoderReady = false;
        Client.Decoding = false;
        Client.output = nullptr;

        bool ok = !Client.WriteFailed;
        if (!stopped && ok) {
            // A stream cut short lost its end.
            if (Client.TotalSamples > Client.NextSample)
                Client.Lost.cutAt(secondsAt(Client, Client.NextSample),
                                secondsAt(Client, Client.TotalSamples - Client.NextSample));
            if (state != FLAC__STREAM_DECODER_END_OF_STREAM) {
                ok = false;
                Client.Failure.fail("decoding stopped before the end of the stream");
            } else if (Client.SamplesDecoded == 0) {
                ok = false;
                Client.Failure.fail("no frame of the stream decodes");
            } else if (Client.TotalSamples == 0 && Client.FrameEnd != 0 &&
                       endIsDamaged(Client.InputFileName, Client.FrameEnd)) {
                // A stream that does not state its length ends where its frames do: one whose last
                // frame is cut short, or followed by damage, lost an end that nothing measures.
                Client.Lost.endMissing = true;
            } else if (!checksumOk && !Client.Lost.any()) {
                // Every frame passed its own checksum: the audio is kept, and the host told that
                // the file's signature disagrees. Lost frames change the signature anyway.
                Client.Damage = "the decoded audio does not match the file's MD5 signature";
            }
        }
        // A stopped decode keeps what it wrote, described by a header that matches it.
        if (ok && !pl::wavout::wavWriterClose(Client.Writer)) {
            ok = false;
            Client.Failure.failedWrite(path);
        }
        if (std::fclose(out) != 0 && ok) {
            ok = false;
            Client.Failure.failedWrite(path);
        }
        if (!ok) {
            Client.Failure.fail("the decode failed");
            pl::file::removeRegularFile(path);
        }
    }

    void StopDecoder() override { Client.CancelRequested = 1; }

    void setOutputFilename(const std::string& fileName) override { Client.OutputFileName = fileName; }

    std::string GetTagArtist() override { return Client.TagArtist; }
    std::string GetTagAlbum() override { return Client.TagAlbum; }
    std::string GetTagTitle() override { return Client.TagTitle; }
    std::string GetTagGenre() override { return Client.TagGenre; }
    std::string GetTagYear() override { return Client.TagYear; }
    std::string GetTagComment() override { return Client.TagComment; }

    int32_t GetDuration(const std::string& fileName) override {
        DecoderClient own;
        FLAC__StreamDecoder* d = openDecoder(fileName, own, false);
        if (!d) return 0;
        FLAC__stream_decoder_finish(d);
        FLAC__stream_decoder_delete(d);
        const uint64_t seconds = own.SampleRate ? own.CountedSamples / own.SampleRate : 0;
        return seconds > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                         : static_cast<int32_t>(seconds);
    }

    static const pl::com::DispatchTable<CWendsleyCtrl>& dispatchTable() {
        using C = CWendsleyCtrl;
        static const pl::com::DispatchTable<C> table{
            pl::com::method(kDispInitialisation, "initialisation", &C::initialisation),
            pl::com::method(kDispDecode, "Decode", &C::Decode),
            pl::com::method(kDispStopDecoder, "StopDecoder", &C::StopDecoder),
            pl::com::method(kDispSetOutputFilename, "setOutputFilename", &C::setOutputFilename),
            pl::com::method(kDispGetTagArtist, "GetTagArtist", &C::GetTagArtist),
            pl::com::method(kDispGetTagAlbum, "GetTagAlbum", &C::GetTagAlbum),
            pl::com::method(kDispGetTagTitle, "GetTagTitle", &C::GetTagTitle),
            pl::com::method(kDispGetTagGenre, "GetTagGenre", &C::GetTagGenre),
            pl::com::method(kDispGetTagYear, "GetTagYear", &C::GetTagYear),
            pl::com::method(kDispGetTagComment, "GetTagComment", &C::GetTagComment),
            pl::com::method(kDispGetDuration, "GetDuration", &C::GetDuration),
        };
        return table;
    }

private:
    DecoderClient Client;
};

const pl::com::ServerInfo& serverInfo() {
    static const pl::com::ServerInfo info = pl::com::controlServerInfo<IWendsley, CWendsleyCtrl>(g_module, {
        .libId = kLibId,
        .libName = "WendsleyLib",
        .libHelp = "Wendsley ActiveX Control module",
        .dispatchName = "_DWendsley",
        .dispatchHelp = "Dispatch interface for Wendsley Control",
        .eventsIid = kEventsIid,
        .eventsName = "_DWendsleyEvents",
        .eventsHelp = "Event interface for Wendsley Control",
        .events = {{kEventDecodingStatus, "DecodingStatus", pl::com::InvokeKind::Method}},
        .coclassName = "Wendsley",
        .coclassHelp = "Wendsley Control",
        .clsid = kClsid,
        .progId = kProgId,
        .displayName = "Wendsley Control",
        .propPageClsid = kPropPageClsid,
        .propPageProgId = "Wendsley.WendsleyPropPage.1",
        .propPageName = "Wendsley Property Page",
        .aboutCaption = "About Wendsley Control",
        .aboutText = "Wendsley Control, Version 1.0",
    });
    return info;
}

}  // namespace

}  // namespace pl::wendsley

PL_COM_DEFINE_SERVER(pl::wendsley::serverInfo)

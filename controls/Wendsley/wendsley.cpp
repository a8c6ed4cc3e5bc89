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
    bool DecoderReady = false;
    bool Decoding = false;
    std::string TagTitle, TagArtist, TagAlbum, TagGenre, TagComment, TagYear;
    std::vector<uint8_t> SampleBuffer;
    int64_t SamplesDecoded = 0;
    // Damaged frames are skipped or concealed and the decode goes on; what they held is counted.
    uint64_t NextSample = 0;      // where the next frame should start in the stream
    // Since an error, libFLAC may hand over silence for the damaged frames and for the samples it
    // skipped to find the next one, in as many pieces as it likes: until a frame with sound
    // comes, silence is taken for such.
    bool Concealing = false;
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

// libFLAC reports damage and goes on: it searches for the next frame (the samples in between show
// as a gap before it, or as silence it hands over), and hands over silence in place of a frame it
// could not decode.
void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    static_cast<DecoderClient*>(data)->Concealing = true;
}

bool silent(const FLAC__int32* const buffer[], uint32_t channels, uint32_t samples) {
    for (uint32_t ch = 0; ch < channels; ++ch)
        for (uint32_t i = 0; i < samples; ++i)
            if (buffer[ch][i] != 0) return false;
    return true;
}

FLAC__StreamDecoderWriteStatus onWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* data) {
    auto& c = *static_cast<DecoderClient*>(data);
    const uint32_t blockSize = frame->header.blocksize;
    const uint64_t at = frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                            ? frame->header.number.sample_number
                            : c.NextSample;
    // A frame that disagrees with the stream information, or that lies before what was already
    // written, is damage that happened to look like a frame: it is left out.
    if (frame->header.channels != c.Channels || frame->header.bits_per_sample != c.BitsPerSample ||
        at < c.NextSample || (c.TotalSamples != 0 && at + blockSize > c.TotalSamples))
        return c.CancelRequested == 1 ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    if (at > c.NextSample) c.Lost.add(secondsAt(c, c.NextSample), secondsAt(c, at - c.NextSample));
    c.NextSample = at + blockSize;
    // Silence standing in for damage is lost audio: it is left out, as a gap is, and counted.
    if (c.Concealing) c.Concealing = silent(buffer, c.Channels, blockSize);
    if (c.Concealing) {
        c.Lost.add(secondsAt(c, at), secondsAt(c, blockSize));
        return c.CancelRequested == 1 ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT
                                      : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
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
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
    }
    c.SamplesDecoded += blockSize;
    return c.CancelRequested == 1 ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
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
    client.CountedSamples = client.TotalSamples != 0 ? client.TotalSamples : countSamples(fileName);
    client.DurationSeconds = client.SampleRate ? double(client.CountedSamples) / client.SampleRate : 0.0;
    return d;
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
        Client.Concealing = false;
        Client.Lost = {};
        Client.Failure = {};
        Client.Damage.clear();
        decode();
        // The method has no result: a host learns of a failure, and why, through the error info,
        // and of audio that the file had lost through it too.
        if (!Client.Failure.reason.empty())
            pl::com::setErrorInfo({Client.Failure.reason, Client.Failure.outOfSpace});
        else if (Client.Lost.any())
            pl::com::setErrorInfo({{}, false, Client.Lost.seconds, Client.Lost.from, Client.Lost.cut});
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
            if (!FLAC__stream_decoder_process_single(Client.decoder)) break;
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

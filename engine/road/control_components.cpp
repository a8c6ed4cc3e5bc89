/*
 * Calls the codec controls for the road and turns their differing answers into true or false, a
 * stored failure reason and a loss record. Each control sits in a slot that is filled on first
 * use, with its library registered first when needed and its progress event tied to the road. A
 * job starts with beginJob, which clears old error info, then fetches its control, sets paths or
 * settings, runs, and as a rule passes the answer to endJob, which collects the reason and the
 * loss. Duration and file-kind questions skip both steps and leave LastFailure() alone.
 */
#include "engine/road/control_components.h"

#include <filesystem>
#include <optional>

#include "controls/Gorsemont/gorsemont.h"
#include "controls/Lindquar/lindquar.h"
#include "controls/Perrowit/perrowit.h"
#include "controls/Wendsley/wendsley.h"
#include "controls/Colmary/colmary.h"
#include "controls/Marlquin/marlquin.h"
#include "controls/Pendrith/marlquin2.h"
#include "controls/Wendsley_Encoder/wendsley_encoder.h"
#include "platform/com/host.h"

namespace pl::road {

namespace {

using com::DispId;
using com::Ref;
using com::Variant;

// A value that does not convert to a number counts as 0, which under the Control convention is no
// success.
int32_t intArg(const Variant& v) {
    int32_t n = 0;
    return com::succeeded(v.get(n)) ? n : 0;
}

// The controls the program ships, by ProgID, with the library that serves each.
struct ShippedControl {
    const char* progId;
    const char* library;
};
// createShipped looks here only when a ProgID is not registered. A ProgID without a row keeps the
// error of the first creation attempt.
const ShippedControl kShipped[] = {
    {perrowit::kProgId, "libPerrowit.so"},       {marlquin::kProgId, "libMarlquin.so"},
    {marlquin2::kProgId, "libPendrith.so"},      {wendsley::kProgId, "libWendsley.so"},
    {colmary::kProgId, "libColmary.so"},         {lindquar::kProgId, "libLindquar.so"},
    {gorsemont::kProgId, "libGorsemont.so"},     {wendsley_encoder::kProgId, "libWendsley_Encoder.so"},
    {kMusepackEncoderProgId, "libOstrafen.so"},
};

// Creates a control; when its ProgID is not registered but the program's own library folder
// holds the library that serves it, registers that library first, as the registration tool does.
template <class I>
Ref<I> createShipped(const char* progId, std::string* error) {
    Ref<I> control = com::create<I>(progId, nullptr, error);
    if (control) return control;
    com::Guid clsid{};
    if (com::succeeded(com::classFromProgId(progId, &clsid))) return control;  // registered, but will not load
    for (const auto& shipped : kShipped) {
        if (std::string(shipped.progId) != progId) continue;
        const auto library = com::libraryFolder() / shipped.library;
        std::string why;
        if (!std::filesystem::exists(library)) {
            *error = "not registered, and " + library.string() + " is missing";
        } else if (com::failed(com::registerLibrary(library, &why))) {
            *error = "not registered, and registering " + library.string() + " failed: " + why;
        } else {
            control = com::create<I>(progId, nullptr, error);
        }
    }
    return control;
}

// Starts a job call: no reason is left from an earlier one.
void beginJob() { com::clearErrorInfo(); }

}  // namespace

// After a job call: the control's own reason is kept unless it answered true. A call that has no
// answer (std::nullopt) failed when the control gave a reason.
bool ControlComponents::endJob(std::optional<bool> answer) {
    // Taken for successful jobs too, since it also carries what a decode lost of its input.
    // beginJob has cleared what earlier calls left.
    const com::ErrorInfo info = com::takeErrorInfo();
    setFailure(answer.value_or(false) ? ComponentFailure{} : ComponentFailure{info.description, info.outOfSpace});
    pl::audio::AudioLoss loss;
    if (info.lostEnd)
        loss.cutAt(info.lostFrom, info.lostSeconds);
    else
        loss.add(info.lostFrom, info.lostSeconds);
    loss.unmeasured = info.damage;
    loss.endMissing = info.endMissing;
    setLoss(loss);
    // With no answer, an empty description means success and any text means failure. A plain false
    // stays a failure even when the control gave no reason.
    return answer.value_or(info.description.empty());
}

// One control of the window: created on first use, its progress event connected to the road.
template <class I>
struct ControlComponents::Slot {
    Ref<I> control;
    Ref<com::EventSink> sink;
    com::Connection connection;
    // Set at the first attempt whatever its result, so a control that could not be created is not
    // tried again.
    bool tried = false;
    std::string error;  // why creating it failed
};

// The two AAC decoders have slots of their own. The Musepack encoder's slot is typed as the
// generic IControl because its members are found by name at run time.
struct ControlComponents::Slots {
    Slot<perrowit::IPerrowit> alac;
    Slot<marlquin::IMarlquin> aac;
    Slot<marlquin2::IMarlquin2> mp4aac;
    Slot<wendsley::IWendsley> flac;
    Slot<colmary::IColmary> ac3;
    Slot<lindquar::ILindquar> mpcDec;
    Slot<gorsemont::IGorsemont> aacEnc;
    Slot<wendsley_encoder::IWendsleyEncoder> flacEnc;
    Slot<com::IControl> mpcEnc;
};

ControlComponents::ControlComponents() : s_(std::make_unique<Slots>()) {}
ControlComponents::~ControlComponents() = default;

// Returns the slot's control, creating it and connecting its progress event on the first call, or
// null when it could not be created. Callers must check for null; the reason is then in
// lastError_.
template <class I>
I* ControlComponents::get(Slot<I>& slot, const char* progId, const com::Guid& eventsIid, DispId eventId,
                          Component which, bool pairEvent) {
    if (!slot.tried) {
        slot.tried = true;
        slot.control = createShipped<I>(progId, &slot.error);
        if (!slot.control) {
            lastError_ = std::string(progId) + ": " + slot.error;
            return nullptr;
        }
        slot.sink = com::EventSink::create();
        // Event arguments (40, 7) reach the road as (40, 7) when pairEvent is set and as (40, 0)
        // otherwise; an event without arguments is dropped.
        slot.sink->on(eventId, [this, which, pairEvent](std::span<Variant> args) {
            if (args.empty()) return;
            progress(which, intArg(args[0]), pairEvent && args.size() > 1 ? intArg(args[1]) : 0);
        });
        slot.connection = com::Connection(Ref<com::IControl>(slot.control), eventsIid, Ref<com::IDispatch>(slot.sink));
    }
    // Written again on each call, since another control's failure may have replaced the text
    // meanwhile.
    if (!slot.control) lastError_ = std::string(progId) + ": " + slot.error;
    return slot.control.get();
}

// The last argument, true, passes both event numbers on; the ALAC decoder, Musepack decoder and
// AAC encoder use it. The other getters pass false, and the road gets 0 as the second number.
perrowit::IPerrowit* ControlComponents::alac() {
    return get(s_->alac, perrowit::kProgId, perrowit::kEventsIid, perrowit::kEventProgression, Component::AlacDecoder,
               true);
}
marlquin::IMarlquin* ControlComponents::aac() {
    return get(s_->aac, marlquin::kProgId, marlquin::kEventsIid, marlquin::kEventProgress, Component::AacDecoder,
               false);
}
marlquin2::IMarlquin2* ControlComponents::mp4aac() {
    return get(s_->mp4aac, marlquin2::kProgId, marlquin2::kEventsIid, marlquin2::kEventProgress,
               Component::Mp4AacDecoder, false);
}
wendsley::IWendsley* ControlComponents::flac() {
    return get(s_->flac, wendsley::kProgId, wendsley::kEventsIid, wendsley::kEventDecodingStatus,
               Component::FlacDecoder, false);
}
colmary::IColmary* ControlComponents::ac3() {
    return get(s_->ac3, colmary::kProgId, colmary::kEventsIid, colmary::kEventProgress, Component::Ac3Decoder, false);
}
lindquar::ILindquar* ControlComponents::mpcDec() {
    return get(s_->mpcDec, lindquar::kProgId, lindquar::kEventsIid, lindquar::kEventProgression,
               Component::MpcDecoder, true);
}
gorsemont::IGorsemont* ControlComponents::aacEnc() {
    return get(s_->aacEnc, gorsemont::kProgId, gorsemont::kEventsIid, gorsemont::kEventConversion,
               Component::AacEncoder, true);
}
wendsley_encoder::IWendsleyEncoder* ControlComponents::flacEnc() {
    return get(s_->flacEnc, wendsley_encoder::kProgId, wendsley_encoder::kEventsIid, wendsley_encoder::kEventConversion,
               Component::FlacEncoder, false);
}

bool ControlComponents::alacIsAlac(const std::string& path) {
    auto* c = alac();
    return c && c->isAlac(path) == 1;  // 100 is AAC in M4A, 0 neither
}
bool ControlComponents::alacDecodeFile(const std::string& in, const std::string& out) {
    beginJob();
    auto* c = alac();
    // Without a control the && stops before the call, and the job ends as failed with LastError()
    // telling why.
    return endJob(c && succeeded(AnswerConvention::Control, c->decodeFile(in, out)));
}
int32_t ControlComponents::alacDuration(const std::string& path) {
    auto* c = alac();
    // Starting at 0 makes a missing control answer 0, the interface's value for an unknown
    // duration.
    int32_t duration = 0, rate = 0, bits = 0, channels = 0;
    if (c) c->getInfos(path, duration, rate, bits, channels);
    return duration;
}

bool ControlComponents::aacIsMp4(const std::string& path) {
    auto* c = aac();
    if (!c) return false;
    // The question is about the input file set in the control, so the path has to go in first.
    c->SetInputFile(path);
    return c->IsMP4();
}
bool ControlComponents::aacDecode(const std::string& in, const std::string& out) {
    beginJob();
    auto* c = aac();
    if (!c) return endJob(false);
    // Decode takes no paths, so both are set before it. aacIsMp4 and aacDuration work on this same
    // control and set paths of their own in it, so nothing set earlier can be relied on.
    c->SetInputFile(in);
    c->SetOutputFile(out);
    return endJob(succeeded(AnswerConvention::OutsideDecoder, c->Decode()));
}
bool ControlComponents::mp4AacDecode(const std::string& in, const std::string& out) {
    beginJob();
    auto* c = mp4aac();
    if (!c) return endJob(false);
    c->SetInputFile(in);
    c->SetOutputFile(out);
    // By this convention only -1 is a failure, so an answer of 0 is a success here, though it
    // would not be for the codec controls.
    return endJob(succeeded(AnswerConvention::OutsideDecoder, c->Decode()));
}
float ControlComponents::aacDuration(const std::string& path) {
    auto* c = aac();
    if (!c) return 0;
    c->SetInputFile(path);
    c->SetOutputFile("");
    return c->Duration();
}
float ControlComponents::mp4AacDuration(const std::string& path) {
    auto* c = mp4aac();
    if (!c) return 0;
    c->SetInputFile(path);
    c->SetOutputFile("");
    return c->Duration();
}

// First half of a FLAC decode: flacDecode names no input and works on the file opened here,
// through the same control. Each half is a job of its own, so a failure to open has to be read
// from LastFailure() before flacDecode sets it anew.
bool ControlComponents::flacInitialisation(const std::string& path) {
    beginJob();
    auto* c = flac();
    return endJob(c && succeeded(AnswerConvention::Control, c->initialisation(path)));
}
bool ControlComponents::flacDecode(const std::string& out) {
    beginJob();
    auto* c = flac();
    if (!c) return endJob(false);
    c->setOutputFilename(out);
    c->Decode();
    // The control has no result: a reason it gave is a failure, and the road checks what it wrote.
    return endJob(std::nullopt);
}
int32_t ControlComponents::flacDuration(const std::string& path) {
    auto* c = flac();
    return c ? c->GetDuration(path) : 0;
}

bool ControlComponents::ac3Decode(const std::string& in, const std::string& out) {
    beginJob();
    auto* c = ac3();
    if (!c) return endJob(false);
    c->SetInputFile(in);
    c->SetOutputFile(out);
    return endJob(succeeded(AnswerConvention::OutsideDecoder, c->Decode()));
}
float ControlComponents::ac3Duration(const std::string& path) {
    auto* c = ac3();
    if (!c) return 0;
    c->SetInputFile(path);
    return c->Duration();
}

bool ControlComponents::mpcDecodeFile(const std::string& in, const std::string& out) {
    beginJob();
    auto* c = mpcDec();
    return endJob(c && succeeded(AnswerConvention::Control, c->decodeFile(in, out)));
}
int32_t ControlComponents::mpcDuration(const std::string& path) {
    auto* c = mpcDec();
    return c ? c->getDuration(path) : 0;
}

// The Musepack encoder control is reached by member name, so it works with whatever build of it
// is registered; without it the encoding fails.
bool ControlComponents::mpcEncodeFile(const std::string& in, const std::string& out, int32_t quality) {
    // get() connects to a control's own event interface, while this one is listened to through the
    // generic kIidDispatch, so the slot is filled here, in the same once-only way.
    auto& slot = s_->mpcEnc;
    if (!slot.tried) {
        slot.tried = true;
        slot.control = createShipped<com::IControl>(kMusepackEncoderProgId, &slot.error);
        if (slot.control) {
            // Its events are reached through the generic dispatch interface: Progression(total, done).
            slot.sink = com::EventSink::create();
            slot.sink->on(kMusepackEncoderProgression, [this](std::span<Variant> args) {
                if (args.size() >= 2) progress(Component::MpcEncoder, intArg(args[0]), intArg(args[1]));
            });
            slot.connection = com::Connection(slot.control, com::kIidDispatch, Ref<com::IDispatch>(slot.sink));
        }
    }
    beginJob();
    if (!slot.control) {
        lastError_ = std::string(kMusepackEncoderProgId) + ": " + slot.error;
        return endJob(false);
    }
    // Both names are looked up before anything is invoked, so with a build lacking either member
    // no quality is set and nothing is encoded.
    DispId setQuality = 0, encodeFile = 0;
    if (com::failed(slot.control->memberId("setQuality", &setQuality)) ||
        com::failed(slot.control->memberId("encodeFile", &encodeFile)))
        return endJob(false);
    std::vector<Variant> q{Variant(quality)};
    if (com::failed(slot.control->invoke(setQuality, com::InvokeKind::Method, q, nullptr))) return endJob(false);
    std::vector<Variant> args{Variant(in), Variant(out)};
    Variant result;
    if (com::failed(slot.control->invoke(encodeFile, com::InvokeKind::Method, args, &result))) return endJob(false);
    // A successful invoke says only that the call went through; whether the file was encoded is in
    // result. A result that is no number becomes 0 in intArg and so counts as failed.
    return endJob(succeeded(AnswerConvention::Control, intArg(result)));
}

bool ControlComponents::aacEncode(const std::string& source, const std::string& dest,
                                  const AacEncoderSettings& a) {
    beginJob();
    auto* c = aacEnc();
    if (!c) return endJob(false);
    c->setSourceFile(source);
    c->setDestFile(dest);
    // Nothing is encoded unless the encoder opened for the format and took the settings.
    if (c->FaacInit(a.sampleRate, a.channels) <= 0) {
        // Set directly and returned without endJob, which would replace this text with the
        // control's own description, possibly an empty one. For 96000 Hz and 8 channels it reads
        // "the AAC encoder cannot encode 96000 Hz, 8 channels".
        setFailure({"the AAC encoder cannot encode " + std::to_string(a.sampleRate) + " Hz, " +
                        std::to_string(a.channels) + " channels",
                    false});
        return false;
    }
    if (!succeeded(AnswerConvention::Control,
                   c->FaacConfig(a.midSide, a.useLfe, a.outputFormat, a.mpegVersion, a.objectType, a.bandwidth,
                                 a.bitrate, a.useTns, a.quantQuality))) {
        setFailure({"the AAC encoder refused the settings", false});
        return false;
    }
    c->Convert();
    // Convert has no result: a reason it gave is a failure, and the road checks what it wrote.
    return endJob(std::nullopt);
}

bool ControlComponents::flacEncode(const std::string& in, const std::string& out, int16_t level) {
    beginJob();
    auto* c = flacEnc();
    return endJob(c && succeeded(AnswerConvention::Control, c->Encode(in, out, level)));
}

void ControlComponents::cancel(Component component) {
    // Only controls that exist are told; creating one just to cancel it would be pointless.
    switch (component) {
    case Component::AacEncoder:
        if (s_->aacEnc.control) s_->aacEnc.control->CancelConvert();
        break;
    case Component::AacDecoder:
        if (s_->aac.control) s_->aac.control->Cancel();
        break;
    case Component::Mp4AacDecoder:
        if (s_->mp4aac.control) s_->mp4aac.control->Cancel();
        break;
    case Component::Ac3Decoder:
        if (s_->ac3.control) s_->ac3.control->Cancel();
        break;
    case Component::FlacDecoder:
        if (s_->flac.control) s_->flac.control->StopDecoder();
        break;
    case Component::MpcEncoder:
        if (s_->mpcEnc.control) {
            DispId id = 0;
            // The member is looked up by name here too; a build without it gets no cancel call.
            if (com::succeeded(s_->mpcEnc.control->memberId("cancel", &id)))
                (void)s_->mpcEnc.control->invoke(id, com::InvokeKind::Method, {}, nullptr);  // a cancel has no answer to act on
        }
        break;
    case Component::MpcDecoder:
        if (s_->mpcDec.control) s_->mpcDec.control->cancel();
        break;
    case Component::AlacDecoder:
        if (s_->alac.control) s_->alac.control->cancel();
        break;
    // No call is made for these two. The Monkey's Audio library stops through its kill flag and
    // has no slot here.
    case Component::FlacEncoder:
    case Component::Monkey:
        break;
    }
}

}  // namespace pl::road

#pragma once

// The FLAC decoder control: what hosts include to create and drive it.

#include <string>

#include "platform/com/com.h"

namespace pl::wendsley {

inline const char* const kProgId = "Wendsley.WendsleyCtrl.1";
inline const pl::com::Guid kLibId = pl::com::guid("{54D38FA8-EA9B-4D6D-B708-265D95719689}");
inline const pl::com::Guid kClsid = pl::com::guid("{DA16078B-5007-4272-A508-C822EE9716AF}");
inline const pl::com::Guid kEventsIid = pl::com::guid("{A799A44A-3C7E-4ACD-9012-A671F9A306AF}");
inline const pl::com::Guid kPropPageClsid = pl::com::guid("{C438E339-055F-4501-A60D-177460BD9688}");

// Member numbers of _DWendsley.
enum : pl::com::DispId {
    kDispInitialisation = 1,
    kDispDecode = 2,
    kDispStopDecoder = 3,
    kDispSetOutputFilename = 4,
    kDispGetTagArtist = 5,
    kDispGetTagAlbum = 6,
    kDispGetTagTitle = 7,
    kDispGetTagGenre = 8,
    kDispGetTagYear = 9,
    kDispGetTagComment = 10,
    kDispGetDuration = 11,
};
// _DWendsleyEvents: DecodingStatus(short Statistic), the whole percentage decoded.
constexpr pl::com::DispId kEventDecodingStatus = 1;

// _DWendsley. Paths and tags are UTF-8.
struct IWendsley : pl::com::IControl {
    static const pl::com::Guid& iid() {
        static const pl::com::Guid g = pl::com::guid("{1A7E7A5C-DDB4-4D1D-92A9-7C8280EF911F}");
        return g;
    }
    // Opens a FLAC file, reads its stream information and tags: 1, or -1 when it is not one.
    virtual int32_t initialisation(const std::string& fileName) = 0;
    // Decodes the opened file into the output WAV file, firing DecodingStatus after each frame.
    // A failed decode (no frame decodes, write failure) leaves no output file; a stopped one
    // leaves a WAV file whose header matches its data. Damaged frames are left out and what they
    // held told through the error info with no description, as is a signature that does not
    // match the audio of frames that all passed their own checksums, and the end missing from a
    // stream that states no length but stops inside a frame or in damage.
    virtual void Decode() = 0;
    virtual void StopDecoder() = 0;
    virtual void setOutputFilename(const std::string& fileName) = 0;
    // 30 characters (the year 4), padded with spaces.
    virtual std::string GetTagArtist() = 0;
    virtual std::string GetTagAlbum() = 0;
    virtual std::string GetTagTitle() = 0;
    virtual std::string GetTagGenre() = 0;
    virtual std::string GetTagYear() = 0;
    virtual std::string GetTagComment() = 0;
    // Whole seconds of any FLAC file (0 when it is not one); leaves the opened file alone.
    virtual int32_t GetDuration(const std::string& fileName) = 0;
};

}  // namespace pl::wendsley

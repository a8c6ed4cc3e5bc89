/*
 * Puts the codec controls behind the road's component interface: the road calls plain methods with
 * paths and gets back a bool or a duration. The private getters hand out the interface each
 * codec's calls are made on. The Monkey's Audio calls, the ID3v1 block and the APE, FLAC and
 * Musepack tag write are inherited from MonkeyComponents. The road clears the error when it checks
 * an input and reads LastError() when a step fails.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/road/defaults.h"
#include "platform/com/com.h"

namespace pl::perrowit { struct IPerrowit; }
namespace pl::marlquin { struct IMarlquin; }
namespace pl::marlquin2 { struct IMarlquin2; }
namespace pl::wendsley { struct IWendsley; }
namespace pl::colmary { struct IColmary; }
namespace pl::lindquar { struct ILindquar; }
namespace pl::gorsemont { struct IGorsemont; }
namespace pl::wendsley_encoder { struct IWendsleyEncoder; }

namespace pl::road {

inline const char* const kMusepackEncoderProgId = "OSTRAFEN.OstrafenCtrl.1";
constexpr com::DispId kMusepackEncoderProgression = 2;

// The window's codec components: the codec controls created by ProgID through the control
// frame (each on first use, its progress event connected to the road), and the Monkey's Audio
// calls. A control that cannot be created answers as a failed one; LastError() says why.
class ControlComponents : public MonkeyComponents {
public:
    ControlComponents();
    // Defined out of line because Slots is only declared here, and unique_ptr needs the complete
    // type to delete it.
    ~ControlComponents() override;

    bool alacIsAlac(const std::string& path) override;
    bool alacDecodeFile(const std::string& in, const std::string& out) override;
    // The road takes durations as seconds and accepts a measured input only above 1, so the 0 of a
    // failed control refuses the file.
    int32_t alacDuration(const std::string& path) override;
    bool aacIsMp4(const std::string& path) override;
    bool aacDecode(const std::string& in, const std::string& out) override;
    bool mp4AacDecode(const std::string& in, const std::string& out) override;
    float aacDuration(const std::string& path) override;
    float mp4AacDuration(const std::string& path) override;
    // Must come before flacDecode(), which is given only the output path; the input is named here.
    bool flacInitialisation(const std::string& path) override;
    bool flacDecode(const std::string& out) override;
    int32_t flacDuration(const std::string& path) override;
    bool ac3Decode(const std::string& in, const std::string& out) override;
    float ac3Duration(const std::string& path) override;
    bool mpcDecodeFile(const std::string& in, const std::string& out) override;
    int32_t mpcDuration(const std::string& path) override;
    bool mpcEncodeFile(const std::string& in, const std::string& out, int32_t quality) override;
    bool aacEncode(const std::string& source, const std::string& dest, const AacEncoderSettings& settings) override;
    bool flacEncode(const std::string& in, const std::string& out, int16_t level) override;
    // The road calls this for each entry of its policy's cancel order; Monkey's Audio calls stop
    // through their kill flag instead.
    void cancel(Component component) override;

    std::string LastError() const override { return lastError_; }
    // Text and failure go together: the road blames any text left here for the next failure, even
    // on another file.
    void clearError() override {
        lastError_.clear();
        setFailure({});
    }

private:
    template <class I>
    struct Slot;
    struct Slots;
    template <class I>
    I* get(Slot<I>& slot, const char* progId, const com::Guid& eventsIid, com::DispId eventId, Component which,
           bool pairEvent);
    perrowit::IPerrowit* alac();
    marlquin::IMarlquin* aac();
    marlquin2::IMarlquin2* mp4aac();
    wendsley::IWendsley* flac();
    colmary::IColmary* ac3();
    lindquar::ILindquar* mpcDec();
    gorsemont::IGorsemont* aacEnc();
    wendsley_encoder::IWendsleyEncoder* flacEnc();

    bool endJob(std::optional<bool> answer);

    std::unique_ptr<Slots> s_;
    std::string lastError_;
};

}  // namespace pl::road

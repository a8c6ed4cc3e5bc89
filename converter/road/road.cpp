#include "converter/road/road.h"

namespace pl::road {

RoadPolicy RoadPolicy::batch() { return {}; }
RoadPolicy RoadPolicy::quick() { return {}; }

struct ConversionRoad::Impl {
    RoadPolicy policy;
    CancelFlags& cancel;
    RoadSettings settings;
};

ConversionRoad::ConversionRoad(const RoadPolicy& policy, CancelFlags& cancel, const RoadSettings& settings)
    : d_(new Impl{policy, cancel, settings}) {}
ConversionRoad::~ConversionRoad() = default;

void ConversionRoad::resetTags(FileJob& job) const { job.tags = TagFields{}; }

bool ConversionRoad::checkInput(FileJob&, RowView&) { return true; }

ConversionRoad::Prepared ConversionRoad::prepareInput(FileJob& job, RowView&)
{
    job.inputPath = job.sourcePath;
    return Prepared::Nothing;
}

void ConversionRoad::encode(FileJob& job, const std::string&, RowView& row)
{
    job.rowFailed = true;
    row.setProgressText("Error !");
}

void ConversionRoad::cancelComponents() {}

void ConversionRoad::finishFile(FileJob&) {}

}  // namespace pl::road

#include "windows/converter/quick/quick_conversion.h"

#include <algorithm>

#include "windows/converter/quick/quick_list.h"

namespace pl::quick {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// What the road draws on while a row runs: the strip and the row's own bar.
struct QuickConversion::Bar : road::RowView {
    QuickConversion& c;
    explicit Bar(QuickConversion& conv) : c(conv) {}
    void setProgressText(const std::string&) override {}
    void setTagText(const std::string&) override {}
    void setPercent(int percent) override { c.showPercent(percent); }
    void resetPercent() override {
        c.shown_ = 0;
        c.view_.setStrip(0);
    }
    void pumpEvents() override { c.view_.pumpEvents(); }
};

QuickConversion::QuickConversion(QuickView& view, road::ConversionRoad& road, road::CancelFlags& cancel)
    : view_(view), road_(road), cancel_(cancel) {}

void QuickConversion::showPercent(int percent) {
    // After a cancel the bars stay where it found them: an encoder still reports the end of the
    // stream it closes.
    if (cancel_.all) return;
    percent = std::clamp(percent, 0, 100);
    if (percent == shown_) return;
    shown_ = percent;
    view_.setStrip(percent);
    if (convertingRow_ > 0) view_.setRowBar(convertingRow_, percent == 0 ? 1.0 : double(percent));
}

void QuickConversion::setConverting(bool on) {
    if (converting_ == on) return;
    converting_ = on;
    view_.setConverting(on);
}

void QuickConversion::start() {
    cancel_.all = false;
    cancel_.current = false;
    converting_ = false;
    running_ = true;
}

void QuickConversion::convertAll() {
    if (running_) return;
    start();
    const int n = view_.rowCount();
    for (int row = 1; row <= n && !cancel_.all; ++row)
        if (runRow(row, false) == Next::Stop) break;
    endState();
}

void QuickConversion::convertOneRow(int row) {
    if (running_ || row < 1 || row > view_.rowCount()) return;
    start();
    runRow(row, true);
    endState();
}

void QuickConversion::cancel() {
    if (!converting_) return;
    road_.cancelComponents();
    cancel_.all = true;
}

void QuickConversion::endState() {
    view_.setFileLabel(view_.fileLabelText());
    view_.setPositionLabel({});
    // The idle state is shown also when no row ever started.
    converting_ = false;
    view_.setConverting(false);
    running_ = false;
}

QuickConversion::Next QuickConversion::runRow(int row, bool one) {
    convertingRow_ = row;
    const std::string key = view_.rowKey(row);
    view_.setFileLabel(view_.fileLabelText() + view_.rowFileName(row));
    view_.setPositionLabel(std::to_string(one ? 1 : row) + " / " + std::to_string(view_.rowCount()));
    if (!one) view_.showCurrentRow(row);
    const Next skip = one ? Next::Stop : Next::Go;
    // An output of an earlier run (maybe of another format) is not this run's, also when this
    // run finds no file to convert: tools read the row's output path.
    view_.setRowOutput(row, {});
    if (const road::RoadResult source = road::checkSource(key); !source.ok()) {
        view_.rowEnded(row, RowEnd::Missing, source);
        return skip;
    }

    setConverting(true);
    road::FileJob job;
    job.sourcePath = key;
    job.selectionRoad = one;
    road_.resetTags(job);
    view_.setRowBar(row, kStartBar);
    Bar bar(*this);
    shown_ = -1;  // the first report of the row always shows

    const auto finish = [&](RowEnd end) {
        road_.finishFile(job);
        road::RoadResult why = job.result;
        if (cancel_.all && end != RowEnd::Converted) {
            end = RowEnd::Cancelled;
            why = {road::RoadStatus::Cancelled, {}};
        } else if (end == RowEnd::Failed && why.ok()) {
            why.status = road::RoadStatus::EncoderFailed;
        }
        view_.rowEnded(row, end, why);
    };
    if (road_.prepareInput(job, bar) == road::ConversionRoad::Prepared::Failed) {
        finish(RowEnd::Failed);
        return skip;
    }
    const std::string base = road::outputBaseName(job);
    if (base.empty()) {
        job.result = {road::RoadStatus::NoExtension, {}};
        finish(RowEnd::Failed);
        return skip;
    }
    if (view_.saveBesideSource()) {
        job.outputBase = folderOf(job.sourcePath) + base;
    } else {
        std::string folder = view_.outputFolder();
        if (folder.empty() || folder.back() != '/') {
            folder += '/';
            view_.setOutputFolder(folder);
        }
        job.outputBase = folder + base;
    }
    if (!cancel_.all) road_.encode(job, view_.formatText(), bar);
    const RowEnd end = job.converted() ? RowEnd::Converted : job.outputPath.empty() ? RowEnd::Failed : RowEnd::Partial;
    if (!job.outputPath.empty()) {
        view_.setRowOutput(row, job.outputPath);
        // The copy ran to its end: an input shorter than announced stops its reports early.
        // A row that ends cancelled keeps its bar.
        if (!cancel_.all || end == RowEnd::Converted) view_.setRowBar(row, 100);
    }
    finish(end);
    return Next::Go;
}

}  // namespace pl::quick

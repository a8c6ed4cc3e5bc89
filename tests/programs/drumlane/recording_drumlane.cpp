// The cutter program as it ships, made to record: once its window is up, the recorder opens
// and records from the default input. When the recording holds its first block, the helper
// tells the test (one byte on descriptor 3) and records on until it is ended from outside.
// With PL_TELL_POSITION set it then tells, every 20 ms, what its recorder has taken in: a line
// "<frames> <loud>", loud 1 when the last values taken are not silent.
#include "programs/drumlane/drumlane.h"
#include "platform/temp/leftovers.h"
#include "windows/cutter/cutter_window.h"
#include "windows/cutter/recorder_window.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kReadyFd = 3;

// A file in a recorder's folder that holds more than a header.
bool recordingUnderWay() {
    std::error_code ec;
    for (fs::directory_iterator it(fs::temp_directory_path(ec), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind(pl::temp::kRecordingFolderPrefix, 0) != 0) continue;
        std::error_code fe;
        for (fs::directory_iterator f(it->path(), fe), fend; !fe && f != fend; f.increment(fe)) {
            std::error_code se;
            if (f->is_regular_file(se) && f->file_size(se) > 44 && !se) return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    return pl::cutter::RunDrumlane(argc, argv, [](pl::cutter::CutterSelect& window) {
        // Polled on the window thread, inside the recorder's own loop once it is open.
        auto* poll = new QTimer(&window);
        bool pressed = false, told = false;
        QObject::connect(poll, &QTimer::timeout, poll, [=]() mutable {
            auto* recorder = qobject_cast<pl::cutter::Tollick*>(QApplication::activeModalWidget());
            if (!recorder) return;
            if (!pressed) {
                pressed = true;
                recorder->ButtonPressed(4);  // Record
            } else if (!told && recordingUnderWay()) {
                told = true;
                (void)!::write(kReadyFd, "r", 1);
            } else if (told && std::getenv("PL_TELL_POSITION")) {
                std::vector<int16_t> last(441);
                recorder->AudioRecordEx().GetVisualData(44100, last);
                bool loud = false;
                for (const int16_t v : last) loud |= v != 0;
                const std::string line =
                    std::to_string(recorder->AudioRecordEx().Position()) + (loud ? " 1\n" : " 0\n");
                (void)!::write(kReadyFd, line.data(), line.size());
            }
        });
        poll->start(20);
        QTimer::singleShot(0, &window, [&window] { window.ToolbarCommand(17); });
    });
}

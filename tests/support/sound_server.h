#pragma once

#include <atomic>
#include <filesystem>
#include <thread>
#include <cstdint>
#include <string>
#include <vector>

namespace pl::test {

// Power of one frequency in the left channel of interleaved stereo values (Goertzel), relative
// to the block's whole power: near 1 for a clean tone of that frequency.
double ToneShare(const std::vector<int16_t>& values, double hz, int rate);

// Frames from the first to the last one that is not silent, and how many silent frames lie
// between: a sound that never reads zero, heard whole, spans its length with none silent.
struct HeardSpan {
    int64_t span = 0, silentInside = 0;
};
HeardSpan Heard(const std::vector<int16_t>& stereo);

// A tone that never reads zero (so that its frames can be counted in a capture).
std::vector<int16_t> LiftedTone(int frames, int rate = 44100);

// Frames that each say their own number and never read zero (so that a capture shows every
// frame lost, repeated or moved), and what a capture of them holds: the numbers of its
// non-silent frames in order, checked against 0, 1, 2 ... n-1.
std::vector<int16_t> CountingFrames(int frames);
struct CountedHearing {
    int64_t heard = 0;         // non-silent frames
    int64_t repeated = 0;      // frames whose number was not above the one before
    int64_t skipped = 0;       // numbers jumped over
    int64_t first = -1, last = -1;
    int64_t silentRuns = 0;    // silences between heard frames (a pause makes one)
    int64_t longestInside = 0; // frames of the longest of them

    // Frames 0 .. frames-1 each heard once, in order (silences between them aside).
    bool everyFrameOnce(int64_t frames) const {
        return first == 0 && last == frames - 1 && heard == frames && repeated == 0 && skipped == 0;
    }
    std::string text() const;
};
CountedHearing HearCounted(const std::vector<int16_t>& stereo);

// Every core kept busy twice over by spinning threads, for at most `seconds`, until the object
// goes.
class BusyCores {
public:
    explicit BusyCores(int seconds);
    ~BusyCores();
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;
    int threads() const { return int(threads_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// A private sound server for tests that play or record: a PulseAudio daemon of this process's
// own, in a private runtime folder, with one null sink and one input made from that sink's
// monitor (the default input, so what is played can be recorded back), and a silent second
// input. Nothing system-wide is touched: the server listens on a
// socket in that folder and PULSE_SERVER points this process at it. Start it before anything
// asks the sound server for devices. The server and its folder go away with the object.
class SoundServer {
public:
    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // False (and why) when no server could be started, e.g. PulseAudio is not installed.
    bool running() const { return pid_ > 0; }
    const std::string& why() const { return why_; }

    // Runs `pactl ARGS` against this server: true when it succeeded, its output in *output.
    bool pactl(const std::string& args, std::string* output = nullptr) const;

    // The server's process, as a user would find it.
    int pid() const { return pid_; }
    // Ends the server's process at once (SIGKILL), as a crash or a user's kill would; the
    // clients learn it from their broken connection.
    void kill();
    // Starts the server again on the same socket, with the same devices; false (and why) when
    // it does not answer.
    bool restart();

private:
    bool start();
    // The end of the server's own log, for a reason why it did not come up.
    std::string logTail() const;

    std::filesystem::path dir_;
    int pid_ = -1;
    std::string why_;
};

}  // namespace pl::test

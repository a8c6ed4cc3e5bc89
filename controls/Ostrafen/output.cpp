/*
 * Writes through a stdio stream it owns, tracking the current position and the furthest end so
 * that earlier bytes can be rewritten before the checked close.
 */
#include "controls/Ostrafen/output.h"

namespace pl::ostrafen {

FileOutput::~FileOutput() {
    if (f_) std::fclose(f_);
}

bool FileOutput::write(const void* data, size_t size) {
    if (!f_) return false;
    if (size > 0 && std::fwrite(data, 1, size, f_) != size) return false;
    pos_ += size;
    if (pos_ > end_) end_ = pos_;
    return true;
}

bool FileOutput::seek(uint64_t position) {
    // Going past the furthest byte written is refused, so no gap can form.
    if (!f_ || position > end_) return false;
    if (fseeko(f_, off_t(position), SEEK_SET) != 0) return false;
    pos_ = position;
    return true;
}

bool FileOutput::close() {
    if (!f_) return false;
    const bool ok = std::fflush(f_) == 0 && !std::ferror(f_);
    const bool closed = std::fclose(f_) == 0;
    // Cleared so that the destructor does not close it again.
    f_ = nullptr;
    return ok && closed;
}

}  // namespace pl::ostrafen

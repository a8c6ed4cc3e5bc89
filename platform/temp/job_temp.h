#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace pl {

// A job's private folder inside the system temp folder (mode 0700). Every file the job needs
// is created here exclusively under a unique name; the job deletes only what it created, and
// the folder goes away with the object, so a failed or cancelled job leaves nothing behind.
class JobTempFolder {
public:
    // Creates the folder; throws std::runtime_error when the temp folder is not writable.
    explicit JobTempFolder(const std::string& prefix = "pellandry");
    ~JobTempFolder();
    JobTempFolder(const JobTempFolder&) = delete;
    JobTempFolder& operator=(const JobTempFolder&) = delete;

    const std::filesystem::path& path() const { return dir_; }

    // Creates an empty file named like "<stem>-N<extension>" (extension with its dot) that did
    // not exist before, and returns its path. Throws std::runtime_error on failure.
    [[nodiscard]] std::filesystem::path createFile(const std::string& stem, const std::string& extension);

    // Deletes a file this folder created; any other path is left alone and false comes back.
    bool remove(const std::filesystem::path& file);

    // Deletes every file created so far (the folder stays).
    void removeAll();

    bool owns(const std::filesystem::path& file) const { return created_.count(file) != 0; }

    // The folder and everything in it stay when the object goes, marked as this process's, so
    // that a later start finds what it holds once this process is gone.
    void keep() { kept_ = true; }

private:
    std::filesystem::path dir_;
    std::set<std::filesystem::path> created_;
    unsigned counter_ = 0;
    bool kept_ = false;
};

}  // namespace pl

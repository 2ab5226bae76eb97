#pragma once
// Serialises the writers of one database across processes: an exclusive lock on a small hidden file beside
// it (".quillmark-<hash>.lock", never removed), which the kernel drops when its process ends, so a crash
// never blocks anyone. Within one process every holder of the same database shares the one lock.
#include <chrono>
#include <memory>
#include <string>

namespace qm {

class DatabaseLock {
public:
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    struct Result {
        std::shared_ptr<DatabaseLock> lock; // set when held
        bool busy = false;                  // another process held it for the whole wait
        std::string error;                  // why it is not held
    };
    // Takes the lock for the database file `path` names (symbolic links followed), waiting at most `wait`
    // while another process holds it. A folder where no lock file can be made gives an error, not busy.
    static Result acquire(const std::string& path, std::chrono::milliseconds wait);

    // The lock file for a database file.
    static std::string lockFileFor(const std::string& path);
    const std::string& lockFile() const { return lockFile_; }

private:
    DatabaseLock(std::string lockFile, int fd);
    std::string lockFile_;
    int fd_ = -1;
    long pid_ = 0;
};

} // namespace qm

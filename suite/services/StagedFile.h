// A file written durably in two halves, so that the wait for the disk
// overlaps other work: Stage writes the content to a temporary file beside
// its place and hands the flush to a thread of the service's own; the
// caller goes on, then Commit waits for the flush, renames the temporary
// over the file and flushes the folder. Until Commit the file is untouched,
// and a staged file that is not committed is removed when it goes.
// The file it replaces is held open from Stage on and let go by that thread
// after Commit: a rename over a file that nobody holds frees the old one
// there and then, which on ext4 is most of the rename's cost.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/UniqueFd.h"

namespace suite::adapters {

class StagedFile {
public:
    StagedFile() = default;
    StagedFile(StagedFile&&) noexcept;
    StagedFile& operator=(StagedFile&&) noexcept;
    ~StagedFile();

    // Writes content (mode) beside path and starts its flush. Not staged
    // (staged() false, nothing left behind) when the temporary file cannot
    // be made or written: the caller then writes the file the plain way,
    // which says why.
    static StagedFile Stage(const std::string& path, std::string_view content, unsigned mode);
    bool staged() const { return m_job != nullptr; }

    // Puts it in place, as base::WriteFileAtomic(path, content, mode, error,
    // true) would have, with the same words on a failure.
    bool Commit(std::string* error);

    struct Job;

private:
    void Drop();
    std::string m_path, m_temp;
    std::shared_ptr<Job> m_job;
    base::UniqueFd m_replaced;  // the file as Stage found it (none: there was none)
};

}  // namespace suite::adapters

// Files as the services keep them: read whole, and written atomically, so
// that a reader sees the old content or the new one, never a part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/UniqueFd.h"

namespace base {

// The whole content of path into out; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out);

// Reads from fd until `limit` bytes or the end of the file; false with errno
// on a read error (out then holds what came before it).
bool ReadUpTo(int fd, std::string& out, size_t limit);

// Writes all of data to fd, again after a partial write or EINTR; false
// with errno on an error.
bool WriteAll(int fd, const void* data, size_t size);

// The folder of path ("." for a bare name, "/" for a file in the root).
std::string DirectoryOf(const std::string& path);

// The folder of the running program (/proc/self/exe), "." when it cannot
// be read. Programs and their helpers are found beside it.
std::string ProgramDir();

// fsync of a folder, so that a rename or link done in it lasts a crash.
bool SyncDirectory(const std::string& dir);

// How WriteFileAtomic writes.
struct AtomicWrite {
    unsigned mode = 0600;
    // The content flushed to the disk before the rename, and the folder
    // after it: a file that must be there after a crash (the configuration,
    // the resolver file). Runtime state is written without.
    bool durable = false;
    // The temporary file is path + tempSuffix, made unique by mkostemp
    // (the suffix ends in "XXXXXX"). Whoever removes stale temporary files
    // of killed writers finds them by it.
    const char* tempSuffix = ".velk-XXXXXX";
};

// What a step of WriteFileAtomic did not do.
enum class AtomicWriteStep {
    kNone,  // everything was done
    kCreate,  // no temporary file: the old file is untouched
    kWrite,  // writing or flushing it failed: the old file is untouched
    kRename,  // it could not take the file's place: the old file is untouched
    kSyncDirectory,  // the new file is in place, but the folder was not flushed
};

struct AtomicWriteResult {
    AtomicWriteStep failed = AtomicWriteStep::kNone;
    int error = 0;  // errno of the failed step
    // The new file, still open (read its identity with fstat); set when it
    // is in place (kNone, kSyncDirectory).
    UniqueFd file;

    bool ok() const { return failed == AtomicWriteStep::kNone; }
};

// Writes content to a temporary file beside path (mode how.mode), flushes
// it when durable, renames it over path and flushes the folder when
// durable. A temporary file never stays behind on a failure.
AtomicWriteResult WriteFileAtomic(const std::string& path, std::string_view content, const AtomicWrite& how);

// The same, with "cannot write <path>: <reason>" in *error on a failure
// (the file then stays as it was, unless only the folder's flush failed).
bool WriteFileAtomic(const std::string& path, const std::string& content, unsigned mode, std::string* error,
                     bool durable = false);

// WriteFileAtomic in its two halves, for a writer that has the temporary
// file flushed elsewhere in between (suite/services/StagedFile.h).
// The first: content in a new temporary file beside path (mode how.mode,
// flushed when how.durable), its name into temp and its descriptor into
// the result's file. kCreate or kWrite on a failure, with no temporary
// file left.
AtomicWriteResult WriteTemporary(const std::string& path, std::string_view content, const AtomicWrite& how,
                                 std::string& temp);
// The second: temp, open as file, renamed over path, and the folder
// flushed when how.durable. kRename (temp removed) or kSyncDirectory.
AtomicWriteResult PutInPlace(const std::string& temp, const std::string& path, UniqueFd file, const AtomicWrite& how);
// The words for a failed result: "cannot write <path>: <reason>", or
// "cannot flush the folder of <path>: <reason>".
std::string AtomicWriteError(const std::string& path, const AtomicWriteResult& result);

}  // namespace base

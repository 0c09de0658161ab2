#include "suite/services/StagedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/Files.h"
#include "base/UniqueFd.h"

namespace suite::adapters {

// One flush: the descriptor, and its outcome once done. A job that does
// not flush only lets its descriptor go, on the thread.
struct StagedFile::Job {
    base::UniqueFd fd;
    bool flush = true;
    bool done = false;
    bool here = false;  // flushed by the caller: nobody else ever saw it
    int error = 0;  // errno of a failed fsync
};

namespace {

// The thread that flushes staged files, one at a time in the order they
// come. A flush needs only the open descriptor (not the caller's
// namespaces or rights), so one thread serves every caller. Made on first
// use and kept for the life of the process: waking it costs far less than
// starting a thread for each file.
class Flusher {
public:
    static Flusher& Get() {
        static Flusher* flusher = new Flusher;  // never destroyed: its thread may outlive main
        return *flusher;
    }

    void Start(std::shared_ptr<StagedFile::Job> job) {
        if (!m_running || getpid() != m_pid) {
            // No thread to hand it to (none could be made, or this is a
            // child forked since, which has none): flushed here, as a plain
            // write would be, without the lock a lost thread may hold.
            job->error = fsync(job->fd.Get()) == 0 ? 0 : errno;
            job->done = job->here = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(job));
        }
        m_work.notify_one();
    }

    // Closes fd on the thread, where the last close of a replaced file
    // frees it; here when there is no thread.
    void Release(base::UniqueFd fd) {
        if (!fd || !m_running || getpid() != m_pid) return;
        auto job = std::make_shared<StagedFile::Job>();
        job->fd = std::move(fd);
        job->flush = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(job));
        }
        m_work.notify_one();
    }

    void Wait(StagedFile::Job& job) {
        if (job.here) return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return job.done; });
    }

private:
    Flusher() {
        try {
            std::thread([this] { Run(); }).detach();
            m_running = true;
            m_pid = getpid();
        } catch (const std::system_error&) {
            m_running = false;  // no thread to be had: every flush is made in place
        }
    }

    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [&] { return !m_queue.empty(); });
            std::shared_ptr<StagedFile::Job> job = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            if (!job->flush) {
                job.reset();
                lock.lock();
                continue;
            }
            int error = fsync(job->fd.Get()) == 0 ? 0 : errno;
            lock.lock();
            job->error = error;
            job->done = true;
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work, m_done;
    std::deque<std::shared_ptr<StagedFile::Job>> m_queue;
    bool m_running = false;
    pid_t m_pid = 0;  // the process whose thread it is
};

}  // namespace

StagedFile::StagedFile(StagedFile&&) noexcept = default;

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        Drop();
        m_path = std::move(other.m_path);
        m_temp = std::move(other.m_temp);
        m_job = std::move(other.m_job);
        m_replaced = std::move(other.m_replaced);
    }
    return *this;
}

StagedFile::~StagedFile() {
    Drop();
}

void StagedFile::Drop() {
    if (!m_job) return;
    // The flush must end before the temporary goes.
    Flusher::Get().Wait(*m_job);
    m_job.reset();
    unlink(m_temp.c_str());
}

StagedFile StagedFile::Stage(const std::string& path, std::string_view content, unsigned mode) {
    StagedFile f;
    f.m_path = path;
    f.m_temp = path + base::AtomicWrite{}.tempSuffix;  // found as the other writers' temporaries are
    auto job = std::make_shared<Job>();
    job->fd.Reset(mkostemp(f.m_temp.data(), O_CLOEXEC));
    if (!job->fd) return StagedFile();
    if (fchmod(job->fd.Get(), mode) != 0 || !base::WriteAll(job->fd.Get(), content.data(), content.size())) {
        unlink(f.m_temp.c_str());
        return StagedFile();
    }
    f.m_job = job;
    f.m_replaced.Reset(open(path.c_str(), O_PATH | O_CLOEXEC));
    Flusher::Get().Start(std::move(job));
    return f;
}

bool StagedFile::Commit(std::string* error) {
    if (!m_job) {
        if (error) *error = "cannot write " + m_path + ": nothing staged";
        return false;
    }
    std::shared_ptr<Job> job = std::move(m_job);
    Flusher::Get().Wait(*job);
    auto fail = [&](const char* what, int e) {
        if (error) *error = what + m_path + ": " + std::strerror(e);
        return false;
    };
    if (job->error != 0) {
        unlink(m_temp.c_str());
        return fail("cannot write ", job->error);
    }
    if (rename(m_temp.c_str(), m_path.c_str()) != 0) {
        int e = errno;
        unlink(m_temp.c_str());
        return fail("cannot write ", e);
    }
    if (!base::SyncDirectory(base::DirectoryOf(m_path))) return fail("cannot flush the folder of ", errno);
    Flusher::Get().Release(std::move(m_replaced));
    return true;
}

}  // namespace suite::adapters

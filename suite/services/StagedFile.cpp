#include "suite/services/StagedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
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
        if (NoThread()) {
            // Flushed here, as a plain write would be, without the lock a
            // lost thread may hold.
            job->error = fsync(job->fd.Get()) == 0 ? 0 : errno;
            job->done = job->here = true;
            return;
        }
        Enqueue(std::move(job));
    }

    // Closes fd on the thread, where the last close of a replaced file
    // frees it; here when there is no thread.
    void Release(base::UniqueFd fd) {
        if (!fd || NoThread()) return;
        auto job = std::make_shared<StagedFile::Job>();
        job->fd = std::move(fd);
        job->flush = false;
        Enqueue(std::move(job));
    }

    void Wait(StagedFile::Job& job) {
        if (job.here) return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return job.done; });
    }

private:
    // No thread to hand work to: none could be made, or this is a child
    // forked since, which has none.
    bool NoThread() const { return !m_running || getpid() != m_pid; }

    void Enqueue(std::shared_ptr<StagedFile::Job> job) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(job));
        }
        m_work.notify_one();
    }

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
    base::AtomicWrite how;  // not durable here: the thread flushes it
    how.mode = mode;
    base::AtomicWriteResult written = base::WriteTemporary(path, content, how, f.m_temp);
    if (!written.ok()) return StagedFile();
    auto job = std::make_shared<Job>();
    job->fd = std::move(written.file);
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
    base::AtomicWriteResult done;
    if (job->error != 0) {
        unlink(m_temp.c_str());
        done.failed = base::AtomicWriteStep::kWrite;
        done.error = job->error;
    } else {
        base::AtomicWrite how;
        how.durable = true;
        done = base::PutInPlace(m_temp, m_path, std::move(job->fd), how);
    }
    if (!done.ok()) {
        if (error) *error = base::AtomicWriteError(m_path, done);
        return false;
    }
    Flusher::Get().Release(std::move(m_replaced));
    return true;
}

}  // namespace suite::adapters

#ifndef SERIALWORKER_H
#define SERIALWORKER_H

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs jobs on a thread of its own, one after another in the order they
// were posted. A poster waits while the jobs not yet done hold more than a
// bound of bytes, so that a slow disk holds the network back instead of
// filling memory.
class SerialWorker
{
public:
    static constexpr qint64 DefaultByteBound = 64 << 20;
    // What a job holds besides its bytes, so that many small ones are bounded too.
    static constexpr qint64 JobOverhead = 256;

    explicit SerialWorker(qint64 byteBound = DefaultByteBound);
    // Runs the jobs still posted, then ends the thread.
    ~SerialWorker();

    // The job holds the given bytes until it is done; one larger than the
    // bound waits until the worker is idle. The thread starts with the first job.
    void post(std::function<void()> job, qint64 bytes);
    // Returns once every job posted has been done.
    void waitForDone();

private:
    struct Job
    {
        std::function<void()> run;
        qint64 weight;
    };

    void work();

    const qint64 m_byteBound;
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::condition_variable m_done;
    std::deque<Job> m_jobs;
    // Of the jobs posted and not yet done, the running one included.
    int m_unfinished = 0;
    qint64 m_held = 0;
    bool m_quit = false;
    std::thread m_thread;

    Q_DISABLE_COPY(SerialWorker)
};

#endif // SERIALWORKER_H

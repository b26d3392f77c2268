/*
 * Hands jobs from posting threads to one worker thread through a deque guarded by m_mutex. post()
 * adds to m_unfinished and m_held, and work() takes both back once a job has run. m_posted wakes
 * the worker, m_done those waiting in post() or waitForDone().
 */
#include "Simulator/SerialWorker.h"

SerialWorker::SerialWorker(qint64 byteBound)
    : m_byteBound(byteBound)
{
}

SerialWorker::~SerialWorker()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_posted.notify_one();
    m_thread.join();
}

void SerialWorker::post(std::function<void()> job, qint64 bytes)
{
    const qint64 weight = bytes + JobOverhead;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { work(); });
    m_done.wait(lock, [this, weight] { return m_held == 0 || m_held + weight <= m_byteBound; });
    m_jobs.push_back(Job{std::move(job), weight});
    ++m_unfinished;
    m_held += weight;
    lock.unlock();
    m_posted.notify_one();
}

void SerialWorker::waitForDone()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_unfinished == 0; });
}

void SerialWorker::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_posted.wait(lock, [this] { return !m_jobs.empty() || m_quit; });
        // An empty queue here means that m_quit is set; jobs still queued run first.
        if (m_jobs.empty())
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job.run();
        // What the job captured goes before its bytes count as free.
        job.run = nullptr;
        lock.lock();
        --m_unfinished;
        m_held -= job.weight;
        // Waiters in post() and waitForDone() share m_done with different conditions, so waking
        // just one could wake the wrong one.
        m_done.notify_all();
    }
}

#include "suggest/suggestion_post.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace viewer {
namespace {

FormPostOptions g_postOptions;
std::chrono::milliseconds g_waitBound = kSuggestionWaitBound;

// The one request that the GUI thread and its worker share.
struct PostRecord {
    std::string url;
    std::string body;
    FormPostOptions options;
    std::atomic<bool> stop{false};
    FormPostAnswer answer;  // written by the worker before `finished`
    std::atomic<bool> finished{false};
    std::mutex waiterMutex;
    QEventLoop *waiter = nullptr;  // set only while the GUI thread waits in it
};

struct Worker {
    std::shared_ptr<PostRecord> record;
    std::thread thread;
    bool done = false;  // the worker has left libcurl and is about to return; under the mutex
};

struct Workers {
    std::mutex mutex;
    std::condition_variable changed;
    std::list<Worker> running;
};

// Never destroyed: a worker still running at exit must not find it gone.
Workers &RunningWorkers() {
    static Workers *workers = new Workers;
    return *workers;
}

void MarkDone(const std::shared_ptr<PostRecord> &record) {
    Workers &workers = RunningWorkers();
    {
        const std::lock_guard lock(workers.mutex);
        for (Worker &worker : workers.running)
            if (worker.record == record)
                worker.done = true;
    }
    workers.changed.notify_all();
}

// Joins the workers that are done: each has only its return left, so no join waits long.
void JoinDoneWorkers(std::unique_lock<std::mutex> &lock) {
    std::list<Worker> done;
    Workers &workers = RunningWorkers();
    for (auto it = workers.running.begin(); it != workers.running.end();) {
        const auto next = std::next(it);
        if (it->done)
            done.splice(done.end(), workers.running, it);
        it = next;
    }
    lock.unlock();
    for (Worker &worker : done)
        worker.thread.join();
    lock.lock();
}

void RunPost(const std::shared_ptr<PostRecord> &record) {
    FormPostAnswer answer = FormPost(record->url, record->body, record->options, &record->stop);
    record->answer = std::move(answer);
    record->finished.store(true, std::memory_order_release);
    {
        const std::lock_guard lock(record->waiterMutex);
        if (record->waiter != nullptr)
            QMetaObject::invokeMethod(record->waiter, &QEventLoop::quit, Qt::QueuedConnection);
    }
    MarkDone(record);
}

// Ends the wait once the bound passes without user input, or when the application quits.
class WaitBound : public QObject {
public:
    enum class Reason { None, TimedOut, Quit };

    WaitBound(QEventLoop &loop, const PostRecord &record, std::chrono::milliseconds bound)
        : m_loop(loop), m_record(record) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(bound);
        connect(&m_timer, &QTimer::timeout, this,
                [this] { giveUpUnlessFinished(Reason::TimedOut); });
        m_timer.start();
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~WaitBound() override { QCoreApplication::instance()->removeEventFilter(this); }

    Reason gaveUp() const { return m_gaveUp; }
    // The application was asked to quit while the wait was on, whatever ended the wait.
    bool sawQuit() const { return m_sawQuit; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->isInputEvent())
            m_timer.start();
        else if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            m_sawQuit = true;
            giveUpUnlessFinished(Reason::Quit);
        }
        return false;
    }

private:
    void giveUpUnlessFinished(Reason reason) {
        if (m_gaveUp != Reason::None || m_record.finished.load(std::memory_order_acquire))
            return;  // its queued quit is on the way
        m_gaveUp = reason;
        m_loop.quit();
    }

    QEventLoop &m_loop;
    const PostRecord &m_record;
    QTimer m_timer;
    Reason m_gaveUp = Reason::None;
    bool m_sawQuit = false;
};

}  // namespace

SuggestionResult ResultOf(const FormPostAnswer &answer) {
    using Outcome = SuggestionOutcome;
    const long status = answer.status;
    if (answer.failure == FormPostFailure::Stopped)
        return {Outcome::Abandoned, status, {}};
    if (answer.failure == FormPostFailure::TooManyRedirects)
        return {Outcome::TooManyRedirects, status, answer.location};
    // A form sent on as a GET, or to an address that is not the web's, arrived nowhere.
    if (!answer.location.empty())
        return {Outcome::Redirected, status, answer.location};
    const bool success = status >= 200 && status <= 299;
    if (success && !ResponseText(answer).empty())
        return {Outcome::Delivered, status, {}};
    // An answer that came is its own cause, even when its body was cut short.
    if (status != 0 && !success)
        return {Outcome::ErrorStatus, status, {}};
    switch (answer.failure) {
        case FormPostFailure::None:
            return {success ? Outcome::EmptyAnswer : Outcome::ConnectionLost, status, {}};
        case FormPostFailure::NameNotResolved:
            return {Outcome::NameNotResolved, status, {}};
        case FormPostFailure::NoConnection:
            return {Outcome::NoConnection, status, {}};
        case FormPostFailure::TimedOut:
            return {Outcome::TimedOut, status, {}};
        case FormPostFailure::ConnectionLost:
            return {success ? Outcome::EmptyAnswer : Outcome::ConnectionLost, status, {}};
        case FormPostFailure::Stopped:
        case FormPostFailure::TooManyRedirects:
        case FormPostFailure::Other:
            break;
    }
    return {success ? Outcome::EmptyAnswer : Outcome::NotSent, status, {}};
}

std::string ResponseText(const FormPostAnswer &answer) {
    std::string text = answer.body;
    if (answer.utf8 && !text.empty()) {
        // A byte-order mark is kept as a character, so only an empty answer converts to nothing.
        QStringDecoder fromUtf8(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
        const QString decoded = fromUtf8(QByteArrayView(text.data(), qsizetype(text.size())));
        QStringEncoder toCodePage("GB18030");
        const QByteArray bytes = toCodePage(decoded);
        text.assign(bytes.constData(), std::size_t(bytes.size()));
    }
    const auto zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    return text;
}

SuggestionResult PostWhileDispatching(std::string_view url, std::string_view body) {
    auto record = std::make_shared<PostRecord>();
    record->url = url;
    record->body = body;
    record->options = g_postOptions;

    QEventLoop loop;
    const WaitBound bound(loop, *record, g_waitBound);
    {
        const std::lock_guard lock(record->waiterMutex);
        record->waiter = &loop;
    }
    Workers &workers = RunningWorkers();
    {
        std::unique_lock lock(workers.mutex);
        JoinDoneWorkers(lock);
        Worker &worker = workers.running.emplace_back();
        worker.record = record;
        try {
            worker.thread = std::thread([record] { RunPost(record); });
        } catch (const std::system_error &) {
            workers.running.pop_back();
            return {SuggestionOutcome::NotSent, 0, {}};
        }
    }

    if (!record->finished.load(std::memory_order_acquire))
        loop.exec();
    {
        const std::lock_guard lock(record->waiterMutex);
        record->waiter = nullptr;
    }
    if (bound.gaveUp() != WaitBound::Reason::None ||
        !record->finished.load(std::memory_order_acquire)) {
        // Abandoned: its answer would come too late to be told, so it stops where it is.
        record->stop.store(true);
        // Only the bound's own time-out is the server's; a loop ended from outside is a quit.
        const bool timedOut = bound.gaveUp() == WaitBound::Reason::TimedOut && !bound.sawQuit();
        return {timedOut ? SuggestionOutcome::TimedOut : SuggestionOutcome::Abandoned, 0, {}};
    }
    {
        std::unique_lock lock(workers.mutex);
        workers.changed.wait(lock, [&record, &workers] {
            return std::none_of(
                workers.running.begin(), workers.running.end(),
                [&record](const Worker &w) { return w.record == record && !w.done; });
        });
        JoinDoneWorkers(lock);
    }
    if (bound.sawQuit())
        return {SuggestionOutcome::Abandoned, record->answer.status, {}};
    return ResultOf(record->answer);
}

bool StopSuggestionPosts(std::chrono::milliseconds bound) {
    Workers &workers = RunningWorkers();
    std::unique_lock lock(workers.mutex);
    for (const Worker &worker : workers.running)
        worker.record->stop.store(true);
    workers.changed.wait_for(lock, bound, [&workers] {
        return std::all_of(workers.running.begin(), workers.running.end(),
                           [](const Worker &w) { return w.done; });
    });
    JoinDoneWorkers(lock);
    return workers.running.empty();
}

std::size_t RunningSuggestionPosts() {
    std::unique_lock lock(RunningWorkers().mutex);
    JoinDoneWorkers(lock);
    return RunningWorkers().running.size();
}

void SetSuggestionPostOptionsForTesting(FormPostOptions options) {
    g_postOptions = std::move(options);
}

void SetSuggestionWaitBoundForTesting(std::chrono::milliseconds bound) {
    g_waitBound = bound;
}

}  // namespace viewer

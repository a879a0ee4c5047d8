#include "engine/PelmoraApplication.h"

#include "engine/ErrorLog.h"
#include "engine/GuiThread.h"
#include "engine/Messages.h"

#include <QHash>
#include <QMetaObject>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QString ErrorTitle = QStringLiteral("Error");

// Bounds for a flood of different errors: boxes waiting their turn, errors kept to count.
// Beyond them an error is still logged each time it comes.
constexpr size_t MaxWaitingBoxes = 10;
constexpr qsizetype MaxSeenErrors = 100;

// One error (its text: the title is always the same) seen lately.
struct TSeenError {
    int repeats = 0;         // times it came since its last line in the log
    Clock::time_point last;  // it last came, or its box closed
    bool boxed = false;      // its box waits or is open
};

// What the net knows across threads. Never destroyed: a thread may still report at exit.
struct TNet {
    std::mutex lock;
    QHash<QString, TSeenError> seen;
    std::deque<QString> waiting;  // boxes to show, in the order the errors came
    bool telling = false;         // the main thread shows the waiting boxes
    bool tickDue = false;         // a count tick is scheduled
    quint64 generation = 0;       // a flush ends the ticks scheduled before it
    // Long enough for a person to read and close the box and for a failing timer or retry loop
    // to count as one incident; short enough that an error coming back after a pause is told
    // as new, and that a count line (and its report) comes at most six times a minute.
    std::atomic<long long> quietMs{10000};
};

TNet& Net()
{
    static TNet* net = new TNet;
    return *net;
}

QString ErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        return text.isEmpty() ? QStringLiteral("Unknown error") : text;
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString RepeatedText(const QString& text, int repeats)
{
    return repeats == 1 ? text + QStringLiteral(" (repeated once)")
                        : text + QStringLiteral(" (repeated %1 times)").arg(repeats);
}

// Takes the counts not logged yet, as the lines that tell them.
QStringList TakeRepeats(TNet& net)
{
    QStringList lines;
    for (auto it = net.seen.begin(); it != net.seen.end(); ++it)
        if (it->repeats > 0) lines << RepeatedText(it.key(), std::exchange(it->repeats, 0));
    return lines;
}

void LogRepeats(const QStringList& lines)
{
    for (const QString& line : lines) LogError(ErrorTitle, line, !OnGuiThread());
}

bool CanTell()
{
    return QCoreApplication::instance() && !QCoreApplication::closingDown();
}

void ScheduleTick(quint64 generation);

// Once a quiet period: the counts go to the log, errors quiet for the period are forgotten.
void Tick(quint64 generation)
{
    TNet& net = Net();
    QStringList lines;
    bool again = false;
    {
        std::lock_guard<std::mutex> l(net.lock);
        if (generation != net.generation) return;
        lines = TakeRepeats(net);
        const auto quietSince = Clock::now() - std::chrono::milliseconds(net.quietMs.load());
        net.seen.removeIf([&](QHash<QString, TSeenError>::iterator it) { return !it->boxed && it->last <= quietSince; });
        again = !net.seen.isEmpty();
        net.tickDue = again;
    }
    LogRepeats(lines);
    if (again) ScheduleTick(generation);
}

void ScheduleTick(quint64 generation)
{
    TNet& net = Net();
    const int ms = int(net.quietMs.load());
    // The timer lives on the main thread: the reporting thread may have no event loop.
    const auto start = [ms, generation] {
        QTimer::singleShot(ms, QCoreApplication::instance(), [generation] { Tick(generation); });
    };
    if (!CanTell() || !QMetaObject::invokeMethod(QCoreApplication::instance(), start, Qt::QueuedConnection)) {
        std::lock_guard<std::mutex> l(net.lock);
        if (generation == net.generation) net.tickDue = false;
    }
}

// On the main thread: shows the waiting boxes one after the other. Told from the event loop:
// the handler that failed may have been painting or holding what a modal box would need.
void TellWaiting()
{
    TNet& net = Net();
    for (;;) {
        QString text;
        {
            std::lock_guard<std::mutex> l(net.lock);
            if (net.waiting.empty()) {
                net.telling = false;
                return;
            }
            text = std::move(net.waiting.front());
            net.waiting.pop_front();
        }
        try {
            ReportError(ErrorTitle, text);
        } catch (...) {
            // the error is logged; a box that cannot show must not start this again
        }
        std::lock_guard<std::mutex> l(net.lock);
        const auto it = net.seen.find(text);
        if (it != net.seen.end()) {
            it->boxed = false;
            it->last = Clock::now();
        }
    }
}

}  // namespace

TPelmoraApplication::~TPelmoraApplication()
{
    FlushErrorRepeats();
}

bool TPelmoraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportUncaughtError(std::current_exception());
        return true;
    }
}

void ReportUncaughtError(std::exception_ptr error) noexcept
{
    try {
        const QString text = ErrorText(error);
        const bool canTell = CanTell();
        TNet& net = Net();
        bool isNew = true;
        bool startTelling = false;
        bool startTick = false;
        quint64 generation = 0;
        {
            std::lock_guard<std::mutex> l(net.lock);
            const Clock::time_point now = Clock::now();
            const auto it = net.seen.find(text);
            if (it != net.seen.end() &&
                (it->boxed || now - it->last < std::chrono::milliseconds(net.quietMs.load()))) {
                isNew = false;
                ++it->repeats;
                it->last = now;
            } else {
                // Repeats counted before it went quiet and not logged yet go with the next tick.
                const bool tell = canTell && net.waiting.size() < MaxWaitingBoxes;
                if (it != net.seen.end() || net.seen.size() < MaxSeenErrors) {
                    TSeenError& seen = net.seen[text];
                    seen.last = now;
                    seen.boxed = tell;
                }
                if (tell) {
                    net.waiting.push_back(text);
                    startTelling = !std::exchange(net.telling, true);
                }
            }
            if (!net.seen.isEmpty() && !net.tickDue) startTick = net.tickDue = true;
            generation = net.generation;
        }
        if (isNew) LogError(ErrorTitle, text, !OnGuiThread());
        if (startTelling &&
            !QMetaObject::invokeMethod(QCoreApplication::instance(), TellWaiting, Qt::QueuedConnection)) {
            std::lock_guard<std::mutex> l(net.lock);
            net.telling = false;
            for (const QString& waiting : net.waiting) net.seen.remove(waiting);
            net.waiting.clear();
        }
        if (startTick) ScheduleTick(generation);
    } catch (...) {
        // Nothing is left to tell it with.
    }
}

void FlushErrorRepeats() noexcept
{
    try {
        TNet& net = Net();
        QStringList lines;
        {
            std::lock_guard<std::mutex> l(net.lock);
            lines = TakeRepeats(net);
            net.seen.clear();
            ++net.generation;
            net.tickDue = false;
        }
        LogRepeats(lines);
    } catch (...) {
    }
}

void SetErrorQuietPeriod(std::chrono::milliseconds period)
{
    Net().quietMs = period.count();
}

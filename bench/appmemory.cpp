// Measures the idle memory of the whole application, the binary `scripts/run` starts, signed in with
// 100,000 synced files (1,000 folders of 100 small files), beside the same application signed in
// with an empty sync folder. Each case runs in a tree of its own (home, XDG folders, runtime folder,
// service), prepared as a finished onboarding leaves it by the classes the onboarding writes through:
// the sign-in page's account creation, the crash-report answer, the sync root, the selective-sync
// store and the launched flag. The files lie in the user's remote tree before the start, so the
// first sync downloads them; then two rounds delete them from the sync folder (the service follows)
// and write them again (uploaded). Each figure is taken once both trees hold what they should, the
// process's CPU time has stood still for 3 s, and 12 s more have passed (the engine lets go of
// memory after 10 s idle). Memory is the resident set (VmRSS, with its anonymous and file parts).
// The first sync down and the first upload (the folders moved into the sync folder at once) are
// also timed through the application, to the last change in either tree, beside `cp -r` of the same
// tree, and checked byte for byte. So is the deletion of the full tree (its folders removed with
// `rm -rf` at once), to the remote tree being empty, beside `rm -rf` of the same tree.
//
// Run to run, a figure varies by a few megabytes and the timings by a second or more: with a count
// of runs, the full case runs that often and each figure printed is the median, with its range.
//
//   bench_appmemory [base folder [runs]]   (default: /dev/shm, 1)
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "MemoryBench.h"
#include "SyncBench.h"
#include "app/core/BusinessFacadeHolder.h"
#include "app/core/SettingsController.h"
#include "app/core/SyncFolderPaths.h"
#include "app/selectivesync/ObjectContext.h"
#include "app/selectivesync/StoreController.h"
#include "frameworks/business/OrvellaFacade.h"
#include "frameworks/logger/Logger.h"
#include "frameworks/settings/OrvellaSettingsManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "service/StorageService.h"

QByteArray orvellaInfo();

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto waitLimit = 5min;
constexpr auto quietSpan = 3s;
constexpr auto releaseSpan = 12s;
const QString userName = QStringLiteral("bench");

// --- In the child that prepares the signed-in state ---

// Runs the event loop until `start`'s completion has run, on whichever thread it runs.
void await(const std::function<void(std::function<void()>)>& start) {
    QEventLoop loop;
    start([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    loop.exec();
}

// Writes what the first launch's prompt and onboarding write when the user declines crash reports,
// creates an account on the sign-in page, keeps the proposed sync root and selects the whole remote
// tree; prints the sync folder and the remote tree.
int prepare(int argc, char** argv, bool full) {
    QApplication app(argc, argv);
    // Named as the application's own process is, so that its data folder (the selective-sync store) is the same.
    QCoreApplication::setApplicationName(QFileInfo(QStringLiteral(ORVELLA_APPLICATION)).fileName());
    Logger::setConsoleOutputEnabled(false);
    Bundle::main().setInfoJson(orvellaInfo());
    BusinessFacade& facade = BusinessFacadeHolder::facade();
    SettingsController settingsController;
    OrvellaSettingsManager* settings = settingsController.settings();
    settings->setHasPromptedToSendCrashReports(true);

    const auto backend = facade.signInBackend();
    if (!backend) return std::fprintf(stderr, "the facade offers no sign-in\n"), 1;
    std::promise<VoidResult> created;
    backend->createAccount(userName, QStringLiteral("bench@example.org"), QStringLiteral("a bench password"),
                           [&](VoidResult result) { created.set_value(std::move(result)); });
    if (const VoidResult result = created.get_future().get(); !result.isSuccess())
        return std::fprintf(stderr, "cannot create the account: %s\n", qPrintable(result.error().message)), 1;
    settingsController.removeBackupDefaults();
    const auto user = facade.currentUser();
    const auto* orvella = dynamic_cast<const OrvellaFacade*>(&facade);
    if (!user || !orvella) return std::fprintf(stderr, "nobody is signed in\n"), 1;
    const QString remoteRoot = orvella->service().homeFolder(user->name());
    // Before the selective-sync page loads the root level, as it would find them.
    if (full && !memorybench::makeTree(remoteRoot)) return std::fprintf(stderr, "cannot write the remote tree\n"), 1;

    const QString syncRoot = SettingsController::realHomeDirectory();
    settings->setSyncRoot(syncRoot);

    StoreController& store = StoreController::shared();
    await([&](std::function<void()> done) { store.merge(facade.subscriptionItems(), std::move(done)); });
    bool loaded = false;
    await([&](std::function<void()> done) {
        store.rootNode({}, [&, done](SelectiveSyncLevelResult result) {
            loaded = result.isSuccess();
            done();
        });
    });
    if (!loaded) return std::fprintf(stderr, "cannot load the remote root level\n"), 1;
    settings->setIsAlreadyLaunched(true);
    store.viewContext().performAndWait([&] { (void)store.viewContext().save(); });
    // There is no engine yet to hand the list to; its empty list keeps the whole tree, as the
    // onboarding's closing "/" does.
    store.selectiveSyncItems([](const std::vector<SelectiveSyncItem>&) {});
    UserDefaults::standard().setObject(user->accountId(), syncRoot);

    const auto syncFolder = syncFolderPath();
    if (!syncFolder) return std::fprintf(stderr, "no sync folder\n"), 1;
    std::printf("%s\n%s\n", qPrintable(*syncFolder), qPrintable(remoteRoot));
    return 0;
}

// --- In the bench ---

struct Environment {
    QString base;
    std::vector<QByteArray> variables;

    // A home, XDG folders and a service of its own, offscreen, with no session bus or display.
    explicit Environment(const QString& b) : base(b) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(QString::fromLatin1(name));
        const std::pair<const char*, const char*> folders[] = {
            {"HOME", "home"}, {"ORVELLA_HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
            {"XDG_RUNTIME_DIR", "runtime"}, {"ORVELLA_SERVICE_ROOT", "service"}};
        for (const auto& [name, folder] : folders) {
            const QString path = base + u'/' + QLatin1String(folder);
            QDir().mkpath(path);
            environment.insert(QString::fromLatin1(name), path);
        }
        QFile::setPermissions(base + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const QString& entry : environment.toStringList()) variables.push_back(entry.toLocal8Bit());
    }

    // Started with this environment, its output and errors in files.
    pid_t spawn(const QString& program, const QStringList& arguments, const QString& output, const QString& errors) const {
        std::vector<QByteArray> argumentBytes{program.toLocal8Bit()};
        for (const QString& argument : arguments) argumentBytes.push_back(argument.toLocal8Bit());
        std::vector<char*> argv, envp;
        for (const QByteArray& argument : argumentBytes) argv.push_back(const_cast<char*>(argument.constData()));
        for (const QByteArray& variable : variables) envp.push_back(const_cast<char*>(variable.constData()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const QByteArray outputPath = output.toLocal8Bit(), errorsPath = errors.toLocal8Bit();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return error == 0 ? pid : -1;
    }
};

// The application under measurement, stopped when this goes.
class Application {
public:
    explicit Application(pid_t pid) : pid_(pid) {}
    ~Application() { stop(); }

    bool isRunning() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        pid_ = -1;
        return false;
    }

    // User and system CPU time in clock ticks.
    long long cpuTicks() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
        if (!stat.open(QIODevice::ReadOnly)) return -1;
        const QByteArray line = stat.readAll();
        // After the parenthesised name: the state is the first field, utime the 12th, stime the 13th.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
    }

    double statusMb(const char* field) const { return memorybench::statusMb(QString::number(pid_), field); }

    pid_t pid() const { return pid_; }

    void stop() {
        if (!isRunning()) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 300 && isRunning(); ++i) std::this_thread::sleep_for(100ms);
        if (!isRunning()) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

// Polls until `done`; false (with a word on stderr) when the application ends or time runs out.
bool waitUntil(Application& app, const char* what, const std::function<bool()>& done) {
    const auto end = Clock::now() + waitLimit;
    while (Clock::now() < end) {
        if (!app.isRunning()) return std::fprintf(stderr, "the application ended while waiting %s\n", what), false;
        if (done()) return true;
        std::this_thread::sleep_for(250ms);
    }
    std::fprintf(stderr, "timed out waiting %s\n", what);
    return false;
}

bool waitUntilQuiet(Application& app) {
    long long ticks = app.cpuTicks();
    auto changed = Clock::now();
    return waitUntil(app, "for the application to be idle", [&] {
        const long long now = app.cpuTicks();
        if (now != ticks) {
            ticks = now;
            changed = Clock::now();
        }
        return Clock::now() - changed >= quietSpan;
    });
}

struct Memory {
    double rss = 0;
    double anon = 0;
    double file = 0;
};

// Idle, then idle long enough for the engine to let go, and idle again after it did.
std::optional<Memory> settledMemory(Application& app) {
    if (!waitUntilQuiet(app)) return std::nullopt;
    const auto release = Clock::now() + releaseSpan;
    if (!waitUntil(app, "for the engine to let go", [&] { return Clock::now() >= release; })) return std::nullopt;
    if (!waitUntilQuiet(app)) return std::nullopt;
    return Memory{app.statusMb("VmRSS:"), app.statusMb("RssAnon:"), app.statusMb("RssFile:")};
}

bool waitUntilSynced(Application& app, const QString& syncFolder, const QString& remoteRoot, int files) {
    return waitUntil(app, "for the sync", [&] {
        return QFileInfo(syncFolder).isDir() && memorybench::countFiles(syncFolder) == files &&
               memorybench::countFiles(remoteRoot) == files;
    });
}

void printTail(const QString& log) {
    QFile file(log);
    if (file.open(QIODevice::ReadOnly)) std::fprintf(stderr, "--- %s:\n%s\n", qPrintable(log), file.readAll().right(4000).constData());
}

// The figures of one case: after the first sync, then after each round when the tree is full.
// The application's first sync of the full tree, down (started with it remotely) and up (its
// folders moved into the sync folder at once), each beside `cp -r` of the same tree, and its
// deletion beside `rm -rf`, in seconds.
struct Timings {
    double down = 0, downCopy = 0, up = 0, upCopy = 0, removal = 0, removalRm = 0;
    bool complete = false;
};

// The wall-clock time, in seconds, as the disk stamps what changes on it.
double wallNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// When the last item of these trees changed: when the sync's last file landed, which the poll
// below sees only up to a quarter of a second and two counts of 100,000 files later.
double lastChange(std::initializer_list<QString> roots) {
    static double latest;
    latest = 0;
    for (const QString& root : roots)
        ::nftw(QFile::encodeName(root).constData(), [](const char*, const struct stat* st, int, FTW*) {
            latest = std::max(latest, double(st->st_ctim.tv_sec) + double(st->st_ctim.tv_nsec) / 1e9);
            return 0;
        }, 64, FTW_PHYS);
    return latest;
}

// From `start` to when the trees held what they should: the last change in them, though never
// after the poll found them so (something changed later that was not the sync's).
double syncSeconds(double start, std::initializer_list<QString> roots) {
    const double found = wallNow();
    return std::min(found, lastChange(roots)) - start;
}

double copySeconds(const QString& from, const QString& to) {
    const auto start = Clock::now();
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from, to}) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// `rm -rf` of the folders of `root`, or of `root` itself.
bool removeWithRm(const QString& root, bool itself) {
    QStringList arguments{QStringLiteral("-rf")};
    if (itself) arguments << root;
    else
        for (const QString& folder : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) arguments << root + u'/' + folder;
    return QProcess::execute(QStringLiteral("rm"), arguments) == 0;
}

std::vector<Memory> measureCase(const QString& parent, bool full, Timings* timings = nullptr) {
    QTemporaryDir dir(parent + QStringLiteral("/bench-appmemory-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a folder in %s\n", qPrintable(parent));
        return {};
    }
    const Environment environment(dir.path());
    const QString prepareOutput = dir.filePath(QStringLiteral("prepare.out"));
    const QString prepareLog = dir.filePath(QStringLiteral("prepare.log"));
    const pid_t preparing = environment.spawn(QCoreApplication::applicationFilePath(),
                                              {QStringLiteral("--prepare"), full ? QStringLiteral("full") : QStringLiteral("empty")},
                                              prepareOutput, prepareLog);
    int status = 0;
    if (preparing <= 0 || ::waitpid(preparing, &status, 0) != preparing || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "cannot prepare the signed-in state\n");
        printTail(prepareLog);
        return {};
    }
    QFile prepared(prepareOutput);
    const QList<QByteArray> paths = prepared.open(QIODevice::ReadOnly) ? prepared.readAll().trimmed().split('\n') : QList<QByteArray>();
    if (paths.size() != 2) return {};
    const QString syncFolder = QString::fromLocal8Bit(paths[0]);
    const QString remoteRoot = QString::fromLocal8Bit(paths[1]);

    const QString appLog = dir.filePath(QStringLiteral("application.log"));
    const double spawned = wallNow();
    Application app(environment.spawn(QStringLiteral(ORVELLA_APPLICATION), {}, appLog, appLog + QStringLiteral(".err")));
    const int files = full ? memorybench::fileCount : 0;
    std::vector<Memory> figures;
    const auto fail = [&] {
        printTail(appLog + QStringLiteral(".err"));
        return std::vector<Memory>{};
    };
    if (!waitUntilSynced(app, syncFolder, remoteRoot, files)) return fail();
    if (timings) {
        timings->down = syncSeconds(spawned, {syncFolder, remoteRoot});
        timings->downCopy = copySeconds(remoteRoot, dir.filePath(QStringLiteral("copy-down")));
        timings->complete = syncbench::sameFiles(remoteRoot, syncFolder);
    }
    auto memory = settledMemory(app);
    if (!memory) return fail();
    figures.push_back(*memory);
    std::fprintf(stderr, "%s: first sync done, pid %d, RSS %.1f MB\n", full ? "full" : "empty", int(app.pid()), memory->rss);
    for (int round = 1; full && round <= 2; ++round) {
        if (round == 2 && timings) {
            // The copy made in round 1 has the tree's shape.
            const auto start = Clock::now();
            if (!removeWithRm(dir.filePath(QStringLiteral("copy-up")), true)) return fail();
            timings->removalRm = std::chrono::duration<double>(Clock::now() - start).count();
            const double removing = wallNow();
            if (!removeWithRm(syncFolder, false) || !waitUntilSynced(app, syncFolder, remoteRoot, 0)) return fail();
            timings->removal = syncSeconds(removing, {syncFolder, remoteRoot});
        } else if (!memorybench::removeFiles(syncFolder) || !waitUntilSynced(app, syncFolder, remoteRoot, 0)) {
            return fail();
        }
        if (!waitUntilQuiet(app)) return fail();
        if (round == 1 && timings) {
            // Written aside first, so that what is timed is the sync, not the writing.
            const QString staging = dir.filePath(QStringLiteral("staging"));
            if (!memorybench::makeTree(staging)) return fail();
            timings->upCopy = copySeconds(staging, dir.filePath(QStringLiteral("copy-up")));
            const double moved = wallNow();
            for (const QString& folder : QDir(staging).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (!QDir().rename(staging + u'/' + folder, syncFolder + u'/' + folder)) return fail();
            if (!waitUntilSynced(app, syncFolder, remoteRoot, files)) return fail();
            timings->up = syncSeconds(moved, {syncFolder, remoteRoot});
            timings->complete = timings->complete && syncbench::sameFiles(syncFolder, remoteRoot);
        } else if (!memorybench::makeTree(syncFolder)) {
            return fail();
        }
        if (!waitUntilSynced(app, syncFolder, remoteRoot, files) || !(memory = settledMemory(app))) return fail();
        figures.push_back(*memory);
        std::fprintf(stderr, "full: round %d done, RSS %.1f MB\n", round, memory->rss);
    }
    app.stop();
    return figures;
}

// The median of each figure over the runs, with its smallest and largest.
struct Spread {
    double median = 0, low = 0, high = 0;
    explicit Spread(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        median = values[values.size() / 2];
        if (values.size() % 2 == 0) median = (median + values[values.size() / 2 - 1]) / 2;
        low = values.front();
        high = values.back();
    }
    QByteArray range() const {
        return low == high ? QByteArray() : " (" + QByteArray::number(low, 'f', 1) + "-" + QByteArray::number(high, 'f', 1) + ")";
    }
};

template <typename T, typename Field>
Spread spreadOf(const std::vector<T>& runs, Field field) {
    std::vector<double> values;
    for (const T& run : runs) values.push_back(field(run));
    return Spread(std::move(values));
}

void print(const QByteArray& what, const std::vector<Memory>& runs, const Memory& baseline) {
    const Spread rss = spreadOf(runs, [](const Memory& m) { return m.rss; });
    const Spread anon = spreadOf(runs, [](const Memory& m) { return m.anon; });
    const Spread file = spreadOf(runs, [](const Memory& m) { return m.file; });
    std::printf("%-36s RSS %7.1f MB%s (baseline %6.1f, ratio %5.2f)   anonymous %6.1f MB, file %6.1f MB\n", what.constData(),
                rss.median, rss.range().constData(), baseline.rss, rss.median / baseline.rss, anon.median, file.median);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--prepare") return prepare(argc, argv, QByteArray(argv[2]) == "full");
    QCoreApplication app(argc, argv);
    const QString parent = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/dev/shm");
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 1;
    if (runs < 1) return std::fprintf(stderr, "usage: %s [base folder [runs]]\n", argv[0]), 2;
    std::printf("Idle memory of %s, signed in, %d files in %d folders, in %s, %d run%s\n", ORVELLA_APPLICATION,
                memorybench::fileCount, memorybench::folderCount, qPrintable(parent), runs, runs == 1 ? "" : "s (medians)");
    std::fflush(stdout);

    const std::vector<Memory> baseline = measureCase(parent, false);
    if (baseline.empty()) return 1;
    std::vector<Timings> timings(std::size_t(runs), Timings{});
    std::vector<std::vector<Memory>> full;
    for (Timings& timing : timings) {
        full.push_back(measureCase(parent, true, &timing));
        if (full.back().empty()) return 1;
    }
    const bool complete = std::all_of(timings.begin(), timings.end(), [](const Timings& t) { return t.complete; });
    const Spread down = spreadOf(timings, [](const Timings& t) { return t.down; });
    const Spread downCopy = spreadOf(timings, [](const Timings& t) { return t.downCopy; });
    const Spread up = spreadOf(timings, [](const Timings& t) { return t.up; });
    const Spread upCopy = spreadOf(timings, [](const Timings& t) { return t.upCopy; });
    std::printf("first sync through the application, down %6.2f s%s (cp -r %5.2f s, ratio %5.2f), up %6.2f s%s "
                "(cp -r %5.2f s, ratio %5.2f)%s\n",
                down.median, down.range().constData(), downCopy.median, down.median / downCopy.median, up.median,
                up.range().constData(), upCopy.median, up.median / upCopy.median, complete ? "" : "   INCOMPLETE");
    const Spread removal = spreadOf(timings, [](const Timings& t) { return t.removal; });
    const Spread removalRm = spreadOf(timings, [](const Timings& t) { return t.removalRm; });
    std::printf("deletion through the application %6.2f s%s (rm -rf %5.2f s, ratio %5.2f)\n", removal.median,
                removal.range().constData(), removalRm.median, removal.median / removalRm.median);
    for (std::size_t point = 0; point < full.front().size(); ++point) {
        std::vector<Memory> atPoint;
        for (const auto& run : full) atPoint.push_back(run[point]);
        print(point == 0 ? QByteArray("after the first sync")
                         : "after round " + QByteArray::number(qsizetype(point)) + " of remove and add",
              atPoint, baseline.front());
    }
    print("empty sync folder (baseline)", baseline, baseline.front());
    return complete ? 0 : 1;
}

#include "window/view_store.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QLockFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QtGlobal>
#include <cstdio>
#include <memory>

#include "navigation/thread_navigator.h"
#include "window/web_view.h"

namespace viewer {

namespace {

// Ours, beside the engine's folder.
constexpr auto kLockName = "lock";
// The engine's files, under each of the two folders.
constexpr auto kEngineFolder = "engine";
// Room for the forum's scripts, styles and smileys and the pictures of a few hundred threads;
// the engine drops the oldest entries beyond it.
constexpr int kHttpCacheBytes = 100 * 1024 * 1024;
// A probe of this size shows that the folder takes writes (rights, room).
constexpr qint64 kProbeBytes = 4096;

constexpr QFileDevice::Permissions kUserOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The store's lock lives as long as the process: the engine may still write to the store while
// the profile goes.
std::unique_ptr<QLockFile> &StoreLock() {
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

// The profile that uses the store in this process, while one does.
QPointer<QWebEngineProfile> &StoreProfile() {
    static QPointer<QWebEngineProfile> profile;
    return profile;
}

void Say(const QString &line) {
    std::fprintf(stderr, "thread-viewer: %s\n", line.toLocal8Bit().constData());
}

QString Folder(QStandardPaths::StandardLocation location) {
    const QString base = QStandardPaths::writableLocation(location);
    return base.isEmpty() ? QString() : base + QStringLiteral("/thread-viewer");
}

// Makes the folder (and its parents) and gives it to the user alone.
bool MakePrivateFolder(const QString &path) {
    return QDir().mkpath(path) && QFileInfo(path).isDir() && QFile::setPermissions(path, kUserOnly);
}

bool TakesWrites(const QString &folder) {
    QFile probe(folder + QStringLiteral("/.probe"));
    const QByteArray bytes(kProbeBytes, '\0');
    const bool written =
        probe.open(QIODevice::WriteOnly) && probe.write(bytes) == kProbeBytes && probe.flush();
    probe.close();
    probe.remove();
    return written;
}

// The files that the engine cannot read back are replaced rather than trusted: a cookie
// database that is no SQLite file, a local storage whose index names no manifest.
bool LooksSound(const QString &engine) {
    QFile cookies(engine + QStringLiteral("/Cookies"));
    if (cookies.exists() &&
        (!cookies.open(QIODevice::ReadOnly) || !cookies.read(16).startsWith("SQLite format 3")))
        return false;
    QFile current(engine + QStringLiteral("/Local Storage/leveldb/CURRENT"));
    if (current.exists() &&
        (!current.open(QIODevice::ReadOnly) || !current.read(64).startsWith("MANIFEST-")))
        return false;
    return true;
}

bool RemoveFolder(const QString &path) {
    QDir dir(path);
    return !dir.exists() || dir.removeRecursively();
}

QString DataEngineFolder() {
    return ViewStoreDataFolder() + QLatin1Char('/') + QLatin1String(kEngineFolder);
}

// What the engine writes of a run that the store does not keep: the addresses visited (its
// history, the sites' icons, the visited links) and the pages' session storage, which no later
// run can reach anyway.
void DropRunTraces(const QString &engine) {
    for (const char *file : {"History", "History-journal", "Favicons", "Favicons-journal",
                             "Visited Links", "Top Sites", "Top Sites-journal"})
        QFile::remove(engine + QLatin1Char('/') + QLatin1String(file));
    RemoveFolder(engine + QStringLiteral("/Session Storage"));
}

// Whether this run may use the store; when not, says why in one line. On success the store's
// folders exist and are the user's alone, and the lock is taken.
bool ClaimStore(const QString &data, const QString &cache) {
    if (StoreProfile())
        return false;  // a second view of this process: one user at a time
    if (data.isEmpty() || cache.isEmpty()) {
        Say(QStringLiteral("no folder for the view's store; this run keeps nothing after it ends"));
        return false;
    }
    const auto offTheRecord = [](const QString &why) {
        Say(QStringLiteral("cannot use the view's store (%1); this run keeps nothing after it ends")
                .arg(why));
        return false;
    };
    if (!MakePrivateFolder(data) || !MakePrivateFolder(cache) || !TakesWrites(data) ||
        !TakesWrites(cache))
        return offTheRecord(QStringLiteral("%1 or %2 takes no files").arg(data, cache));

    if (!StoreLock()) {
        auto lock = std::make_unique<QLockFile>(data + QLatin1Char('/') + QLatin1String(kLockName));
        // A lock is stale only when its process is gone, however long a viewer runs.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            if (lock->error() == QLockFile::LockFailedError) {
                Say(QStringLiteral("another viewer uses the view's store in %1; this one keeps "
                                   "nothing after it ends")
                        .arg(data));
                return false;
            }
            return offTheRecord(QStringLiteral("its lock in %1 cannot be made").arg(data));
        }
        StoreLock() = std::move(lock);
    }

    const QString dataEngine = data + QLatin1Char('/') + QLatin1String(kEngineFolder);
    const QString cacheEngine = cache + QLatin1Char('/') + QLatin1String(kEngineFolder);
    if (QFileInfo::exists(dataEngine) &&
        (!QFileInfo(dataEngine).isDir() || !LooksSound(dataEngine))) {
        if (!QFile::remove(dataEngine))
            RemoveFolder(dataEngine);
        if (!QFile::remove(cacheEngine))
            RemoveFolder(cacheEngine);
        if (QFileInfo::exists(dataEngine) || QFileInfo::exists(cacheEngine))
            return offTheRecord(QStringLiteral("%1 cannot be emptied").arg(dataEngine));
        Say(QStringLiteral("the view's store in %1 was damaged; it starts again empty")
                .arg(dataEngine));
    }
    // A run that ended without its window closing (a crash) left them.
    DropRunTraces(dataEngine);
    if (!MakePrivateFolder(dataEngine) || !MakePrivateFolder(cacheEngine) ||
        !TakesWrites(dataEngine) || !TakesWrites(cacheEngine))
        return offTheRecord(QStringLiteral("%1 or %2 takes no files").arg(dataEngine, cacheEngine));
    return true;
}

bool AskForget(QWidget *parent) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("清除登录信息、缓存和本地存储？"),
                    QStringLiteral("清除登录信息、缓存和本地存储？"), QMessageBox::NoButton,
                    parent);
    box.setInformativeText(
        QStringLiteral("论坛的登录（包括“自动登录”）、已缓存的文件和网页保存的"
                       "数据（例如论坛保存的草稿）都会被删除，以后启动也不再有。"));
    const QPushButton *forget = box.addButton(QStringLiteral("清除"), QMessageBox::AcceptRole);
    QPushButton *keep = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // A stray Enter loses nothing.
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == forget;
}

constexpr auto kClearStorage =
    "try { localStorage.clear(); } catch (e) {} try { sessionStorage.clear(); } catch (e) {}";

// The forum's own storage, cleared in a page of the forum's origin that asks the forum for
// nothing; it goes once it has run.
void ClearForumStorage(QWebEngineProfile *profile, QObject *owner) {
    auto *page = new QWebEnginePage(profile, owner);
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [page] {
        page->runJavaScript(QString::fromLatin1(kClearStorage), QWebEngineScript::ApplicationWorld,
                            [page](const QVariant &) { page->deleteLater(); });
    });
    const std::string_view base = ForumBaseUrl();
    page->setHtml(QStringLiteral("<!DOCTYPE html><title></title>"),
                  AddressToUrl(std::string(base)));
}

}  // namespace

QString ViewStoreDataFolder() {
    return Folder(QStandardPaths::GenericDataLocation);
}

QString ViewStoreCacheFolder() {
    return Folder(QStandardPaths::GenericCacheLocation);
}

QWebEngineProfile *MakeViewProfile(QObject *parent) {
    const QString data = ViewStoreDataFolder();
    const QString cache = ViewStoreCacheFolder();
    if (!ClaimStore(data, cache)) {
        // No storage name: nothing of this run (cookies, cache, storage) reaches the disk.
        auto *profile = new QWebEngineProfile(parent);
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        return profile;
    }
    auto *profile = new QWebEngineProfile(QStringLiteral("thread-viewer"), parent);
    profile->setPersistentStoragePath(data + QLatin1Char('/') + QLatin1String(kEngineFolder));
    profile->setCachePath(cache + QLatin1Char('/') + QLatin1String(kEngineFolder));
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile->setHttpCacheMaximumSize(kHttpCacheBytes);
    // Cookies with an expiry date are kept; session cookies end with the run, as in a browser.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // The engine would keep a page's permissions between runs; the view refuses them anyway.
    profile->setPersistentPermissionsPolicy(
        QWebEngineProfile::PersistentPermissionsPolicy::AskEveryTime);
#endif
    StoreProfile() = profile;
    return profile;
}

void ReleaseViewProfile(QWebEngineProfile *profile) {
    const bool store = profile != nullptr && profile == StoreProfile();
    delete profile;
    if (store)
        DropRunTraces(DataEngineFolder());
}

void AskToForgetStore(QWidget *parent, WebView &view) {
    if (!AskForget(parent))
        return;
    QWebEngineProfile *profile = view.profile();
    // The engine writes each of these through to the store, so later runs find them gone too.
    profile->cookieStore()->deleteAllCookies();
    profile->clearHttpCache();
    profile->clearAllVisitedLinks();
    view.page()->runJavaScript(QString::fromLatin1(kClearStorage),
                               QWebEngineScript::ApplicationWorld);
    ClearForumStorage(profile, &view);
}

}  // namespace viewer

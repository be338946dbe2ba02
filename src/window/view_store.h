#pragma once

// The view's store: what the web engine keeps of the forum between runs, as a browser would. The
// forum's persistent cookies (a login that the reader asked to keep) and the pages' local storage
// (the forum's own draft rescue) live under $XDG_DATA_HOME/thread-viewer/engine, the HTTP cache
// under $XDG_CACHE_HOME/thread-viewer/engine; both folders are the user's alone. Session cookies
// end with the run; no history of addresses, visited links, form entries or permission grants
// are kept.
//
// One program at a time uses the store (a lock file beside it). A second viewer, or one that
// cannot use the store (no rights, no room, a file in the way), runs off the record for its run;
// a store whose files are damaged is replaced with an empty one. Each of these says so in one
// line on standard error, and none of them stops the start.

#include <QString>

class QObject;
class QWebEngineProfile;
class QWidget;

namespace viewer {

class WebView;

// The folders of the store; empty when the system names no place for them.
QString ViewStoreDataFolder();
QString ViewStoreCacheFolder();

// The view's engine profile: on the store when this run may use it, else off the record.
QWebEngineProfile *MakeViewProfile(QObject *parent);
// Deletes the profile (its pages gone first), and what the engine wrote of the run that the store
// does not keep: the history of addresses, the sites' icons, the visited links and the session
// storage. They go at the next start too, when a run ended otherwise.
void ReleaseViewProfile(QWebEngineProfile *profile);

// Ctrl+Shift+Delete: asks "清除登录信息、缓存和本地存储？"; on 清除 the cookies, the cache and the
// local storage are gone, from this run and from the store. The engine has no call that clears
// every site's storage while it runs: the forum's, and that of the page on screen, are cleared.
void AskToForgetStore(QWidget *parent, WebView &view);

}  // namespace viewer

#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace viewer {

// The file name that the save dialog offers for a download.
//
// The engine reads the server's Content-Disposition itself and hands over one name: the
// `filename*` parameter (RFC 6266/5987, UTF-8) when there is one, else `filename`, whose bytes
// it reads as Latin-1, else the address's last part, percent-decoded as UTF-8. A `filename` in
// GBK, as Chinese forums send it, is read back here from those Latin-1 characters; the address's
// last part is decoded here, as UTF-8 when it is valid UTF-8 and as GBK otherwise. Path parts,
// characters that a file name cannot hold on any common system, and characters that hide or turn
// the reading direction are taken out. When nothing is left, the name is "附件".
QString DownloadFileName(const QString &engineName, const QUrl &url);

// The last path part of `name` without the characters that a file name cannot hold, without
// format and control characters and line and paragraph separators, which are invisible, break
// the name or change the reading direction (so that "报告\u202Etxt.exe" cannot pass for a text
// file), and without leading dots, blanks or trailing dots; "" when nothing is left.
QString CleanFileName(const QString &name);

// `path` when `taken` says it is free, else the first free one of "name (1).ext",
// "name (2).ext", … in its folder (a ".tar" before the last extension stays with it); the name
// is cut to fit as CleanFileName cuts it. "" when none of the first ten thousand is free.
QString FreeFileName(const QString &path, const std::function<bool(const QString &)> &taken);

}  // namespace viewer

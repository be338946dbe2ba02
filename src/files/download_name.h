#pragma once

#include <QString>
#include <QUrl>

namespace viewer {

// The file name that the save dialog offers for a download.
//
// The engine reads the server's Content-Disposition itself and hands over one name: the
// `filename*` parameter (RFC 6266/5987, UTF-8) when there is one, else `filename`, whose bytes
// it reads as Latin-1, else the address's last part, percent-decoded as UTF-8. A `filename` in
// GBK, as Chinese forums send it, is read back here from those Latin-1 characters; the address's
// last part is decoded here, as UTF-8 when it is valid UTF-8 and as GBK otherwise. Path parts
// and characters that a file name cannot hold on any common system are taken out. When nothing
// is left, the name is "附件".
QString DownloadFileName(const QString &engineName, const QUrl &url);

// The last path part of `name` without the characters that a file name cannot hold, and without
// leading dots, blanks or trailing dots; "" when nothing is left.
QString CleanFileName(const QString &name);

}  // namespace viewer

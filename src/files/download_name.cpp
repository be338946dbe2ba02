#include "files/download_name.h"

#include <QByteArray>
#include <QStringDecoder>

namespace viewer {

namespace {

// Linux and macOS take 255 bytes in a name; the extension is kept when a name is cut.
constexpr qsizetype kMaxNameBytes = 255;
constexpr qsizetype kMaxExtensionChars = 16;
constexpr auto kFallbackName = u"附件";
// What the engine calls a download that has no name at all.
constexpr auto kEngineFallbackName = u"qwe_download";

// The bytes as `codec`, or a null string when they are not valid in it.
QString DecodeStrictly(const QByteArray &bytes, const char *codec) {
    QStringDecoder decoder(codec, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text.isNull() ? QStringLiteral("") : text;
}

// Bytes from a server: UTF-8 when they are valid UTF-8, else GBK.
QString DecodeServerBytes(const QByteArray &bytes) {
    QString text = DecodeStrictly(bytes, "UTF-8");
    if (text.isNull())
        text = DecodeStrictly(bytes, "GB18030");
    return text.isNull() ? QString::fromUtf8(bytes) : text;
}

// The engine's reading of a `filename` as Latin-1, turned back into its bytes and read as GBK.
// A name with a character above U+00FF came from `filename*` or as UTF-8 and stays as it is,
// and so does one whose bytes are no GBK text.
QString UndoLatin1Reading(const QString &name) {
    bool wide = false;
    for (QChar c : name) {
        if (c.unicode() > 0xff)
            return name;
        wide = wide || c.unicode() >= 0x80;
    }
    if (!wide)
        return name;
    const QByteArray bytes = name.toLatin1();
    if (!DecodeStrictly(bytes, "UTF-8").isNull())
        return name;
    const QString gbk = DecodeStrictly(bytes, "GB18030");
    return gbk.isNull() ? name : gbk;
}

QByteArray LastPathPart(const QUrl &url) {
    const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    return path.mid(path.lastIndexOf('/') + 1);
}

bool IsForbidden(char32_t u) {
    return u < 0x20 || u == 0x7f || u == U'/' || u == U'\\' || u == U':' || u == U'*' ||
           u == U'?' || u == U'"' || u == U'<' || u == U'>' || u == U'|';
}

// Format and control characters and the line and paragraph separators: zero-width ones, marks,
// embeddings, overrides and isolates, tags, the byte order mark. They hide in a name, break it
// over lines or make its end read as its beginning.
bool IsHiddenOrTurning(char32_t u) {
    switch (QChar::category(u)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

// The extension that a cut keeps: the last one, with a ".tar" before it.
QString ExtensionOf(const QString &name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || name.size() - dot > kMaxExtensionChars)
        return {};
    const qsizetype tar = name.lastIndexOf(u'.', dot - 1);
    if (tar > 0 && name.mid(tar, dot - tar).compare(u".tar", Qt::CaseInsensitive) == 0)
        return name.mid(tar);
    return name.mid(dot);
}

// `base` + `tail` + `extension` within the byte limit, cut from the end of `base`.
QString FitName(QString base, const QString &tail, const QString &extension) {
    while (!base.isEmpty() && (base + tail + extension).toUtf8().size() > kMaxNameBytes) {
        base.chop(1);
        // Never half a surrogate pair.
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return base + tail + extension;
}

QString FitNameLength(const QString &name) {
    if (name.toUtf8().size() <= kMaxNameBytes)
        return name;
    const QString extension = ExtensionOf(name);
    return FitName(name.left(name.size() - extension.size()), {}, extension);
}

}  // namespace

QString CleanFileName(const QString &name) {
    QString last = name;
    last.replace(u'\\', u'/');
    last = last.mid(last.lastIndexOf(u'/') + 1);
    QString clean;
    clean.reserve(last.size());
    // By code point: a format character beyond the first plane is two units of one category.
    for (qsizetype i = 0; i < last.size(); ++i) {
        char32_t u = last[i].unicode();
        const bool pair =
            QChar::isHighSurrogate(u) && i + 1 < last.size() && last[i + 1].isLowSurrogate();
        if (pair)
            u = QChar::surrogateToUcs4(last[i], last[i + 1]);
        if (!IsForbidden(u) && !IsHiddenOrTurning(u))
            clean += pair ? last.mid(i, 2) : QString(last[i]);
        if (pair)
            ++i;
    }
    // No hidden files, no "." or "..", and nothing that Windows would cut off at the end.
    qsizetype start = 0;
    while (start < clean.size() && (clean[start] == u'.' || clean[start].isSpace()))
        ++start;
    qsizetype end = clean.size();
    while (end > start && (clean[end - 1] == u'.' || clean[end - 1].isSpace()))
        --end;
    return FitNameLength(clean.mid(start, end - start));
}

QString DownloadFileName(const QString &engineName, const QUrl &url) {
    const QByteArray lastPart = LastPathPart(url);
    // The engine's name is its own reading of the address when the server named no file.
    const bool fromServer = !engineName.isEmpty() &&
                            engineName != QUrl::fromPercentEncoding(lastPart) &&
                            !engineName.startsWith(kEngineFallbackName);
    if (fromServer) {
        const QString name = CleanFileName(UndoLatin1Reading(engineName));
        if (!name.isEmpty())
            return name;
    }
    const QString name =
        CleanFileName(DecodeServerBytes(QByteArray::fromPercentEncoding(lastPart)));
    return name.isEmpty() ? QStringView(kFallbackName).toString() : name;
}

QString FreeFileName(const QString &path, const std::function<bool(const QString &)> &taken) {
    if (!taken(path))
        return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const QString extension = ExtensionOf(name);
    const QString base = name.left(name.size() - extension.size());
    for (int n = 1; n <= 10000; ++n) {
        const QString candidate = folder + FitName(base, QStringLiteral(" (%1)").arg(n), extension);
        if (!taken(candidate))
            return candidate;
    }
    return {};
}

}  // namespace viewer

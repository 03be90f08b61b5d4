/*
 * Loads the stylesheet in one pass: locate it under the resource directory, read its bytes, decode
 * them, then point its image prefix at files on disk.
 */
#include "ui/style.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvantis {

QString style_with_image_dir(const QString &css, const QString &resource_dir)
{
    QString images = resource_dir;
    images.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (images.endsWith(QLatin1Char('/')) && images.size() > 1)
        images.chop(1);
    // The loop above keeps a lone "/", so "/" gives "/ui/psblack" with one slash, while "C:\app\"
    // gives "C:/app/ui/psblack".
    images += QLatin1String(images.endsWith(QLatin1Char('/')) ? "ui/psblack" : "/ui/psblack");
    return QString(css).replace(QLatin1String(STYLE_IMAGE_PREFIX), images);
}

QString original_style()
{
    const QString dir = QFileInfo(resource_dir()).absoluteFilePath();
    const QString path = QDir(dir).filePath(QStringLiteral("ui/psblue.css"));
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw StyleError(path, 0, QStringLiteral("the stylesheet is missing or can't be opened"));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw StyleError(path, 0, QStringLiteral("the stylesheet can't be read: ") + file.errorString());
    QString css;
    try {
        css = decode_utf8(bytes, path);
    } catch (const ConfigError &e) {
        // Rethrown as StyleError with file, line and reason kept, so one catch covers decoding as
        // well.
        throw StyleError(e.file(), e.line(), e.reason());
    }
    return style_with_image_dir(css, dir);
}

}  // namespace orvantis

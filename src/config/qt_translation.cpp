#include "config/qt_translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace orvantis {

namespace {

const QString CATALOGUE = QStringLiteral("qtbase_zh_CN.qm");
const char *const INSTALLED = "orvantis_installed";  // a property of the translator

// The catalogue, loaded on first use; owned by the application object, so
// it goes (and is uninstalled) with it.
QPointer<QTranslator> &chinese_translator()
{
    static QPointer<QTranslator> translator;
    return translator;
}

}  // namespace

QString qt_translation_file()
{
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
    for (const QString &folder : folders) {
        const QFileInfo file(QDir(folder).filePath(CATALOGUE));
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return {};
}

bool use_qt_translation(bool chinese)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return !chinese;
    QPointer<QTranslator> &translator = chinese_translator();
    if (!chinese) {
        if (translator && translator->property(INSTALLED).toBool()) {
            QCoreApplication::removeTranslator(translator);
            translator->setProperty(INSTALLED, false);
        }
        return true;
    }
    if (!translator) {
        const QString file = qt_translation_file();
        auto *loaded = new QTranslator(app);
        if (file.isEmpty() || !loaded->load(file)) {
            delete loaded;
            return false;
        }
        translator = loaded;
    }
    // Installed once: Qt keeps a list, and a second entry would survive the
    // next switch to English. Installing re-words Qt's widgets.
    if (!translator->property(INSTALLED).toBool()) {
        if (!QCoreApplication::installTranslator(translator))
            return false;
        translator->setProperty(INSTALLED, true);
    }
    return true;
}

}  // namespace orvantis

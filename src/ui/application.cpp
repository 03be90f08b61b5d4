#include "ui/application.h"

#include "config/config.h"
#include "ui/main_window.h"
#include "ui/prompt.h"
#include "comm/single_instance.h"
#include "ui/style.h"
#include "ui/widgets/window_memory.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>

#include <cstdio>

namespace orvantis {

namespace {

// Boxes would block forever where no one can see them (tests, headless runs).
bool can_show_boxes()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

int report(const ConfigError &error)
{
    std::fprintf(stderr, "%s\n", configuration_error_text(error).toUtf8().constData());
    std::fflush(stderr);
    if (can_show_boxes())
        QMessageBox::critical(nullptr, configuration_error_title(), configuration_error_text(error));
    return CONFIGURATION_FAILURE;
}

}  // namespace

QString configuration_error_title() { return QStringLiteral("Orvantis"); }

int run_application(int &argc, char **argv, const AppOptions &options)
{
    Q_ASSERT(options.backend);
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei"), 12));
    try {
        app.setStyleSheet(original_style());
        if (options.single_instance && already_running()) {
            // English in every case, drawn with the font and stylesheet set above.
            const QString text = MainWindow::already_opened_text();
            if (can_show_boxes()) {
                prompt().information(nullptr, MainWindow::already_opened_title(), text);
            } else {
                std::fprintf(stderr, "%s\n", text.toUtf8().constData());
                std::fflush(stderr);
            }
            return 0;
        }
        // Size, place, column widths and the last folder saved in are kept
        // for the next run.
        use_memory_file(options.memory_file);
        MainWindow window(*options.backend, options.hotplug);
        if (options.hook)
            options.hook(window);
        // As the user left it; maximised the first time.
        if (remember(&window, QStringLiteral("main")))
            window.show();
        else
            window.showMaximized();
        return app.exec();
    } catch (const ConfigError &error) {
        return report(error);
    }
}

}  // namespace orvantis

/*
 * Stores window geometry, splitter states, dragged column widths and the last save folder in the
 * INI file that file_in_use() names. With no file named, reads give an invalid value and writes do
 * nothing. Each remember() first installs what saves later changes, tied to the widget's lifetime,
 * and then applies what an earlier run stored. The file therefore has to be named before the first
 * remember(): one called earlier restores nothing.
 */
#include "ui/widgets/window_memory.h"

#include "ui/widgets/column_fit.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace orvantis {

namespace {

QString &file_in_use()
{
    static QString path;  // GUI thread only
    return path;
}

// The settings file, or nothing when memory is kept nowhere. Opened for each
// use: a file another copy of the program wrote meanwhile is read afresh.
std::unique_ptr<QSettings> settings()
{
    if (file_in_use().isEmpty())
        return nullptr;
    return std::make_unique<QSettings>(file_in_use(), QSettings::IniFormat);
}

// An invalid QVariant means no file or no such key; the callers' toByteArray, toList and toString
// turn it into an empty value, which they treat as nothing saved.
QVariant recalled(const QString &key)
{
    const std::unique_ptr<QSettings> store = settings();
    return store ? store->value(key) : QVariant();
}

void keep(const QString &key, const QVariant &value)
{
    if (const std::unique_ptr<QSettings> store = settings())
        store->setValue(key, value);
}

// A window of a usable size with enough of it on some screen to grab it by
// its title bar (a garbled geometry can restore to nothing, or far away).
bool on_a_screen(const QRect &frame)
{
    constexpr QSize SMALLEST(100, 50);
    if (frame.width() < SMALLEST.width() || frame.height() < SMALLEST.height())
        return false;
    // Each screen is tested by itself. An 800 by 600 window at x 1850 shows 70 pixels on a 1920
    // wide screen, less than the 120 needed, and is refused.
    const QSize grip(std::min(frame.width(), 120), std::min(frame.height(), 40));
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect shared = screen->availableGeometry().intersected(frame);
        if (shared.width() >= grip.width() && shared.height() >= grip.height())
            return true;
    }
    return false;
}

// Keeps a window's geometry whenever it is hidden or closed.
class WindowKeeper final : public QObject {
public:
    WindowKeeper(QWidget *window, const QString &key) : QObject(window), _window(window), _key(key)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window minimized at that moment is skipped, so the geometry saved before stays.
        if (watched == _window && (event->type() == QEvent::Hide || event->type() == QEvent::Close) &&
            _window->isWindow() && !_window->isMinimized())
            keep(_key + QStringLiteral("/geometry"), _window->saveGeometry());
        return false;
    }

private:
    QWidget *_window;
    QString _key;
};

const char *const HEADER_KEEPER = "orvantis_header_memory";

// Keeps the widths the user drags on a header, per column layout, and gives
// them back when that layout is shown.
class HeaderKeeper final : public QObject {
public:
    HeaderKeeper(QHeaderView *header, const QString &key, LayoutName layout)
        : QObject(header), _header(header), _key(key), _layout(std::move(layout))
    {
        header->viewport()->installEventFilter(this);
        // The signal comes for resizes by the program too; only those between a mouse press and
        // release, and not made by apply(), count as the user's.
        connect(header, &QHeaderView::sectionResized, this, [this](int section) {
            if (_dragging && !_applying)
                _dragged.insert(section);
        });
        connect(header, &QHeaderView::sectionCountChanged, this, &HeaderKeeper::apply);
        // A table that fits its columns to their content: after each fit.
        if (QObject *table = header->parent())
            if (auto *fit = table->findChild<ColumnFit *>(QString(), Qt::FindDirectChildrenOnly))
                connect(fit, &ColumnFit::fitted, this, &HeaderKeeper::apply);
        // Lets apply_remembered_widths find this keeper from the header alone. The header owns the
        // keeper, so the pointer stays good as long as the property does.
        header->setProperty(HEADER_KEEPER, QVariant::fromValue<QObject *>(this));
        apply();
    }

    void apply()
    {
        const QVariantList widths = recalled(_layout_key()).toList();
        // A list of another length belongs to other columns, or nothing was saved.
        if (widths.size() != _header->count())
            return;
        _applying = true;
        for (int section = 0; section < widths.size(); ++section) {
            bool number = false;
            const int width = widths[section].toInt(&number);
            if (number && width >= _header->minimumSectionSize() && width <= MAX_WIDTH &&
                _header->sectionResizeMode(section) == QHeaderView::Interactive)
                _header->resizeSection(section, width);
        }
        _applying = false;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            _dragging = true;
            break;
        case QEvent::MouseButtonRelease:
            _dragging = false;
            // A click that resized nothing writes nothing. With six columns, dragging section 2 to
            // 140 stores 0,0,140,0,0,0; dragging section 4 to 90 later makes it 0,0,140,0,90,0.
            if (!_dragged.isEmpty()) {
                // Only the sections dragged; 0 leaves a section to the program.
                QVariantList widths = recalled(_layout_key()).toList();
                if (widths.size() != _header->count())
                    widths = QVariantList(_header->count(), 0);
                for (const int section : std::as_const(_dragged))
                    if (section < widths.size())
                        widths[section] = _header->sectionSize(section);
                _dragged.clear();
                keep(_layout_key(), widths);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    static constexpr int MAX_WIDTH = 10000;

    QString _layout_key() const
    {
        // The name is asked for at each use, so a header that changes layout switches to that
        // layout's widths. Six columns without a LayoutName give a key ending in "/widths-6".
        const QString layout = _layout ? _layout() : QString::number(_header->count());
        return _key + QStringLiteral("/widths-") + layout;
    }

    QHeaderView *_header;
    QString _key;
    LayoutName _layout;
    bool _dragging = false;
    QSet<int> _dragged;  // sections the user resized during this drag
    bool _applying = false;
};

}  // namespace

QString user_memory_file(const QString &program)
{
    // The QSettings object only works out the path; nothing is set in it, so no file is written.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvantis"), program).fileName();
}

void use_memory_file(const QString &path) { file_in_use() = path; }
QString memory_file() { return file_in_use(); }

bool remember(QWidget *window, const QString &key)
{
    new WindowKeeper(window, key);
    const QByteArray saved = recalled(key + QStringLiteral("/geometry")).toByteArray();
    if (saved.isEmpty())
        return false;
    const QRect before = window->geometry();
    const Qt::WindowStates state = window->windowState();
    if (window->restoreGeometry(saved) && on_a_screen(window->frameGeometry()))
        return true;
    // restoreGeometry may have moved or maximized the window before on_a_screen refused the place,
    // so both state and geometry are put back.
    window->setWindowState(state);
    window->setGeometry(before);
    return false;
}

bool remember(QSplitter *splitter, const QString &key)
{
    const QString name = key + QStringLiteral("/split");
    QObject::connect(splitter, &QSplitter::splitterMoved, splitter,
                     [splitter, name] { keep(name, splitter->saveState()); });
    const QByteArray saved = recalled(name).toByteArray();
    return !saved.isEmpty() && splitter->restoreState(saved);
}

void remember(QHeaderView *header, const QString &key, LayoutName layout)
{
    new HeaderKeeper(header, key, std::move(layout));
}

void apply_remembered_widths(QHeaderView *header)
{
    // HeaderKeeper has no Q_OBJECT, so qobject_cast can't be used. A header without a keeper gives
    // null and is left alone.
    if (auto *keeper = dynamic_cast<HeaderKeeper *>(header->property(HEADER_KEEPER).value<QObject *>()))
        keeper->apply();
}

QString save_folder()
{
    const QString last = recalled(QStringLiteral("save/folder")).toString();
    // A relative path would depend on the folder the program was started in.
    if (!last.isEmpty() && QFileInfo(last).isAbsolute() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void remember_save_folder(const QString &path)
{
    const QFileInfo chosen(path);
    // The folder alone is kept: /data/run/a.xls stores /data/run.
    if (chosen.isAbsolute())
        keep(QStringLiteral("save/folder"), chosen.absolutePath());
}

}  // namespace orvantis

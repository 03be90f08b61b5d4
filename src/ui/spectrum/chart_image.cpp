#include "ui/spectrum/chart_image.h"

#include "records/atomic_file.h"
#include "ui/export/excel_export.h"
#include "ui/prompt.h"
#include "ui/save_target.h"
#include "ui/spectrum/spectrum_chart.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QImageWriter>
#include <QMenu>
#include <QPainter>
#ifdef ORVANTIS_HAVE_SVG
#include <QSvgGenerator>
#endif
#include <QWidget>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace orvantis {

namespace {

// The widget drawn onto painter whole: a spectrum chart that builds its
// curves in stages on screen draws every one of them at once here.
void render_whole(QWidget *chart, QPainter *painter)
{
    auto *spectrum = qobject_cast<SpectrumChart *>(chart);
    const bool was = spectrum && std::exchange(spectrum->whole_picture, true);
    chart->render(painter);
    if (spectrum)
        spectrum->whole_picture = was;
}

}  // namespace

QImage chart_image(QWidget *chart, double scale)
{
    const QSize size(int(std::lround(chart->width() * scale)), int(std::lround(chart->height() * scale)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    render_whole(chart, &painter);
    return image;
}

void copy_chart_image(QWidget *chart) { QApplication::clipboard()->setImage(chart_image(chart)); }

QByteArray chart_image_bytes(QWidget *chart, const QString &path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QImageWriter writer(&buffer, "png");
        if (!writer.write(chart_image(chart, 2.0)))
            throw std::runtime_error(writer.errorString().toStdString());
        return bytes;
    }
#ifndef ORVANTIS_HAVE_SVG
    throw std::runtime_error("SVG is not built into this program");
#else
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(chart->size());
    svg.setViewBox(QRect(QPoint(0, 0), chart->size()));
    svg.setTitle(chart->accessibleName());
    QPainter painter;
    if (!painter.begin(&svg))
        throw std::runtime_error("the SVG picture can't be drawn");
    render_whole(chart, &painter);
    painter.end();
    return bytes;
#endif
}

void write_chart_image(QWidget *chart, const QString &path)
{
    const QByteArray bytes = chart_image_bytes(chart, path);
    AtomicFile::write_file(path, bytes);
}

QString chart_image_types()
{
#ifdef ORVANTIS_HAVE_SVG
    return QStringLiteral("PNG (*.png);;SVG (*.svg)");
#else
    return QStringLiteral("PNG (*.png)");
#endif
}

QString chart_file_name(const QString &stem, const QDateTime &now) { return stem + ExcelExport::time_stamp(now); }

bool save_chart_image(QWidget *chart, bool chinese, const QString &stem)
{
    QWidget *window = chart->window();
    SaveDialog dialog{chinese ? QStringLiteral("保存图像") : QStringLiteral("Save Image"),
                      chart_file_name(stem, QDateTime::currentDateTime()), chart_image_types(), {QStringLiteral(".png")}};
#ifdef ORVANTIS_HAVE_SVG
    dialog.suffixes.append(QStringLiteral(".svg"));
#endif
    for (;;) {
        const SaveTarget target = choose_save_target(window, chinese, dialog);
        if (target.path.isEmpty())
            return false;
        try {
            AtomicFile file(target.path);
            file.write(chart_image_bytes(chart, target.path));
            if (commit_save(window, chinese, target, file))
                return true;
            dialog.proposed = target.path;  // a file appeared there and the user kept it
        } catch (const std::exception &failure) {
            const QString reason = QString::fromLocal8Bit(failure.what());
            const auto *write = dynamic_cast<const FileWriteError *>(&failure);
            const QString cause = write ? write->reason() : reason;
            msg(window, chinese, QStringLiteral("保存图像失败！\n") + cause,
                QStringLiteral("Failed to save the image!\n") + cause);
            return false;
        }
    }
}

QMenu *chart_image_menu(QWidget *chart, bool chinese, const QString &stem)
{
    auto *menu = new QMenu(chart);
    QAction *copy = menu->addAction(chinese ? QStringLiteral("复制图像") : QStringLiteral("Copy Image"));
    QAction *save = menu->addAction(chinese ? QStringLiteral("保存图像…") : QStringLiteral("Save Image…"));
    QObject::connect(copy, &QAction::triggered, chart, [chart] { copy_chart_image(chart); });
    QObject::connect(save, &QAction::triggered, chart,
                     [chart, chinese, stem] { save_chart_image(chart, chinese, stem); });
    return menu;
}

void add_chart_image_menu(QWidget *chart, std::function<bool()> chinese, const QString &stem)
{
    chart->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(chart, &QWidget::customContextMenuRequested, chart,
                     [chart, chinese = std::move(chinese), stem](const QPoint &pos) {
                         QMenu *menu = chart_image_menu(chart, chinese(), stem);
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         menu->popup(chart->mapToGlobal(pos));
                     });
}

}  // namespace orvantis

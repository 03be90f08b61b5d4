#include "ui/spectrum/chart_image.h"

#include "ui/export/excel_export.h"
#include "ui/prompt.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#ifdef ORVANTIS_HAVE_SVG
#include <QSvgGenerator>
#endif
#include <QWidget>

#include <cmath>

namespace orvantis {

QImage chart_image(QWidget *chart, double scale)
{
    const QSize size(int(std::lround(chart->width() * scale)), int(std::lround(chart->height() * scale)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    chart->render(&painter);
    return image;
}

void copy_chart_image(QWidget *chart) { QApplication::clipboard()->setImage(chart_image(chart)); }

bool write_chart_image(QWidget *chart, const QString &path)
{
    if (!path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        return chart_image(chart, 2.0).save(path, "PNG");
#ifndef ORVANTIS_HAVE_SVG
    return false;
#else
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(chart->size());
    svg.setViewBox(QRect(QPoint(0, 0), chart->size()));
    svg.setTitle(chart->accessibleName());
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    chart->render(&painter);
    painter.end();
    return file.error() == QFileDevice::NoError;
#endif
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
    QString path = prompt().save_file(chart->window(), chinese ? QStringLiteral("保存图像") : QStringLiteral("Save Image"),
                                      chart_file_name(stem, QDateTime::currentDateTime()),
                                      chart_image_types(), QStringLiteral("png"));
    if (path.isEmpty())
        return false;
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
        && !path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        path += QLatin1String(".png");
        // The dialog asked about replacing the name without the suffix, if at all.
        if (QFileInfo::exists(path)
            && !ask(chart->window(), chinese, QStringLiteral("文件已存在，是否替换？"),
                    QStringLiteral("The file already exists. Replace it?")))
            return false;
    }
    if (!write_chart_image(chart, path)) {
        msg(chart->window(), chinese, QStringLiteral("保存图像失败！"), QStringLiteral("Failed to save the image!"));
        return false;
    }
    return true;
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

#include "SvgIconEngine.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

SvgIconEngine::SvgIconEngine(const QString& path)
    : svgPath(path)
{
}

QIcon SvgIconEngine::icon(const QString& path)
{
    return QIcon(new SvgIconEngine(path));
}

void SvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap picture = pixmap(rect.size() * ratio, mode, state);
    picture.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect, picture);
}

QSize SvgIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    QSvgRenderer renderer(svgPath);
    QSize actual = renderer.defaultSize();
    if (!actual.isNull())
        actual.scale(size, Qt::KeepAspectRatio);
    return actual;
}

QPixmap SvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid())
        return QPixmap();
    // Within the size asked for, with the picture's own proportions, as Qt draws SVG icons.
    QSize actual = renderer.defaultSize();
    if (!actual.isNull())
        actual.scale(size, Qt::KeepAspectRatio);
    if (actual.isEmpty())
        return QPixmap();
    QImage image(actual, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    QPixmap picture = QPixmap::fromImage(image);
    Q_UNUSED(state);
    // Greyed out for a disabled entry, the way the style does it for every other icon.
    if (mode != QIcon::Normal && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QStyleOption option(0);
        option.palette = QApplication::palette();
        const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, picture, &option);
        if (!generated.isNull())
            picture = generated;
    }
    return picture;
}

QIconEngine* SvgIconEngine::clone() const
{
    return new SvgIconEngine(svgPath);
}

QString SvgIconEngine::key() const
{
    return QStringLiteral("SvgIconEngine");
}

bool SvgIconEngine::isNull()
{
    if (valid < 0)
        valid = QSvgRenderer(svgPath).isValid() ? 1 : 0;
    return valid == 0;
}

#ifndef SVGICONENGINE_H
#define SVGICONENGINE_H

#include <QIconEngine>
#include <QString>

// Draws a picture of the compiled-in resources at any size. QIcon(path) guesses the file type of a
// resource name without a suffix from the MIME database, which costs the idle tray program the
// database, its cache file and the regular expression library; these pictures are all SVG.
// Threading: like QIcon, the GUI thread only.
class SvgIconEngine : public QIconEngine
{
public:
    explicit SvgIconEngine(const QString& path);

    // The icon of an SVG file or resource.
    static QIcon icon(const QString& path);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override;

private:
    QString svgPath;
    // -1 until asked.
    int valid = -1;
};

#endif // SVGICONENGINE_H
